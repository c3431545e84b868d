// The result of a fit as text for people or as JSON for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "morvel/fit.h"

namespace morvel::cli {

// Starts, values, standard errors and 95 % intervals in a table ("not identifiable" where the
// data cannot determine a parameter, "at a bound"), the correlations, then the quality of the
// fit (χ², AIC, BIC, points and missing ones) and how it ended.
void WriteFitText(std::ostream& out, const FitResult& result);

// {"parameters": {name: {"start", "value", "standardError", "interval95": [lo, hi],
//  "profileInterval95", "atBound"}, ...}, "correlation": {"names", "matrix"}, "weighted",
//  "chiSquare", "reducedChiSquare", "aic", "bic", "residualStandardDeviation", "cost", "points",
//  "missing": {experiment: {signal: count}}, "degreesOfFreedom", "converged", "stopReason",
//  "iterations", "simulations", "wallTime", "optimumCheck", "warnings",
//  "covariance": {"names", "matrix"}}; a parameter not identifiable has "identifiable": false and
// null for its error and interval. "profileInterval95" is null unless `profileIntervals[j]`
// gives parameter j's member. `moreMembers` (such as FitCurvesJson's) come last.
void WriteFitJson(std::ostream& out, const FitResult& result, const std::string& moreMembers = {},
                  const std::vector<std::string>& profileIntervals = {});

// "\"experiments\": [{\"name\", \"times\", \"signals\": [{\"name\", \"measured\", \"simulated\",
// \"sigma\"}]}]": the measured (null where missing) and fitted signals and σ (when weighted), for
// drawing them.
std::string FitCurvesJson(const FitResult& result);

// "\"confidenceBand\": {\"experiments\": [{\"name\", \"times\", \"signals\": [{\"name\",
// \"fitted\", \"halfWidth\"}]}]}": the fitted curves and the half-widths of their 95 % band
// (ConfidenceBands) on the band's times; with no bands, {\"absentBecause\": why} instead.
std::string ConfidenceBandJson(const std::vector<ExperimentBand>& bands,
                               const std::string& absentBecause);

}  // namespace morvel::cli
