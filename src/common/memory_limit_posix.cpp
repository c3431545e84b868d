#include <unistd.h>

#include <cstdint>

#include "common/memory_limit.h"

namespace morvel {

double MemoryLimitBytes() noexcept {
  const double addressable = static_cast<double>(SIZE_MAX);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return addressable;
  const double physical = static_cast<double>(pages) * static_cast<double>(pageSize);
  return physical < addressable ? physical : addressable;
}

}  // namespace morvel
