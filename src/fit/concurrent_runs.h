// Independent simulations side by side on plain threads.
#pragma once

#include <cstddef>
#include <functional>

namespace morvel {

// Calls job(i) for every i < count, at most `width` at a time (the calling thread among them).
// Returns when all have finished; then rethrows the failure of the lowest i, if any failed.
void RunConcurrently(std::size_t count, std::size_t width,
                     const std::function<void(std::size_t)>& job);

}  // namespace morvel
