// How much memory one call may plan to use.
#pragma once

namespace morvel {

// The machine's physical memory in bytes, no more than the process can address. A run whose
// working data would exceed it is refused with "Out of memory" before it allocates anything,
// rather than being ended by the system half-way through.
double MemoryLimitBytes() noexcept;

}  // namespace morvel
