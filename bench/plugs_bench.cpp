// Plug mixing workloads. A cell-step is one axial cell of one layer through one displacement
// step; the figure is cell-steps per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "morvel/plugs.h"
#include "reference/plug_reference.h"

namespace {

struct Train {
  std::vector<double> lengths;
  std::vector<double> values;
  double diffusion;
  std::int32_t cells;
  std::int32_t layers;
};

Train FourPlugs(std::int32_t cells, std::int32_t layers) {
  return {{1, 1, -1, 1}, {1, 0, 2, 0.5}, 0.05, cells, layers};
}

double CellSteps(const Train& t) {
  double steps = 0;
  for (double l : t.lengths) steps += std::nearbyint(std::fabs(l) * (t.cells - 1));
  return steps * t.cells * t.layers;
}

void RunLibrary(benchmark::State& state, const Train& t) {
  morvel::vect lengths;
  morvel::vect values;
  lengths.SetLength(static_cast<std::int64_t>(t.lengths.size()));
  values.SetLength(static_cast<std::int64_t>(t.values.size()));
  for (std::size_t i = 0; i < t.lengths.size(); ++i) lengths[i] = t.lengths[i];
  for (std::size_t i = 0; i < t.values.size(); ++i) values[i] = t.values[i];
  for (auto _ : state) {
    morvel::vect result;
    result.SetLength(t.cells);
    morvel::RunPlugTrain(result, lengths, values, t.diffusion, t.cells, t.layers);
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["cell_steps/s"] =
      benchmark::Counter(CellSteps(t), benchmark::Counter::kIsIterationInvariantRate);
}

void RunReference(benchmark::State& state, const Train& t) {
  for (auto _ : state) {
    auto result = morvel::reference::RunPlugTrain(t.lengths, t.values, t.diffusion, t.cells, t.layers);
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["cell_steps/s"] =
      benchmark::Counter(CellSteps(t), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Plugs_1000x40(benchmark::State& s) { RunLibrary(s, FourPlugs(1000, 40)); }
void BM_Plugs_1000x40_Reference(benchmark::State& s) { RunReference(s, FourPlugs(1000, 40)); }
void BM_Plugs_200x200(benchmark::State& s) { RunLibrary(s, FourPlugs(200, 200)); }
void BM_Plugs_200x200_Reference(benchmark::State& s) { RunReference(s, FourPlugs(200, 200)); }

BENCHMARK(BM_Plugs_1000x40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plugs_1000x40_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plugs_200x200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plugs_200x200_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
