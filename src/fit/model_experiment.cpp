// An experiment whose runs come from a model in reaction-equation form.
#include "morvel/error.h"
#include "morvel/fit.h"

namespace morvel {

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
  return experiment;
}

}  // namespace morvel
