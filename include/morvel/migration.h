// Migration-reaction: components travel along a track at their own speeds, each on its own
// grid that it crosses one cell per time step, while first- and second-order reaction terms
// act; the reactions of a step are integrated with classical fourth-order Runge-Kutta weights.
#pragma once

#include <cstdint>
#include <functional>

#include "morvel/cancel.h"
#include "morvel/counted_array.h"
#include "morvel/export.h"

namespace morvel {

// Optional observers of a migration run.
struct MigrationHooks {
  // Called now and then with the time steps done and the step count of the run.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Checked once per time step; a cancelled run throws Cancelled.
  const CancelToken* cancel = nullptr;
  // The most threads the run may use: 0 takes the default.
  int threads = 0;
  // When given, gains the cell updates whose sum the clamp at zero changed (a negative or
  // not-a-number sum). Off by default: counting takes a pass of its own over every step.
  std::int64_t* clampedUpdates = nullptr;
};

// rates[t] accumulates coefficient x source (first order), then (coefficient x source1) x
// source2 (second order), each table in row order; `rates` is cleared over its whole length.
MORVEL_API void ReactionRates(vect& rates, const vect& values, const vect& firstCoefficients,
                              const vect& secondCoefficients, const Imat& firstTerms,
                              const Imat& secondTerms);

// base + increment when that sum is greater than 0, else +0 (not-a-number gives +0 too).
// Inline because the step's kernels apply it to every cell of every stage.
inline double ClampAdd(double base, double increment) noexcept {
  const double sum = base + increment;
  return sum > 0 ? sum : 0.0;
}

// Chooses every component's cell count, adjusts `speeds` in place so that a component crosses
// one cell per time step, sizes the rows of `grids` and `increments`, and fills the index and
// fraction tables [slot][grid][component][cell] of the cross-grid interpolation.
MORVEL_API void BuildGrids(keydim& indexTable, dkeydim& fractionTable, matr& grids,
                           matr& increments, vect& speeds, double timeStep, double trackLength);

// slotValues[cell][component][slot] for the cells of grid `target` (slotValues holds at least
// that many rows of [ncomp][3]).
MORVEL_API void InterpolateOnto(tenz& slotValues, const matr& grids, std::int32_t target,
                                const keydim& indexTable, const dkeydim& fractionTable);

// The reaction increment of every cell of every grid over one time step (coefficients already
// multiplied by the time step).
MORVEL_API void RK4Step(matr& increments, const matr& grids, const keydim& indexTable,
                        const dkeydim& fractionTable, const vect& firstCoefficients,
                        const vect& secondCoefficients, const Imat& firstTerms,
                        const Imat& secondTerms);

// One whole run. traces[i] receives stepCount values: the last cell of component i after each
// step. Changes the caller's speeds (adjusted), coefficients (times the time step) and the
// inlet rows whose length is not stepCount (resampled).
// Before it changes anything it checks all of its inputs and refuses, with a short message
// naming the argument ("speeds[0] = 0 is not finite and non-zero", "inletSeries[1] is empty",
// "Out of memory", ...), whatever would make the run leave an array or count more cells than
// 32 bits hold; a refused run changes nothing. The other operations of this header check
// nothing: called on their own, they assume valid tables, counts and shapes.
MORVEL_API void RunMigration(vect& speeds, vect& firstCoefficients, vect& secondCoefficients,
                             matr& traces, const matr& initialProfiles, matr& inletSeries,
                             const Imat& firstTerms, const Imat& secondTerms, double runTime,
                             double trackLength, std::int32_t stepCount,
                             const MigrationHooks& hooks = {});

// Fills every grid row from its initial profile and brings every inlet row (among the first
// Length(grids)) to stepCount values, linearly resampled: first value onto the first point,
// last value onto the last point. Rows of the right length are kept as they are.
MORVEL_API void ResampleProfiles(matr& grids, const matr& initialProfiles, matr& inletSeries,
                                 std::int32_t stepCount);
// Multiplies every element of both vectors, whatever the number of terms, by timeStep.
MORVEL_API void ScaleCoefficients(vect& firstCoefficients, vect& secondCoefficients,
                                  double timeStep);
// traces[i][step] = the last cell of grids[i], for every grid.
MORVEL_API void RecordTrace(matr& traces, const matr& grids, std::int32_t step);

}  // namespace morvel
