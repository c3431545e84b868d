// How much memory one call may plan to use.
#pragma once

#include <cstdint>

namespace morvel {

// The memory that the process can still take, in bytes: the least of the headroom under its
// control group's limit (cgroup v2 or v1), the memory the system reports available, and the
// room left in its address space limit. A run whose working data would exceed it is refused
// with "Out of memory" before it allocates anything, rather than being ended by the system
// half-way through.
double MemoryLimitBytes() noexcept;

// The same, read from the system each time (about a dozen small files on Linux).
double ReadMemoryLimitBytes() noexcept;

// While one is alive, MemoryLimitBytes() on its thread gives the limit read when it was made: a
// search that asks many times whether a run fits reads the system once, and every answer sees
// the same limit, so that the search's steps agree with each other.
class HeldMemoryLimit {
 public:
  HeldMemoryLimit() noexcept;
  ~HeldMemoryLimit();
  HeldMemoryLimit(const HeldMemoryLimit&) = delete;
  HeldMemoryLimit& operator=(const HeldMemoryLimit&) = delete;

 private:
  double outer_;  // the limit of an enclosing hold, or NaN
};

// Byte counts of planned working data: they saturate at the largest count instead of wrapping,
// so that an absurd size is refused rather than taken for a small one.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) noexcept;
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) noexcept;

// Fails with "Out of memory" when `bytes` exceed MemoryLimitBytes().
void RequireMemory(std::uint64_t bytes);

}  // namespace morvel
