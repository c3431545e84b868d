// Case files: a JSON object whose keys are the argument names of forez (a migration case) or
// of Plugs (a plug train), with an optional "kind" and "names" (the labels of the result).
// Arrays and their elements are read as the host values a spreadsheet would pass, and those
// are read as the exports read them, so a case file is judged as the exports judge their
// arguments and fails with their messages.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morvel/export.h"
#include "morvel/model.h"
#include "morvel/run.h"

namespace morvel {

enum class CaseKind { kMigration, kPlugTrain };

struct CaseFile {
  std::variant<MigrationCase, PlugTrainCase> simulation;
  // One label per component (migration) or one for the profile (plug train); may be empty.
  std::vector<std::string> names;
  // The labels of a model-form case; empty for the export form.
  ModelUnits units;
  // A model-form case compiled, with what the adaptive engine takes (its solver, dispersions and
  // shapes); absent for the export form.
  std::optional<CompiledModel> model;

  // Whether the case is a model that asks for the adaptive engine (adaptive.h).
  bool Adaptive() const noexcept {
    return model && model->solver.method == SolverMethod::kAdaptive;
  }
  // The model itself, which refinement compiles again at every step count, so that its shapes
  // are sampled on each run's own grid.
  std::optional<Model> sourceModel;

  CaseKind Kind() const noexcept {
    return std::holds_alternative<MigrationCase>(simulation) ? CaseKind::kMigration
                                                             : CaseKind::kPlugTrain;
  }
};

// Reads a case file. A case with "components" is a model (model.h), compiled into its migration
// case; the other keys are then those of a model. Otherwise its kind is its "kind" key, else
// `expected`, else a plug train when it has "lengths" and a migration case otherwise; a "kind"
// other than `expected` is refused. Problems of the file itself fail with a morvel::Error whose
// message starts with the path ("case.json: missing key \"diffusion\"", "case.json:2:5: invalid
// JSON: ..."); values that the exports refuse fail with the exports' messages.
MORVEL_API CaseFile ReadCaseFile(const std::filesystem::path& path,
                                 std::optional<CaseKind> expected = std::nullopt);

// The largest case file that is read; a larger one is refused before it is read whole.
inline constexpr std::size_t kMaxCaseFileBytes = std::size_t{64} << 20;

// Reads a case file's text given by the caller, as ReadCaseFile reads a file: `source` names it
// at the start of the messages. A model's fault in one field is a FieldError.
MORVEL_API CaseFile ParseCaseFile(std::string_view text, const std::string& source,
                                  std::optional<CaseKind> expected = std::nullopt);

// A migration case as an export-form case file: the arguments of forez, with `names` (omitted
// when empty), one table row per line. Every number reads back as the same double.
MORVEL_API std::string MigrationCaseJson(const MigrationCase& c,
                                         const std::vector<std::string>& names);

using CaseResult = std::variant<MigrationResult, PlugTrainResult>;

// Runs the case with RunMigrationCase or RunPlugTrainCase.
MORVEL_API CaseResult RunCase(const CaseFile& c, const RunOptions& options = {});

}  // namespace morvel
