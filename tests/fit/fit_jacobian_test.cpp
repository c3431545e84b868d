// The fit's Jacobian from the adaptive engine's sensitivities against central differences: the
// same fit (values within a tenth of a standard error, standard errors within a few per cent)
// from fewer simulations, for parameters the runs give sensitivities for, beside parameters they
// do not (a speed) and nuisance parameters; and the exact engine keeps its differences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/synthetic_data.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

// The binding model on few cells and few output times, so that a fit takes seconds, at a
// tolerance at which the differences' own error (the runs' over the difference step) moves the
// optimum by less than a tenth of a standard error. `extra` adds keys to the model.
Model Binding(const std::string& extra = "") {
  return ParseModel(R"({
    "components": [{"name": "A", "speed": "vA"}, {"name": "B", "speed": 0.2},
                   {"name": "C", "speed": 0.3}],
    "reactions": [{"equation": "A + B <=> C", "forward": "kon", "reverse": "koff"}],
    "initial": {"A": {"gaussian": {"center": 0.15, "width": 0.04, "height": 1.0}},
                "B": {"gaussian": {"center": 0.15, "width": 0.04, "height": "hB"}}},
    "trackLength": 1, "runTime": 6, "steps": 41,
    "solver": {"method": "adaptive", "tolerance": 1e-5, "cells": 32},
    "parameters": {"kon": 5, "koff": 0.5, "vA": 0.5, "hB": 0.8})" +
                    extra + "}");
}

struct JacobianCase {
  const char* what;
  std::vector<FreeParameter> free;
  bool scaled;  // the signal of C has a free response factor and baseline
  // How far the values may differ, in standard errors: a speed's column still comes from
  // differences, whose error moves the optimum a little where the objective is flat.
  double valueBound;
  bool fewerRuns;  // every column from sensitivities: the fit takes fewer runs
};

void PrintTo(const JacobianCase& c, std::ostream* os) { *os << c.what; }

class JacobianFromSensitivities : public testing::TestWithParam<JacobianCase> {};

FitProblem Problem(const JacobianCase& c) {
  const Model model = Binding();
  FitExperiment e = ModelExperiment(model, "binding");
  e.signals = {{"A", {{"A", {1, ""}}}}, {"C", {{"C", {1, ""}}}}};
  ParameterValues truth = model.parameters;
  if (c.scaled) {
    e.signals[1].scale = {0, "response"};
    e.signals[1].offset = {0, "baseline"};
    truth.insert({{"response", 1.3}, {"baseline", 0.02}});
  }
  e.data = test::SyntheticData(e, truth, 0.002, 7, 1);
  FitProblem problem;
  problem.experiments.push_back(std::move(e));
  problem.free = c.free;
  return problem;
}

TEST_P(JacobianFromSensitivities, SensitivitiesGiveTheDifferencesFitFromFewerSimulations) {
  const FitProblem problem = Problem(GetParam());
  FitOptions fromDifferences;
  fromDifferences.jacobian = FitJacobian::kFiniteDifferences;
  const FitResult differences = FitParameters(problem, fromDifferences);
  const FitResult sensitivities = FitParameters(problem);
  ASSERT_TRUE(differences.converged) << differences.stopReason;
  ASSERT_TRUE(sensitivities.converged) << sensitivities.stopReason;
  for (std::size_t j = 0; j < problem.free.size(); ++j) {
    const FittedParameter& d = differences.parameters[j];
    const FittedParameter& s = sensitivities.parameters[j];
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(d.identifiable && s.identifiable);
    EXPECT_LT(std::fabs(s.value - d.value), GetParam().valueBound * d.standardError)
        << s.value << " " << d.value;
    // The differences' standard error moves by a few percent with the rounding of the runs (kon:
    // 0.0585 and 0.0562 with two linear solvers of the same accuracy, the sensitivities' 0.0581
    // with both).
    EXPECT_NEAR(s.standardError / d.standardError, 1, 0.05);
  }
  // Per point tried: one run per sensitivity, against 2 per free parameter. With a column still
  // from differences the iterations the two fits take differ with the runs' rounding, and so
  // does their total; the count is compared where every column comes from sensitivities.
  if (GetParam().fewerRuns) {
    EXPECT_LT(sensitivities.simulations, differences.simulations)
        << sensitivities.iterations << " iterations against " << differences.iterations;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adaptive, JacobianFromSensitivities,
    testing::Values(
        JacobianCase{
            "two rate constants", {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}}, false, 0.1, true},
        JacobianCase{
            "a rate constant and a speed beside a response factor and a baseline",
            {{"kon", 3.0, 0.0}, {"vA", 0.45, 0.1, 1.0}, {"response", 1.0}, {"baseline", 0.0}},
            true,
            0.2,
            false}));

// The exact engine gives no sensitivities: its fit is the same whichever Jacobian is asked for,
// bit for bit, so the default (sensitivities) keeps its differences.
TEST(FitJacobianChoice, TheExactEngineKeepsItsDifferences) {
  FitExperiment e = test::BindingExperiment();
  EXPECT_TRUE(e.model.sensitivityParameters.empty());
  e.data = test::SyntheticData(e, {{"kon", 5.0}, {"koff", 0.5}}, 0.003, 3);
  FitProblem problem;
  problem.experiments.push_back(std::move(e));
  problem.free = {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}};
  FitOptions fromDifferences;
  fromDifferences.jacobian = FitJacobian::kFiniteDifferences;
  const FitResult a = FitParameters(problem);
  const FitResult b = FitParameters(problem, fromDifferences);
  EXPECT_EQ(a.parameters[0].value, b.parameters[0].value);
  EXPECT_EQ(a.parameters[1].standardError, b.parameters[1].standardError);
  EXPECT_EQ(a.simulations, b.simulations);
}

// The adaptive experiment says which of its parameters its runs follow: rate constants and
// heights, not a speed.
TEST(FitJacobianChoice, TheAdaptiveExperimentNamesTheParametersWithSensitivities) {
  const FitExperiment e = ModelExperiment(Binding(), "binding");
  EXPECT_EQ(e.model.sensitivityParameters, (std::vector<std::string>{"kon", "koff", "hB"}));
}

// A constant that the data drive onto its bound: the fit ends there on its Gauss-Newton step with
// the constant held, where Ceres had gone on rejecting ever shorter steps within the runs' error
// until its parameter tolerance (19 iterations, 43 simulations).
TEST(AdaptiveFitEnd, AConstantOnItsBoundEndsTheFitThere) {
  const Model model = Binding();
  FitExperiment e = ModelExperiment(model, "binding");
  e.signals = {{"A", {{"A", {1, ""}}}}, {"C", {{"C", {1, ""}}}}};
  ParameterValues truth = model.parameters;
  truth["koff"] = 0.0;
  e.data = test::SyntheticData(e, truth, 0.002, 7, 1);
  FitProblem problem;
  problem.experiments.push_back(std::move(e));
  problem.free = {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}};
  const FitResult r = FitParameters(problem);
  ASSERT_TRUE(r.converged) << r.stopReason;
  EXPECT_TRUE(r.parameters[1].atBound);
  EXPECT_LT(r.simulations, 20) << r.iterations << " iterations: " << r.stopReason;
}

// Runs far coarser than the noise: the cost of the steps Ceres tries wanders by more than they
// would gain. Ceres ends on its parameter tolerance with a long Gauss-Newton step left (3.3
// standard errors at 3e-2 on 32 cells), or the fit takes its own last step and lands where that
// step is long again (5.8 at 1e-1 on 64 cells). Either is a fit that stalled, never one that
// converged.
TEST(AdaptiveFitEnd, RunsWhoseErrorHidesTheDecreaseEndStalledNotConverged) {
  const struct {
    double tolerance;
    std::int32_t cells;
  } cases[] = {{3e-2, 32}, {1e-1, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tolerance << " on " << c.cells << " cells");
    Model model = Binding();
    model.solver.tolerance = c.tolerance;
    model.solver.cells = c.cells;
    FitExperiment e = ModelExperiment(model, "binding");
    e.signals = {{"A", {{"A", {1, ""}}}}, {"C", {{"C", {1, ""}}}}};
    e.data = test::SyntheticData(e, model.parameters, 0.002, 7, 1);
    FitProblem problem;
    problem.experiments.push_back(std::move(e));
    problem.free = {{"kon", 1.0, 0.0}, {"koff", 0.1, 0.0}};
    const FitResult r = FitParameters(problem);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.stopReason.rfind("stalled", 0), 0U) << r.stopReason;
    EXPECT_NE(r.stopReason.find("try a smaller tolerance"), std::string::npos) << r.stopReason;
  }
}

}  // namespace
}  // namespace morvel
