/*
 * Runs `count` independent jobs on helper threads and the calling thread, which claim indices from
 * one atomic counter; each failure is kept by index and rethrown once every job has ended.
 */
#include "fit/concurrent_runs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace morvel {

void RunConcurrently(std::size_t count, std::size_t width,
                     const std::function<void(std::size_t)>& job) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  {
    // The jthreads join when this block ends, before any failure is read.
    std::vector<std::jthread> helpers;
    // The caller is one worker, so with count 5 and width 3 two helpers start; count 0 starts
    // none.
    const std::size_t helperCount = std::min(count, std::max<std::size_t>(width, 1)) - (count > 0);
    helpers.reserve(helperCount);
    for (std::size_t t = 0; t < helperCount; ++t) helpers.emplace_back(work);
    work();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace morvel
