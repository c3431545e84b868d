#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "migration_test_support.h"
#include "migration/building_blocks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

using test::Matr;
using test::Rows;
using test::Terms;
using test::Values;
using test::Vect;

using Table = std::vector<std::vector<double>>;

struct Arguments {
  vect speeds;
  vect first;
  vect second;
  matr traces;
  matr profiles;
  matr inlets;
  Imat firstTerms;
  Imat secondTerms;
  double runTime = 1;
  double trackLength = 1;
  std::int32_t stepCount = 3;
};

MigrationLayout RunWith(Arguments& a, const RunOptions& options = {}) {
  return RunMigration(a.speeds, a.first, a.second, a.traces, a.profiles, a.inlets, a.firstTerms,
               a.secondTerms, a.runTime, a.trackLength, a.stepCount, options);
}

// One component crossing a grid of 3 cells: dt = 0.5, the profile (0, 1) becomes
// (0, 0.5, 1), the inlet (5) becomes (5, 5, 5), and the grid after the three steps is
// (5, 0, 0.5), (5, 5, 0), (5, 5, 5).
TEST(RunMigration, ThreeStepsThroughThreeCells) {
  Arguments a;
  a.speeds = Vect({1});
  a.traces.SetLength(1);
  a.profiles = Matr({{0, 1}});
  a.inlets = Matr({{5}});
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  RunOptions options;
  options.progress = [&](std::int64_t done, std::int64_t total) {
    progress.emplace_back(done, total);
  };
  RunWith(a, options);
  EXPECT_EQ(Rows(a.traces), (Table{{0.5, 0, 5}}));
  EXPECT_EQ(Rows(a.inlets), (Table{{5, 5, 5}}));
  EXPECT_EQ(Values(a.speeds), std::vector<double>{1});
  EXPECT_EQ(Rows(a.profiles), (Table{{0, 1}}));
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(RunMigration, WithoutTermsTheShiftOnlyClamps) {
  Arguments a;
  a.speeds = Vect({1});
  a.traces.SetLength(1);
  a.profiles = Matr({{7, -1, 9}});  // three values on three cells: copied as they are
  a.inlets = Matr({{-4, 2, 6, 8}});
  a.stepCount = 4;
  a.runTime = 1.5;  // dt = 0.5 again
  RunOptions options;
  options.countClampedUpdates = true;
  const MigrationLayout layout = RunWith(a, options);
  // -1 becomes 0 on its first shift; the inlet -4 enters unchanged and is 0 one shift later.
  EXPECT_EQ(Rows(a.traces), (Table{{0, 7, 0, 2}}));
  EXPECT_EQ(layout.clampedUpdates, 2);
  EXPECT_EQ(layout.cellCounts, std::vector<std::int32_t>{3});
  EXPECT_EQ(layout.timeStep, 0.5);
}

// The layout is the one the run chose: a cell per time step for the adjusted speeds, and no
// clamp count unless asked for.
TEST(RunMigration, ReturnsTheLayoutItChose) {
  Arguments a;
  a.speeds = Vect({1, 0.5, 0.3});
  a.traces.SetLength(3);
  a.profiles = Matr({{1}, {1}, {1}});
  a.inlets = Matr({{0}, {0}, {0}});
  a.stepCount = 11;  // dt = 0.1: cells of 0.1, 0.05 and about 0.03 of the track
  const MigrationLayout layout = RunWith(a);
  EXPECT_EQ(layout.cellCounts, (std::vector<std::int32_t>{11, 21, 34}));
  EXPECT_EQ(layout.timeStep, 0.1);
  EXPECT_FALSE(layout.clampedUpdates);
  for (std::int32_t i = 0; i < 3; ++i) {
    // The adjusted speed crosses the track in cells - 1 steps.
    EXPECT_DOUBLE_EQ(a.speeds[i] * layout.timeStep * (layout.cellCounts[i] - 1), 1.0) << i;
  }
}

// The inlet value enters cell 0 without the clamp: a negative inlet of A acts on B for one
// step (stage 1 reads it as it is) before its own first shift makes it 0.
TEST(RunMigration, ANegativeInletValueActsForOneStep) {
  Arguments a;
  a.speeds = Vect({1, 1});
  a.first = Vect({0.6});  // (B, A, 0.6), 0.3 per step
  a.firstTerms = Terms({{1, 0}});
  a.traces.SetLength(2);
  a.profiles = Matr({{0}, {1}});
  a.inlets = Matr({{-4}, {1}});
  RunWith(a);
  // At step 1 the increment of B in cell 0 is (0.3 x -4) / 6; it arrives at the end at step 2.
  EXPECT_EQ(Rows(a.traces), (Table{{0, 0, 0}, {1, 1, 1 + (0.3 * -4) / 6}}));
  EXPECT_EQ(1 + (0.3 * -4) / 6, 0.8);
}

TEST(RunMigration, AdjustsSpeedsAndScalesTheWholeCoefficientVectors) {
  Arguments a;
  a.speeds = Vect({0.9, -2});
  a.first = Vect({0.2, -0.4});  // one term, two coefficients: both are scaled
  a.second = Vect({3});
  a.traces.SetLength(2);
  a.profiles = Matr({{1}, {2}});
  a.inlets = Matr({{1}, {2, 4, 6}});
  a.firstTerms = Terms({{0, 0}});
  RunWith(a);
  EXPECT_EQ(Values(a.speeds), (std::vector<double>{1, 2}));
  EXPECT_EQ(Values(a.first), (std::vector<double>{0.1, -0.2}));
  EXPECT_EQ(Values(a.second), std::vector<double>{1.5});
}

TEST(RunMigration, InletRowsOfTheStepCountStayTheSameRows) {
  Arguments a;
  a.speeds = Vect({1, 1});
  a.traces.SetLength(2);
  a.profiles = Matr({{1}, {2}});
  a.inlets = Matr({{1, 2, 3}, {4}});
  const double* kept = a.inlets[0].Handle();
  RunWith(a);
  EXPECT_EQ(a.inlets[0].Handle(), kept);
  EXPECT_EQ(Rows(a.inlets), (Table{{1, 2, 3}, {4, 4, 4}}));
}

TEST(RunMigration, TraceRowsAreSetToTheStepCount) {
  Arguments a;
  a.speeds = Vect({1, 1});
  a.traces = Matr({{9, 9, 9}, {9, 9, 9, 9, 9, 9, 9}, {8}});  // the row beyond C is left alone
  a.profiles = Matr({{1}, {2}});
  a.inlets = Matr({{1}, {2}});
  RunWith(a);
  EXPECT_EQ(Rows(a.traces), (Table{{1, 1, 1}, {2, 2, 2}, {8}}));
}

TEST(RunMigration, StepCountZeroRunsNoStep) {
  Arguments a;
  a.speeds = Vect({1, 1});
  a.traces = Matr({{9, 9}, {}});
  a.profiles = Matr({{1}, {2}});
  a.inlets = Matr({{1, 2}, {}});  // an empty inlet row is read by no step
  a.stepCount = 0;
  RunWith(a);
  EXPECT_EQ(a.traces[0].Length(), 0);
  EXPECT_EQ(a.traces[1].Length(), 0);
  EXPECT_TRUE(a.inlets[0].Empty());
  EXPECT_TRUE(a.inlets[1].Empty());
  // dt = 1 / (0 - 1) = -1: c = 1 and the adjusted speed is 1 / (1 x -1).
  EXPECT_EQ(Values(a.speeds), (std::vector<double>{-1, -1}));
}

TEST(RunMigration, NoComponents) {
  Arguments a;
  a.first = Vect({2});
  RunWith(a);
  EXPECT_EQ(a.traces.Length(), 0);
  EXPECT_EQ(Values(a.first), std::vector<double>{1});
}

// Infinite and not-a-number values inside the arrays run through as IEEE values.
TEST(RunMigration, NonFiniteValuesPassThrough) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Arguments a;
  a.speeds = Vect({1, 1});
  a.traces.SetLength(2);
  a.profiles = Matr({{nan}, {1}});
  a.inlets = Matr({{inf}, {1}});
  a.first = Vect({nan});
  a.firstTerms = Terms({{1, 1}});
  RunWith(a);
  // Component 0: the not-a-number cells are clamped to 0 on their first shift, the infinite
  // inlet arrives as it is. Component 1: every rate is not a number, every shift gives 0.
  EXPECT_EQ(Rows(a.traces), (Table{{0, 0, inf}, {0, 0, 0}}));
  EXPECT_TRUE(std::isnan(a.first[0]));
}

TEST(ResampleProfiles, FourValuesOntoOneHundredEightyEightPoints) {
  matr grids;
  grids.SetLength(1, 188);
  const matr profiles = Matr({{1, 2, 3, 4}});
  matr inlets = Matr({{0}});
  ResampleProfiles(grids, profiles, inlets, 2);
  // The last position comes out a little above 3; it still takes the last value.
  const double r = 3.0 / 187;
  EXPECT_GT(187 * r, 3.0);
  EXPECT_EQ(grids[0][187], 4);
  EXPECT_EQ(grids[0][0], 1);
  EXPECT_EQ(grids[0][186], 3.9839572192513373);
  for (int j = 1; j < 188; ++j) EXPECT_GT(grids[0][j], grids[0][j - 1]) << j;
  EXPECT_EQ(Rows(inlets), (Table{{0, 0}}));
}

// (s[k + 1] - s[k]) x f + s[k]: (0.1, 0.7, 0.3) onto 4 points gives 0.5 at point 1, where
// s[k] x (1 - f) + s[k + 1] x f would give 0.49999999999999994.
TEST(ResampleProfiles, InterpolatesInTheWrittenOrder) {
  matr grids;
  grids.SetLength(1, 4);
  matr inlets = Matr({{0.1, 0.7, 0.3}});
  ResampleProfiles(grids, Matr({{0.1, 0.7, 0.3}}), inlets, 4);
  EXPECT_EQ(Values(grids[0]), (std::vector<double>{0.1, 0.5, 0.5666666666666667, 0.3}));
  EXPECT_EQ(Rows(inlets), (Table{{0.1, 0.5, 0.5666666666666667, 0.3}}));
  const double f = 2.0 / 3;
  EXPECT_EQ(0.1 * (1 - f) + 0.7 * f, 0.49999999999999994);
}

TEST(ResampleProfiles, OneValueFillsEveryPointAndEqualLengthsCopy) {
  matr grids;
  grids.SetLength(2);
  grids[0].SetLength(5);
  grids[1].SetLength(3);
  matr inlets = Matr({{2.5}, {1, 2, 3, 4}});
  const double* kept = inlets[1].Handle();
  ResampleProfiles(grids, Matr({{2.5}, {-1, 0.25, 7}}), inlets, 4);
  EXPECT_EQ(Rows(grids), (Table{{2.5, 2.5, 2.5, 2.5, 2.5}, {-1, 0.25, 7}}));
  EXPECT_EQ(Rows(inlets), (Table{{2.5, 2.5, 2.5, 2.5}, {1, 2, 3, 4}}));
  EXPECT_EQ(inlets[1].Handle(), kept);
}

TEST(ResampleProfiles, ShorterAndLongerSeries) {
  matr grids;
  grids.SetLength(1, 3);
  matr inlets = Matr({{0, 10, 20, 30, 40}});
  ResampleProfiles(grids, Matr({{0, 3}}), inlets, 3);
  EXPECT_EQ(Values(grids[0]), (std::vector<double>{0, 1.5, 3}));
  EXPECT_EQ(Rows(inlets), (Table{{0, 20, 40}}));
}

TEST(ScaleCoefficients, EveryElementTimesTheStep) {
  vect first = Vect({0.2, -0.4, 3});
  vect second = Vect({1});
  ScaleCoefficients(first, second, 0.5);
  EXPECT_EQ(Values(first), (std::vector<double>{0.1, -0.2, 1.5}));
  EXPECT_EQ(Values(second), std::vector<double>{0.5});
}

TEST(RecordTrace, CopiesTheLastCells) {
  matr traces = Matr({{0, 0}, {0, 0}});
  RecordTrace(traces, Matr({{1, 2, 3}, {4, 5}}), 1);
  EXPECT_EQ(Rows(traces), (Table{{0, 3}, {0, 5}}));
}

}  // namespace
}  // namespace morvel
