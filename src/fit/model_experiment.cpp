// An experiment whose runs come from a model in reaction-equation form.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "morvel/error.h"
#include "morvel/fit.h"

namespace morvel {
namespace {

// Twice the intervals: the time step halved, every record of the coarser run kept.
std::int32_t Doubled(std::int32_t steps) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>((std::int64_t{steps} - 1) * 2 + 1, 2147483647));
}

}  // namespace

FitExperiment ModelExperiment(const Model& model, std::string name) {
  // Fits run the fixed engine; an adaptive model would lose its dispersion and tolerance there.
  if (model.solver.method == SolverMethod::kAdaptive) {
    throw Error("fits run the fixed engine for now: remove \"solver\" (and \"dispersion\") "
                "from the model to fit it");
  }
  FitExperiment experiment;
  experiment.name = std::move(name);
  for (const ModelComponent& component : model.components) {
    experiment.components.push_back(component.name);
  }
  experiment.parameters = ModelParameterNames(model);
  experiment.units = model.units;
  experiment.ownValues = model.parameters;
  experiment.runTimeParameter = model.runTime.parameter;
  experiment.buildCase = [model](const ParameterValues& values) {
    Model withValues = model;
    withValues.parameters = values;
    return CompileModel(withValues).migrationCase;
  };
  const auto cellCount = [&](const ModelNumber& number, const std::string& what) {
    if (!number.parameter.empty()) experiment.cellCountParameters.emplace(number.parameter, what);
  };
  for (const ModelComponent& component : model.components) {
    cellCount(component.speed, "the speed of " + component.name);
  }
  for (const auto& [shapes, where] : {std::pair{&model.initial, "initial profile"},
                                      std::pair{&model.inlet, "inlet series"}}) {
    for (const auto& [name, shape] : *shapes) {
      if (const auto* plug = std::get_if<PlugShape>(&shape)) {
        cellCount(plug->from, std::string("a bound of the plug of ") + name + "'s " + where);
        cellCount(plug->to, std::string("a bound of the plug of ") + name + "'s " + where);
      }
    }
  }
  const std::int32_t finerSteps = Doubled(model.steps);
  FinerSetting finer;
  finer.description = std::to_string(finerSteps) + " steps";
  finer.buildCase = [model, finerSteps](const ParameterValues& values) {
    Model withValues = model;
    withValues.parameters = values;
    withValues.steps = finerSteps;
    return CompileModel(withValues).migrationCase;
  };
  finer.advice = [model](double factor) {
    // The exact engine's error falls in proportion to the time step (the speeds are adjusted to
    // whole cells per step): `factor` times less error takes `factor` times the intervals.
    const double wanted = std::ceil(static_cast<double>(model.steps - 1) * std::max(factor, 1.0)) + 1;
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
  experiment.finer = std::move(finer);
  return experiment;
}

}  // namespace morvel
