// The shapes of a model (model.h) as functions, for the adaptive engine: inlet values at any
// time, and cell averages of initial profiles.
#pragma once

#include <cstdint>
#include <vector>

#include "morvel/model.h"

namespace morvel::adaptive {

// The shape at `position` of [0, extent]. A plug holds its value from `from` to `to` (both
// included); samples are equally spaced from 0 to `extent` and linear in between (one sample is
// a constant), and hold their end values beyond the ends.
double ShapeValueAt(const Shape& shape, double extent, double position);

// The average of the shape over each of `cells` equal cells of [0, length], computed exactly:
// a plug by its overlap with the cell, a Gaussian with erf, samples as the integral of the
// linear interpolant.
std::vector<double> CellAverages(const Shape& shape, double length, std::int32_t cells);

// The largest absolute value the shape takes (its height, value or largest sample).
double LargestValue(const Shape& shape);

// The positions in (0, extent) where the shape jumps: a plug's ends.
std::vector<double> Jumps(const Shape& shape, double extent);

// The narrowest feature of the shape, in its own unit (a Gaussian's width, a plug's length, the
// spacing of the samples), or `extent` when it has none.
double NarrowestFeature(const Shape& shape, double extent);

}  // namespace morvel::adaptive
