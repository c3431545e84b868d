// Experiments for the fit tests: a binding model A + B <=> C with named constants, and measured
// data that the library itself makes from known constants and Gaussian noise of known size.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvel/fit.h"

namespace morvel::test {

inline constexpr double kRunTime = 6;
inline constexpr std::int32_t kSteps = 121;
// The constants the fit tests make their data with.
inline const ParameterValues kTruth = {{"kon", 5.0}, {"koff", 0.5}};

// A and B meet while A overtakes B; C forms at kon and falls apart at koff. `load` scales B.
inline MigrationCase BindingCase(const ParameterValues& p, double load = 1) {
  const double kon = p.at("kon");
  const double koff = p.at("koff");
  std::vector<double> peak(20, 0.0);
  const double shape[] = {0.1, 0.5, 1.0, 0.5, 0.1};
  for (int k = 0; k < 5; ++k) peak[static_cast<std::size_t>(k) + 1] = shape[k];
  std::vector<double> loaded = peak;
  for (double& v : loaded) v *= load;
  MigrationCase c;
  c.speeds = {0.5, 0.2, 0.3};
  c.initialProfiles = {peak, loaded, std::vector<double>(20, 0.0)};
  c.inletSeries = {{0}, {0}, {0}};
  c.secondTerms = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  c.secondCoefficients = {-kon, -kon, kon};
  c.firstTerms = {{2, 2}, {0, 2}, {1, 2}};
  c.firstCoefficients = {-koff, koff, koff};
  c.runTime = kRunTime;
  c.trackLength = 1;
  c.stepCount = kSteps;
  return c;
}

inline FitExperiment BindingExperiment(double load = 1) {
  FitExperiment e;
  e.components = {"A", "B", "C"};
  e.parameters = {"kon", "koff"};
  e.model = FixedEngineModel([load](const ParameterValues& p) { return BindingCase(p, load); });
  e.signals = {{"A", {{"A", {1, ""}}}}, {"C", {{"C", {1, ""}}}}};
  return e;
}

// Every `stride`-th step of each signal of `experiment` at `truth`, plus noise of deviation
// `noise`.
inline MeasuredData SyntheticData(const FitExperiment& experiment, const ParameterValues& truth,
                                  double noise, std::uint64_t seed, std::int32_t stride = 2) {
  const ExperimentRun run = experiment.model.run(truth, {});
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gaussian(0, noise);
  MeasuredData data;
  data.source = "synthetic";
  for (std::int32_t k = 0; k < run.traces.cols; k += stride) {
    data.times.push_back(k * run.runTime / (run.traces.cols - 1));
  }
  for (const SignalModel& signal : experiment.signals) {
    data.columns.push_back(signal.signal);
    std::vector<double>& column = data.values.emplace_back();
    for (std::int32_t k = 0; k < run.traces.cols; k += stride) {
      double sum = 0;
      for (const SignalWeight& w : signal.weights) {
        const double weight =
            w.weight.parameter.empty() ? w.weight.value : truth.at(w.weight.parameter);
        std::int32_t component = 0;
        while (experiment.components[static_cast<std::size_t>(component)] != w.component)
          ++component;
        sum += weight * run.traces(component, k);
      }
      column.push_back(sum + gaussian(random));
    }
  }
  return data;
}

}  // namespace morvel::test
