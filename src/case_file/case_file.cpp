// Reading a case file: the export form as host values, read into plain values as the exports
// read their arguments; the model form compiled.
#include "morvel/case_file.h"

#include "api/plain_values.h"
#include "boundary/export_bodies.h"
#include "case_file/case_object.h"
#include "model/model_json.h"

namespace morvel {
namespace {

// The list at `key` holds `count` entries, or -1 when it is no list.
std::int64_t ListLength(const CaseObject& object, const char* key) {
  const nlohmann::json& list = object.Get(key);
  return list.is_array() ? static_cast<std::int64_t>(list.size()) : -1;
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the case file shows of a failed read: which row, or how short the list is.
std::string Detail(const CaseObject& object, const ArgumentError& e) {
  const std::string argument = e.argument();
  if (e.row() < 0) return "";
  const std::int64_t length = ListLength(object, e.argument());
  if (length >= 0 && e.row() >= length) {
    if (argument == "initialProfiles" || argument == "inletSeries") {
      return " (" + Counted(length, "row", "rows") + " for " +
             Counted(ListLength(object, "speeds"), "component", "components") + ")";
    }
    if (argument == "firstCoefficients" || argument == "secondCoefficients") {
      const char* terms = argument == "firstCoefficients" ? "firstTerms" : "secondTerms";
      return " (" + Counted(length, "entry", "entries") + " for " +
             Counted(ListLength(object, terms), "term", "terms") + ")";
    }
  }
  const bool rows = argument == "initialProfiles" || argument == "inletSeries" ||
                    argument == "firstTerms" || argument == "secondTerms";
  return (rows ? " (row " : " (entry ") + std::to_string(e.row()) + ")";
}

// `read` of the export's arguments; a failure names the key, and the row, in the file.
template <class Read>
auto NamingTheArgument(const CaseObject& object, Read&& read) {
  try {
    return read();
  } catch (const ArgumentError& e) {
    const Error failure =
        object.Fail(std::string(e.argument()) + ": " + e.what() + Detail(object, e));
    throw FieldError(failure.what(), e.argument());
  }
}

CaseFile ReadMigration(const CaseObject& object) {
  object.AllowOnly(
      {"speeds", "firstCoefficients", "secondCoefficients", "initialProfiles", "inletSeries",
       "firstTerms", "secondTerms", "runTime", "trackLength", "stepCount"},
      "migration");
  const Variant speeds = object.Host("speeds");
  const Variant firstCoefficients = object.Host("firstCoefficients");
  const Variant secondCoefficients = object.Host("secondCoefficients");
  const Variant initialProfiles = object.Host("initialProfiles");
  const Variant inletSeries = object.Host("inletSeries");
  const Variant firstTerms = object.Host("firstTerms");
  const Variant secondTerms = object.Host("secondTerms");
  MigrationCase m;
  m.runTime = object.Real("runTime");
  m.trackLength = object.Real("trackLength");
  m.stepCount = object.Whole("stepCount");
  const nlohmann::json& speedList = object.Get("speeds");
  CaseFile c;
  c.names = object.Names(speedList.is_array() ? static_cast<std::int64_t>(speedList.size()) : -1,
                         "speeds has length " + std::to_string(speedList.size()));

  const MigrationArguments a = NamingTheArgument(object, [&] {
    return ReadMigrationArguments(speeds, firstCoefficients, secondCoefficients, initialProfiles,
                                  inletSeries, firstTerms, secondTerms);
  });
  m.speeds = ToVector(a.speeds);
  m.firstCoefficients = ToVector(a.firstCoefficients);
  m.secondCoefficients = ToVector(a.secondCoefficients);
  m.initialProfiles = ToRows(a.initialProfiles);
  m.inletSeries = ToRows(a.inletSeries);
  m.firstTerms = ToRows(a.firstTerms);
  m.secondTerms = ToRows(a.secondTerms);
  c.simulation = std::move(m);
  return c;
}

CaseFile ReadModel(const CaseObject& object) {
  try {
    Model model = ModelFromJson(object.Json());
    CompiledModel compiled = CompileModel(model);
    CaseFile c;
    c.simulation = compiled.migrationCase;
    c.names = compiled.names;
    c.units = compiled.units;
    c.model = std::move(compiled);
    c.sourceModel = std::move(model);
    return c;
  } catch (const FieldError& e) {
    throw object.Fail(e);
  } catch (const Error& e) {
    throw object.Fail(e.what());
  }
}

CaseFile ReadPlugTrain(const CaseObject& object) {
  object.AllowOnly({"lengths", "values", "diffusion", "cells", "layers"}, "plugs");
  const Variant lengths = object.Host("lengths");
  const Variant values = object.Host("values");
  PlugTrainCase p;
  p.diffusion = object.Real("diffusion");
  p.cells = object.Whole("cells");
  p.layers = object.Whole("layers");
  CaseFile c;
  c.names = object.Names(1, "a plugs case takes one label, for its profile");

  const PlugArguments a =
      NamingTheArgument(object, [&] { return ReadPlugArguments(lengths, values); });
  p.lengths = ToVector(a.lengths);
  p.values = ToVector(a.values);
  c.simulation = std::move(p);
  return c;
}

CaseFile ReadCaseObject(const CaseObject& object, std::optional<CaseKind> expected) {
  if (object.Kind(expected) == CaseKind::kPlugTrain) return ReadPlugTrain(object);
  return IsModelForm(object.Json()) ? ReadModel(object) : ReadMigration(object);
}

}  // namespace

CaseFile ReadCaseFile(const std::filesystem::path& path, std::optional<CaseKind> expected) {
  return ReadCaseObject(CaseObject(path), expected);
}

CaseFile ParseCaseFile(std::string_view text, const std::string& source,
                       std::optional<CaseKind> expected) {
  return ReadCaseObject(CaseObject(text, source), expected);
}

CaseResult RunCase(const CaseFile& c, const RunOptions& options) {
  return std::visit(
      [&](const auto& simulation) -> CaseResult {
        if constexpr (std::is_same_v<std::decay_t<decltype(simulation)>, MigrationCase>) {
          return RunMigrationCase(simulation, options);
        } else {
          return RunPlugTrainCase(simulation, options);
        }
      },
      c.simulation);
}

}  // namespace morvel
