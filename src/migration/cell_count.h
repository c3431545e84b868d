// The cell count of one component as BuildGrids chooses it, shared with the checks of a run so
// that both count the cells with the very same arithmetic.
#pragma once

#include <cstdint>

namespace morvel {

struct ComponentCells {
  double adjustedSpeed;  // trackLength / (c x timeStep)
  std::int32_t cells;    // n, at least 2
};

// c = trunc(trackLength / (timeStep x speed)), 1 when that is 0 or less; the adjusted speed
// trackLength / (c x timeStep); n = trunc(trackLength / (adjustedSpeed x timeStep)) + 1, at
// least 2. Each operation is rounded to double in that order. Returns false, leaving `result`
// as it was, when c or n does not fit a 32-bit signed integer (or a quotient is not a number).
bool ChooseCells(double speed, double timeStep, double trackLength, ComponentCells& result);

}  // namespace morvel
