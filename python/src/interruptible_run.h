// Runs a simulation with the GIL released, so that other Python threads go on meanwhile, while
// Ctrl-C and the caller's progress callback can still stop it.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

#include "morvel/run.h"

namespace morvel::python {

// Calls `run` with the GIL released and `options` completed by a cancellation token and, when
// `progress` is not None, a report that calls progress(done, total) with the GIL held (at most
// every 50 ms, and always at the end). A KeyboardInterrupt, or an exception that `progress`
// raises, cancels the run within a step and is raised in its place.
void RunInterruptibly(const std::function<void(const RunOptions&)>& run, RunOptions options,
                      const pybind11::object& progress);

}  // namespace morvel::python
