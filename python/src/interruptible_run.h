// Runs a simulation with the GIL released, so that other Python threads go on meanwhile, while
// Ctrl-C and the caller's progress callback can still stop it.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

#include "morvel/run.h"

namespace morvel::python {

// Where a run of the main thread looks for Ctrl-C. Python runs signal handlers on the main
// thread only, so that thread has to look.
enum class SignalWatch {
  // In the run's progress reports, on the calling thread: for runs that report every step.
  kInProgressReports,
  // The run goes to a worker thread while the calling thread watches: for runs that report
  // seldom. Costs a thread start, and the run's threads of its own are started afresh.
  kWhileAWorkerRuns,
};

// Calls `run` with the GIL released and `options` completed by a cancellation token and a
// progress report that checks for Ctrl-C and, when `progress` is not None, calls
// progress(done, total) with the GIL held (at most every 20 ms, and always at the end). A
// KeyboardInterrupt, or an exception that `progress` raises, cancels the run within a step and
// is raised in its place.
void RunInterruptibly(const std::function<void(const RunOptions&)>& run, RunOptions options,
                      const pybind11::object& progress, SignalWatch watch);

}  // namespace morvel::python
