#include "runs_and_fits.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics_dicts.h"
#include "interruptible_run.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"
#include "morvel/fit.h"
#include "morvel/model.h"
#include "morvel/run.h"

namespace py = pybind11;

namespace morvel::python {
namespace {

std::vector<std::string> ParameterNamesOfModel(const std::string& text) {
  return ModelParameterNames(ParseModel(text));
}

// A model in the JSON of the model form, compiled, run on `threads` and diagnosed: the traces
// (components x steps), the names, the run time and the diagnostics.
py::dict RunModelDiagnosed(const std::string& text, int threads) {
  const CompiledModel compiled = CompileModel(ParseModel(text));
  RunOptions options;
  options.threads = threads;
  MigrationResult result;
  RunInterruptibly(
      [&](const RunOptions& o) { result = RunMigrationCase(compiled.migrationCase, o); }, options,
      py::none(), SignalWatch::kInProgressReports);
  const MigrationDiagnostics diagnostics =
      DiagnoseMigration(compiled.migrationCase, result, compiled.names);
  const Matrix& traces = result.traces;
  py::array_t<double> values(
      {static_cast<py::ssize_t>(traces.rows), static_cast<py::ssize_t>(traces.cols)});
  std::copy(traces.values.begin(), traces.values.end(), values.mutable_data());
  return py::dict(
      py::arg("values") = values, py::arg("names") = compiled.names,
      py::arg("run_time") = compiled.migrationCase.runTime,
      py::arg("diagnostics") = MigrationDiagnosticsDict(diagnostics, compiled.names, nullptr));
}

// The free parameters of a fit file: (name, start, lower, upper) each.
std::vector<std::tuple<std::string, double, double, double>> FreeParametersOfFitFile(
    const std::string& path) {
  const FitProblem problem = ReadFitFile(path);
  CheckFitProblem(problem);
  std::vector<std::tuple<std::string, double, double, double>> free;
  for (const FreeParameter& p : problem.free) free.emplace_back(p.name, p.start, p.lower, p.upper);
  return free;
}

// Fits a fit file from the given starts (by name; others keep the file's) with one simulation
// at a time on one thread, as a task of a multi-start fit does.
py::dict FitFromStarts(const std::string& path, const std::map<std::string, double>& starts,
                       int maxIterations) {
  FitProblem problem = ReadFitFile(path);
  for (FreeParameter& p : problem.free) {
    if (const auto start = starts.find(p.name); start != starts.end()) p.start = start->second;
  }
  FitOptions options;
  options.maxIterations = maxIterations;
  options.concurrentRuns = 1;
  options.threadsPerRun = 1;
  FitResult result;
  {
    const py::gil_scoped_release release;
    result = FitParameters(problem, options);
  }
  py::list parameters;
  for (const FittedParameter& p : result.parameters) {
    parameters.append(py::dict(py::arg("name") = p.name, py::arg("value") = p.value,
                               py::arg("identifiable") = p.identifiable,
                               py::arg("standard_error") = p.standardError,
                               py::arg("lower95") = p.lower95, py::arg("upper95") = p.upper95));
  }
  return py::dict(
      py::arg("parameters") = parameters, py::arg("cost") = result.cost,
      py::arg("residual_standard_deviation") = result.residualStandardDeviation,
      py::arg("degrees_of_freedom") = result.degreesOfFreedom,
      py::arg("iterations") = result.iterations, py::arg("simulations") = result.simulations,
      py::arg("converged") = result.converged, py::arg("stop_reason") = result.stopReason);
}

}  // namespace

void DefineRunsAndFits(py::module_& module) {
  module.def("model_parameter_names", &ParameterNamesOfModel, py::arg("text"));
  module.def("run_model_diagnosed", &RunModelDiagnosed, py::arg("text"), py::arg("threads"));
  module.def("fit_free_parameters", &FreeParametersOfFitFile, py::arg("path"));
  module.def("fit_from_starts", &FitFromStarts, py::arg("path"), py::arg("starts"),
             py::arg("max_iterations"));
}

}  // namespace morvel::python
