// Step refinement: the step count it chooses meets its tolerance, and bad requests are refused
// before any run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "morvel/diagnostics.h"
#include "morvel/model.h"
#include "morvel/run.h"
#include "support/binding_models.h"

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

double Peak(const MigrationResult& r, std::int32_t row) {
  double peak = 0;
  for (const double x : r.traces.Row(row)) peak = std::max(peak, x);
  return peak;
}

// kon = 200 at 201 steps overflows; at 401 it is finite but far from converged. A run holding
// Infinity is compared with nothing: a difference taken with it used to read as 0, "converged".
TEST(RefineMigrationCase, RunsThatAreNotFiniteNeverConverge) {
  const Model model = ParseModel(test::BindingModelText(200, 15, 201));
  const RefinedMigration stopped = RefineMigrationModel(model, {1e-3, 401});
  EXPECT_FALSE(stopped.converged);
  EXPECT_EQ(stopped.estimatedError, INFINITY);
  ASSERT_EQ(stopped.warnings.size(), 1u);
  EXPECT_EQ(stopped.warnings[0].message.rfind(
                "the refinement stopped at its bound of 401 steps, short of the tolerance "
                "(estimated error not finite)",
                0),
            0u)
      << stopped.warnings[0].message;

  // A loose tolerance: the first comparison of two finite runs decides.
  const RefinedMigration loose = RefineMigrationModel(model, {1, 1601});
  EXPECT_TRUE(loose.converged);
  EXPECT_EQ(loose.stepCountsTried, (std::vector<std::int32_t>{201, 401, 801}));
  EXPECT_GT(loose.estimatedError, 0.1);
  EXPECT_LE(loose.estimatedError, 1);
}

// A narrow Gaussian sampled at 201 steps and only resampled afterwards stays as coarse as it
// started; compiling the model again at every step count converges to the model's own runs.
TEST(RefineMigrationModel, ResamplesTheShapesAtEveryStepCount) {
  std::string text = test::BindingModelText(5, 0.5, 201, false);
  for (int k = 0; k < 2; ++k) text.replace(text.find("\"width\": 0.04"), 13, "\"width\": 0.01");
  Model model = ParseModel(text);
  const RefineOptions refine{1e-2, 6401};
  const RefinedMigration ofModel = RefineMigrationModel(model, refine);
  const RefinedMigration ofCase = RefineMigrationCase(CompileModel(model).migrationCase, refine);
  ASSERT_EQ(ofModel.stepCount, 6401);
  ASSERT_EQ(ofCase.stepCount, 6401);
  model.steps = 6401;
  const CompiledModel direct = CompileModel(model);
  EXPECT_EQ(ofModel.result.traces.values, RunMigrationCase(direct.migrationCase).traces.values);
  EXPECT_EQ(ofModel.refinedCase.initialProfiles, direct.migrationCase.initialProfiles);
  EXPECT_GT(std::fabs(Peak(ofCase.result, 2) / Peak(ofModel.result, 2) - 1), 0.02);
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
