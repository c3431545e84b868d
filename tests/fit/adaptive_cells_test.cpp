// An adaptive model that chooses its own cells: a fit chooses them once, at its starts, and keeps
// them with the time tolerance of that choice, so that its residuals are a smooth function of the
// parameters (a cell count that changed from point to point would make them jump). Its profile
// points run on those cells too.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/synthetic_data.h"
#include "morvel/adaptive.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

// Wide peaks and a loose tolerance: the refinement stops at 128 cells, where runs take
// milliseconds.
Model Binding(const std::string& solver) {
  return ParseModel(R"({
    "components": [{"name": "A", "speed": 0.5}, {"name": "B", "speed": 0.2},
                   {"name": "C", "speed": 0.3}],
    "reactions": [{"equation": "A + B <=> C", "forward": "kon", "reverse": "koff"}],
    "initial": {"A": {"gaussian": {"center": 0.3, "width": 0.12, "height": 1.0}},
                "B": {"gaussian": {"center": 0.3, "width": 0.12, "height": 0.8}}},
    "trackLength": 1, "runTime": 6, "steps": 41,
    "parameters": {"kon": 5, "koff": 0.5}, "solver": )" +
                    solver + "}");
}

FitProblem Problem(const Model& model) {
  FitExperiment e = ModelExperiment(model, "binding");
  e.signals = {{"A", {{"A", {1, ""}}}}, {"C", {{"C", {1, ""}}}}};
  e.data = test::SyntheticData(e, model.parameters, 0.002, 7, 1);
  // The check at the optimum refines again at a tenfold tighter tolerance, on many more cells:
  // not what this test is about.
  e.finer.reset();
  FitProblem problem;
  problem.experiments.push_back(std::move(e));
  problem.free = {{"kon", 2.0, 0.0}, {"koff", 0.2, 0.0}};
  return problem;
}

TEST(AdaptiveFitCells, ChosenOnceAtTheStartsTheFitFinishesWithTheValuesOfThoseCellsGiven) {
  const Model automatic = Binding(R"({"method": "adaptive", "tolerance": 3e-3})");
  const FitProblem problem = Problem(automatic);
  Model atStarts = automatic;
  atStarts.parameters = {{"kon", 2.0}, {"koff", 0.2}};
  const AdaptiveDiagnostics chosen = RunAdaptiveModel(CompileModel(atStarts)).diagnostics;
  ASSERT_TRUE(chosen.converged);
  ASSERT_LT(chosen.timeTolerance, 3e-3);  // the refinement tightened it

  const FitResult fit = FitParameters(problem);
  ASSERT_TRUE(fit.converged) << fit.stopReason;

  // The same model with those cells and that time tolerance given, fitted to the same data.
  Model given = automatic;
  given.solver.cells = chosen.cells;
  given.solver.tolerance = chosen.timeTolerance;
  FitProblem fixedCells = problem;
  fixedCells.experiments[0].model = ModelExperiment(given, "binding").model;
  EXPECT_FALSE(fixedCells.experiments[0].model.resolvedAt);
  const FitResult reference = FitParameters(fixedCells);
  ASSERT_TRUE(reference.converged) << reference.stopReason;
  for (std::size_t j = 0; j < problem.free.size(); ++j) {
    const FittedParameter& p = fit.parameters[j];
    SCOPED_TRACE(p.name);
    EXPECT_LT(std::fabs(p.value - reference.parameters[j].value), 0.1 * p.standardError);
    EXPECT_NEAR(p.standardError / reference.parameters[j].standardError, 1, 0.03);
    EXPECT_LT(std::fabs(p.value - automatic.parameters.at(p.name)), 3 * p.standardError);
  }
}

// The fit's problem with the cells and time tolerance chosen at the starts given in the model,
// the runs otherwise judged as the automatic model's (its stopping tolerance and difference step).
FitProblem WithChosenCellsGiven(const Model& automatic, const FitProblem& problem) {
  Model atStarts = automatic;
  for (const FreeParameter& p : problem.free) atStarts.parameters[p.name] = p.start;
  const AdaptiveDiagnostics chosen = RunAdaptiveModel(CompileModel(atStarts)).diagnostics;
  Model given = automatic;
  given.solver.cells = chosen.cells;
  given.solver.tolerance = chosen.timeTolerance;
  FitProblem fixedCells = problem;
  ExperimentModel& runs = fixedCells.experiments[0].model;
  runs = ModelExperiment(given, "binding").model;
  runs.tolerance = problem.experiments[0].model.tolerance;
  runs.differenceStep = problem.experiments[0].model.differenceStep;
  return fixedCells;
}

TEST(AdaptiveFitCells, ProfilesContoursAndBandsRunOnTheCellsTheFitChose) {
  // Data made with kon = 6: the refinement takes 128 cells at the starts, 256 at the optimum,
  // so that a band or profile points on cells of their own would differ from the fit's.
  Model automatic = Binding(R"({"method": "adaptive", "tolerance": 3e-3})");
  automatic.parameters["kon"] = 6;
  const FitProblem problem = Problem(automatic);
  const FitProblem fixedCells = WithChosenCellsGiven(automatic, problem);
  const FitResult fit = FitParameters(problem);
  ASSERT_TRUE(fit.converged) << fit.stopReason;
  const FitResult reference = FitParameters(fixedCells);
  ASSERT_TRUE(reference.converged) << reference.stopReason;
  for (std::size_t j = 0; j < fit.parameters.size(); ++j) {
    ASSERT_EQ(fit.parameters[j].value, reference.parameters[j].value) << fit.parameters[j].name;
  }

  const ProfileIntervals profile = ProfileParameters(problem, fit);
  const ProfileIntervals given = ProfileParameters(fixedCells, reference);
  ASSERT_EQ(profile.parameters.size(), fit.parameters.size());
  for (std::size_t j = 0; j < fit.parameters.size(); ++j) {
    const ProfiledParameter& p = profile.parameters[j];
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(p.lower95.value && p.upper95.value)
        << p.lower95.absentBecause << " / " << p.upper95.absentBecause;
    EXPECT_TRUE(std::isfinite(*p.lower95.value) && std::isfinite(*p.upper95.value));
    EXPECT_LT(*p.lower95.value, fit.parameters[j].value);
    EXPECT_GT(*p.upper95.value, fit.parameters[j].value);
    EXPECT_EQ(p.lower95.value, given.parameters[j].lower95.value);
    EXPECT_EQ(p.upper95.value, given.parameters[j].upper95.value);
  }

  // The same for a contour's grid of fits.
  ProfileOptions coarse;
  coarse.contourPoints = 3;
  const ConfidenceContour contour = ProfileContour(problem, fit, "kon", "koff", coarse);
  const ConfidenceContour givenContour =
      ProfileContour(fixedCells, reference, "kon", "koff", coarse);
  EXPECT_EQ(contour.failedPoints, 0) << contour.firstFailure;
  EXPECT_EQ(contour.cost.values, givenContour.cost.values);

  // And the confidence band's curves and slopes.
  const std::vector<ExperimentBand> band = ConfidenceBands(problem, fit);
  const std::vector<ExperimentBand> givenBand = ConfidenceBands(fixedCells, reference);
  for (std::size_t s = 0; s < band[0].signals.size(); ++s) {
    EXPECT_EQ(band[0].signals[s].fitted, givenBand[0].signals[s].fitted);
    EXPECT_EQ(band[0].signals[s].halfWidth, givenBand[0].signals[s].halfWidth);
  }
}

}  // namespace
}  // namespace morvel
