// Reference counts of counted-array blocks. Native callers raise and lower the same counts with
// their platform's interlocked operations, which these atomic operations match.
#include <atomic>

#include "morvel/counted_array.h"

namespace morvel::detail {

BlockCount IncrementCount(BlockCount* count) noexcept {
  return std::atomic_ref<BlockCount>(*count).fetch_add(1, std::memory_order_relaxed) + 1;
}

BlockCount DecrementCount(BlockCount* count) noexcept {
  return std::atomic_ref<BlockCount>(*count).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

}  // namespace morvel::detail
