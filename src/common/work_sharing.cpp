#include "common/work_sharing.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace morvel {

void ShareTasks(std::size_t count, int threads, const std::function<void(std::size_t)>& task) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  // Each item of the shared work is one thread's loop over the tasks: tasks are taken one at a
  // time, as they come free, not in the chunks that ShareWork hands out.
  auto takeTasks = [&](int /*slot*/, std::int64_t /*item*/) noexcept {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const std::size_t loops = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
  ShareWork(static_cast<std::int64_t>(loops), static_cast<int>(loops), WorkItems(takeTasks));
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace morvel
