// How many threads the library's runs take when their caller leaves the choice to it, so that a
// front end that runs many one-thread runs side by side can start as many at once.
#pragma once

#include "morvel/export.h"

namespace morvel {

// MORVEL_THREADS when it holds a whole number from 1 up, otherwise the processors this process
// may run on (its CPU affinity, or fewer under a cgroup CPU quota). Read once per process.
MORVEL_API int DefaultRunThreads() noexcept;

}  // namespace morvel
