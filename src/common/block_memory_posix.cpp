// Counted-array blocks on POSIX systems come from the C library's allocator, so that a native
// caller builds arrays for Pforez with malloc and frees what the library hands back with free.
#include <cstdlib>

#include "morvel/counted_array.h"

namespace morvel::detail {

void* AllocateBlock(std::size_t bytes) noexcept { return std::malloc(bytes); }
void* ResizeBlock(void* block, std::size_t bytes) noexcept { return std::realloc(block, bytes); }
void FreeBlock(void* block) noexcept { std::free(block); }

}  // namespace morvel::detail
