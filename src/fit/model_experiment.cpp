// An experiment whose runs come from a model in reaction-equation form, with the engine its
// "solver" names.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "adaptive/parameter_derivatives.h"
#include "common/shortest_text.h"
#include "fit/refused_run.h"
#include "morvel/adaptive.h"
#include "morvel/error.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

// Twice the intervals: the time step halved, every record of the coarser run kept.
std::int32_t Doubled(std::int32_t steps) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>((std::int64_t{steps} - 1) * 2 + 1, 2147483647));
}

CompiledModel CompiledAt(const Model& model, const ParameterValues& values) {
  Model withValues = model;
  withValues.parameters = values;
  return CompileModel(withValues);
}

// The runs of `model`, whose error is about `tolerance` (the user's; a resolved model's own
// tolerance is its time integration's).
ExperimentModel AdaptiveEngineModel(const Model& model, double tolerance) {
  ExperimentModel runs;
  // The runs' error, about the tolerance, changes unevenly with the parameters (the steps the
  // solver takes change with them): central differences are best at steps near its cube root.
  runs.differenceStep = 0.1 * std::cbrt(tolerance);
  runs.tolerance = tolerance;
  if (model.solver.cells == 0) {
    runs.resolvedAt = [model, tolerance](const ParameterValues& values, const RunOptions& options) {
      const AdaptiveResult chosen = RunAdaptiveModel(CompiledAt(model, values), options);
      Model resolved = model;
      resolved.solver.cells = chosen.diagnostics.cells;
      resolved.solver.tolerance = chosen.diagnostics.timeTolerance;
      return AdaptiveEngineModel(resolved, tolerance);
    };
  }
  runs.runTime = [model](const ParameterValues& values) {
    return CompiledAt(model, values).migrationCase.runTime;
  };
  for (const std::string& name : ModelParameterNames(model)) {
    if (adaptive::GivesSensitivities(model, name)) runs.sensitivityParameters.push_back(name);
  }
  runs.run = [model](const ParameterValues& values, const ExperimentRunRequest& request) {
    const CompiledModel compiled = CompiledAt(model, values);
    AdaptiveResult result;
    try {
      if (request.sensitivities.empty()) {
        result = RunAdaptiveModel(compiled, request.options);
      } else {
        // The model itself, not its compiled form: the sensitivities need its parameters.
        Model withValues = model;
        withValues.parameters = values;
        AdaptiveOptions adaptive;
        adaptive.sensitivities = request.sensitivities;
        result = RunAdaptiveModel(withValues, request.options, adaptive);
      }
    } catch (const Cancelled&) {
      throw;
    } catch (const Error& e) {
      // A solver that fails, or values that are not finite, at some values: the fit refuses
      // the point, as it does a fixed-engine run that is not finite.
      if (std::string_view(e.what()).starts_with(kOutOfMemory)) throw;
      throw RefusedRun(e.what());
    }
    ExperimentRun run{std::move(result.traces),
                      compiled.migrationCase.runTime,
                      {},
                      std::move(result.sensitivities)};
    if (request.diagnose) run.warnings = std::move(result.diagnostics.warnings);
    return run;
  };
  return runs;
}

// The parameters the exact engine sees only as whole cell counts, with what uses each.
std::map<std::string, std::string, std::less<>> CellCountParameters(const Model& model) {
  std::map<std::string, std::string, std::less<>> parameters;
  const auto cellCount = [&](const ModelNumber& number, const std::string& what) {
    if (!number.parameter.empty()) parameters.emplace(number.parameter, what);
  };
  for (const ModelComponent& component : model.components) {
    cellCount(component.speed, "the speed of " + component.name);
  }
  for (const auto& [shapes, where] :
       {std::pair{&model.initial, "initial profile"}, std::pair{&model.inlet, "inlet series"}}) {
    for (const auto& [name, shape] : *shapes) {
      if (const auto* plug = std::get_if<PlugShape>(&shape)) {
        cellCount(plug->from, std::string("a bound of the plug of ") + name + "'s " + where);
        cellCount(plug->to, std::string("a bound of the plug of ") + name + "'s " + where);
      }
    }
  }
  return parameters;
}

FinerSetting FixedFiner(const Model& model, const std::vector<std::string>& names) {
  Model finerModel = model;
  finerModel.steps = Doubled(model.steps);
  FinerSetting finer;
  finer.description = std::to_string(finerModel.steps) + " steps";
  finer.what = "the step count";
  finer.model = FixedEngineModel(
      [finerModel](const ParameterValues& values) {
        return CompiledAt(finerModel, values).migrationCase;
      },
      names);
  finer.advice = [model](double excess) {
    // The exact engine's error falls in proportion to the time step (the speeds are adjusted to
    // whole cells per step), so the shift between N and 2N steps is half the error left at N:
    // that error, twice the shift, must fall below the bound.
    const double factor = std::max(2 * excess, 1.0);
    const double wanted = std::ceil(static_cast<double>(model.steps - 1) * factor) + 1;
    std::int32_t affordable = 0;
    try {
      affordable = LargestAffordableStepCount(CompileModel(model).migrationCase);
    } catch (const Error&) {
      affordable = 0;
    }
    if (affordable > 0 && wanted <= static_cast<double>(affordable)) {
      return "at least " + std::to_string(static_cast<std::int64_t>(wanted)) + " steps";
    }
    return std::string("more steps than a run can afford on this machine (") +
           std::to_string(affordable) +
           " at most): only the adaptive engine (\"solver\": {\"method\": \"adaptive\"}) can "
           "reach this accuracy";
  };
  return finer;
}

FinerSetting AdaptiveFiner(const Model& model) {
  Model finerModel = model;
  finerModel.solver.tolerance = model.solver.tolerance / 10;
  FinerSetting finer;
  finer.description = "tolerance " + ShortestText(finerModel.solver.tolerance);
  finer.what = "the tolerance";
  finer.model = AdaptiveEngineModel(finerModel, finerModel.solver.tolerance);
  finer.advice = [tolerance = model.solver.tolerance](double excess) {
    // The error falls about in proportion to the tolerance, so the shift to a tenfold tighter
    // one is nine tenths of the error left: that error must fall below the bound.
    const double factor = std::max(excess * 10 / 9, 1.0);
    const double wanted = tolerance / factor;
    // One significant digit, rounded down, so that the advice is a tolerance one would write.
    const double decade = std::pow(10.0, std::floor(std::log10(wanted)));
    return "a tolerance of at most " + ShortestText(std::floor(wanted / decade) * decade);
  };
  return finer;
}

}  // namespace

ExperimentModel FixedEngineModel(
    const std::function<MigrationCase(const ParameterValues&)>& buildCase,
    std::vector<std::string> componentNames) {
  ExperimentModel runs;
  runs.runTime = [buildCase](const ParameterValues& values) { return buildCase(values).runTime; };
  runs.run = [buildCase, names = std::move(componentNames)](const ParameterValues& values,
                                                            const ExperimentRunRequest& request) {
    const MigrationCase c = buildCase(values);
    MigrationResult result = RunMigrationCase(c, request.options);
    try {
      CheckFiniteResult(c, result, names);
    } catch (const Error& e) {
      throw RefusedRun(e.what());
    }
    std::vector<Warning> warnings;
    if (request.diagnose) warnings = DiagnoseMigration(c, result, names).warnings;
    return ExperimentRun{std::move(result.traces), c.runTime, std::move(warnings), {}};
  };
  return runs;
}

FitExperiment ModelExperiment(const Model& model, std::string name) {
  FitExperiment experiment;
  experiment.name = std::move(name);
  for (const ModelComponent& component : model.components) {
    experiment.components.push_back(component.name);
  }
  experiment.parameters = ModelParameterNames(model);
  experiment.units = model.units;
  experiment.ownValues = model.parameters;
  experiment.runTimeParameter = model.runTime.parameter;
  if (model.solver.method == SolverMethod::kAdaptive) {
    // Speeds and plug bounds are continuous for this engine: no cell-count parameters.
    experiment.model = AdaptiveEngineModel(model, model.solver.tolerance);
    experiment.finer = AdaptiveFiner(model);
    return experiment;
  }
  experiment.model = FixedEngineModel(
      [model](const ParameterValues& values) { return CompiledAt(model, values).migrationCase; },
      experiment.components);
  experiment.cellCountParameters = CellCountParameters(model);
  experiment.finer = FixedFiner(model, experiment.components);
  return experiment;
}

}  // namespace morvel
