/*
 * Throws an Error carrying the counted-array range-check or out-of-memory code.
 */
#include "morvel/error.h"

#include "morvel/counted_array.h"

namespace morvel::detail {

void ThrowRangeCheckError() { throw Error(kRangeCheckError); }
void ThrowOutOfMemory() { throw Error(kOutOfMemory); }

}  // namespace morvel::detail
