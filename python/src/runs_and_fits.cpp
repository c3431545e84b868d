/*
 * Exposes parameter-name queries, adaptive runs and fits to Python, and copies every result into
 * new numpy arrays and dicts. A fit problem comes either from a fit file with chosen starts
 * (FitFromStarts) or from _FitExperiment objects built in Python (FitExperiments, through
 * ExperimentOf). Either way it is fitted by FitHere under RunInterruptibly, or, for a multi-start
 * worker, on one thread with the GIL released. FitResultDict then turns the result into a dict,
 * and AddBands and, on request, AddProfile extend that dict in place. AdaptiveRunDict is shared
 * with the case-file runs of module.cpp: it runs the adaptive engine, then checks the shapes the
 * engine returns before copying them.
 */
#include "runs_and_fits.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "diagnostics_dicts.h"
#include "interruptible_run.h"
#include "morvel/adaptive.h"
#include "morvel/cancel.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"
#include "morvel/fit.h"
#include "morvel/model.h"
#include "morvel/run.h"
#include "morvel/threads.h"

namespace py = pybind11;

namespace morvel::python {
namespace {

// Parses the text only; a malformed model raises Error before any names are read.
std::vector<std::string> ParameterNamesOfModel(const std::string& text) {
  return ModelParameterNames(ParseModel(text));
}

// The free parameters of a fit file: (name, start, lower, upper) each.
std::vector<std::tuple<std::string, double, double, double>> FreeParametersOfFitFile(
    const std::string& path) {
  // The problem is checked before its free parameters are listed, so a file that fails the check
  // never yields starts.
  const FitProblem problem = ReadFitFile(path);
  CheckFitProblem(problem);
  std::vector<std::tuple<std::string, double, double, double>> free;
  for (const FreeParameter& p : problem.free) free.emplace_back(p.name, p.start, p.lower, p.upper);
  return free;
}

py::list WarningDicts(const std::vector<Warning>& warnings) {
  py::list dicts;
  for (const Warning& w : warnings) {
    dicts.append(py::dict(py::arg("kind") = w.kind, py::arg("message") = w.message));
  }
  return dicts;
}

// A model in the JSON of the model form, compiled and run with the adaptive engine, whatever its
// solver says (a fixed model at its default tolerance), with the sensitivities of its traces to
// the parameters named.
py::dict RunModelAdaptive(const std::string& text, int threads, const py::object& progress,
                          const std::vector<double>& profileTimes,
                          const std::vector<std::string>& sensitivities) {
  // The parsed model lives until AdaptiveRunDict returns, so the pointer to it stays valid; that
  // function runs this source model instead of the compiled one when sensitivities are asked for.
  const Model model = ParseModel(text);
  return AdaptiveRunDict(CompileModel(model), threads, progress, profileTimes, &model,
                         sensitivities);
}

// Copies, unlike ArrayTakingOver, because the values are const and stay owned by the library's
// result.
py::array_t<double> ArrayOf(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// The matrix values are copied row after row into a rows x cols array.
py::array_t<double> ArrayOf(const Matrix& matrix) {
  py::array_t<double> array(
      {static_cast<py::ssize_t>(matrix.rows), static_cast<py::ssize_t>(matrix.cols)});
  std::copy(matrix.values.begin(), matrix.values.end(), array.mutable_data());
  return array;
}

// Everything a fit of `problem` reports, as FitResult._of_dict reads it, with the units of
// every experiment's model.
py::dict FitResultDict(const FitResult& result, const FitProblem& problem) {
  // The experiments are matched to problem.experiments by index to find their units, so the
  // result's experiments must line up with the problem's in order and count.
  py::list parameters;
  for (const FittedParameter& p : result.parameters) {
    parameters.append(py::dict(py::arg("name") = p.name, py::arg("start") = p.start,
                               py::arg("value") = p.value, py::arg("identifiable") = p.identifiable,
                               py::arg("standard_error") = p.standardError,
                               py::arg("lower95") = p.lower95, py::arg("upper95") = p.upper95,
                               py::arg("at_bound") = p.atBound));
  }
  py::list fitted;
  for (std::size_t i = 0; i < result.experiments.size(); ++i) {
    const FittedExperiment& e = result.experiments[i];
    const ModelUnits& units = problem.experiments[i].units;
    py::dict signals;
    py::dict sigmas;
    py::dict missing;
    for (const FittedSignal& s : e.signals) {
      signals[py::str(s.name)] = py::make_tuple(ArrayOf(s.measured), ArrayOf(s.simulated));
      // A sigma entry appears only for signals that carry a σ, while every signal gets a missing
      // entry.
      if (!s.sigma.empty()) sigmas[py::str(s.name)] = ArrayOf(s.sigma);
      missing[py::str(s.name)] = s.missing;
    }
    fitted.append(py::dict(
        py::arg("name") = e.name, py::arg("time") = ArrayOf(e.times), py::arg("signals") = signals,
        py::arg("sigma") = sigmas, py::arg("missing") = missing,
        py::arg("units") = py::dict(py::arg("time") = units.time, py::arg("length") = units.length,
                                    py::arg("concentration") = units.concentration)));
  }
  // This stays None when the fit made no optimum check.
  py::object check = py::none();
  if (result.optimumCheck) {
    check = py::dict(py::arg("setting") = result.optimumCheck->setting,
                     py::arg("shifts") = ArrayOf(result.optimumCheck->shifts),
                     py::arg("largest_shift") = result.optimumCheck->largestShift);
  }
  return py::dict(
      py::arg("parameters") = parameters, py::arg("covariance") = ArrayOf(result.covariance),
      py::arg("correlation") = ArrayOf(result.correlation), py::arg("weighted") = result.weighted,
      py::arg("chi_square") = result.chiSquare,
      py::arg("reduced_chi_square") = result.reducedChiSquare, py::arg("aic") = result.aic,
      py::arg("bic") = result.bic, py::arg("cost") = result.cost,
      py::arg("residual_standard_deviation") = result.residualStandardDeviation,
      py::arg("points") = result.points, py::arg("missing") = result.missing,
      py::arg("degrees_of_freedom") = result.degreesOfFreedom,
      py::arg("iterations") = result.iterations, py::arg("simulations") = result.simulations,
      py::arg("wall_time") = result.wallTime, py::arg("converged") = result.converged,
      py::arg("stop_reason") = result.stopReason, py::arg("optimum_check") = check,
      py::arg("warnings") = WarningDicts(result.warnings), py::arg("experiments") = fitted);
}

// The confidence bands of a fit's curves, or none and why (a cancel is raised).
struct FitBands {
  std::vector<ExperimentBand> bands;
  std::string absentBecause;
};

// Cancelled is caught first and rethrown, so a Ctrl-C stops the whole fit instead of being
// recorded as a missing band. Any other Error becomes an absent band carrying its message, so the
// fit still returns.
FitBands BandsOf(const FitProblem& problem, const FitResult& result, const FitOptions& options) {
  try {
    return {ConfidenceBands(problem, result, options), ""};
  } catch (const Cancelled&) {
    throw;
  } catch (const Error& e) {
    return {{}, e.what()};
  }
}

// Adds to every experiment of `summary` (FitResultDict's) the confidence band of its curves:
// "band_time" and "band" ({signal: (fitted, half-width)}), empty when the fit has none; and
// "band_absent_because", empty unless so.
void AddBands(py::dict summary, const FitBands& bands) {
  // The py::dict and py::list handles refer to the objects inside `summary`, so writing into them
  // changes the summary in place.
  py::list experiments = summary["experiments"];
  for (std::size_t i = 0; i < experiments.size(); ++i) {
    py::dict experiment = experiments[i];
    py::dict band;
    std::vector<double> times;
    // With no bands, every experiment gets an empty band_time and an empty band dict. Otherwise
    // bands.bands[i] must belong to experiment i.
    if (!bands.bands.empty()) {
      times = bands.bands[i].times;
      for (const SignalBand& s : bands.bands[i].signals) {
        band[py::str(s.name)] = py::make_tuple(ArrayOf(s.fitted), ArrayOf(s.halfWidth));
      }
    }
    experiment["band_time"] = ArrayOf(times);
    experiment["band"] = band;
  }
  summary["band_absent_because"] = bands.absentBecause;
}

// Per parameter, its profile interval (None for an absent end) and why an end is absent.
void AddProfile(py::list parameters, const ProfileIntervals& profile) {
  // An absent end becomes None and a present one becomes a Python float.
  const auto end = [](const ProfileEnd& e) -> py::object {
    return e.value ? py::object(py::float_(*e.value)) : py::object(py::none());
  };
  for (std::size_t j = 0; j < profile.parameters.size(); ++j) {
    const ProfiledParameter& p = profile.parameters[j];
    // The profile's parameters are matched to the summary's parameter dicts by position.
    py::dict entry = parameters[j];
    entry["profile_interval95"] = py::make_tuple(end(p.lower95), end(p.upper95));
    entry["profile_absent_because"] =
        py::make_tuple(p.lower95.absentBecause, p.upper95.absentBecause);
  }
}

// Fits `problem` as `morvel fit` does, all simulations of a Jacobian at once, with its bands;
// with `profile` the profile intervals, their constrained fits side by side on the library's
// pool. Ctrl-C stops it.
py::dict FitHere(const FitProblem& problem, int maxIterations, bool profile) {
  // The options outlive both runs: the profile copies them, so its constrained fits inherit
  // maxIterations, and only the cancel is replaced by each run's own.
  FitOptions options;
  options.maxIterations = maxIterations;
  FitResult result;
  FitBands bands;
  RunInterruptibly(
      [&](const RunOptions& o) {
        // The cancel comes from `o` inside the lambda, so the fit and its bands watch the same
        // signal as this run.
        options.cancel = o.cancel;
        result = FitParameters(problem, options);
        bands = BandsOf(problem, result, options);
      },
      RunOptions{}, py::none(), SignalWatch::kWhileAWorkerRuns);
  // The Python dicts are built between the two runs, outside RunInterruptibly.
  py::dict summary = FitResultDict(result, problem);
  AddBands(summary, bands);
  if (profile) {
    ProfileIntervals intervals;
    RunInterruptibly(
        [&](const RunOptions& o) {
          ProfileOptions profileOptions;
          profileOptions.fit = options;
          profileOptions.fit.cancel = o.cancel;
          intervals = ProfileParameters(problem, result, profileOptions);
        },
        RunOptions{}, py::none(), SignalWatch::kWhileAWorkerRuns);
    // summary["parameters"] is the list inside the summary, so the profile entries land in it
    // directly.
    AddProfile(summary["parameters"], intervals);
  }
  return summary;
}

// Fits a fit file from the given starts (by name; others keep the file's), with its bands. As
// a task of a multi-start fit (`here` false): one simulation at a time on one thread. `here`:
// as FitHere, with the profile intervals when `profile`.
py::dict FitFromStarts(const std::string& path, const std::map<std::string, double>& starts,
                       int maxIterations, bool here, bool profile) {
  // A start whose name matches no free parameter is ignored, and unnamed free parameters keep the
  // file's start.
  FitProblem problem = ReadFitFile(path);
  for (FreeParameter& p : problem.free) {
    if (const auto start = starts.find(p.name); start != starts.end()) p.start = start->second;
  }
  if (here) return FitHere(problem, maxIterations, profile);
  FitOptions options;
  options.maxIterations = maxIterations;
  // One simulation at a time on one thread, so parallel multi-start workers do not compete for
  // threads.
  options.concurrentRuns = 1;
  options.threadsPerRun = 1;
  FitResult result;
  FitBands bands;
  {
    // The GIL is released only while library code runs, and no Python object is touched inside.
    // Without RunInterruptibly, options.cancel stays at its default.
    const py::gil_scoped_release release;
    result = FitParameters(problem, options);
    bands = BandsOf(problem, result, options);
  }
  py::dict summary = FitResultDict(result, problem);
  AddBands(summary, bands);
  return summary;
}

// One experiment as Python gives it, in the fit file's words: the measured columns ("data"),
// and per signal what it sees, its σ, scale and offset. The maps keep names in sorted order, as
// a fit file's objects do, so that the same data fit to the same bits either way.
using NumberOrName = std::variant<double, std::string>;
using SignalArguments = std::tuple<std::map<std::string, NumberOrName>, std::optional<double>,
                                   NumberOrName, NumberOrName>;
struct ExperimentArguments {
  // Prefixes the model errors raised in ExperimentOf.
  std::string label;  // names the experiment in messages: its name, or its place in the list
  std::string modelText;
  std::vector<double> times;
  std::map<std::string, std::vector<double>> data;
  std::map<std::string, SignalArguments> signals;
  NumberOrName delay;
};

// A name gives a value of 0 paired with that name, and a number gives that number with an empty
// name.
ValueOrParameter ValueOf(const NumberOrName& value) {
  if (const auto* name = std::get_if<std::string>(&value)) return {0, *name};
  return {std::get<double>(value), ""};
}

FitExperiment ExperimentOf(const ExperimentArguments& arguments) {
  Model model;
  // A model error is rethrown as "<label>: model: <message>".
  try {
    model = ParseModel(arguments.modelText);
  } catch (const Error& e) {
    throw Error(arguments.label + ": model: " + e.what());
  }
  FitExperiment experiment = ModelExperiment(model, arguments.label);
  experiment.data.source = arguments.label;
  experiment.data.times = arguments.times;
  // Names come in the map's sorted order, so columns[i] always pairs with values[i].
  for (const auto& [name, values] : arguments.data) {
    experiment.data.columns.push_back(name);
    experiment.data.values.push_back(values);
  }
  for (const auto& [name, signal] : arguments.signals) {
    const auto& [sees, sigma, scale, offset] = signal;
    // The reference stays valid through the loop body because nothing else is added to the signals
    // until the next iteration.
    SignalModel& model = experiment.signals.emplace_back();
    model.signal = name;
    for (const auto& [component, weight] : sees) {
      model.weights.push_back({component, ValueOf(weight)});
    }
    model.sigma = sigma;
    model.scale = ValueOf(scale);
    model.offset = ValueOf(offset);
  }
  experiment.delay = ValueOf(arguments.delay);
  return experiment;
}

// Fits experiments given as numpy data, as FitHere.
py::dict FitExperiments(const std::vector<ExperimentArguments>& experiments,
                        const std::map<std::string, std::tuple<double, double, double>>& free,
                        const ParameterValues& fixed, int maxIterations, bool profile) {
  FitProblem problem;
  // Experiments keep the order Python gave them, while free parameters follow the map's sorted
  // names.
  for (const ExperimentArguments& e : experiments) problem.experiments.push_back(ExperimentOf(e));
  for (const auto& [name, bounds] : free) {
    const auto& [start, lower, upper] = bounds;
    problem.free.push_back({name, start, lower, upper});
  }
  problem.fixed = fixed;
  // The assembled problem is checked before FitHere starts any simulation.
  CheckFitProblem(problem);
  return FitHere(problem, maxIterations, profile);
}

}  // namespace

py::dict AdaptiveRunDict(const CompiledModel& model, int threads, const py::object& progress,
                         const std::vector<double>& profileTimes, const Model* source,
                         const std::vector<std::string>& sensitivities) {
  RunOptions options;
  options.threads = threads;
  AdaptiveOptions adaptive;
  adaptive.profileTimes = profileTimes;
  adaptive.sensitivities = sensitivities;
  AdaptiveResult result;
  RunInterruptibly(
      [&](const RunOptions& o) {
        // Sensitivities need the source Model, so `source` must be non-null whenever names are
        // given.
        result = sensitivities.empty() ? RunAdaptiveModel(model, o, adaptive)
                                       : RunAdaptiveModel(*source, o, adaptive);
      },
      options, progress, SignalWatch::kInProgressReports);
  const AdaptiveProfiles& p = result.profiles;
  const auto components = static_cast<py::ssize_t>(model.names.size());
  const auto cells = static_cast<py::ssize_t>(p.cellCentres.size());
  // The array is preallocated as times x components x cells; each matrix must be components x
  // cells, because the copy writes straight into this buffer.
  py::array_t<double> profiles({static_cast<py::ssize_t>(p.profiles.size()), components, cells});
  double* out = profiles.mutable_data();
  for (const Matrix& m : p.profiles) {
    if (m.rows != components || m.cols != cells) {
      throw Error("the adaptive engine returned a profile of an unexpected shape");
    }
    out = std::copy(m.values.begin(), m.values.end(), out);
  }
  const Matrix& traces = result.traces;
  // The count must match the names requested. For example, two names and one returned matrix give
  // "returned 1 sensitivities for 2 names".
  if (result.sensitivities.size() != sensitivities.size()) {
    throw Error("the adaptive engine returned " + std::to_string(result.sensitivities.size()) +
                " sensitivities for " + std::to_string(sensitivities.size()) + " names");
  }
  py::dict slopes;
  for (std::size_t k = 0; k < sensitivities.size(); ++k) {
    const Matrix& s = result.sensitivities[k];
    // Each sensitivity must have the traces' shape, since the two are read side by side as d
    // traces / d parameter.
    if (s.rows != traces.rows || s.cols != traces.cols) {
      throw Error("the adaptive engine returned a sensitivity of an unexpected shape");
    }
    slopes[py::str(sensitivities[k])] = ArrayOf(s);
  }
  return py::dict(py::arg("values") = ArrayOf(traces), py::arg("names") = model.names,
                  py::arg("units") = py::dict(py::arg("time") = model.units.time,
                                              py::arg("length") = model.units.length,
                                              py::arg("concentration") = model.units.concentration),
                  py::arg("run_time") = model.migrationCase.runTime,
                  py::arg("diagnostics") = AdaptiveDiagnosticsDict(result.diagnostics, model.names,
                                                                   model.solver.tolerance),
                  py::arg("profile_times") = p.times, py::arg("positions") = ArrayOf(p.cellCentres),
                  py::arg("profiles") = profiles, py::arg("sensitivities") = slopes);
}

void DefineRunsAndFits(py::module_& module) {
  module.def("model_parameter_names", &ParameterNamesOfModel, py::arg("text"));
  module.def("run_model_adaptive", &RunModelAdaptive, py::arg("text"), py::arg("threads"),
             py::arg("progress"), py::arg("profile_times"), py::arg("sensitivities"));
  module.def("default_run_threads", &DefaultRunThreads);
  module.def("fit_free_parameters", &FreeParametersOfFitFile, py::arg("path"));
  module.def("fit_from_starts", &FitFromStarts, py::arg("path"), py::arg("starts"),
             py::arg("max_iterations"), py::arg("here") = false, py::arg("profile") = false);
  // The class exposes only a constructor that fills the fields in declaration order; Python only
  // hands such objects back to fit_experiments.
  py::class_<ExperimentArguments>(module, "_FitExperiment")
      .def(py::init<std::string, std::string, std::vector<double>,
                    std::map<std::string, std::vector<double>>,
                    std::map<std::string, SignalArguments>, NumberOrName>(),
           py::arg("label"), py::arg("model_text"), py::arg("times"), py::arg("data"),
           py::arg("signals"), py::arg("delay"));
  module.def("fit_experiments", &FitExperiments, py::arg("experiments"), py::arg("free"),
             py::arg("fixed"), py::arg("max_iterations"), py::arg("profile") = false);
}

}  // namespace morvel::python
