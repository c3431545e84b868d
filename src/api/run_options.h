// What both runs of the public interface check of their options.
#pragma once

#include "morvel/run.h"

namespace morvel {

// Refuses a negative thread count.
void CheckRunOptions(const RunOptions& options);

}  // namespace morvel
