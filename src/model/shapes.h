// Initial profiles and inlet series given as shapes, and the samples they become.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvel/model.h"

namespace morvel {

// Refuses a shape that cannot be sampled, with a morvel::Error that starts with `where`.
void CheckShape(const Shape& shape, const std::string& where);

// The one length of every row of a table (the tables of the export form are rectangular): 1
// when every shape is a constant, m when every other shape is a samples list of m values,
// else `finest`.
std::int32_t RowLength(const std::vector<Shape>& shapes, std::int32_t finest);

// The shape at `points` equally spaced positions over [0, extent]: position j is
// (j x extent) / (points - 1). A constant repeats its value, and samples are resampled
// linearly, as the run resamples a profile.
std::vector<double> SampleShape(const Shape& shape, double extent, std::int32_t points);

}  // namespace morvel
