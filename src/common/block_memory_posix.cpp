// Counted-array blocks on POSIX systems come from the C library's allocator, so that a native
// caller builds arrays for Pforez with malloc and frees what the library hands back with free.
#include <atomic>
#include <cstdlib>

#include "morvel/counted_array.h"

namespace morvel::detail {

void* AllocateBlock(std::size_t bytes) noexcept { return std::malloc(bytes); }
void* ResizeBlock(void* block, std::size_t bytes) noexcept { return std::realloc(block, bytes); }
void FreeBlock(void* block) noexcept { std::free(block); }

std::int32_t IncrementCount(std::int32_t* count) noexcept {
  return std::atomic_ref<std::int32_t>(*count).fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t DecrementCount(std::int32_t* count) noexcept {
  return std::atomic_ref<std::int32_t>(*count).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

}  // namespace morvel::detail
