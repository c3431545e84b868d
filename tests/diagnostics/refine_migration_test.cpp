// Step refinement: the step count it chooses meets its tolerance, and bad requests are refused
// before any run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "morvel/diagnostics.h"
#include "morvel/run.h"

namespace morvel {
namespace {

// A + B <=> C binding fast while the three ride one grid across the track 50 times a run: at
// 251 steps |k| c_max dt is 1, twice the bound of a trustworthy step.
MigrationCase StiffBinding(std::int32_t steps) {
  MigrationCase c;
  c.speeds = {50, 50, 50};
  const std::vector<double> pulse = {0, 0.2, 1.0, 0.6, 0.1, 0};
  c.initialProfiles = {pulse, pulse, {0}};
  c.inletSeries = {{0}, {0}, {0}};
  c.secondTerms = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  c.secondCoefficients = {-500, -500, 500};
  c.firstTerms = {{2, 2}, {0, 2}, {1, 2}};
  c.firstCoefficients = {-20, 20, 20};
  c.runTime = 1;
  c.trackLength = 1;
  c.stepCount = steps;
  return c;
}

// The largest difference at the coarser run's times, relative to each trace's peak; value j of
// a run of n steps belongs to time (j + 1) dt.
double Difference(const Matrix& coarse, const Matrix& fine) {
  const std::int32_t ratio = (fine.cols - 1) / (coarse.cols - 1);
  double largest = 0;
  for (std::int32_t i = 0; i < coarse.rows; ++i) {
    double peak = 0;
    for (const double x : fine.Row(i)) peak = std::max(peak, std::fabs(x));
    for (std::int32_t j = 0; j + 1 < coarse.cols; ++j) {
      largest = std::max(largest, std::fabs(coarse(i, j) - fine(i, (j + 1) * ratio - 1)) / peak);
    }
  }
  return largest;
}

TEST(RefineMigrationCase, TheChosenRunAgreesWithAFineRun) {
  const MigrationCase c = StiffBinding(251);
  const RefinedMigration refined = RefineMigrationCase(c);
  ASSERT_TRUE(refined.converged);
  EXPECT_LE(refined.estimatedError, 1e-3);
  EXPECT_EQ(refined.stepCountsTried.front(), 251);
  EXPECT_EQ(refined.stepCountsTried.back(), refined.stepCount);
  EXPECT_GT(refined.stepCount, 251);
  EXPECT_EQ(refined.result.traces.cols, refined.stepCount);

  const MigrationResult fine = RunMigrationCase(StiffBinding(16001));
  EXPECT_LE(Difference(refined.result.traces, fine.traces), 1e-3);
  // The first run alone is far from it.
  EXPECT_GT(Difference(RunMigrationCase(c).traces, fine.traces), 1e-2);
}

TEST(RefineMigrationCase, StopsAtTheBound) {
  RefineOptions refine;
  refine.tolerance = 1e-12;
  refine.maxStepCount = 1100;
  const RefinedMigration refined = RefineMigrationCase(StiffBinding(251), refine);
  EXPECT_FALSE(refined.converged);
  EXPECT_EQ(refined.stepCountsTried, (std::vector<std::int32_t>{251, 501, 1001}));
  EXPECT_EQ(refined.stepCount, 1001);
  EXPECT_GT(refined.estimatedError, 1e-12);
  ASSERT_EQ(refined.warnings.size(), 1u);
  EXPECT_EQ(refined.warnings[0].kind, "refinement-bound");
}

TEST(RefineMigrationCase, RefusesBeforeTheFirstRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    double tolerance;
    std::int32_t maxStepCount;
    std::string message;
  };
  const std::vector<Bad> cases = {
      {0, 0, "tolerance = 0 is not positive and finite"},
      {-1e-3, 0, "tolerance = -0.001 is not positive and finite"},
      {nan, 0, "tolerance = nan is not positive and finite"},
      {INFINITY, 0, "tolerance = inf is not positive and finite"},
      {1e-3, 100, "maxStepCount = 100 is below the case's step count 251"},
      // 2^30 + 1 steps: grids of 2^30 / 50 cells each and traces of 3 x 2^30 values.
      {1e-3, 1073741825, "Out of memory"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.message);
    bool ran = false;
    RunOptions options;
    options.progress = [&](std::int64_t, std::int64_t) { ran = true; };
    try {
      RefineMigrationCase(StiffBinding(251), {bad.tolerance, bad.maxStepCount}, options);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), bad.message);
    }
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace morvel
