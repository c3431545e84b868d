// The reaction increment of every cell over one time step, with the weights of the
// classical fourth-order Runge-Kutta method.
#include "migration/rk4_cell.h"
#include "morvel/migration.h"

namespace morvel {

double RK4CellIncrement(RK4Stages& stages, const matr& slots, std::int32_t p,
                        const vect& firstCoefficients, const vect& secondCoefficients,
                        const Imat& firstTerms, const Imat& secondTerms) {
  vect& input = stages.input;
  const std::int32_t components = input.Length();
  const auto rates = [&](vect& k) {
    ReactionRates(k, input, firstCoefficients, secondCoefficients, firstTerms, secondTerms);
  };
  // Stage 1 at the start of the step, unclamped; stages 2 and 3 at its middle, from half the
  // previous stage; stage 4 at its end, from the whole of stage 3.
  for (std::int32_t j = 0; j < components; ++j) input[j] = slots[j][0];
  rates(stages.k1);
  for (std::int32_t j = 0; j < components; ++j) {
    input[j] = ClampAdd(slots[j][1], stages.k1[j] / 2);
  }
  rates(stages.k2);
  for (std::int32_t j = 0; j < components; ++j) {
    input[j] = ClampAdd(slots[j][1], stages.k2[j] / 2);
  }
  rates(stages.k3);
  for (std::int32_t j = 0; j < components; ++j) input[j] = ClampAdd(slots[j][2], stages.k3[j]);
  rates(stages.k4);
  return ((stages.k2[p] + stages.k3[p]) * 2 + stages.k1[p] + stages.k4[p]) / 6;
}

void RK4Step(matr& increments, const matr& grids, const keydim& indexTable,
             const dkeydim& fractionTable, const vect& firstCoefficients,
             const vect& secondCoefficients, const Imat& firstTerms, const Imat& secondTerms) {
  const std::int32_t components = grids.Length();
  // The working storage of the call, created once and reused for every cell of every grid.
  // The slot values get the rows of the longest grid, so that no grid needs a resize:
  // InterpolateOnto and the loop below use the first n_p rows.
  std::int32_t longest = 0;
  for (const vect& grid : grids) longest = grid.Length() > longest ? grid.Length() : longest;
  RK4Stages stages;
  stages.input.SetLength(components);
  stages.k1.SetLength(components);
  stages.k2.SetLength(components);
  stages.k3.SetLength(components);
  stages.k4.SetLength(components);
  tenz slotValues;
  slotValues.SetLength(longest, components, 3);

  for (std::int32_t p = 0; p < components; ++p) {
    const std::int32_t cells = grids[p].Length();
    InterpolateOnto(slotValues, grids, p, indexTable, fractionTable);
    double* increment = increments[p].data();
    for (std::int32_t k = 0; k < cells; ++k) {
      increment[k] = RK4CellIncrement(stages, slotValues[k], p, firstCoefficients,
                                      secondCoefficients, firstTerms, secondTerms);
    }
  }
}

}  // namespace morvel
