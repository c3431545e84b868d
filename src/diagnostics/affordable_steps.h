// Whether a run of a case at some step count fits in this machine's memory, checked as the run
// itself checks it.
#pragma once

#include <cstdint>

#include "morvel/run.h"

namespace morvel {

// Refuses, as RunMigrationCase would, a run of `c` at `steps` steps (memory included).
void CheckRunAt(const MigrationCase& c, std::int32_t steps, int threads);

}  // namespace morvel
