#include "migration/cell_count.h"

#include "common/numeric.h"

namespace morvel {

bool ChooseCells(double speed, double timeStep, double trackLength, ComponentCells& result) {
  const double wholeCells = trackLength / (timeStep * speed);
  // trunc(q) <= 0 exactly when q < 1; a negative speed of any size therefore gives c = 1
  // without truncating a quotient beyond 32 bits.
  std::int32_t c = 1;
  if (!(wholeCells < 1)) {
    if (!(wholeCells < 2147483648.0)) return false;  // also a quotient that is not a number
    c = TruncToInt32(wholeCells);
  }
  const double adjustedSpeed = trackLength / (static_cast<double>(c) * timeStep);
  const double recomputed = trackLength / (adjustedSpeed * timeStep);
  // n = trunc(recomputed) + 1 must fit as well.
  if (!(recomputed < 2147483647.0)) return false;
  std::int32_t n = 2;
  if (recomputed >= 1) n = TruncToInt32(recomputed) + 1;
  result = {adjustedSpeed, n};
  return true;
}

}  // namespace morvel
