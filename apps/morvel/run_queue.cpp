/*
 * Hands out tickets in arrival order; a waiter leaves the deque only when it is at the front and
 * fewer than places runs hold a place, or when it is cancelled. Every change notifies all waiters,
 * which recompute their positions.
 */
#include "run_queue.h"

#include <algorithm>

namespace morvel::cli {

// At least one place, so a zero or negative count still lets runs proceed.
RunQueue::RunQueue(int places) : places_(std::max(1, places)) {}

bool RunQueue::Enter(const CancelToken& cancel,
                     const std::function<void(int position)>& onPosition) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  waiting_.push_back(ticket);
  int reported = 0;
  for (;;) {
    const auto at = std::find(waiting_.begin(), waiting_.end(), ticket);
    if (cancel.IsCancelled()) {
      waiting_.erase(at);
      changed_.notify_all();
      return false;
    }
    const int position = static_cast<int>(at - waiting_.begin()) + 1;
    if (position == 1 && running_ < places_) {
      waiting_.erase(at);
      ++running_;
      changed_.notify_all();
      return true;
    }
    if (position != reported) {
      reported = position;
      // The callback runs unlocked, and the loop then looks again, since the deque may have
      // changed meanwhile.
      lock.unlock();
      onPosition(position);
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
}

void RunQueue::Leave() {
  const std::lock_guard lock(mutex_);
  --running_;
  changed_.notify_all();
}

void RunQueue::Wake() {
  const std::lock_guard lock(mutex_);
  changed_.notify_all();
}

int RunQueue::Running() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

int RunQueue::Waiting() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_.size());
}

}  // namespace morvel::cli
