// The adaptive engine's cost: the binding model (A + B <=> C, kon = 200, koff = 15) over a ladder
// of tolerances, the fixed engine on the same model at several step counts, and the stiff exchange
// A <=> C (400 and 200 per unit time) beside its slow twin (0.4 and 0.2). Every run's error is its
// difference from one reference run, in both measures of the adaptive engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "morvel/adaptive.h"
#include "morvel/model.h"
#include "morvel/run.h"

namespace {

// Output times shared by every run here, so that traces compare sample by sample.
constexpr std::int32_t kOutputSteps = 2001;

morvel::Model BindingModel() {
  return morvel::ParseModel(R"({
    "kind": "migration",
    "components": [
      {"name": "A", "speed": 0.5}, {"name": "B", "speed": 0.2}, {"name": "C", "speed": 0.3}],
    "reactions": [{"equation": "A + B <=> C", "forward": 200.0, "reverse": 15.0}],
    "initial": {
      "A": {"gaussian": {"center": 0.15, "width": 0.04, "height": 1.0}},
      "B": {"gaussian": {"center": 0.15, "width": 0.04, "height": 1.0}}},
    "trackLength": 1.0, "runTime": 6.0, "steps": 2001})");
}

morvel::Model ExchangeModel(double forward, double reverse) {
  morvel::Model model = morvel::ParseModel(R"({
    "kind": "migration",
    "components": [{"name": "A", "speed": 0.5}, {"name": "C", "speed": 0.2}],
    "reactions": [{"equation": "A <=> C", "forward": 1.0, "reverse": 1.0}],
    "initial": {"A": {"gaussian": {"center": 0.15, "width": 0.04, "height": 1.0}}},
    "trackLength": 1.0, "runTime": 6.0, "steps": 601})");
  model.reactions[0].forward = morvel::ModelNumber(forward);
  model.reactions[0].reverse = morvel::ModelNumber(reverse);
  return model;
}

morvel::Model Adaptive(morvel::Model model, double tolerance) {
  model.solver.method = morvel::SolverMethod::kAdaptive;
  model.solver.tolerance = tolerance;
  return model;
}

// The reference of the binding model: tolerance 1e-8 on 4096 cells, four times the cells the
// refinement chooses at 1e-4 (a refined run at 1e-8 takes tens of minutes).
const morvel::Matrix& BindingReference() {
  static const morvel::Matrix reference = [] {
    morvel::Model model = Adaptive(BindingModel(), 1e-8);
    model.solver.cells = 4096;
    return morvel::RunAdaptiveModel(morvel::CompileModel(model)).traces;
  }();
  return reference;
}

// A run's difference from the reference in both of the adaptive engine's measures: the largest
// difference relative to the reference's largest peak, and the L1 difference over time of each
// trace relative to the largest trace integral (trapezoid rule over the reference's output
// times). `traces` may have more output times than the reference, as long as they include the
// reference's.
struct Errors {
  double largest = 0;
  double l1 = 0;
};

Errors ErrorsFrom(const morvel::Matrix& traces, const morvel::Matrix& reference) {
  const std::int32_t stride = (traces.cols - 1) / (reference.cols - 1);
  double peak = 0;
  double difference = 0;
  double largestIntegral = 0;
  double largestL1 = 0;
  for (std::int32_t i = 0; i < reference.rows; ++i) {
    double integral = 0;
    double l1 = 0;
    for (std::int32_t k = 0; k < reference.cols; ++k) {
      const double d = std::abs(traces(i, k * stride) - reference(i, k));
      const double w = k == 0 || k + 1 == reference.cols ? 0.5 : 1.0;
      peak = std::max(peak, std::abs(reference(i, k)));
      difference = std::max(difference, d);
      integral += w * std::abs(reference(i, k));
      l1 += w * d;
    }
    largestIntegral = std::max(largestIntegral, integral);
    largestL1 = std::max(largestL1, l1);
  }
  return {difference / peak, largestL1 / largestIntegral};
}

// Runs the model in the timed loop and sets the run's counters: cells, time steps and the
// estimated error with its measure.
morvel::AdaptiveResult TimedRun(benchmark::State& state, const morvel::CompiledModel& model) {
  morvel::AdaptiveResult result;
  for (auto _ : state) {
    result = morvel::RunAdaptiveModel(model);
  }
  state.counters["cells"] = result.diagnostics.cells;
  state.counters["timeSteps"] = static_cast<double>(result.diagnostics.timeSteps);
  state.counters["estimatedError"] = result.diagnostics.estimatedError;
  state.counters["measureIsL1"] = result.diagnostics.errorMeasure == morvel::ErrorMeasure::kL1;
  return result;
}

void CountErrors(benchmark::State& state, const morvel::Matrix& traces) {
  const Errors errors = ErrorsFrom(traces, BindingReference());
  state.counters["error"] = errors.largest;
  state.counters["errorL1"] = errors.l1;
}

// Argument: the tolerance's exponent, 3 for 1e-3.
void BM_AdaptiveBinding(benchmark::State& state) {
  const double tolerance = std::pow(10.0, -static_cast<double>(state.range(0)));
  const morvel::CompiledModel model = morvel::CompileModel(Adaptive(BindingModel(), tolerance));
  BindingReference();  // outside the timed loop
  CountErrors(state, TimedRun(state, model).traces);
}
BENCHMARK(BM_AdaptiveBinding)
    ->DenseRange(3, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Argument: the fixed engine's step count; (steps - 1) is a multiple of the reference's.
void BM_FixedBinding(benchmark::State& state) {
  morvel::Model m = BindingModel();
  m.steps = static_cast<std::int32_t>(state.range(0));
  const morvel::MigrationCase c = morvel::CompileModel(m).migrationCase;
  BindingReference();  // outside the timed loop
  morvel::MigrationResult result;
  for (auto _ : state) {
    result = morvel::RunMigrationCase(c);
  }
  CountErrors(state, result.traces);
}
BENCHMARK(BM_FixedBinding)
    ->Arg(2001)
    ->Arg(4001)
    ->Arg(8001)
    ->Arg(16001)
    ->Arg(32001)
    ->Arg(64001)
    ->Arg(128001)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The dispersion example (smooth profiles: the largest difference) over the ladder of
// tolerances. Argument: the tolerance's exponent.
void BM_AdaptiveDispersionExample(benchmark::State& state) {
  std::ifstream in(std::string(MORVEL_EXAMPLES) + "/binding_dispersion.json");
  std::stringstream text;
  text << in.rdbuf();
  const double tolerance = std::pow(10.0, -static_cast<double>(state.range(0)));
  const morvel::CompiledModel model =
      morvel::CompileModel(Adaptive(morvel::ParseModel(text.str()), tolerance));
  TimedRun(state, model);
}
BENCHMARK(BM_AdaptiveDispersionExample)
    ->DenseRange(3, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Arguments: the forward and reverse rates in thousandths, at tolerance 1e-4.
void BM_AdaptiveExchange(benchmark::State& state) {
  const morvel::Model m = ExchangeModel(static_cast<double>(state.range(0)) / 1000,
                                        static_cast<double>(state.range(1)) / 1000);
  const morvel::CompiledModel model = morvel::CompileModel(Adaptive(m, 1e-4));
  TimedRun(state, model);
}
BENCHMARK(BM_AdaptiveExchange)
    ->Args({400000, 200000})
    ->Args({400, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The cost of the sensitivities: the binding model at tolerance 1e-3 on 2048 cells (the
// refinement's choice), plain and with the sensitivities to kon and koff. Argument: how many
// sensitivities (0 or 2).
void BM_AdaptiveSensitivities(benchmark::State& state) {
  morvel::Model model = Adaptive(BindingModel(), 1e-3);
  model.solver.cells = 2048;
  model.reactions[0].forward = morvel::ModelNumber::Named("kon");
  model.reactions[0].reverse = morvel::ModelNumber::Named("koff");
  model.parameters = {{"kon", 200.0}, {"koff", 15.0}};
  morvel::AdaptiveOptions options;
  if (state.range(0) == 2) options.sensitivities = {"kon", "koff"};
  morvel::AdaptiveResult result;
  for (auto _ : state) {
    result = morvel::RunAdaptiveModel(model, {}, options);
  }
  state.counters["timeSteps"] = static_cast<double>(result.diagnostics.timeSteps);
  state.counters["newtonIterations"] = static_cast<double>(result.diagnostics.newtonIterations);
}
BENCHMARK(BM_AdaptiveSensitivities)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
