// Counted-array blocks in the Windows DLL live on the process heap, so that a native caller of
// Pforez builds its arrays with HeapAlloc(GetProcessHeap(), ...) and frees with HeapFree what
// the library hands back. The process heap is serialised, so calls from several threads are
// safe for the allocator.
#include <windows.h>

#include "morvel/counted_array.h"

namespace morvel::detail {

void* AllocateBlock(std::size_t bytes) noexcept { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void* ResizeBlock(void* block, std::size_t bytes) noexcept {
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}

void FreeBlock(void* block) noexcept { HeapFree(GetProcessHeap(), 0, block); }

// The count is a 32-bit signed integer, which is what LONG is on Windows.
static_assert(sizeof(LONG) == sizeof(std::int32_t));

std::int32_t IncrementCount(std::int32_t* count) noexcept {
  return InterlockedIncrement(reinterpret_cast<volatile LONG*>(count));
}

std::int32_t DecrementCount(std::int32_t* count) noexcept {
  return InterlockedDecrement(reinterpret_cast<volatile LONG*>(count));
}

}  // namespace morvel::detail
