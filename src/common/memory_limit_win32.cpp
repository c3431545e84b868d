#include <windows.h>

#include "common/memory_limit.h"

namespace morvel {

double MemoryLimitBytes() noexcept {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return static_cast<double>(SIZE_MAX);
  const double physical = static_cast<double>(status.ullTotalPhys);
  const double addressable = static_cast<double>(status.ullTotalVirtual);
  return physical < addressable ? physical : addressable;
}

}  // namespace morvel
