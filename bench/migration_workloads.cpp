#include "migration_workloads.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "migration/migration_test_support.h"
#include "morvel/migration.h"

namespace morvel::bench {
namespace {

using reference::Matrix;
using reference::Terms;
using reference::Vector;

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

using test::Matr;
using test::Vect;

}  // namespace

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
  double cells = 0;
  for (const double n : reference::GridCellCounts(w)) cells += n;
  return cells * w.stepCount;
}

double RunLibrary(const Workload& w, int threads) {
  // The run changes these in place.
  vect speeds = Vect(w.speeds);
  vect first = Vect(w.firstCoefficients);
  vect second = Vect(w.secondCoefficients);
  matr inlets = Matr(w.inletSeries);
  matr traces;
  traces.SetLength(static_cast<std::int64_t>(w.speeds.size()));
  RunOptions options;
  options.threads = threads;
  RunMigration(speeds, first, second, traces, Matr(w.initialProfiles), inlets,
               test::Terms(w.firstTerms), test::Terms(w.secondTerms), w.runTime, w.trackLength,
               w.stepCount, options);
  return traces[0][w.stepCount - 1];
}

}  // namespace morvel::bench
