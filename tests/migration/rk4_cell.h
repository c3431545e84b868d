// The four Runge-Kutta stages of one cell: the block kernel with one lane, for the tests that
// look at the stages.
#pragma once

#include <cstdint>

#include "morvel/counted_array.h"

namespace morvel {

// The stage vectors of one cell: `input` and K1 to K4, ncomp entries each, created by the
// caller once and reused for every cell.
struct RK4Stages {
  vect input;
  vect k1;
  vect k2;
  vect k3;
  vect k4;
};

// Evaluates the four stages for the cell whose slot values are `slots` ([component][slot])
// and returns the increment of component p:
// ((K2[p] + K3[p]) x 2 + K1[p] + K4[p]) / 6, in that order.
double RK4CellIncrement(RK4Stages& stages, const matr& slots, std::int32_t p,
                        const vect& firstCoefficients, const vect& secondCoefficients,
                        const Imat& firstTerms, const Imat& secondTerms);

}  // namespace morvel
