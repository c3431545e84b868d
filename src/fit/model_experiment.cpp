// An experiment whose runs come from a model in reaction-equation form.
#include "morvel/fit.h"

namespace morvel {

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
  experiment.buildCase = [model](const ParameterValues& values) {
    Model withValues = model;
    withValues.parameters = values;
    return CompileModel(withValues).migrationCase;
  };
  return experiment;
}

}  // namespace morvel
