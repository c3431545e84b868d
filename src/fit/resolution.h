// Runs that choose their own resolution (the adaptive engine's automatic cells) choose it once
// for a fit: its residuals must be a smooth function of the parameters, and a cell count that
// changed from one point to the next would make them jump. The fit's profile points and bands
// run on that same resolution, so that they measure the fit's own cost and curves.
#pragma once

#include <cstdint>
#include <vector>

#include "morvel/fit.h"

namespace morvel {

// Gives every experiment whose runs choose their own resolution (ExperimentModel::resolvedAt)
// the one they choose with the free parameters at `x` (a fit's starts), for every run after;
// returns the runs this took. A cancel stops it early, for the next run to see. The refinement
// is deterministic, so the same starts give the same cells and time tolerance every time.
std::int64_t ResolveAtStarts(FitProblem& problem, const std::vector<double>& x,
                             const FitOptions& options);
// The same at the starts of `fit`'s parameters: the resolution that fit ran on, for the runs
// that look at its result (its profile points, its bands).
std::int64_t ResolveAtStarts(FitProblem& problem, const FitResult& fit, const FitOptions& options);

}  // namespace morvel
