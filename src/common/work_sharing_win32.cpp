#include "common/work_sharing.h"

namespace morvel {

// Morvel.dll starts no threads: its hosts call it from their own.
void ShareWork(std::int64_t items, int /*threads*/, WorkItems work) {
  for (std::int64_t item = 0; item < items; ++item) work(0, item);
}

}  // namespace morvel
