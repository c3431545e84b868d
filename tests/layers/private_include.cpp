// A layering mistake: a front end reaching for a header of the library's inside. It must not
// compile; the build test of this file passes only when the compiler cannot find the header.
#include "boundary/export_bodies.h"

int main() { return 0; }
