// Migration-reaction workloads on an idle machine. A cell-step is one cell of one component's
// grid through one time step; the figure is cell-steps per second. The library runs on its
// default threads (argument 0) or on one, the direct transcription on one.
#include <benchmark/benchmark.h>

#include "migration_workloads.h"
#include "reference/migration_reference.h"

namespace {

using morvel::bench::Workload;

void SetRate(benchmark::State& state, const Workload& w) {
  state.counters["cell_steps/s"] = benchmark::Counter(
      morvel::bench::CellSteps(w), benchmark::Counter::kIsIterationInvariantRate);
}

void RunLibrary(benchmark::State& state, const Workload& w) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(morvel::bench::RunLibrary(w, static_cast<int>(state.range(0))));
  }
  SetRate(state, w);
}

void RunReference(benchmark::State& state, const Workload& w) {
  for (auto _ : state) {
    auto speeds = w.speeds;
    auto first = w.firstCoefficients;
    auto second = w.secondCoefficients;
    auto inlets = w.inletSeries;
    morvel::reference::Matrix traces(w.speeds.size());
    morvel::reference::RunMigration(speeds, first, second, traces, w.initialProfiles, inlets,
                                    w.firstTerms, w.secondTerms, w.runTime, w.trackLength,
                                    w.stepCount);
    benchmark::DoNotOptimize(traces[0].data());
  }
  SetRate(state, w);
}

void BM_Binding_2000(benchmark::State& s) { RunLibrary(s, morvel::bench::Binding(2000)); }
void BM_Binding_2000_Reference(benchmark::State& s) {
  RunReference(s, morvel::bench::Binding(2000));
}
void BM_Binding_10000(benchmark::State& s) { RunLibrary(s, morvel::bench::Binding(10000)); }
void BM_Binding_10000_Reference(benchmark::State& s) {
  RunReference(s, morvel::bench::Binding(10000));
}
void BM_Chain_5000(benchmark::State& s) { RunLibrary(s, morvel::bench::Chain(5000)); }
void BM_Chain_5000_Reference(benchmark::State& s) { RunReference(s, morvel::bench::Chain(5000)); }

BENCHMARK(BM_Binding_2000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Binding_2000_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Binding_10000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Binding_10000_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chain_5000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Chain_5000_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
