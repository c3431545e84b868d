// Migration-reaction: components travel along a track at their own speeds, each on its own
// grid that it crosses one cell per time step, while first- and second-order reaction terms
// act; the reactions of a step are integrated with classical fourth-order Runge-Kutta weights.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "morvel/counted_array.h"
#include "morvel/export.h"
#include "morvel/run.h"

namespace morvel {

// What a run chose for its case, and what it counted: front ends and diagnostics read these
// rather than choosing them again.
struct MigrationLayout {
  std::vector<std::int32_t> cellCounts;  // per component (the adjusted speeds are in `speeds`)
  double timeStep = 0;
  // With RunOptions::countClampedUpdates: the cell updates whose sum the clamp at zero changed
  // (a negative or not-a-number sum).
  std::optional<std::int64_t> clampedUpdates;
};

// One whole run. traces[i] receives stepCount values: the last cell of component i after each
// step. Changes the caller's speeds (adjusted), coefficients (times the time step) and the
// inlet rows whose length is not stepCount (resampled), and returns the layout it chose.
// Before it changes anything it checks all of its inputs and refuses, with a short message
// naming the argument ("speeds[0] = 0 is not finite and non-zero", "inletSeries[1] is empty",
// "Out of memory", ...), whatever would make the run leave an array or count more cells than
// 32 bits hold; a refused run changes nothing. Of the options it takes progress, cancel,
// threads and countClampedUpdates.
MORVEL_API MigrationLayout RunMigration(vect& speeds, vect& firstCoefficients,
                                        vect& secondCoefficients, matr& traces,
                                        const matr& initialProfiles, matr& inletSeries,
                                        const Imat& firstTerms, const Imat& secondTerms,
                                        double runTime, double trackLength, std::int32_t stepCount,
                                        const RunOptions& options = {});

}  // namespace morvel
