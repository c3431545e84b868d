#include "fit/signals.h"

#include <algorithm>
#include <cmath>

#include "morvel/trace.h"

namespace morvel {

double ValueOf(const ValueOrParameter& value, const ParameterValues& parameters) {
  if (value.parameter.empty()) return value.value;
  return parameters.find(value.parameter)->second;
}

ParameterValues ExperimentValues(const FitExperiment& experiment, const ParameterValues& fit) {
  ParameterValues values = experiment.ownValues;
  for (const auto& [name, value] : fit) values.insert_or_assign(name, value);
  return values;
}

std::optional<std::size_t> IndexOf(const std::vector<std::string>& names, std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

std::vector<std::vector<double>> SimulatedSignals(const FitExperiment& experiment,
                                                  const ParameterValues& parameters,
                                                  const MigrationResult& run, double runTime) {
  const std::int32_t steps = run.traces.cols;
  const std::vector<double>& times = experiment.data.times;
  std::vector<std::vector<double>> signals;
  signals.reserve(experiment.signals.size());
  for (const SignalModel& model : experiment.signals) {
    std::vector<std::pair<std::int32_t, double>> weights;
    for (const SignalWeight& w : model.weights) {
      weights.emplace_back(static_cast<std::int32_t>(*IndexOf(experiment.components, w.component)),
                           ValueOf(w.weight, parameters));
    }
    const auto at = [&](std::int32_t step) {
      double sum = 0;
      for (const auto& [component, weight] : weights) sum += weight * run.traces(component, step);
      return sum;
    };
    std::vector<double>& signal = signals.emplace_back();
    signal.reserve(times.size());
    for (const double time : times) {
      const AxisPosition p = PositionOnTimeAxis(time, runTime, steps);
      const double before = at(p.step);
      signal.push_back(p.fraction == 0 ? before : before + (at(p.step + 1) - before) * p.fraction);
    }
  }
  return signals;
}

}  // namespace morvel
