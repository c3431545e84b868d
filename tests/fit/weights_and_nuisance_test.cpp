// Fits with measurement uncertainties, missing points and nuisance parameters (a detector's
// response factor and baseline, an injection delay), on data the library makes from known values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fit/synthetic_data.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

using test::BindingExperiment;
using test::SyntheticData;

using test::kTruth;

// σ that grows with the signal, and noise of exactly that size: a χ² fit's reduced χ² is near
// 1, and its intervals use the normal quantile (σ known).
TEST(WeightedFit, DividesTheResidualsBySigmaAndKeepsTheCovarianceUnscaled) {
  FitExperiment e = BindingExperiment();
  MeasuredData data = SyntheticData(e, kTruth, 0, 1);
  std::mt19937_64 random(11);
  std::normal_distribution<double> gaussian(0, 1);
  for (std::size_t c = 0, columns = data.columns.size(); c < columns; ++c) {
    std::vector<double> sigma;
    for (double& v : data.values[c]) {
      sigma.push_back(0.002 + 0.05 * std::fabs(v));
      v += sigma.back() * gaussian(random);
    }
    data.columns.push_back(data.columns[c] + "_sigma");
    data.values.push_back(std::move(sigma));
  }
  e.data = data;
  FitProblem problem;
  problem.experiments.push_back(e);
  problem.free = {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}};
  const FitResult result = FitParameters(problem);
  ASSERT_TRUE(result.converged) << result.stopReason;
  EXPECT_TRUE(result.weighted);
  EXPECT_NEAR(result.reducedChiSquare, 1, 0.3);
  EXPECT_TRUE(std::isnan(result.residualStandardDeviation));
  EXPECT_EQ(result.cost, result.chiSquare / 2);
  const double n = static_cast<double>(result.points);
  EXPECT_DOUBLE_EQ(result.aic, n * std::log(result.chiSquare / n) + 4);
  EXPECT_DOUBLE_EQ(result.bic, n * std::log(result.chiSquare / n) + 2 * std::log(n));
  for (const FittedParameter& p : result.parameters) {
    SCOPED_TRACE(p.name);
    EXPECT_LT(std::fabs(p.value - kTruth.at(p.name)), 3 * p.standardError);
    EXPECT_NEAR((p.upper95 - p.value) / p.standardError, 1.959964, 1e-6);
    EXPECT_FALSE(p.atBound);
  }
  EXPECT_EQ(result.correlation(0, 0), 1);
  EXPECT_EQ(result.correlation(0, 1), result.correlation(1, 0));
  EXPECT_GT(std::fabs(result.correlation(0, 1)), 0);

  // The same σ as one number per signal give the same fit when they are all equal.
  for (std::size_t c = 2; c < 4; ++c) e.data.values[c].assign(e.data.times.size(), 0.01);
  FitProblem column = problem;
  column.experiments[0] = e;
  FitProblem constant = column;
  constant.experiments[0].data.columns.resize(2);
  constant.experiments[0].data.values.resize(2);
  for (SignalModel& s : constant.experiments[0].signals) s.sigma = 0.01;
  const FitResult a = FitParameters(column);
  const FitResult b = FitParameters(constant);
  EXPECT_EQ(a.parameters[0].value, b.parameters[0].value);
  EXPECT_EQ(a.chiSquare, b.chiSquare);
}

// Missing points are skipped and counted: the fit is the one without their rows, bit for bit.
TEST(WeightedFit, SkipsMissingPointsAndCountsThem) {
  FitExperiment e = BindingExperiment();
  e.data = SyntheticData(e, kTruth, 0.003, 2);
  FitExperiment without = e;
  for (const std::size_t row : {3, 10, 11}) e.data.values[1][row] = NAN;
  FitProblem skipped;
  skipped.experiments.push_back(e);
  skipped.free = {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}};
  const FitResult result = FitParameters(skipped);
  EXPECT_EQ(result.missing, 3);
  ASSERT_EQ(result.experiments[0].signals.size(), 2u);
  EXPECT_EQ(result.experiments[0].signals[0].missing, 0);
  EXPECT_EQ(result.experiments[0].signals[1].missing, 3);
  EXPECT_EQ(result.points, 2 * 61 - 3);
  EXPECT_EQ(result.degreesOfFreedom, 2 * 61 - 3 - 2);
  EXPECT_TRUE(std::isnan(result.experiments[0].signals[1].measured[3]));
  EXPECT_TRUE(std::isfinite(result.experiments[0].signals[1].simulated[3]));

  // The same residuals in the same order: C's rows dropped, A's kept in a signal of their own.
  FitProblem split;
  FitExperiment a = without;
  a.signals = {without.signals[0]};
  a.data.columns = {"A"};
  a.data.values = {without.data.values[0]};
  FitExperiment c = without;
  c.signals = {without.signals[1]};
  c.data.columns = {"C"};
  c.data.values = {{}};
  c.data.times.clear();
  for (std::size_t row = 0; row < without.data.times.size(); ++row) {
    if (row == 3 || row == 10 || row == 11) continue;
    c.data.times.push_back(without.data.times[row]);
    c.data.values[0].push_back(without.data.values[1][row]);
  }
  split.experiments = {a, c};
  split.free = skipped.free;
  const FitResult expected = FitParameters(split);
  EXPECT_EQ(result.parameters[0].value, expected.parameters[0].value);
  EXPECT_EQ(result.parameters[1].value, expected.parameters[1].value);
  EXPECT_EQ(result.chiSquare, expected.chiSquare);
}

// A response factor, a baseline and a delay made the data; the fit finds them with the
// constants, and their slopes cost no run: a fit of the nuisance parameters alone runs the
// model once per evaluation.
TEST(NuisanceParameters, ScaleOffsetAndDelayAreFittedWithTheConstants) {
  FitExperiment e = BindingExperiment();
  const MeasuredData clean = SyntheticData(e, kTruth, 0, 3);
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise(0, 0.003);
  e.data = clean;
  // The last rows would need a delay of at least 0.15 to stay within the run.
  e.data.times.resize(e.data.times.size() - 2);
  for (std::vector<double>& column : e.data.values) column.resize(e.data.times.size());
  for (double& t : e.data.times) t += 0.25;
  for (std::vector<double>& column : e.data.values) {
    for (double& v : column) v = 1.4 * v + 0.05 + noise(random);
  }
  for (SignalModel& s : e.signals) {
    s.scale = {0, "response"};
    s.offset = {0, "baseline"};
  }
  e.delay = {0, "delay"};
  FitProblem problem;
  problem.experiments.push_back(e);
  problem.free = {{"kon", 3.0, 0.0}, {"response", 1.0}, {"baseline", 0.0}, {"delay", 0.1, -1, 1}};
  problem.fixed = {{"koff", 0.5}};
  const FitResult result = FitParameters(problem);
  ASSERT_TRUE(result.converged) << result.stopReason;
  const ParameterValues truth = {
      {"kon", 5.0}, {"response", 1.4}, {"baseline", 0.05}, {"delay", 0.25}};
  for (const FittedParameter& p : result.parameters) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.identifiable);
    EXPECT_LT(std::fabs(p.value - truth.at(p.name)), 3 * p.standardError) << p.value;
  }

  FitProblem nuisance = problem;
  nuisance.free = {{"response", 1.0}, {"baseline", 0.0}, {"delay", 0.1, -1, 1}};
  nuisance.fixed = {{"koff", 0.5}, {"kon", 5.0}};
  const FitResult alone = FitParameters(nuisance);
  ASSERT_TRUE(alone.converged) << alone.stopReason;
  // Residuals and Jacobian of every iteration, the final ones and the check at the optimum.
  EXPECT_LE(alone.simulations, 2 * alone.iterations + 4);
}

}  // namespace
}  // namespace morvel
