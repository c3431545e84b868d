// morvel._morvel: the public C++ interface for Python. Arguments arrive checked and converted
// by the package (C-contiguous float64 and int32 arrays); this layer copies them into a case,
// runs it with the GIL released and hands the result to numpy without copying it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics_dicts.h"
#include "interruptible_run.h"
#include "morvel/case_file.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"
#include "morvel/model.h"
#include "morvel/run.h"
#include "morvel/trace.h"
#include "morvel/version.h"
#include "model_points.h"
#include "runs_and_fits.h"

namespace py = pybind11;

namespace morvel::python {
namespace {

using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IndexArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// Throws morvel::Error, which the module registers as _morvel.Error (a ValueError), so a wrong
// rank reaches Python as that error. For example, a 2-D speeds array gives "speeds must have 1
// dimensions".
void RequireDimensions(const py::array& array, py::ssize_t dimensions, const char* name) {
  if (array.ndim() != dimensions) {
    throw Error(std::string(name) + " must have " + std::to_string(dimensions) + " dimensions");
  }
}

// The c_style and forcecast flags make the buffer contiguous float64, so data() up to
// data()+size() covers every element in order; an empty array gives an empty vector.
std::vector<double> VectorOf(const RealArray& array, const char* name) {
  RequireDimensions(array, 1, name);
  return {array.data(), array.data() + array.size()};
}

// Splits a row-major 2-D array into one vector per row, with row r starting at element r*columns.
// For shape (2, 3), the rows are elements 0–2 and 3–5. Shape (0, n) gives no rows, and shape (n,
// 0) gives n empty rows.
template <class Element>
std::vector<std::vector<Element>> RowsOf(
    const py::array_t<Element, py::array::c_style | py::array::forcecast>& array,
    const char* name) {
  RequireDimensions(array, 2, name);
  const auto columns = static_cast<std::size_t>(array.shape(1));
  std::vector<std::vector<Element>> rows(static_cast<std::size_t>(array.shape(0)));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Element* row = array.data() + r * columns;
    rows[r].assign(row, row + columns);
  }
  return rows;
}

// A numpy array that takes over `values` (row after row) and frees them when it dies.
py::array_t<double> ArrayTakingOver(std::vector<double>&& values, std::vector<py::ssize_t> shape) {
  // The vector moves onto the heap so its buffer stays put while numpy points at it. The
  // unique_ptr still owns it while the capsule is built, so a throw there frees it; only then does
  // release hand ownership to the capsule, whose destructor deletes it once the array that refers
  // to the capsule is collected.
  auto owner = std::make_unique<std::vector<double>>(std::move(values));
  const py::capsule free(owner.get(),
                         [](void* held) { delete static_cast<std::vector<double>*>(held); });
  std::vector<double>* held = owner.release();
  return py::array_t<double>(std::move(shape), held->data(), free);
}

// Shape (rows, cols) over values stored row after row, so the Python side sees a rows x cols array
// with no copy.
py::array_t<double> ArrayTakingOver(Matrix&& matrix) {
  return ArrayTakingOver(std::move(matrix.values), {matrix.rows, matrix.cols});
}

// The array's length is whatever TimeAxis returns, read back from the vector before the vector is
// moved away.
py::array_t<double> TimeAxisArray(double runTime, std::int32_t steps) {
  std::vector<double> times = TimeAxis(runTime, steps);
  const auto count = static_cast<py::ssize_t>(times.size());
  return ArrayTakingOver(std::move(times), {count});
}

// A nullopt from PeakIndex arrives in Python as None. The array stays referenced for the whole
// call, so the pointer and length passed here stay valid.
std::optional<std::size_t> PeakIndexOf(const RealArray& values) {
  RequireDimensions(values, 1, "values");
  return PeakIndex({values.data(), static_cast<std::size_t>(values.size())});
}

// How a migration case runs: as it stands, or refined from its step count on.
struct MigrationRunChoice {
  std::optional<double> tolerance;  // refine when given
  // Read only when tolerance is set, where it goes into RefineOptions alongside the tolerance.
  std::int32_t maxSteps = 0;
  // Copied into RunOptions::countClampedUpdates.
  bool countClamps = false;
  int threads = 0;
  bool allowNonfinite = false;  // hand back Infinity and NaN instead of refusing the run
};

// Runs (or refines) `c` and diagnoses the run: the result and the diagnostics dict.
// A model, when there is one, is what refinement compiles again at every step count.
std::pair<MigrationResult, py::dict> RunAndDiagnose(MigrationCase c,
                                                    const std::vector<std::string>& names,
                                                    const MigrationRunChoice& choice,
                                                    const py::object& progress,
                                                    const std::optional<Model>& model = {}) {
  RunOptions options;
  options.threads = choice.threads;
  options.countClampedUpdates = choice.countClamps;
  std::optional<RefinedMigration> refined;
  MigrationResult result;
  // The run happens inside the lambda with the RunOptions `o` that RunInterruptibly supplies;
  // `progress` and the in-progress-report signal watch are passed along with the options built
  // here.
  RunInterruptibly(
      [&](const RunOptions& o) {
        if (choice.tolerance) {
          const RefineOptions refine{*choice.tolerance, choice.maxSteps};
          // With a model, refinement goes through RefineMigrationModel, which per the note above
          // compiles the model again at each step count; without one, the case itself is refined.
          refined =
              model ? RefineMigrationModel(*model, refine, o) : RefineMigrationCase(c, refine, o);
          // This moves the traces out of `refined`, so afterwards only its other members
          // (refinedCase and what the diagnostics dict reads) are meaningful.
          result = std::move(refined->result);
        } else {
          result = RunMigrationCase(c, o);
        }
      },
      options, progress, SignalWatch::kInProgressReports);
  // This must come after the run and before the check and the diagnosis, or both would read the
  // requested step count instead of the refined one.
  if (refined) c = refined->refinedCase;
  // Unless non-finite values are allowed, the check runs before any diagnostics are built.
  if (!choice.allowNonfinite) CheckFiniteResult(c, result, names);
  const MigrationDiagnostics d = DiagnoseMigration(c, result, names);
  // The dict builder receives the refinement record only when refinement happened, and nullptr for
  // a plain run.
  return {std::move(result), MigrationDiagnosticsDict(d, names, refined ? &*refined : nullptr)};
}

// Each array is copied into a fresh case, and the names given to the checks match the Python
// keywords, so a shape error names the argument the caller passed. The model text, when given, is
// parsed while the arguments to RunAndDiagnose are evaluated, so a parse error surfaces before
// anything runs.
py::tuple RunMigration(const RealArray& speeds, const RealArray& initial, const RealArray& inlet,
                       const IndexArray& firstTerms, const RealArray& firstCoefficients,
                       const IndexArray& secondTerms, const RealArray& secondCoefficients,
                       double runTime, double trackLength, std::int32_t steps,
                       const std::vector<std::string>& names, std::optional<double> tolerance,
                       std::int32_t maxSteps, bool countClamps, int threads,
                       const py::object& progress, bool allowNonfinite,
                       const std::optional<std::string>& modelText) {
  MigrationCase c;
  c.speeds = VectorOf(speeds, "speeds");
  c.initialProfiles = RowsOf(initial, "initial");
  c.inletSeries = RowsOf(inlet, "inlet");
  c.firstTerms = RowsOf(firstTerms, "first_terms");
  c.firstCoefficients = VectorOf(firstCoefficients, "first_coefficients");
  c.secondTerms = RowsOf(secondTerms, "second_terms");
  c.secondCoefficients = VectorOf(secondCoefficients, "second_coefficients");
  c.runTime = runTime;
  c.trackLength = trackLength;
  c.stepCount = steps;
  auto [result, diagnostics] = RunAndDiagnose(
      c, names, {tolerance, maxSteps, countClamps, threads, allowNonfinite}, progress,
      modelText ? std::optional<Model>(ParseModel(*modelText)) : std::nullopt);
  // The traces pass to numpy without a copy; the tuple is (values, diagnostics).
  return py::make_tuple(ArrayTakingOver(std::move(result.traces)), diagnostics);
}

// When snapshotDirectory is None, RunOptions keeps its default snapshot directory.
RunOptions PlugTrainOptions(const std::optional<std::string>& snapshotDirectory, bool keepSnapshots,
                            int threads) {
  RunOptions options;
  options.threads = threads;
  if (snapshotDirectory) options.snapshotDirectory = *snapshotDirectory;
  options.keepSnapshots = keepSnapshots;
  return options;
}

// (profile, snapshots, diagnostics): the snapshots are empty unless they were kept.
py::tuple PlugTrainTuple(const PlugTrainCase& c, PlugTrainResult&& result) {
  // The diagnosis must run before the profile and the snapshots are moved into numpy arrays below,
  // because moving empties them.
  const py::dict diagnostics = PlugTrainDiagnosticsDict(DiagnosePlugTrain(c, result));
  // The cell count is also read before the move, for the same reason.
  const auto cellCount = static_cast<py::ssize_t>(result.profile.size());
  py::list snapshots;
  // Each kept snapshot becomes its own array with no copy, so an empty snapshot list gives an
  // empty Python list.
  for (Matrix& snapshot : result.snapshots) snapshots.append(ArrayTakingOver(std::move(snapshot)));
  return py::make_tuple(ArrayTakingOver(std::move(result.profile), {cellCount}), snapshots,
                        diagnostics);
}

// Unlike the migration runs, this one watches for signals while a worker runs rather than in
// progress reports.
py::tuple RunPlugTrain(const RealArray& lengths, const RealArray& values, double diffusion,
                       std::int32_t cells, std::int32_t layers,
                       const std::optional<std::string>& snapshotDirectory, bool keepSnapshots,
                       int threads, const py::object& progress) {
  PlugTrainCase c;
  c.lengths = VectorOf(lengths, "lengths");
  c.values = VectorOf(values, "values");
  c.diffusion = diffusion;
  c.cells = cells;
  c.layers = layers;
  PlugTrainResult result;
  RunInterruptibly([&](const RunOptions& o) { result = RunPlugTrainCase(c, o); },
                   PlugTrainOptions(snapshotDirectory, keepSnapshots, threads), progress,
                   SignalWatch::kWhileAWorkerRuns);
  return PlugTrainTuple(c, std::move(result));
}

py::dict UnitsOf(const ModelUnits& units) {
  return py::dict(py::arg("time") = units.time, py::arg("length") = units.length,
                  py::arg("concentration") = units.concentration);
}

// What a model asking for the adaptive engine cannot take, from a case file or Model.run.
constexpr const char* kFixedEngineOnly =
    "refine, max_steps and diagnostics=True belong to the fixed engine: the model asks for the "
    "adaptive one, which meets its tolerance itself and always reports its diagnostics";

// A case file run as the command runs it (a model asking for the adaptive engine with it): a
// dict of the kind, the result, the names, the units (labels of a model-form case, else empty)
// and, for migration, the run time (the time axis).
py::dict RunCaseFile(const std::string& path, const std::optional<std::string>& snapshotDirectory,
                     bool keepSnapshots, std::optional<double> tolerance, std::int32_t maxSteps,
                     bool countClamps, int threads, const py::object& progress,
                     bool allowNonfinite) {
  // In the adaptive branch, snapshotDirectory, keepSnapshots and allowNonfinite are not read; the
  // dict comes from AdaptiveRunDict, with its kind and names then set here.
  const CaseFile c = ReadCaseFile(path);
  if (c.Adaptive()) {
    // A max_steps of 0 counts as "not given", so only a non-zero value, a tolerance or
    // count_clamps is rejected with kFixedEngineOnly.
    if (tolerance || maxSteps != 0 || countClamps) {
      throw Error(kFixedEngineOnly);
    }
    py::dict fields;
    try {
      // This passes no profile times and no sensitivities, so the compiled model itself runs; an
      // engine error is rethrown with the file's path in front.
      fields = AdaptiveRunDict(*c.model, threads, progress, {});
    } catch (const Error& e) {
      throw Error(path + ": " + e.what());
    }
    fields["kind"] = "migration";
    // This overwrites the names that AdaptiveRunDict set from the compiled model with those of the
    // case file.
    fields["names"] = c.names;
    return fields;
  }
  py::dict fields;
  fields["names"] = c.names;
  fields["units"] = UnitsOf(c.units);
  // The simulation holds either a migration case or a plug-train case; c.sourceModel lets
  // refinement recompile the file's model at each step count when there is one.
  if (const auto* migration = std::get_if<MigrationCase>(&c.simulation)) {
    auto [result, diagnostics] = RunAndDiagnose(
        *migration, c.names, {tolerance, maxSteps, countClamps, threads, allowNonfinite}, progress,
        c.sourceModel);
    fields["kind"] = "migration";
    fields["values"] = ArrayTakingOver(std::move(result.traces));
    fields["run_time"] = migration->runTime;
    fields["diagnostics"] = diagnostics;
  } else {
    const auto& train = std::get<PlugTrainCase>(c.simulation);
    PlugTrainResult result;
    RunInterruptibly([&](const RunOptions& o) { result = RunPlugTrainCase(train, o); },
                     PlugTrainOptions(snapshotDirectory, keepSnapshots, threads), progress,
                     SignalWatch::kWhileAWorkerRuns);
    // This reuses PlugTrainTuple and spreads its three items into named fields; a plugs dict gets
    // no run_time.
    const py::tuple plugTrain = PlugTrainTuple(train, std::move(result));
    fields["kind"] = "plugs";
    fields["values"] = plugTrain[0];
    fields["snapshots"] = plugTrain[1];
    fields["diagnostics"] = plugTrain[2];
  }
  return fields;
}

// The width comes from the first row when there is one; otherwise the caller's width gives an
// empty (0, width) table. For example, a case with no second terms yields shape (0, 3), so Python
// still sees the expected number of columns. Rows are copied one after another into the
// preallocated buffer.
template <class Element>
py::array_t<Element> TableOf(const std::vector<std::vector<Element>>& rows, py::ssize_t width) {
  const auto count = static_cast<py::ssize_t>(rows.size());
  if (count > 0) width = static_cast<py::ssize_t>(rows[0].size());
  py::array_t<Element> table({count, width});
  Element* out = table.mutable_data();
  for (const auto& row : rows) out = std::copy(row.begin(), row.end(), out);
  return table;
}

// A model in the JSON of the model form, compiled: the keyword arguments of morvel.migrate, the
// names, the units and the export-form case file.
py::dict CompileModelText(const std::string& text) {
  // Passing a pointer without a base object makes pybind11 copy the data, which is needed because
  // `compiled` dies when this function returns.
  const CompiledModel compiled = CompileModel(ParseModel(text));
  const MigrationCase& c = compiled.migrationCase;
  py::dict fields;
  fields["speeds"] =
      py::array_t<double>(static_cast<py::ssize_t>(c.speeds.size()), c.speeds.data());
  // Width hints of 1, 2 and 3 matter only when the matching list is empty (see TableOf).
  fields["initial"] = TableOf(c.initialProfiles, 1);
  fields["inlet"] = TableOf(c.inletSeries, 1);
  fields["first_terms"] = TableOf(c.firstTerms, 2);
  fields["first_coefficients"] = py::array_t<double>(
      static_cast<py::ssize_t>(c.firstCoefficients.size()), c.firstCoefficients.data());
  fields["second_terms"] = TableOf(c.secondTerms, 3);
  fields["second_coefficients"] = py::array_t<double>(
      static_cast<py::ssize_t>(c.secondCoefficients.size()), c.secondCoefficients.data());
  fields["run_time"] = c.runTime;
  fields["track_length"] = c.trackLength;
  fields["steps"] = c.stepCount;
  fields["names"] = compiled.names;
  fields["units"] = UnitsOf(compiled.units);
  // The export form is the compiled case written back as case-file JSON with the compiled names.
  fields["export_form"] = MigrationCaseJson(c, compiled.names);
  return fields;
}

}  // namespace
}  // namespace morvel::python

PYBIND11_MODULE(_morvel, module) {
  using namespace morvel::python;
  module.doc() = "The compiled part of morvel; use the functions of the morvel package.";
  module.attr("__version__") = MORVEL_PACKAGE_VERSION;
  module.attr("library_version") = morvel::Version();
  // Read from a default-constructed RefineOptions, so Python sees the library's own default
  // tolerance.
  module.attr("default_tolerance") = morvel::RefineOptions{}.tolerance;
  module.attr("fixed_engine_only") = kFixedEngineOnly;
  // Every morvel::Error that escapes a binding reaches Python as _morvel.Error, a subclass of
  // ValueError.
  py::register_exception<morvel::Error>(module, "Error", PyExc_ValueError);
  // Only allow_nonfinite and model_text have defaults; the package passes every other argument.
  module.def("run_migration", &RunMigration, py::arg("speeds"), py::arg("initial"),
             py::arg("inlet"), py::arg("first_terms"), py::arg("first_coefficients"),
             py::arg("second_terms"), py::arg("second_coefficients"), py::arg("run_time"),
             py::arg("track_length"), py::arg("steps"), py::arg("names"), py::arg("tolerance"),
             py::arg("max_steps"), py::arg("count_clamps"), py::arg("threads"), py::arg("progress"),
             py::arg("allow_nonfinite") = false, py::arg("model_text") = std::nullopt);
  module.def("run_plug_train", &RunPlugTrain, py::arg("lengths"), py::arg("values"),
             py::arg("diffusion"), py::arg("cells"), py::arg("layers"),
             py::arg("snapshot_directory"), py::arg("keep_snapshots"), py::arg("threads"),
             py::arg("progress"));
  module.def("compile_model", &CompileModelText, py::arg("text"));
  module.def("run_case_file", &RunCaseFile, py::arg("path"), py::arg("snapshot_directory"),
             py::arg("keep_snapshots"), py::arg("tolerance"), py::arg("max_steps"),
             py::arg("count_clamps"), py::arg("threads"), py::arg("progress"),
             py::arg("allow_nonfinite") = false);
  module.def("time_axis", &TimeAxisArray, py::arg("run_time"), py::arg("steps"));
  module.def("peak_index", &PeakIndexOf, py::arg("values"));
  // The bindings for fits, adaptive runs and model points are added by their own files' Define
  // functions.
  DefineRunsAndFits(module);
  DefineModelPoints(module);
}
