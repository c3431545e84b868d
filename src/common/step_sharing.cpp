#include "common/step_sharing.h"

#include <chrono>

namespace morvel {
namespace {

// The share of a run's time that trials of the slower way may cost.
constexpr double kTrialShare = 0.03;
// At least this many steps between two trials, so that the faster way's time stays fresh.
constexpr std::int64_t kStepsBetweenTrials = 32;
// A way's mean is over about the last this many steps of it: the older ones count half each
// time that many more have come.
constexpr double kRecentSteps = 64;

}  // namespace

void StepSharing::StepTime::Add(double stepSeconds) noexcept {
  if (steps >= 2 * kRecentSteps) {
    seconds /= 2;
    steps /= 2;
  }
  seconds += stepSeconds;
  steps += 1;
}

bool StepSharing::ShareNext() const noexcept {
  // Each way timed once first, shared first.
  if (shared_.steps == 0) return true;
  if (alone_.steps == 0) return false;
  const bool sharedIsFaster = shared_.Mean() < alone_.Mean();
  const bool trial = trialUnderway_ || (stepsSinceTrial_ >= kStepsBetweenTrials &&
                                        trialSeconds_ <= kTrialShare * runSeconds_);
  return sharedIsFaster != trial;
}

void StepSharing::Run(std::int64_t items, WorkItems work) {
  if (threads_ <= 1) {
    ShareWork(items, 1, work);
    return;
  }
  const bool share = ShareNext();
  const auto start = std::chrono::steady_clock::now();
  ShareWork(items, share ? threads_ : 1, work);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  runSeconds_ += seconds;
  const bool changedWay = lastShared_ != share;
  lastShared_ = share;
  if (shared_.steps > 0 && alone_.steps > 0) {
    const bool sharedIsFaster = shared_.Mean() < alone_.Mean();
    const bool trial = share != sharedIsFaster;
    if (trial || changedWay) {
      const double faster = sharedIsFaster ? shared_.Mean() : alone_.Mean();
      if (seconds > faster) trialSeconds_ += seconds - faster;
    }
    if (trial) {
      trialUnderway_ = changedWay;
      if (!changedWay) stepsSinceTrial_ = 0;
    } else {
      ++stepsSinceTrial_;
    }
  }
  if (!changedWay) (share ? shared_ : alone_).Add(seconds);
}

}  // namespace morvel
