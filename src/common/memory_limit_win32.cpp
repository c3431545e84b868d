/*
 * On Windows the limit is the lesser of the free physical memory and the free virtual address
 * space; a failed query counts as unlimited.
 */
#include <windows.h>

#include "common/memory_limit.h"

namespace morvel {

double ReadMemoryLimitBytes() noexcept {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return static_cast<double>(SIZE_MAX);
  const double available = static_cast<double>(status.ullAvailPhys);
  const double addressable = static_cast<double>(status.ullAvailVirtual);
  return available < addressable ? available : addressable;
}

}  // namespace morvel
