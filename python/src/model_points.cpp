#include "model_points.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "interruptible_run.h"
#include "morvel/adaptive.h"
#include "morvel/cancel.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"
#include "morvel/model.h"
#include "morvel/run.h"
#include "morvel/trace.h"

namespace py = pybind11;

namespace morvel::python {
namespace {

using PointArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Kind { kReal, kCount, kFlag };
struct Column {
  const char* name;
  Kind kind;
};
// The diagnostics' key figures of a row, as the sweep table names them.
constexpr Column kFixedColumns[] = {{"time_step", Kind::kReal},
                                    {"largest_first_order_step", Kind::kReal},
                                    {"largest_second_order_step", Kind::kReal},
                                    {"largest_conservation_drift", Kind::kReal},
                                    {"balance_closed", Kind::kFlag}};
constexpr Column kAdaptiveColumns[] = {{"cells", Kind::kCount},
                                       {"time_tolerance", Kind::kReal},
                                       {"time_steps", Kind::kCount},
                                       {"newton_iterations", Kind::kCount},
                                       {"estimated_error", Kind::kReal},
                                       {"converged", Kind::kFlag},
                                       {"largest_conservation_drift", Kind::kReal}};

// What a sweep keeps of one run.
struct PointRun {
  std::string error;              // the model's message; empty when the run went through
  std::vector<double> figures;    // in the order of the engine's columns (counts and flags exact)
  std::string errorMeasure;       // adaptive engine only
  std::string warnings;           // the kinds met, each once, in order, separated by ';'
  std::vector<double> peaks;      // per component: the highest finite value, NaN when none
  std::vector<double> peakTimes;  // and the first time it stands, NaN when none
  Matrix traces;                  // when kept
};

// The signed drift of largest size (the first of them on a tie); NaN when nothing is conserved
// or the amounts out are incomplete.
double LargestDrift(const std::vector<ConservedDiagnostics>& conserved, bool balanceClosed) {
  if (conserved.empty() || !balanceClosed) return kNaN;
  double largest = conserved.front().relativeDrift;
  for (const ConservedDiagnostics& k : conserved) {
    if (std::abs(k.relativeDrift) > std::abs(largest)) largest = k.relativeDrift;
  }
  return largest;
}

std::string WarningKinds(const std::vector<Warning>& warnings) {
  std::vector<std::string> kinds;
  std::string joined;
  for (const Warning& w : warnings) {
    if (std::find(kinds.begin(), kinds.end(), w.kind) != kinds.end()) continue;
    joined += (kinds.empty() ? "" : ";") + w.kind;
    kinds.push_back(w.kind);
  }
  return joined;
}

void FindPeaks(const Matrix& traces, double runTime, PointRun& run) {
  const std::vector<double> times = TimeAxis(runTime, traces.cols);
  for (std::int32_t r = 0; r < traces.rows; ++r) {
    const std::span<const double> trace = traces.Row(r);
    const std::optional<std::size_t> at = PeakIndex(trace);
    run.peaks.push_back(at ? trace[*at] : kNaN);
    run.peakTimes.push_back(at ? times[*at] : kNaN);
  }
}

// Sets the point's values (`names[j]` takes `values[j]`; "steps" is the step count) into a copy
// of the model, compiles and runs it on one thread as Model.run does, and keeps its figures. A
// run the model refuses or that fails gives its message; a cancelled run stops the batch.
PointRun RunPoint(const Model& base, const std::vector<std::string>& names, const double* values,
                  bool keepTraces, const RunOptions& options) {
  PointRun run;
  try {
    Model model = base;
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (names[j] != "steps") {
        model.parameters[names[j]] = values[j];
      } else if (values[j] >= -2147483648.0 && values[j] <= 2147483647.0 &&
                 std::trunc(values[j]) == values[j]) {
        model.steps = static_cast<std::int32_t>(values[j]);
      } else {
        throw Error("\"steps\" must be a whole number from -2147483648 to 2147483647");
      }
    }
    const CompiledModel compiled = CompileModel(model);
    const double runTime = compiled.migrationCase.runTime;
    if (compiled.solver.method == SolverMethod::kAdaptive) {
      AdaptiveResult result = RunAdaptiveModel(compiled, options);
      const AdaptiveDiagnostics& d = result.diagnostics;
      run.figures = {static_cast<double>(d.cells),
                     d.timeTolerance,
                     static_cast<double>(d.timeSteps),
                     static_cast<double>(d.newtonIterations),
                     d.estimatedError,
                     d.converged ? 1.0 : 0.0,
                     LargestDrift(d.conserved, true)};
      run.errorMeasure = ErrorMeasureName(d.errorMeasure);
      run.warnings = WarningKinds(d.warnings);
      FindPeaks(result.traces, runTime, run);
      if (keepTraces) run.traces = std::move(result.traces);
    } else {
      MigrationResult result = RunMigrationCase(compiled.migrationCase, options);
      CheckFiniteResult(compiled.migrationCase, result, compiled.names, compiled.units.time);
      const MigrationDiagnostics d =
          DiagnoseMigration(compiled.migrationCase, result, compiled.names);
      run.figures = {d.timeStep, d.largestFirstOrderStep, d.largestSecondOrderStep,
                     LargestDrift(d.conserved, d.balanceClosed), d.balanceClosed ? 1.0 : 0.0};
      run.warnings = WarningKinds(d.warnings);
      FindPeaks(result.traces, runTime, run);
      if (keepTraces) run.traces = std::move(result.traces);
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const Error& e) {
    run = PointRun{};
    run.error = e.what();
  }
  return run;
}

template <class Element>
py::array_t<Element> ColumnOf(const std::vector<PointRun>& runs, std::size_t figure) {
  py::array_t<Element> column(static_cast<py::ssize_t>(runs.size()));
  Element* out = column.mutable_data();
  for (const PointRun& run : runs) {
    *out++ = run.error.empty() ? static_cast<Element>(run.figures[figure]) : Element{};
  }
  return column;
}

// Runs (components x runs) of per-component values.
py::array_t<double> PerComponent(const std::vector<PointRun>& runs, std::size_t components,
                                 std::vector<double> PointRun::*values) {
  py::array_t<double> table(
      {static_cast<py::ssize_t>(runs.size()), static_cast<py::ssize_t>(components)});
  double* out = table.mutable_data();
  for (const PointRun& run : runs) {
    const std::vector<double>& row = run.*values;
    for (std::size_t c = 0; c < components; ++c) *out++ = c < row.size() ? row[c] : kNaN;
  }
  return table;
}

// The table of the runs of `text` (a model in the JSON of the model form) at `points` (runs x
// names): per run its message ("" when it went through), the warning kinds, the diagnostics'
// figures by column name (float64, int64 counts, bool flags; 0 for a failed run), the peaks
// and their times (runs x components, NaN for a failed run), and with `keep_traces` every
// run's traces (components x steps; None for a failed run). The runs go one after another on
// this thread with the GIL released; `progress` (or None) is called as a run's progress is, and
// an exception it raises (or Ctrl-C) stops the batch.
py::dict RunModelPoints(const std::string& text, const std::vector<std::string>& names,
                        const PointArray& points, bool keepTraces, const py::object& progress) {
  if (points.ndim() != 2 || points.shape(1) != static_cast<py::ssize_t>(names.size())) {
    throw Error("points must have one row per run and one column per name");
  }
  const Model base = ParseModel(text);
  const auto count = static_cast<std::size_t>(points.shape(0));
  std::vector<PointRun> runs;
  runs.reserve(count);
  RunOptions options;
  options.threads = 1;
  RunInterruptibly(
      [&](const RunOptions& o) {
        for (std::size_t i = 0; i < count; ++i) {
          runs.push_back(RunPoint(base, names, points.data() + i * names.size(), keepTraces, o));
        }
      },
      options, progress, SignalWatch::kInProgressReports);

  const bool adaptive = base.solver.method == SolverMethod::kAdaptive;
  const std::span<const Column> columns =
      adaptive ? std::span<const Column>(kAdaptiveColumns) : std::span<const Column>(kFixedColumns);
  py::dict figures;
  for (std::size_t f = 0; f < columns.size(); ++f) {
    const Column& column = columns[f];
    figures[column.name] = column.kind == Kind::kReal ? py::object(ColumnOf<double>(runs, f))
                           : column.kind == Kind::kCount
                               ? py::object(ColumnOf<std::int64_t>(runs, f))
                               : py::object(ColumnOf<bool>(runs, f));
  }
  py::list errors;
  py::list warnings;
  py::list errorMeasures;
  py::list traces;
  for (PointRun& run : runs) {
    errors.append(run.error);
    warnings.append(run.warnings);
    errorMeasures.append(run.errorMeasure);
    if (!keepTraces) continue;
    if (!run.error.empty()) {
      traces.append(py::none());
      continue;
    }
    py::array_t<double> values(
        {static_cast<py::ssize_t>(run.traces.rows), static_cast<py::ssize_t>(run.traces.cols)});
    std::copy(run.traces.values.begin(), run.traces.values.end(), values.mutable_data());
    traces.append(values);
  }
  if (adaptive) figures["error_measure"] = errorMeasures;
  std::vector<std::string> components;
  for (const ModelComponent& c : base.components) components.push_back(c.name);
  return py::dict(
      py::arg("names") = components, py::arg("error") = errors, py::arg("warnings") = warnings,
      py::arg("figures") = figures,
      py::arg("peak") = PerComponent(runs, components.size(), &PointRun::peaks),
      py::arg("peak_time") = PerComponent(runs, components.size(), &PointRun::peakTimes),
      py::arg("traces") = keepTraces ? py::object(traces) : py::object(py::none()));
}

}  // namespace

void DefineModelPoints(py::module_& module) {
  module.def("run_model_points", &RunModelPoints, py::arg("text"), py::arg("names"),
             py::arg("points"), py::arg("keep_traces"), py::arg("progress") = py::none());
}

}  // namespace morvel::python
