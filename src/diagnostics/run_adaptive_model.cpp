// The adaptive engine through the public interface: its refined run, with the conserved
// combinations of the diagnostics.
#include <cmath>

#include "adaptive/parameter_derivatives.h"
#include "adaptive/refinement.h"
#include "api/run_options.h"
#include "common/shortest_text.h"
#include "diagnostics/conserved_combinations.h"
#include "morvel/adaptive.h"
#include "morvel/error.h"

namespace morvel {
namespace {

void CheckRequest(const CompiledModel& model, const AdaptiveOptions& adaptive) {
  const double runTime = model.migrationCase.runTime;
  for (const double t : adaptive.profileTimes) {
    if (!(t >= 0 && t <= runTime)) {
      throw Error("profile time " + ShortestText(t) + " is not in [0, runTime = " +
                  ShortestText(runTime) + "]");
    }
  }
  if (adaptive.maxStepsBetweenOutputs < 1) {
    throw Error("maxStepsBetweenOutputs = " + std::to_string(adaptive.maxStepsBetweenOutputs) +
                " is below 1");
  }
  if (adaptive.maxCells < 4) {
    throw Error("maxCells = " + std::to_string(adaptive.maxCells) + " is below 4");
  }
  const std::size_t nc = model.names.size();
  if (model.migrationCase.speeds.size() != nc || model.dispersions.size() != nc ||
      model.initialShapes.size() != nc || model.inletShapes.size() != nc) {
    throw Error("the model is not compiled: use CompileModel");
  }
}

std::vector<ConservedDiagnostics> Conserved(const MigrationCase& c,
                                            const AdaptiveDiagnostics& d) {
  std::vector<ConservedDiagnostics> conserved;
  for (std::vector<double>& weights : ConservedCombinations(c)) {
    ConservedDiagnostics combination;
    double size = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      combination.amountIn += weights[i] * d.amountIn[i];
      combination.amountOut += weights[i] * (d.amountOut[i] + d.amountLeft[i]);
      size += std::fabs(weights[i] * d.amountIn[i]);
    }
    const double drift = combination.amountOut - combination.amountIn;
    combination.relativeDrift = size > 0 ? std::fabs(drift) / size : std::fabs(drift);
    combination.weights = std::move(weights);
    conserved.push_back(std::move(combination));
  }
  return conserved;
}

AdaptiveResult Run(const CompiledModel& given, const RunOptions& options,
                   const AdaptiveOptions& adaptive,
                   const std::vector<adaptive::ParameterDerivative>& derivatives) {
  CompiledModel model = given;
  model.solver.method = SolverMethod::kAdaptive;
  adaptive::Refined refined = adaptive::RunRefined(model, options, adaptive, derivatives);

  AdaptiveResult result;
  adaptive::GridRun& run = refined.run;
  result.traces = std::move(run.traces);
  AdaptiveDiagnostics& d = result.diagnostics;
  d.cells = run.cells;
  d.timeTolerance = refined.relativeTolerance;
  d.cellWidth = run.cellWidth;
  d.timeSteps = run.counts.timeSteps;
  d.rhsEvaluations = run.counts.rhsEvaluations;
  d.newtonIterations = run.counts.newtonIterations;
  d.newtonFailures = run.counts.newtonFailures;
  d.jacobianEvaluations = run.counts.jacobianEvaluations;
  d.errorTestFailures = run.counts.errorTestFailures;
  d.estimatedError = refined.estimatedError;
  d.errorMeasure = refined.measure;
  d.converged = refined.converged;
  d.cellsTried = std::move(refined.cellsTried);
  d.amountIn = std::move(run.amountIn);
  d.amountOut = std::move(run.amountOut);
  d.amountLeft = std::move(run.amountLeft);
  d.conserved = Conserved(model.migrationCase, d);
  d.warnings = std::move(refined.warnings);
  result.profiles.times = adaptive.profileTimes;
  result.profiles.profiles = std::move(run.profiles);
  result.profiles.cellCentres.reserve(static_cast<std::size_t>(run.cells));
  for (std::int32_t j = 0; j < run.cells; ++j) {
    result.profiles.cellCentres.push_back((static_cast<double>(j) + 0.5) * run.cellWidth);
  }
  result.sensitivities = std::move(run.sensitivities);
  return result;
}

}  // namespace

AdaptiveResult RunAdaptiveModel(const CompiledModel& model, const RunOptions& options,
                                const AdaptiveOptions& adaptive) {
  CheckRunOptions(options);
  CheckRequest(model, adaptive);
  if (!adaptive.sensitivities.empty()) {
    throw Error("sensitivities need the model's parameters: run the Model, not its compiled form");
  }
  return Run(model, options, adaptive, {});
}

AdaptiveResult RunAdaptiveModel(const Model& model, const RunOptions& options,
                                const AdaptiveOptions& adaptive) {
  CheckRunOptions(options);
  const CompiledModel compiled = CompileModel(model);
  CheckRequest(compiled, adaptive);
  return Run(compiled, options, adaptive,
             adaptive::ParameterDerivatives(model, adaptive.sensitivities));
}

const char* ErrorMeasureName(ErrorMeasure measure) {
  return measure == ErrorMeasure::kL1 ? "L1" : "largest difference";
}

}  // namespace morvel
