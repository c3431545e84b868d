// Runs of `morvel serve` wait here for one of a fixed number of places, first come first served,
// so that no more runs go at once than the machine has processors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "morvel/cancel.h"

namespace morvel::cli {

class RunQueue {
 public:
  explicit RunQueue(int places);
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  // Waits for a place, calling `onPosition` with the position in the queue (1: next) whenever it
  // changes while waiting. Returns false, without a place, when `cancel` is cancelled first.
  bool Enter(const CancelToken& cancel, const std::function<void(int position)>& onPosition);
  // Gives back the place that Enter took.
  void Leave();
  // Wakes the waiting runs, for them to see a cancellation.
  void Wake();

  int Places() const { return places_; }
  int Running() const;
  int Waiting() const;

 private:
  const int places_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::deque<std::uint64_t> waiting_;
};

// A place of a RunQueue, held while this lives.
class QueuePlace {
 public:
  explicit QueuePlace(RunQueue& queue) : queue_(queue) {}
  QueuePlace(const QueuePlace&) = delete;
  QueuePlace& operator=(const QueuePlace&) = delete;
  ~QueuePlace() { queue_.Leave(); }

 private:
  RunQueue& queue_;
};

}  // namespace morvel::cli
