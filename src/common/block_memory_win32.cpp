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

}  // namespace morvel::detail
