// The operations a migration run is built of, one by one, for the library's own tests and
// benchmarks: they check nothing, and assume valid tables, counts and shapes. The run itself
// keeps only the slot-0 positions of the interpolation instead of BuildGrids' full tables.
#pragma once

#include <cstdint>

#include "morvel/counted_array.h"

namespace morvel {

// rates[t] accumulates coefficient x source (first order), then (coefficient x source1) x
// source2 (second order), each table in row order; `rates` is cleared over its whole length.
void ReactionRates(vect& rates, const vect& values, const vect& firstCoefficients,
                   const vect& secondCoefficients, const Imat& firstTerms, const Imat& secondTerms);

// base + increment when that sum is greater than 0, else +0 (not-a-number gives +0 too).
// Inline because the step's kernels apply it to every cell of every stage.
inline double ClampAdd(double base, double increment) noexcept {
  const double sum = base + increment;
  return sum > 0 ? sum : 0.0;
}

// Chooses every component's cell count, adjusts `speeds` in place so that a component crosses
// one cell per time step, sizes the rows of `grids` and `increments`, and fills the index and
// fraction tables [slot][grid][component][cell] of the cross-grid interpolation.
void BuildGrids(keydim& indexTable, dkeydim& fractionTable, matr& grids, matr& increments,
                vect& speeds, double timeStep, double trackLength);

// slotValues[cell][component][slot] for the cells of grid `target` (slotValues holds at least
// that many rows of [ncomp][3]).
void InterpolateOnto(tenz& slotValues, const matr& grids, std::int32_t target,
                     const keydim& indexTable, const dkeydim& fractionTable);

// The reaction increment of every cell of every grid over one time step (coefficients already
// multiplied by the time step).
void RK4Step(matr& increments, const matr& grids, const keydim& indexTable,
             const dkeydim& fractionTable, const vect& firstCoefficients,
             const vect& secondCoefficients, const Imat& firstTerms, const Imat& secondTerms);

// Fills every grid row from its initial profile and brings every inlet row (among the first
// Length(grids)) to stepCount values, linearly resampled: first value onto the first point,
// last value onto the last point. Rows of the right length are kept as they are.
void ResampleProfiles(matr& grids, const matr& initialProfiles, matr& inletSeries,
                      std::int32_t stepCount);
// Multiplies every element of both vectors, whatever the number of terms, by timeStep.
void ScaleCoefficients(vect& firstCoefficients, vect& secondCoefficients, double timeStep);
// traces[i][step] = the last cell of grids[i], for every grid.
void RecordTrace(matr& traces, const matr& grids, std::int32_t step);

}  // namespace morvel
