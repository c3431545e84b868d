// What an experiment's detector sees: weighted sums of the traces of one run, read at the
// measured times.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "morvel/fit.h"

namespace morvel {

double ValueOf(const ValueOrParameter& value, const ParameterValues& parameters);

// The experiment's own values, overridden by the fit's.
ParameterValues ExperimentValues(const FitExperiment& experiment, const ParameterValues& fit);

std::optional<std::size_t> IndexOf(const std::vector<std::string>& names, std::string_view name);

// signals[s][row]: signal s of the experiment at data.times[row], read on the trace's time axis
// (PositionOnTimeAxis) and linear between two steps. Expects a problem that
// CheckFitProblem accepted.
std::vector<std::vector<double>> SimulatedSignals(const FitExperiment& experiment,
                                                  const ParameterValues& parameters,
                                                  const MigrationResult& run, double runTime);

}  // namespace morvel
