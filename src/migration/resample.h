// The linear resampling of the run's profiles, shared with those who prepare them.
#pragma once

#include <cstdint>

namespace morvel {

// `target` (ld values) from `source` (ls values, ls >= 1): equally spaced target points, the
// first on the first source value and the last on the last one, linear in between.
void Resample(double* target, std::int32_t ld, const double* source, std::int32_t ls);

}  // namespace morvel
