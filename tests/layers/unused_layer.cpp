// A layering mistake: the exact engine reaching for a header of the boundary above it. It must
// not compile; the build test of this file passes only when the compiler cannot find the header.
#include "boundary/host_values.h"
