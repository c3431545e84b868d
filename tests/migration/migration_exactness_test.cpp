// The library's migration run and its operations against a direct transcription of the
// written order of operations, bit for bit, on many random cases, on one thread and on
// several.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "migration/rk4_sweep.h"
#include "migration_test_support.h"
#include "migration/building_blocks.h"
#include "morvel/migration.h"
#include "reference/migration_reference.h"

namespace morvel {
namespace {

using reference::Matrix;
using ReferenceTerms = reference::Terms;
using reference::Vector;

// The thread counts a run is repeated with.
constexpr int kThreadCounts[] = {1, 3, 8};

// Equal bit patterns. Not-a-numbers count as one value: their payloads are not part of the
// written order, and no trace can hold one, since every trace value comes out of a clamp.
bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult SameRows(const Matrix& expected, const matr& actual) {
  if (static_cast<std::size_t>(actual.Length()) < expected.size()) {
    return ::testing::AssertionFailure() << actual.Length() << " rows for " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const vect& row = actual[i];
    if (static_cast<std::size_t>(row.Length()) != expected[i].size()) {
      return ::testing::AssertionFailure()
             << "row " << i << " has " << row.Length() << " values for " << expected[i].size();
    }
    for (std::size_t k = 0; k < expected[i].size(); ++k) {
      if (!Same(expected[i][k], row[k])) {
        return ::testing::AssertionFailure()
               << "[" << i << "][" << k << "] is " << row[k] << ", the written order gives "
               << expected[i][k] << " (" << std::hexfloat << row[k] << " against " << expected[i][k]
               << std::defaultfloat << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

Imat ToImat(const ReferenceTerms& rows) { return test::Terms(rows); }

using Case = reference::Run;

class CaseMaker {
 public:
  explicit CaseMaker(std::uint64_t seed) : random_(seed) {}

  double Uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  int Integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool OneIn(int n) { return Integer(1, n) == 1; }

  // A value of a profile or series: mostly positive, now and then negative, zero of either
  // sign or, when `extremes`, not finite.
  double Value(bool extremes) {
    switch (Integer(0, 19)) {
      case 0:
        return -Uniform(0, 1);
      case 1:
        return 0.0;
      case 2:
        return -0.0;
      case 3:
        if (extremes) return OneIn(2) ? std::numeric_limits<double>::infinity() : std::nan("");
        return Uniform(0, 1e-3);
      default:
        return Uniform(0, 3);
    }
  }

  Vector Values(int count, bool extremes) {
    Vector v(static_cast<std::size_t>(count));
    for (double& x : v) x = Value(extremes);
    return v;
  }

  // Terms over `components`, in rows of `width` entries or a few more (ignored ones).
  ReferenceTerms RandomTerms(int count, int width, int components) {
    ReferenceTerms terms(static_cast<std::size_t>(count));
    for (auto& row : terms) {
      row.resize(static_cast<std::size_t>(width + (OneIn(5) ? Integer(1, 2) : 0)));
      for (auto& entry : row) entry = Integer(0, components - 1);
      // Square terms and terms whose target is their own source, more often than chance.
      if (width == 3 && OneIn(3)) row[2] = row[1];
      if (OneIn(3)) row[0] = row[1];
    }
    return terms;
  }

  // `cellsWanted` ~ 0 lets the steps, speeds and lengths fall where they may; otherwise the
  // slowest grid gets about that many cells and the run only a few steps.
  Case Make(int cellsWanted) {
    Case c;
    const int components = Integer(1, 6);
    c.trackLength = Uniform(0.5, 2);
    c.runTime = Uniform(0.5, 3);
    c.stepCount = cellsWanted > 0 ? Integer(2, 5) : (OneIn(6) ? Integer(50, 120) : Integer(2, 40));
    // A speed that crosses the track in about `steps` steps has about that many cells.
    const double cellsOfSlowest = cellsWanted > 0 ? cellsWanted : c.stepCount * Uniform(0.3, 3);
    const double slowest = c.trackLength / c.runTime * (c.stepCount - 1) / cellsOfSlowest;
    for (int i = 0; i < components; ++i) {
      double speed = slowest * (i == 0 ? 1 : Uniform(1, 4));
      if (OneIn(12)) speed = -speed;               // c = 1
      if (OneIn(12)) speed = speed * 1e6;          // crosses the track in one step
      if (OneIn(8) && i > 0) speed = c.speeds[0];  // equal grids
      c.speeds.push_back(speed);
    }
    const bool extremes = OneIn(10);
    const int firstCount = Integer(0, 6);
    const int secondCount = Integer(0, 6);
    c.firstTerms = RandomTerms(firstCount, 2, components);
    c.secondTerms = RandomTerms(secondCount, 3, components);
    const double scale = OneIn(4) ? 40 : 3;  // strong terms drive the stage inputs to the clamp
    for (int i = 0; i < firstCount + Integer(0, 2); ++i) {
      c.firstCoefficients.push_back(Uniform(-scale, scale));
    }
    for (int i = 0; i < secondCount + Integer(0, 2); ++i) {
      c.secondCoefficients.push_back(Uniform(-scale, scale));
    }

    const Vector cells = reference::GridCellCounts(c);
    for (int i = 0; i < components; ++i) {
      const int gridCells = static_cast<int>(cells[static_cast<std::size_t>(i)]);
      const int profileLength =
          OneIn(4) ? gridCells : (OneIn(4) ? 1 : Integer(2, 2 * gridCells + 3));
      const int inletLength =
          OneIn(4) ? c.stepCount : (OneIn(4) ? 1 : Integer(2, 2 * c.stepCount + 3));
      c.initialProfiles.push_back(Values(profileLength, extremes));
      c.inletSeries.push_back(Values(inletLength, extremes));
    }
    return c;
  }

 private:
  std::mt19937_64 random_;
};

std::string Describe(const Case& c, int trial, int threads) {
  std::string text = "trial " + std::to_string(trial) + ", " + std::to_string(threads) +
                     " threads, " + std::to_string(c.stepCount) + " steps, cells";
  for (const double n : reference::GridCellCounts(c)) text += " " + std::to_string(int(n));
  text += ", " + std::to_string(c.firstTerms.size()) + " + " +
          std::to_string(c.secondTerms.size()) + " terms";
  return text;
}

void ExpectSameRun(const Case& c, int threads, const std::string& description) {
  Vector speeds = c.speeds;
  Vector first = c.firstCoefficients;
  Vector second = c.secondCoefficients;
  Matrix inlets = c.inletSeries;
  Matrix traces(c.speeds.size());
  reference::RunMigration(speeds, first, second, traces, c.initialProfiles, inlets, c.firstTerms,
                          c.secondTerms, c.runTime, c.trackLength, c.stepCount);

  vect librarySpeeds = test::Vect(c.speeds);
  vect libraryFirst = test::Vect(c.firstCoefficients);
  vect librarySecond = test::Vect(c.secondCoefficients);
  matr libraryInlets = test::Matr(c.inletSeries);
  matr libraryTraces;
  libraryTraces.SetLength(static_cast<std::int64_t>(c.speeds.size()));
  RunOptions options;
  options.threads = threads;
  RunMigration(librarySpeeds, libraryFirst, librarySecond, libraryTraces,
               test::Matr(c.initialProfiles), libraryInlets, ToImat(c.firstTerms),
               ToImat(c.secondTerms), c.runTime, c.trackLength, c.stepCount, options);

  EXPECT_TRUE(SameRows(traces, libraryTraces)) << description;
  EXPECT_TRUE(SameRows(inlets, libraryInlets)) << description;
  EXPECT_TRUE(SameRows({speeds, first, second},
                       test::Matr({test::Values(librarySpeeds), test::Values(libraryFirst),
                                      test::Values(librarySecond)})))
      << description;
}

TEST(MigrationExactness, RunsMatchTheDirectTranscription) {
  CaseMaker maker(20261215);
  for (int trial = 0; trial < 400; ++trial) {
    const Case c = maker.Make(0);
    for (const int threads : kThreadCounts) ExpectSameRun(c, threads, Describe(c, trial, threads));
    if (HasFailure()) return;
  }
}

// The number of threads a run's step is shared among when it may take `threads`.
int StepThreads(const Case& c, int threads) {
  matr grids;
  grids.SetLength(static_cast<std::int64_t>(c.speeds.size()));
  const Vector cells = reference::GridCellCounts(c);
  for (std::size_t i = 0; i < cells.size(); ++i) grids[i].SetLength(std::int64_t(cells[i]));
  const vect first = test::Vect(c.firstCoefficients);
  const vect second = test::Vect(c.secondCoefficients);
  const Imat firstTerms = ToImat(c.firstTerms);
  const Imat secondTerms = ToImat(c.secondTerms);
  return RK4Sweep(grids, PositionSlots(grids), {first, second, firstTerms, secondTerms}, threads)
      .Threads();
}

// Grids long enough for the work to be shared among threads, through a few steps.
TEST(MigrationExactness, LongGridsMatchTheDirectTranscription) {
  CaseMaker maker(7321);
  int mostThreads = 1;
  for (int trial = 0; trial < 12; ++trial) {
    const Case c = maker.Make(maker.Integer(2000, 9000));
    for (const int threads : kThreadCounts) {
      ExpectSameRun(c, threads, Describe(c, trial, threads));
      mostThreads = std::max(mostThreads, StepThreads(c, threads));
    }
    if (HasFailure()) return;
  }
  // Otherwise this test would not show what it claims.
  EXPECT_EQ(mostThreads, std::end(kThreadCounts)[-1]);
}

// The public step and interpolation on random grid contents (negative values included, which
// a run's clamped shift rarely leaves), against the transcription's.
TEST(MigrationExactness, StepAndInterpolationMatchTheDirectTranscription) {
  CaseMaker maker(99);
  for (int trial = 0; trial < 60; ++trial) {
    const Case c = maker.Make(trial % 3 == 0 ? maker.Integer(1000, 5000) : 0);
    const std::size_t n = c.speeds.size();
    const double timeStep = c.runTime / (c.stepCount - 1);
    Vector speeds = c.speeds;
    Matrix grids(n);
    Matrix increments(n);
    reference::IndexTable index(3, std::vector<ReferenceTerms>(n, ReferenceTerms(n)));
    reference::FractionTable fraction(3, std::vector<Matrix>(n, Matrix(n)));
    reference::BuildGrids(index, fraction, grids, increments, speeds, timeStep, c.trackLength);
    for (Vector& g : grids) {
      for (double& x : g) x = maker.Uniform(-0.5, 3);
    }
    reference::RK4Step(increments, grids, index, fraction, c.firstCoefficients,
                       c.secondCoefficients, c.firstTerms, c.secondTerms);

    vect librarySpeeds = test::Vect(c.speeds);
    matr libraryGrids;
    matr libraryIncrements;
    keydim libraryIndex;
    dkeydim libraryFraction;
    libraryGrids.SetLength(static_cast<std::int64_t>(n));
    libraryIncrements.SetLength(static_cast<std::int64_t>(n));
    libraryIndex.SetLength(3, static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
    libraryFraction.SetLength(3, static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
    BuildGrids(libraryIndex, libraryFraction, libraryGrids, libraryIncrements, librarySpeeds,
               timeStep, c.trackLength);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < grids[i].size(); ++k) libraryGrids[i][k] = grids[i][k];
    }
    const std::string description = Describe(c, trial, 0);
    const vect first = test::Vect(c.firstCoefficients);
    const vect second = test::Vect(c.secondCoefficients);
    const Imat firstTerms = ToImat(c.firstTerms);
    const Imat secondTerms = ToImat(c.secondTerms);
    const auto clear = [&] {
      for (vect& row : libraryIncrements) {
        for (double& x : row) x = -1;
      }
    };
    clear();
    RK4Step(libraryIncrements, libraryGrids, libraryIndex, libraryFraction, first, second,
            firstTerms, secondTerms);
    EXPECT_TRUE(SameRows(increments, libraryIncrements)) << description << ", RK4Step";
    // The step's sweep at each thread count.
    for (const int threads : kThreadCounts) {
      clear();
      RK4Sweep sweep(libraryGrids,
                     TableSlots(static_cast<std::int32_t>(n), libraryIndex, libraryFraction),
                     {first, second, firstTerms, secondTerms}, threads);
      sweep.Run(libraryIncrements, libraryGrids, nullptr);
      EXPECT_TRUE(SameRows(increments, libraryIncrements)) << description << ", " << threads;
    }

    for (std::size_t target = 0; target < n; ++target) {
      const std::size_t cells = grids[target].size();
      Vector slots(cells * n * 3);
      reference::InterpolateOnto(slots, grids, static_cast<std::int32_t>(target), index, fraction);
      tenz librarySlots;
      librarySlots.SetLength(static_cast<std::int64_t>(cells), static_cast<std::int64_t>(n), 3);
      InterpolateOnto(librarySlots, libraryGrids, static_cast<std::int32_t>(target), libraryIndex,
                      libraryFraction);
      Matrix expected;
      matr actual;
      actual.SetLength(static_cast<std::int64_t>(cells * n));
      for (std::size_t k = 0; k < cells; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
          expected.push_back(
              {slots[(k * n + i) * 3], slots[(k * n + i) * 3 + 1], slots[(k * n + i) * 3 + 2]});
          actual[k * n + i] = librarySlots[k][i];
        }
      }
      EXPECT_TRUE(SameRows(expected, actual)) << description << ", target " << target;
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace morvel
