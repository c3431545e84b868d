// The wall time of a two-constant fit of the binding model (A + B <=> C, 2,000 steps) against
// the time of one of its simulations: the Jacobian's runs go side by side, so a fit costs a
// small multiple of one run. With the adaptive engine, the same fit with its Jacobian from the
// runs' sensitivities against central differences.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "morvel/adaptive.h"
#include "morvel/fit.h"

namespace {

morvel::Model BindingModel() {
  std::ifstream in(std::string(MORVEL_EXAMPLES) + "/binding_model.json");
  std::stringstream text;
  text << in.rdbuf();
  morvel::Model model = morvel::ParseModel(text.str());
  model.steps = 2000;
  return model;
}

// What a detector that sees C would measure every tenth step, with noise.
morvel::MeasuredData Measured(const morvel::MigrationResult& run, double runTime) {
  std::mt19937_64 random(1);
  std::normal_distribution<double> noise(0, 0.002);
  morvel::MeasuredData data;
  data.columns = {"C"};
  data.values.resize(1);
  for (std::int32_t k = 0; k < run.traces.cols; k += 10) {
    data.times.push_back(k * runTime / (run.traces.cols - 1));
    data.values[0].push_back(run.traces(2, k) + noise(random));
  }
  return data;
}

double Seconds(const std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The fastest of five calls of `run`, in seconds: one simulation's time, as free of the
// machine's noise as five tries make it.
template <class Run>
double FastestOfFive(const Run& run) {
  double fastest = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - start));
  }
  return fastest;
}

// Every simulation a fit runs, timed: runs that overlap in time form one round, and the longest
// run of each round, summed over the rounds, is the fit's serial chain of runs: its wall time on
// a machine whose cores are all free for it.
class RunLog {
 public:
  // Makes the experiment's runs (and its finer runs) log themselves here.
  void Watch(morvel::FitExperiment& experiment) {
    experiment.model.run = Timed(experiment.model.run, false);
    if (experiment.finer) experiment.finer->model.run = Timed(experiment.finer->model.run, true);
  }
  void Clear() { runs_->clear(); }

  struct Chain {
    int rounds = 0;
    double seconds = 0;  // the longest run of every round, summed
    int withSensitivities = 0;
    double sensitivitySeconds = 0;  // of the runs with sensitivities, summed
    int finer = 0;
  };
  Chain Measure() const {
    std::vector<Run> runs = *runs_;
    std::ranges::sort(runs, {}, &Run::start);
    Chain chain;
    double roundEnd = -1;
    double longest = 0;
    for (const Run& r : runs) {
      if (r.start >= roundEnd) {
        chain.seconds += longest;
        longest = 0;
        ++chain.rounds;
      }
      roundEnd = std::max(roundEnd, r.end);
      longest = std::max(longest, r.end - r.start);
      chain.withSensitivities += r.sensitivities ? 1 : 0;
      chain.sensitivitySeconds += r.sensitivities ? r.end - r.start : 0;
      chain.finer += r.finer ? 1 : 0;
    }
    chain.seconds += longest;
    return chain;
  }

 private:
  struct Run {
    double start, end;
    bool sensitivities, finer;
  };
  using RunFunction = decltype(morvel::ExperimentModel::run);
  RunFunction Timed(RunFunction run, bool finer) {
    return [run, finer, runs = runs_, mutex = mutex_, origin = origin_](
               const morvel::ParameterValues& values, const morvel::ExperimentRunRequest& request) {
      const double start = Seconds(std::chrono::steady_clock::now() - origin);
      morvel::ExperimentRun result = run(values, request);
      const double end = Seconds(std::chrono::steady_clock::now() - origin);
      const std::scoped_lock lock(*mutex);
      runs->push_back({start, end, !request.sensitivities.empty(), finer});
      return result;
    };
  }
  std::shared_ptr<std::vector<Run>> runs_ = std::make_shared<std::vector<Run>>();
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// The machine's load over the last minute, to quote beside the figures.
double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void CountChain(benchmark::State& state, const RunLog& log, double simulation) {
  const RunLog::Chain chain = log.Measure();
  state.counters["rounds"] = chain.rounds;
  state.counters["chain_over_simulation"] = chain.seconds / simulation;
  state.counters["runs_with_sensitivities"] = chain.withSensitivities;
  state.counters["sensitivity_run_over_simulation"] =
      chain.withSensitivities > 0 ? chain.sensitivitySeconds / chain.withSensitivities / simulation
                                  : 0;
  state.counters["finer_runs"] = chain.finer;
  state.counters["load"] = LoadAverage();
}

void BM_BindingFitOverOneSimulation(benchmark::State& state) {
  const morvel::Model model = BindingModel();
  const morvel::MigrationCase c = morvel::CompileModel(model).migrationCase;
  morvel::FitProblem problem;
  problem.experiments.push_back(morvel::ModelExperiment(model, "binding"));
  problem.experiments[0].data = Measured(morvel::RunMigrationCase(c), c.runTime);
  problem.experiments[0].signals = {{"C", {{"C", {1, ""}}}}};
  problem.free = {{"kon", 1.0, 0.0}, {"koff", 0.1, 0.0}};
  RunLog log;
  log.Watch(problem.experiments[0]);

  const double simulation =
      FastestOfFive([&] { benchmark::DoNotOptimize(morvel::RunMigrationCase(c)); });
  double fit = 0;
  morvel::FitResult result;
  for (auto _ : state) {
    log.Clear();
    const auto start = std::chrono::steady_clock::now();
    result = morvel::FitParameters(problem);
    fit = Seconds(std::chrono::steady_clock::now() - start);
  }
  CountChain(state, log, simulation);
  state.counters["simulation_ms"] = simulation * 1e3;
  state.counters["fit_over_simulation"] = fit / simulation;
  state.counters["simulations"] = static_cast<double>(result.simulations);
  state.counters["iterations"] = result.iterations;
}
BENCHMARK(BM_BindingFitOverOneSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts of kon and koff, nearer and nearer the optimum (about 9.0 and 0.654): the fit's path
// along the valley of the correlated pair is most of its cost.
constexpr double kAdaptiveStarts[][2] = {{1.0, 0.1}, {3.0, 0.3}, {6.0, 0.57}, {9.008, 0.6537}};

// The same fit with the adaptive engine (tolerance 1e-4 on a fixed 128 cells, as the fitting
// guide advises), its Jacobian from the runs' sensitivities (first argument 0) or from central
// differences (1), on 8 concurrent runs; against the fastest of five plain runs of the model with
// that engine and tolerance. First argument 2 is the values' reference: central differences over
// runs at tolerance 1e-7 on the same cells, whose own error moves neither the slopes nor the cost
// (its cost figures are not the benchmark's). The second argument picks the starts
// (kAdaptiveStarts).
void BM_AdaptiveBindingFitOverOneSimulation(benchmark::State& state) {
  morvel::Model model = BindingModel();
  model.steps = 601;
  model.solver.method = morvel::SolverMethod::kAdaptive;
  model.solver.tolerance = 1e-4;
  model.solver.cells = 128;
  const morvel::CompiledModel compiled = morvel::CompileModel(model);
  const morvel::AdaptiveResult truth = morvel::RunAdaptiveModel(compiled);
  std::mt19937_64 random(1);
  std::normal_distribution<double> noise(0, 0.002);
  morvel::MeasuredData data;
  data.columns = {"C"};
  data.values.resize(1);
  const double runTime = compiled.migrationCase.runTime;
  for (std::int32_t k = 0; k < truth.traces.cols; k += 10) {
    data.times.push_back(k * runTime / (truth.traces.cols - 1));
    data.values[0].push_back(truth.traces(2, k) + noise(random));
  }
  morvel::FitProblem problem;
  if (state.range(0) == 2) model.solver.tolerance = 1e-7;
  problem.experiments.push_back(morvel::ModelExperiment(model, "binding"));
  problem.experiments[0].data = data;
  problem.experiments[0].signals = {{"C", {{"C", {1, ""}}}}};
  const auto& starts = kAdaptiveStarts[state.range(1)];
  problem.free = {{"kon", starts[0], 0.0}, {"koff", starts[1], 0.0}};
  RunLog log;
  log.Watch(problem.experiments[0]);
  morvel::FitOptions options;
  options.concurrentRuns = 8;
  options.jacobian = state.range(0) == 0 ? morvel::FitJacobian::kSensitivities
                                         : morvel::FitJacobian::kFiniteDifferences;

  const double simulation =
      FastestOfFive([&] { benchmark::DoNotOptimize(morvel::RunAdaptiveModel(compiled)); });
  double fit = 0;
  morvel::FitResult result;
  for (auto _ : state) {
    log.Clear();
    const auto start = std::chrono::steady_clock::now();
    result = morvel::FitParameters(problem, options);
    fit = Seconds(std::chrono::steady_clock::now() - start);
  }
  CountChain(state, log, simulation);
  state.SetLabel(state.range(0) == 0   ? "sensitivities"
                 : state.range(0) == 1 ? "finite differences"
                                       : "finite differences at 1e-7");
  state.counters["simulation_ms"] = simulation * 1e3;
  state.counters["fit_over_simulation"] = fit / simulation;
  state.counters["simulations"] = static_cast<double>(result.simulations);
  state.counters["iterations"] = result.iterations;
  state.counters["converged"] = result.converged ? 1 : 0;
  state.counters["kon"] = result.parameters[0].value;
  state.counters["kon_se"] = result.parameters[0].standardError;
  state.counters["koff"] = result.parameters[1].value;
  state.counters["koff_se"] = result.parameters[1].standardError;
}
BENCHMARK(BM_AdaptiveBindingFitOverOneSimulation)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
