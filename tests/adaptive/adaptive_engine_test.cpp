// The adaptive engine's other promises: a nonlinear binding model converges with the tolerance
// and conserves what it should, the bits do not depend on threads or repetition, bad input is
// refused with messages naming the key, and a failing solver is an error, never a result.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "adaptive/adaptive_models.h"
#include "morvel/case_file.h"

namespace morvel::testing_adaptive {
namespace {

Model Binding(double tolerance) {
  Model m = AdaptiveModel({{"A", 0.5, 0, Gaussian{0.15, 0.04}},
                           {"B", 0.2, 0, Gaussian{0.15, 0.04}},
                           {"C", 0.3}},
                          1.0, 6.0, 601, tolerance);
  m.reactions.push_back({"A + B <=> C", std::nullopt, ModelNumber(200.0), ModelNumber(15.0)});
  return m;
}

// The reference is the model at tolerance 1e-5 on twice the cells the refinement chooses at 1e-4
// (1024): a refined run at 1e-7 takes minutes, too long for the suite.
TEST(AdaptiveBinding, AgreesWithATighterToleranceAndConserves) {
  const AdaptiveResult coarse = RunAdaptiveModel(CompileModel(Binding(1e-4)));
  Model reference = Binding(1e-5);
  reference.solver.cells = 2048;
  const AdaptiveResult fine = RunAdaptiveModel(CompileModel(reference));
  EXPECT_LT(RelativeDifference(coarse.traces, fine.traces), 1e-3);
  ASSERT_EQ(coarse.diagnostics.conserved.size(), 2U);  // A + C and B + C
  for (const ConservedDiagnostics& c : coarse.diagnostics.conserved) {
    EXPECT_LT(c.relativeDrift, 1e-4);
  }
}

TEST(AdaptiveDeterminism, SameBitsAtEveryThreadCountAndRun) {
  Model m = Binding(1e-3);
  m.solver.cells = 256;
  const CompiledModel model = CompileModel(m);
  RunOptions one;
  one.threads = 1;
  RunOptions eight;
  eight.threads = 8;
  const AdaptiveResult a = RunAdaptiveModel(model, one);
  const AdaptiveResult b = RunAdaptiveModel(model, eight);
  const AdaptiveResult c = RunAdaptiveModel(model, one);
  EXPECT_EQ(a.traces.values, b.traces.values);
  EXPECT_EQ(a.traces.values, c.traces.values);
  EXPECT_EQ(a.diagnostics.timeSteps, b.diagnostics.timeSteps);
}

TEST(AdaptiveDiagnostics, ReportTheRunAndTheAmounts) {
  const AdaptiveResult r = RunAdaptiveModel(CompileModel(Binding(1e-3)));
  const AdaptiveDiagnostics& d = r.diagnostics;
  EXPECT_TRUE(d.converged);
  EXPECT_LE(d.estimatedError, 1e-3);
  // The Gaussians are cut at the track's start, at 8.8e-4 of their height: a jump that reaches
  // the outlet and is above half the tolerance of the traces' peak (0.47).
  EXPECT_EQ(d.errorMeasure, ErrorMeasure::kL1);
  EXPECT_EQ(d.cells, d.cellsTried.back());
  EXPECT_DOUBLE_EQ(d.cellWidth, 1.0 / d.cells);
  EXPECT_GT(d.timeSteps, 0);
  EXPECT_GT(d.newtonIterations, 0);
  EXPECT_GT(d.jacobianEvaluations, 0);
  EXPECT_GE(d.rhsEvaluations, d.timeSteps);
  // What of each Gaussian lies on the track, [0, 1].
  const double onTrack = 0.04 * std::sqrt(M_PI / 2) *
                         (std::erf(0.85 / (0.04 * std::sqrt(2.0))) + std::erf(0.15 / (0.04 * std::sqrt(2.0))));
  EXPECT_NEAR(d.amountIn[0], onTrack, 1e-12);
  EXPECT_EQ(r.traces.rows, 3);
  EXPECT_EQ(r.traces.cols, 601);
}

TEST(AdaptiveMeasure, AJumpWithoutDispersionIsMeasuredInL1) {
  Model m = AdaptiveModel({{"A", 1.0}}, 1.0, 1.0, 101, 1e-3);
  m.initial["A"] = PlugShape{0.2, 0.4, 1.0};
  AdaptiveOptions options;
  options.profileTimes = {0.2, 0.5};
  const AdaptiveResult r = RunAdaptiveModel(CompileModel(m), {}, options);
  EXPECT_EQ(r.diagnostics.errorMeasure, ErrorMeasure::kL1);
  // The plug leaves whole: what came in went out or is still on the track.
  EXPECT_NEAR(r.diagnostics.amountOut[0] + r.diagnostics.amountLeft[0], 0.2, 1e-6);
  // Its fronts make no oscillation: neither below 0 nor above the plug's value, but for the time
  // integration's error (BDF keeps no bound exactly: 5e-11 here, at a tolerance of 1e-3).
  for (const Matrix& profile : r.profiles.profiles) {
    for (const double v : profile.values) {
      EXPECT_GE(v, -1e-9);
      EXPECT_LE(v, 1 + 1e-9);
    }
  }
}

TEST(AdaptiveInlet, FeedsTheTrackLinearlyBetweenSamples) {
  // A ramp fed at speed 1 on a track of 1 leaves one time unit later, unchanged.
  // The ramp's kinks keep the refinement going for long: the cells are fixed.
  Model m = AdaptiveModel({{"A", 1.0, 1e-6}}, 1.0, 3.0, 31, 1e-4);
  m.solver.cells = 512;
  m.inlet["A"] = SampledShape{{0.0, 1.0, 0.0, 0.0}};
  const AdaptiveResult r = RunAdaptiveModel(CompileModel(m));
  for (std::int32_t k = 10; k < 31; ++k) {
    const double t = OutputTime(m, k) - 1.0;
    const double expected = t <= 1 ? t : std::max(0.0, 2 - t);
    EXPECT_NEAR(r.traces(0, k), expected, 2e-2) << "t = " << t + 1;
  }
}

std::string Refusal(const std::string& text) {
  try {
    CompileModel(ParseModel(text));
  } catch (const Error& e) {
    return e.what();
  }
  return "accepted";
}

struct BadInput {
  const char* fault;
  std::string solverAndDispersion;  // the "solver" member (or none) and A's dispersion member
  std::string message;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.fault; }

std::string ModelText(const std::string& solver, const std::string& dispersion) {
  return R"({"components": [{"name": "A", "speed": 1.0)" + dispersion +
         R"(}], "trackLength": 1.0, "runTime": 1.0, "steps": 11)" + solver + "}";
}

class AdaptiveRefusal : public testing::TestWithParam<BadInput> {};

TEST_P(AdaptiveRefusal, NamesTheKey) {
  const std::size_t split = GetParam().solverAndDispersion.find('|');
  const std::string solver = GetParam().solverAndDispersion.substr(0, split);
  const std::string dispersion = GetParam().solverAndDispersion.substr(split + 1);
  EXPECT_EQ(Refusal(ModelText(solver, dispersion)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Adaptive, AdaptiveRefusal,
    testing::Values(
        BadInput{"tolerance zero", R"(, "solver": {"method": "adaptive", "tolerance": 0}|)",
                 R"(solver: "tolerance" = 0 is not in (0, 0.1])"},
        BadInput{"tolerance too large", R"(, "solver": {"method": "adaptive", "tolerance": 0.5}|)",
                 R"(solver: "tolerance" = 0.5 is not in (0, 0.1])"},
        BadInput{"unknown method", R"(, "solver": {"method": "rk45"}|)",
                 R"(solver: unknown method "rk45" (the methods are "fixed" and "adaptive"))"},
        BadInput{"tolerance with fixed", R"(, "solver": {"method": "fixed", "tolerance": 1e-3}|)",
                 R"(solver: "tolerance" is a setting of the adaptive method ("method": "adaptive"))"},
        BadInput{"too few cells", R"(, "solver": {"method": "adaptive", "cells": 2}|)",
                 R"(solver: "cells" = 2 is below 4 (leave it out to have the cells chosen by refinement))"},
        BadInput{"dispersion with fixed", R"(|, "dispersion": 0.01)",
                 R"(components[0] "A": "dispersion" is taken by the adaptive engine only (add "solver": {"method": "adaptive", "tolerance": 1e-6} to the model))"},
        BadInput{"negative dispersion", R"(, "solver": {"method": "adaptive"}|, "dispersion": -1)",
                 R"(components[0] "A": "dispersion" = -1 is not finite and not negative)"},
        BadInput{"dispersion not a number", R"(, "solver": {"method": "adaptive"}|, "dispersion": [])",
                 R"(components[0]: "dispersion" must be a number or a parameter name)"},
        BadInput{"unknown solver key", R"(, "solver": {"method": "adaptive", "order": 2}|)",
                 R"(solver: unknown key "order")"}));

TEST(AdaptiveRefusal, TheFixedMethodStaysTheDefault) {
  const CompiledModel plain = CompileModel(ParseModel(ModelText("", "")));
  const CompiledModel fixed = CompileModel(ParseModel(ModelText(R"(, "solver": {"method": "fixed"})", "")));
  EXPECT_EQ(plain.solver.method, SolverMethod::kFixed);
  EXPECT_EQ(fixed.solver.method, SolverMethod::kFixed);
}

TEST(AdaptiveRefusal, NamedDispersionTakesTheParameter) {
  const CompiledModel m = CompileModel(ParseModel(
      R"({"components": [{"name": "A", "speed": 1.0, "dispersion": "D"}], "parameters": {"D": 0.5},
          "trackLength": 1.0, "runTime": 1.0, "steps": 11, "solver": {"method": "adaptive"}})"));
  EXPECT_EQ(m.dispersions, std::vector<double>{0.5});
}

std::string RunFailure(const CompiledModel& model, const AdaptiveOptions& options) {
  try {
    RunAdaptiveModel(model, {}, options);
  } catch (const Error& e) {
    return e.what();
  }
  return "succeeded";
}

TEST(AdaptiveFailure, TooManyStepsIsAnErrorWithTheTimeReached) {
  AdaptiveOptions options;
  options.maxStepsBetweenOutputs = 3;
  const std::string message = RunFailure(CompileModel(Binding(1e-4)), options);
  EXPECT_NE(message.find("the adaptive engine failed at t = "), std::string::npos) << message;
  EXPECT_NE(message.find("CV_TOO_MUCH_WORK"), std::string::npos) << message;
  EXPECT_NE(message.find("try a larger tolerance"), std::string::npos) << message;
}

TEST(AdaptiveFailure, ABlowUpIsAnError) {
  // A + A -> 3 A from a height of 1e3 blows up within the run.
  Model m = AdaptiveModel({{"A", 1.0, 0, Gaussian{0.3, 0.05, 1e3}}}, 1.0, 1.0, 11, 1e-3);
  m.reactions.push_back({"A + A -> 3 A", ModelNumber(1e3), std::nullopt, std::nullopt});
  m.solver.cells = 64;
  const std::string message = RunFailure(CompileModel(m), {});
  EXPECT_NE(message.find("the adaptive engine failed at t = "), std::string::npos) << message;
}

TEST(AdaptiveFailure, AResolutionBeyondMemoryIsRefusedBeforeTheRun) {
  Model m = Binding(1e-3);
  m.solver.cells = 2000000000;
  const std::string message = RunFailure(CompileModel(m), {});
  EXPECT_EQ(message.rfind("Out of memory: the adaptive engine on 2000000000 cells needs ", 0), 0U)
      << message;
}

TEST(AdaptiveFailure, ProfileTimesOutsideTheRunAreRefused) {
  AdaptiveOptions options;
  options.profileTimes = {7.0};
  EXPECT_EQ(RunFailure(CompileModel(Binding(1e-3)), options),
            "profile time 7 is not in [0, runTime = 6]");
}

TEST(AdaptiveCancel, ACancelledRunThrowsCancelled) {
  CancelToken token;
  token.Cancel();
  RunOptions options;
  options.cancel = &token;
  EXPECT_THROW(RunAdaptiveModel(CompileModel(Binding(1e-3)), options), Cancelled);
}

TEST(AdaptiveExample, TheDispersionExampleRuns) {
  const CaseFile c = ReadCaseFile(std::string(MORVEL_EXAMPLES) + "/binding_dispersion.json");
  ASSERT_TRUE(c.Adaptive());
  const AdaptiveResult r = RunAdaptiveModel(*c.model);
  EXPECT_TRUE(r.diagnostics.converged);
  for (const ConservedDiagnostics& conserved : r.diagnostics.conserved) {
    EXPECT_LT(conserved.relativeDrift, c.model->solver.tolerance);
  }
}

}  // namespace
}  // namespace morvel::testing_adaptive
