// Confidence bands of fitted curves: a straight line fitted through its response factor and
// baseline, whose band is known in closed form, and what a band refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>

#include "fit/student_t.h"
#include "morvel/error.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

constexpr double kRunTime = 10;
constexpr std::int32_t kSteps = 11;

// One component whose trace is the time itself (exact between steps, read linearly), seen as
// y = a x trace + b: linear in the free a and b. `nanStep`, when set, is a step whose value is
// NaN, which measured times on other steps never read.
FitProblem LineProblem(const std::vector<double>& times, const std::vector<double>& values,
                       std::optional<double> sigma = {}, std::int32_t nanStep = -1) {
  FitExperiment e;
  e.name = "line";
  e.components = {"X"};
  e.model.runTime = [](const ParameterValues&) { return kRunTime; };
  e.model.run = [nanStep](const ParameterValues&, const ExperimentRunRequest&) {
    ExperimentRun run;
    run.runTime = kRunTime;
    run.traces = {1, kSteps, {}};
    for (std::int32_t k = 0; k < kSteps; ++k) {
      run.traces.values.push_back(k == nanStep ? NAN : kRunTime * k / (kSteps - 1));
    }
    return run;
  };
  e.data.source = "line.csv";
  e.data.times = times;
  e.data.columns = {"y"};
  e.data.values = {values};
  SignalModel y;
  y.signal = "y";
  y.weights = {{"X", {1, ""}}};
  y.sigma = sigma;
  y.scale = {0, "a"};
  y.offset = {0, "b"};
  e.signals = {y};
  FitProblem problem;
  problem.experiments = {e};
  problem.free = {{"a", 1.0}, {"b", 0.0}};
  return problem;
}

// y = 2t + 1 plus noise of deviation `noise` at `count` times spread over the run.
FitProblem NoisyLine(int count, double noise, std::optional<double> sigma = {},
                     std::uint64_t seed = 3) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gaussian(0, noise);
  std::vector<double> times, values;
  for (int i = 0; i < count; ++i) {
    times.push_back(kRunTime * i / (count - 1));
    values.push_back(2 * times.back() + 1 + gaussian(random));
  }
  return LineProblem(times, values, sigma);
}

// The band of y = a t + b in closed form: q sqrt(s² [t 1] (XᵀX)⁻¹ [t 1]ᵀ), X the rows [tᵢ 1],
// s² the residual variance (1 when σ is known and the residuals are divided by it).
double LineHalfWidth(const std::vector<double>& times, double t, double variance, double q,
                     double sigma) {
  double stt = 0, st = 0, s1 = 0;
  for (const double ti : times) {
    stt += ti * ti / (sigma * sigma);
    st += ti / (sigma * sigma);
    s1 += 1 / (sigma * sigma);
  }
  const double determinant = stt * s1 - st * st;
  return q * std::sqrt(variance * (t * t * s1 - 2 * t * st + stt) / determinant);
}

TEST(ConfidenceBand, OfALineIsTheAnalyticOne) {
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    const FitProblem problem = NoisyLine(12, 0.3, weighted ? std::optional(0.3) : std::nullopt);
    const FitResult fit = FitParameters(problem);
    ASSERT_TRUE(fit.converged) << fit.stopReason;
    const std::vector<ExperimentBand> bands = ConfidenceBands(problem, fit);
    ASSERT_EQ(bands.size(), 1u);
    const ExperimentBand& band = bands[0];
    ASSERT_EQ(band.signals.size(), 1u);
    EXPECT_EQ(band.name, "line");
    EXPECT_EQ(band.signals[0].name, "y");
    EXPECT_GE(band.times.size(), 201u);
    EXPECT_EQ(band.times.front(), 0);
    EXPECT_EQ(band.times.back(), kRunTime);
    const double q = weighted ? 1.959963984540054
                              : StudentTQuantile(0.975, static_cast<double>(fit.degreesOfFreedom));
    const double variance = weighted ? 1 : fit.reducedChiSquare;
    const double a = fit.parameters[0].value;
    const double b = fit.parameters[1].value;
    const std::vector<double>& measured = problem.experiments[0].data.times;
    for (std::size_t i = 0; i < band.times.size(); ++i) {
      const double t = band.times[i];
      SCOPED_TRACE(t);
      EXPECT_NEAR(band.signals[0].fitted[i], a * t + b, 1e-12);
      EXPECT_NEAR(band.signals[0].halfWidth[i],
                  LineHalfWidth(measured, t, variance, q, weighted ? 0.3 : 1), 1e-7);
    }
    // At the measured times the curve is the fit's own, from the same runs.
    const FittedSignal& fitted = fit.experiments[0].signals[0];
    for (std::size_t row = 0; row < measured.size(); ++row) {
      const auto at = std::ranges::find(band.times, measured[row]);
      ASSERT_NE(at, band.times.end());
      EXPECT_EQ(band.signals[0].fitted[static_cast<std::size_t>(at - band.times.begin())],
                fitted.simulated[row]);
    }
  }
}

// Known σ: the band is proportional to σ; more points over the same span narrow it everywhere.
TEST(ConfidenceBand, ShrinksWithSmallerSigmaAndMoreData) {
  const auto bandOf = [](const FitProblem& problem) {
    const FitResult fit = FitParameters(problem);
    EXPECT_TRUE(fit.converged) << fit.stopReason;
    return ConfidenceBands(problem, fit)[0];
  };
  const ExperimentBand wide = bandOf(NoisyLine(12, 0.2, 0.2));
  const ExperimentBand narrow = bandOf(NoisyLine(12, 0.1, 0.1));
  const ExperimentBand dense = bandOf(NoisyLine(45, 0.2, 0.2));
  ASSERT_EQ(wide.times, narrow.times);
  std::size_t compared = 0;
  for (std::size_t i = 0; i < wide.times.size(); ++i) {
    const double w = wide.signals[0].halfWidth[i];
    EXPECT_NEAR(narrow.signals[0].halfWidth[i] / w, 0.5, 1e-6);
    // The evenly spaced times are in both grids.
    const auto at = std::ranges::find(dense.times, wide.times[i]);
    if (at == dense.times.end()) continue;
    EXPECT_LT(dense.signals[0].halfWidth[static_cast<std::size_t>(at - dense.times.begin())],
              0.7 * w);
    ++compared;
  }
  EXPECT_GE(compared, 201u);
}

TEST(ConfidenceBand, RefusesWhatHasNoBand) {
  const FitProblem problem = NoisyLine(12, 0.3);
  const FitResult fit = FitParameters(problem);
  ASSERT_TRUE(fit.converged) << fit.stopReason;
  FitResult cancelled = fit;
  cancelled.converged = false;
  cancelled.stopReason = "cancelled";
  FitResult undetermined = fit;
  undetermined.parameters[1].identifiable = false;
  FitProblem other = problem;
  other.free[1].name = "c";
  // NaN at step 5, between the even measured times, which the fit never reads.
  FitProblem even = LineProblem({0, 2, 4, 6, 8, 10}, {1.1, 4.9, 9.2, 12.8, 17.1, 21}, {}, 5);
  const FitResult evenFit = FitParameters(even);
  ASSERT_TRUE(evenFit.converged) << evenFit.stopReason;
  const struct {
    const FitProblem& problem;
    const FitResult& fit;
    std::string message;
  } cases[] = {
      {problem, cancelled, "a confidence band needs a converged fit; this one stopped: cancelled"},
      {problem, undetermined, "no confidence band: the data do not determine b"},
      {other, fit, "the fit is not of this problem: its parameter 2 is \"b\", not \"c\""},
      {even, evenFit,
       "the confidence band of y in line is not finite at time 4.05 (fitted NAN, half-width NAN)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ConfidenceBands(c.problem, c.fit);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace morvel
