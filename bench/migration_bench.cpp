// Migration-reaction workloads. A cell-step is one cell of one component's grid through one
// time step; the figure is cell-steps per second. The library runs on the threads its default
// gives (OMP_NUM_THREADS sets them), the direct transcription on one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "morvel/migration.h"
#include "reference/migration_reference.h"

namespace {

using morvel::reference::Matrix;
using morvel::reference::Terms;
using morvel::reference::Vector;

using Workload = morvel::reference::Run;

// A smooth pulse at the inlet, exactly 0 outside [start, end) of the run time, so that no
// value of the run sinks into subnormal numbers.
Vector Pulse(std::int32_t points, double start, double end, double height) {
  Vector series(static_cast<std::size_t>(points));
  for (std::int32_t j = 0; j < points; ++j) {
    const double t = static_cast<double>(j) / (points - 1);
    if (t >= start && t < end) {
      series[j] = height * 0.5 * (1 - std::cos(2 * std::numbers::pi * (t - start) / (end - start)));
    }
  }
  return series;
}

// Track length 1 and run time 1: the slowest component (speed 1) crosses the track in the
// whole run, so its grid has about stepCount cells.
//
// A + B <-> C: A pulse of A meets a background of B; binding at kf (three second-order
// terms), release of the complex when two of them meet (three square terms), and a slow
// first-order loss of C.
Workload Binding(std::int32_t stepCount) {
  const double kf = 8;
  const double kr = 0.5;
  const double kd = 0.2;
  return {{1.6, 1, 1.25},
          {-kd},
          {-kf, -kf, kf, kr, kr, -kr},
          {{0}, {1, 0.9, 1.1, 1}, {0}},
          {Pulse(400, 0.05, 0.3, 2), {1}, {0}},
          {{2, 2}},
          {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 2, 2}, {1, 2, 2}, {2, 2, 2}},
          1,
          1,
          stepCount};
}

// Six components and ten terms: A + B -> C, C -> D, D + E -> F, F -> A.
Workload Chain(std::int32_t stepCount) {
  return {{1, 1.1, 1.3, 1.6, 2, 2.5},
          {-1.5, 1.5, -0.7, 0.7},
          {-6, -6, 6, -4, -4, 4},
          {{0}, {1}, {0}, {0}, {1, 0.5}, {0}},
          {Pulse(250, 0.02, 0.2, 1.5), {1}, {0}, {0}, Pulse(300, 0.1, 0.4, 1), {0}},
          {{2, 2}, {3, 2}, {5, 5}, {0, 5}},
          {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 3, 4}, {4, 3, 4}, {5, 3, 4}},
          1,
          1,
          stepCount};
}

double CellSteps(const Workload& w) {
  const std::size_t c = w.speeds.size();
  Vector speeds = w.speeds;
  Matrix grids(c);
  Matrix increments(c);
  morvel::reference::IndexTable index(3, std::vector<Terms>(c, Terms(c)));
  morvel::reference::FractionTable fraction(3, std::vector<Matrix>(c, Matrix(c)));
  morvel::reference::BuildGrids(index, fraction, grids, increments, speeds, 1.0 / (w.stepCount - 1),
                                1);
  double cells = 0;
  for (const Vector& g : grids) cells += static_cast<double>(g.size());
  return cells * w.stepCount;
}

morvel::vect Vect(const Vector& values) {
  morvel::vect v;
  v.SetLength(static_cast<std::int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  return v;
}

morvel::matr Matr(const Matrix& rows) {
  morvel::matr m;
  m.SetLength(static_cast<std::int64_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) m[i] = Vect(rows[i]);
  return m;
}

morvel::Imat Imat(const Terms& rows) {
  morvel::Imat m;
  m.SetLength(static_cast<std::int64_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    m[i].SetLength(static_cast<std::int64_t>(rows[i].size()));
    for (std::size_t j = 0; j < rows[i].size(); ++j) m[i][j] = rows[i][j];
  }
  return m;
}

void SetRate(benchmark::State& state, const Workload& w) {
  state.counters["cell_steps/s"] =
      benchmark::Counter(CellSteps(w), benchmark::Counter::kIsIterationInvariantRate);
}

void RunLibrary(benchmark::State& state, const Workload& w) {
  const morvel::matr profiles = Matr(w.initialProfiles);
  const morvel::Imat firstTerms = Imat(w.firstTerms);
  const morvel::Imat secondTerms = Imat(w.secondTerms);
  for (auto _ : state) {
    // The run changes these in place.
    morvel::vect speeds = Vect(w.speeds);
    morvel::vect first = Vect(w.firstCoefficients);
    morvel::vect second = Vect(w.secondCoefficients);
    morvel::matr inlets = Matr(w.inletSeries);
    morvel::matr traces;
    traces.SetLength(static_cast<std::int64_t>(w.speeds.size()));
    morvel::RunMigration(speeds, first, second, traces, profiles, inlets, firstTerms, secondTerms,
                         w.runTime, w.trackLength, w.stepCount);
    benchmark::DoNotOptimize(traces[0].data());
  }
  SetRate(state, w);
}

void RunReference(benchmark::State& state, const Workload& w) {
  for (auto _ : state) {
    Vector speeds = w.speeds;
    Vector first = w.firstCoefficients;
    Vector second = w.secondCoefficients;
    Matrix inlets = w.inletSeries;
    Matrix traces(w.speeds.size());
    morvel::reference::RunMigration(speeds, first, second, traces, w.initialProfiles, inlets,
                                    w.firstTerms, w.secondTerms, w.runTime, w.trackLength,
                                    w.stepCount);
    benchmark::DoNotOptimize(traces[0].data());
  }
  SetRate(state, w);
}

void BM_Binding_2000(benchmark::State& s) { RunLibrary(s, Binding(2000)); }
void BM_Binding_2000_Reference(benchmark::State& s) { RunReference(s, Binding(2000)); }
void BM_Binding_10000(benchmark::State& s) { RunLibrary(s, Binding(10000)); }
void BM_Binding_10000_Reference(benchmark::State& s) { RunReference(s, Binding(10000)); }
void BM_Chain_5000(benchmark::State& s) { RunLibrary(s, Chain(5000)); }
void BM_Chain_5000_Reference(benchmark::State& s) { RunReference(s, Chain(5000)); }

BENCHMARK(BM_Binding_2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Binding_2000_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Binding_10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Binding_10000_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chain_5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chain_5000_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
