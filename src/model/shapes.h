// Initial profiles and inlet series given as shapes, and the samples they become.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvel/model.h"

namespace morvel {

// Refuses a shape that cannot be sampled, with a morvel::Error that starts with `where`.
void CheckShape(const Shape& shape, const std::string& where);

// The shape at `points` (at least 2) equally spaced positions over [0, extent]: position j is
// (j x extent) / (points - 1). A constant is its one value and samples stay as they are, since
// the run spreads both over its points exactly.
std::vector<double> SampleShape(const Shape& shape, double extent, std::int32_t points);

}  // namespace morvel
