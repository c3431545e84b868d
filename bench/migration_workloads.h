// The migration workloads that the benchmarks share, and one library run of them.
#pragma once

#include <cstdint>

#include "reference/migration_reference.h"

namespace morvel::bench {

using Workload = reference::Run;

// A + B <-> C, 3 components and 7 terms; the slowest grid has about stepCount cells.
Workload Binding(std::int32_t stepCount);
// Six components and ten terms: A + B -> C, C -> D, D + E -> F, F -> A.
Workload Chain(std::int32_t stepCount);

// The cells of all grids times the steps.
double CellSteps(const Workload& w);

// One run through the library on at most `threads` threads (0: the default); returns the
// first trace's last value.
double RunLibrary(const Workload& w, int threads);

}  // namespace morvel::bench
