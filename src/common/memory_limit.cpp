/*
 * Caches the memory limit per thread while a HeldMemoryLimit is alive. Holds nest: each saves the
 * value it finds and puts it back when destroyed, and NaN means that no hold is active.
 */
#include "common/memory_limit.h"

#include <cmath>
#include <limits>

#include "morvel/error.h"

namespace morvel {
namespace {

thread_local double heldLimit = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double MemoryLimitBytes() noexcept {
  return std::isnan(heldLimit) ? ReadMemoryLimitBytes() : heldLimit;
}

// Reading through MemoryLimitBytes lets a nested hold take over the outer hold's limit without
// reading the system again.
HeldMemoryLimit::HeldMemoryLimit() noexcept : outer_(heldLimit) { heldLimit = MemoryLimitBytes(); }

HeldMemoryLimit::~HeldMemoryLimit() { heldLimit = outer_; }

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

void RequireMemory(std::uint64_t bytes) {
  if (static_cast<double>(bytes) > MemoryLimitBytes()) throw Error(kOutOfMemory);
}

}  // namespace morvel
