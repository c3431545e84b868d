// Stopping a run from another thread.
#pragma once

#include <atomic>

#include "morvel/error.h"
#include "morvel/export.h"

namespace morvel {

// A run ended by its caller's request, from a CancelToken. Nothing of the caller's has been
// changed, and no snapshot file has been left half-written under its final name.
class MORVEL_API Cancelled : public Error {
 public:
  Cancelled() : Error("Cancelled") {}
};

// Shared between the caller, who may cancel from any thread, and a run, which checks it at
// least once per time step (migration) or displacement step (plug train).
class CancelToken {
 public:
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool IsCancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace morvel
