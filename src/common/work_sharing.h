// Sharing the items of a loop among threads, for loops whose items are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace morvel {

// A reference to a callable `void(int slot, std::int64_t item) noexcept`, which must outlive it.
class WorkItems {
 public:
  template <class Work>
  requires(!std::is_same_v<Work, WorkItems>) explicit WorkItems(Work& work) noexcept
      : object_(&work), call_([](void* object, int slot, std::int64_t item) noexcept {
          (*static_cast<Work*>(object))(slot, item);
        }) {}

  void operator()(int slot, std::int64_t item) const noexcept { call_(object_, slot, item); }

 private:
  void* object_;
  void (*call_)(void*, int, std::int64_t) noexcept;
};

// Runs work(slot, item) once for every item in 0 ... items - 1 and returns when all are done.
// The calling thread takes part, helped by up to threads - 1 threads of the process's one
// pool; items are taken, in chunks that shrink as the call goes on, by whichever thread is
// free next, so a thread that is slow to start holds nothing up. `slot` (0 for the caller, below
// `threads`) tells apart the threads that work on one call at the same time, for storage of their
// own. With threads <= 1, or on Windows, the caller does everything. Concurrent calls share the
// pool and never keep more threads busy than the largest thread count asked for.
void ShareWork(std::int64_t items, int threads, WorkItems work);

// The executor for tasks that each take long, such as whole runs, which may share their own
// steps through ShareWork: runs task(i) once for every i < count, at most `threads` at a time
// (the caller among them), on the same pool. A thread takes one task at a time, whichever is
// next. Returns when all have finished, then rethrows the failure of the lowest i, if any
// failed. A thread taking part counts once, however deep its calls nest, so the pool keeps
// the tasks and their steps together within the largest thread count asked for.
void ShareTasks(std::size_t count, int threads, const std::function<void(std::size_t)>& task);

}  // namespace morvel
