// Fits to data made by the library from known constants and noise of known size: the constants
// come back within their errors, the errors match the scatter of repeated fits, experiments
// share constants, and what the data cannot determine is said so.
#include "morvel/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "fit/synthetic_data.h"
#include "support/failure.h"

namespace morvel {
namespace {

using test::BindingExperiment;
using test::FailureOf;
using test::SyntheticData;

using test::kTruth;
constexpr double kNoise = 0.003;

FitProblem BindingProblem(std::uint64_t seed) {
  FitProblem problem;
  FitExperiment experiment = BindingExperiment();
  experiment.data = SyntheticData(experiment, kTruth, kNoise, seed);
  problem.experiments.push_back(std::move(experiment));
  problem.free = {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}};
  return problem;
}

TEST(Fit, RecoversTheConstantsWithinThreeStandardErrors) {
  const FitResult result = FitParameters(BindingProblem(1));
  EXPECT_TRUE(result.converged) << result.stopReason;
  ASSERT_EQ(result.parameters.size(), 2u);
  for (const FittedParameter& p : result.parameters) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.identifiable);
    EXPECT_GT(p.standardError, 0);
    EXPECT_LT(std::fabs(p.value - kTruth.at(p.name)), 3 * p.standardError);
    EXPECT_LT(p.lower95, p.value);
    EXPECT_GT(p.upper95, p.value);
    // 2 x 61 values for 2 parameters: t(0.975, 120) = 1.97993.
    EXPECT_NEAR((p.upper95 - p.value) / p.standardError, 1.97993, 1e-4);
  }
  EXPECT_EQ(result.degreesOfFreedom, 2 * 61 - 2);
  EXPECT_NEAR(result.residualStandardDeviation, kNoise, 0.3 * kNoise);
  EXPECT_DOUBLE_EQ(result.cost, result.residualStandardDeviation *
                                    result.residualStandardDeviation *
                                    static_cast<double>(result.degreesOfFreedom) / 2);
  EXPECT_GT(result.iterations, 0);
  // Every iteration runs the two parameters up and down, at least.
  EXPECT_GE(result.simulations, 4 * result.iterations / 2);
  ASSERT_EQ(result.covariance.rows, 2);
  EXPECT_EQ(result.covariance(0, 1), result.covariance(1, 0));
  EXPECT_DOUBLE_EQ(result.covariance(0, 0),
                   result.parameters[0].standardError * result.parameters[0].standardError);
  ASSERT_EQ(result.experiments.size(), 1u);
  EXPECT_EQ(result.experiments[0].signals.size(), 2u);
  EXPECT_EQ(result.experiments[0].signals[1].simulated.size(), 61u);
}

// The spread of estimates over fresh noise is what the standard errors claim.
TEST(Fit, StandardErrorsMatchTheScatterOfRepeatedFits) {
  constexpr int kDraws = 24;
  std::vector<double> kon, koff, konError, koffError;
  for (int draw = 0; draw < kDraws; ++draw) {
    const FitResult result = FitParameters(BindingProblem(100 + draw));
    ASSERT_TRUE(result.converged) << result.stopReason;
    kon.push_back(result.parameters[0].value);
    koff.push_back(result.parameters[1].value);
    konError.push_back(result.parameters[0].standardError);
    koffError.push_back(result.parameters[1].standardError);
  }
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  const auto deviation = [&](const std::vector<double>& v) {
    const double m = mean(v);
    double sum = 0;
    for (const double x : v) sum += (x - m) * (x - m);
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
  };
  for (const auto& [scatter, error] :
       {std::pair{deviation(kon), mean(konError)}, std::pair{deviation(koff), mean(koffError)}}) {
    EXPECT_LT(scatter / error, 1.5);
    EXPECT_GT(scatter / error, 1 / 1.5);
  }
}

// Two runs with different loads of B share kon and koff; each detector has its own gain.
TEST(Fit, GlobalFitOfTwoExperimentsRecoversTheSharedConstant) {
  ParameterValues truth = kTruth;
  truth["gain1"] = 0.8;
  truth["gain2"] = 1.3;
  FitProblem problem;
  for (const auto& [load, gain] : {std::pair{1.0, "gain1"}, std::pair{2.5, "gain2"}}) {
    FitExperiment e = BindingExperiment(load);
    e.name = std::string("load ") + std::to_string(load);
    e.signals = {{"C", {{"C", {0, gain}}}}};
    e.data = SyntheticData(e, truth, kNoise, 7);
    problem.experiments.push_back(std::move(e));
  }
  problem.free = {{"kon", 3.0, 0.0}, {"gain1", 1.0}, {"gain2", 1.0}};
  problem.fixed = {{"koff", 0.5}};
  const FitResult result = FitParameters(problem);
  EXPECT_TRUE(result.converged) << result.stopReason;
  for (const FittedParameter& p : result.parameters) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.identifiable);
    EXPECT_LT(std::fabs(p.value - truth.at(p.name)), 3 * p.standardError);
  }
  EXPECT_EQ(result.degreesOfFreedom, 2 * 61 - 3);
  ASSERT_EQ(result.experiments.size(), 2u);
  EXPECT_EQ(result.experiments[1].name, problem.experiments[1].name);
}

// Two parallel conversions of A into B: only the sum of their constants shows in the traces.
TEST(Fit, ReportsParametersTheDataCannotDetermine) {
  FitExperiment e;
  e.components = {"A", "B"};
  e.parameters = {"k1", "k2"};
  e.model = FixedEngineModel([](const ParameterValues& p) {
    MigrationCase c;
    c.speeds = {0.5, 0.25};
    c.initialProfiles = {{0, 1, 2, 1, 0, 0, 0, 0, 0, 0}, {0}};
    c.inletSeries = {{0}, {0}};
    c.firstTerms = {{0, 0}, {1, 0}, {0, 0}, {1, 0}};
    c.firstCoefficients = {-p.at("k1"), p.at("k1"), -p.at("k2"), p.at("k2")};
    c.runTime = 6;
    c.trackLength = 1;
    c.stepCount = 121;
    return c;
  });
  e.signals = {{"B", {{"B", {0, "gain"}}}}};
  e.data = SyntheticData(e, {{"k1", 0.2}, {"k2", 0.3}, {"gain", 2.0}}, 0.002, 3);
  FitProblem problem;
  problem.experiments.push_back(std::move(e));
  problem.free = {{"k1", 0.1, 0}, {"k2", 0.1, 0}, {"gain", 1.0}};
  const FitResult result = FitParameters(problem);
  ASSERT_EQ(result.parameters.size(), 3u);
  EXPECT_FALSE(result.parameters[0].identifiable);
  EXPECT_FALSE(result.parameters[1].identifiable);
  EXPECT_TRUE(std::isnan(result.parameters[0].standardError));
  EXPECT_TRUE(std::isnan(result.covariance(0, 2)));
  EXPECT_NEAR(result.parameters[0].value + result.parameters[1].value, 0.5, 0.02);
  const FittedParameter& gain = result.parameters[2];
  EXPECT_TRUE(gain.identifiable);
  EXPECT_LT(std::fabs(gain.value - 2.0), 3 * gain.standardError);
}

TEST(Fit, ASimulationThatFailsEndsTheFitWithTheModelsMessageAndTheValues) {
  FitProblem problem = BindingProblem(1);
  FitExperiment& e = problem.experiments[0];
  e.model = FixedEngineModel([](const ParameterValues& p) {
    if (p.at("kon") > 3) throw Error("kon must not exceed 3");
    return test::BindingCase(p);
  });
  const std::string failure = FailureOf([&] { FitParameters(problem); });
  const std::string prefix = "the simulation failed with kon = ";
  ASSERT_EQ(failure.substr(0, prefix.size()), prefix);
  EXPECT_GT(std::stod(failure.substr(prefix.size())), 3);
  EXPECT_NE(failure.find(", koff = "), std::string::npos) << failure;
  EXPECT_EQ(failure.substr(failure.size() - 23), ": kon must not exceed 3");
}

TEST(Fit, ACancelledFitReturnsItsBestValuesNotConverged) {
  CancelToken cancel;
  FitOptions options;
  options.cancel = &cancel;
  int iterations = 0;
  std::int64_t simulationsAtCancel = 0;
  options.progress = [&](const FitProgress& progress) {
    iterations = progress.iteration;
    if (progress.iteration == 2) {
      cancel.Cancel();
      simulationsAtCancel = progress.simulations;
    }
  };
  const FitResult result = FitParameters(BindingProblem(1), options);
  EXPECT_EQ(iterations, 2);
  // The runs the next iteration would have started after the cancel are neither run nor counted.
  EXPECT_EQ(result.simulations, simulationsAtCancel);
  EXPECT_FALSE(result.converged);
  EXPECT_EQ(result.stopReason, "cancelled");
  for (const FittedParameter& p : result.parameters) {
    EXPECT_TRUE(std::isfinite(p.value));
    EXPECT_TRUE(std::isnan(p.standardError));
  }
  // Better than the start.
  options.cancel = nullptr;
  options.progress = nullptr;
  options.maxIterations = 0;
  const FitResult start = FitParameters(BindingProblem(1), options);
  EXPECT_EQ(start.parameters[0].value, 2.0);
  EXPECT_LT(result.cost, start.cost);
}

// A free run time would let the fit read data past the end of a run; the fit bounds it below
// by the last measured time, and checks every point it simulates again.
TEST(Fit, TheDataStayWithinEveryRunTheFitTries) {
  FitProblem problem = BindingProblem(1);
  FitExperiment& e = problem.experiments[0];
  double shortestRun = INFINITY;
  e.parameters.push_back("rt");
  e.runTimeParameter = "rt";
  e.model = FixedEngineModel([&shortestRun](const ParameterValues& p) {
    MigrationCase c = test::BindingCase(p);
    c.runTime = p.at("rt");
    shortestRun = std::min(shortestRun, c.runTime);
    return c;
  });
  // Its own min would allow runs shorter than the data.
  problem.free.push_back({"rt", 6, 0.5});
  const FitResult result = FitParameters(problem);
  EXPECT_GE(shortestRun, e.data.times.back());
  EXPECT_GE(result.parameters[2].value, e.data.times.back());

  // A run time that the fit cannot see depend on a parameter is caught at the point it fails.
  FitProblem hidden = BindingProblem(1);
  hidden.experiments[0].model = FixedEngineModel([](const ParameterValues& p) {
    MigrationCase c = test::BindingCase(p);
    if (p.at("kon") != 2.0) c.runTime = 5.5;
    return c;
  });
  const std::string failure = FailureOf([&] { FitParameters(hidden); });
  EXPECT_EQ(failure.substr(0, 33), "the simulation failed with kon = ") << failure;
  EXPECT_TRUE(
      failure.ends_with(", koff = 0.2: synthetic: time 6 lies outside the run, which ends "
                        "at 5.5"))
      << failure;
}

}  // namespace
}  // namespace morvel
