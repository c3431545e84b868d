// Sharing the items of a run's repeated steps among threads only while that pays.
#pragma once

#include <cstdint>
#include <optional>

#include "common/work_sharing.h"

namespace morvel {

// On a machine whose processors are busy with other programs, threads can make a step slower
// than the caller alone: a thread that has taken an item may lose its processor and hold up the
// step, and the process's threads compete for the processor time the system grants it. So a
// run times its steps both ways, shared and on the caller alone, takes the faster way, and now
// and then tries the other again, as long as those trials have cost at most a few hundredths of
// the run's time. The steps of a run are alike, so the past is a good guide. The first step
// after a change of way is not timed into its way's mean: it pays for waking the pool's
// threads, or for their going to sleep, and timing it would make a trial of sharing look
// slower than sharing is.
class StepSharing {
 public:
  explicit StepSharing(int threads) noexcept : threads_(threads) {}

  // Runs work(slot, item) for every item in 0 ... items - 1, as ShareWork does.
  void Run(std::int64_t items, WorkItems work);

  int Threads() const noexcept { return threads_; }

 private:
  // The mean time of the recent steps run one way. A mean, not a smoothed latest value: a
  // rare step held up for milliseconds can outweigh many fast ones.
  struct StepTime {
    double seconds = 0;
    double steps = 0;
    void Add(double stepSeconds) noexcept;
    double Mean() const noexcept { return seconds / steps; }
  };

  bool ShareNext() const noexcept;

  int threads_;
  StepTime shared_;
  StepTime alone_;
  double runSeconds_ = 0;
  // What the trials of the slower way cost beyond the faster way, with the steps of changing
  // way.
  double trialSeconds_ = 0;
  std::int64_t stepsSinceTrial_ = 0;
  bool trialUnderway_ = false;  // a trial's first step has run, its timed one has not
  std::optional<bool> lastShared_;  // the way of the previous step
};

}  // namespace morvel
