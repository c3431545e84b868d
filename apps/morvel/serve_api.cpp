/*
 * Turns the body of each API request into either an immediate reply or deferred work that builds
 * the reply. Refused runs the parse once, up front, so that malformed JSON and content the library
 * refuses become 400 replies before any work is queued. ReadRunRequest and ReadFitRequest keep the
 * parsed case or fit problem in a shared_ptr owned by the returned work. Running wraps that work
 * when it is called, so cancellation answers 409 and memory or model failures answer 422. Progress
 * reaches the caller as "progress" events through the given ReportEvent.
 */
#include "serve_api.h"

#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "adaptive_output.h"
#include "diagnostics_output.h"
#include "embedded_files.h"
#include "fit_report.h"
#include "morvel/adaptive.h"
#include "morvel/case_file.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"
#include "morvel/fit.h"
#include "output.h"
#include "table.h"

namespace morvel::cli {
namespace {

using nlohmann::json;

// The library's refusal of the request's content, with the field it names.
ApiReply RefusalReply(int status, const std::exception& e) {
  // A FieldError adds the field and column it names, so the client can point at the place in its
  // file.
  if (const auto* field = dynamic_cast<const FieldError*>(&e)) {
    return ErrorReply(status, field->what(), field->Field(), field->Column());
  }
  return ErrorReply(status, e.what());
}

// Reads the request with `read`: malformed JSON and content the library refuses are the
// client's faults (400).
template <class Read>
std::optional<ApiReply> Refused(std::string_view body, Read read) {
  // When nlohmann rejects the body, the library's own parse still runs, because its Error message
  // is more precise. The generic "invalid JSON" is used when that parse throws no Error, even if
  // it succeeds.
  if (!json::accept(body)) {
    try {
      read();
    } catch (const Error& e) {
      return ErrorReply(400, e.what());
    }
    return ErrorReply(400, "invalid JSON");
  }
  try {
    read();
  } catch (const std::bad_alloc&) {
    return ErrorReply(422, kOutOfMemory);
  } catch (const Error& e) {
    return RefusalReply(400, e);
  }
  return std::nullopt;
}

// A failure of the run itself (the memory checks, a model that fails at some parameter values).
template <class Work>
ApiReply Running(Work work) {
  // Cancelled is caught ahead of Error, so a stopped run answers 409. Errors raised while the work
  // runs answer 422, since the request itself was already accepted.
  try {
    return work();
  } catch (const Cancelled& e) {
    return ErrorReply(409, e.what());
  } catch (const std::bad_alloc&) {
    return ErrorReply(422, kOutOfMemory);
  } catch (const Error& e) {
    return RefusalReply(422, e);
  }
}

std::string ProgressJson(std::int64_t done, std::int64_t total) {
  return "{\"done\": " + std::to_string(done) + ", \"total\": " + std::to_string(total) + "}";
}

// Steps as they go, at most once per percent.
RunOptions WatchedRun(int threads, const CancelToken& cancel, const ReportEvent& report) {
  RunOptions options;
  options.threads = threads;
  options.cancel = &cancel;
  // The lambda copies `report` and keeps `last` between calls, so it emits one event per change of
  // the whole percent. `last` starts at -1, so the first call always reports. With total 2001,
  // done 20 gives 0% (reported once), and done 21 gives 2100/2001 = 1% (reported). A total of 0
  // counts as 0%.
  options.progress = [report, last = std::int64_t{-1}](std::int64_t done,
                                                       std::int64_t total) mutable {
    const std::int64_t percent = total > 0 ? done * 100 / total : 0;
    if (percent == last) return;
    last = percent;
    report("progress", ProgressJson(done, total));
  };
  return options;
}

// The branch is chosen by what the case holds: an adaptive model, a fixed migration case, or
// otherwise a plug-train case. In each branch "csv" gives a table, and anything else gives that
// command's JSON.
ApiReply RunReply(const CaseFile& c, const std::string& format, const RunOptions& options) {
  std::ostringstream out;
  if (c.Adaptive()) {
    const AdaptiveResult result = RunAdaptiveModel(*c.model, options);
    if (format == "csv") {
      WriteCsv(out,
               MigrationTable(result.traces, c.model->migrationCase.runTime, c.names, c.units));
    } else {
      WriteTracesJson(out, result.traces, AdaptiveDiagnosticsJson(result.diagnostics, c.names));
    }
  } else if (const auto* run = std::get_if<MigrationCase>(&c.simulation)) {
    const MigrationResult result = RunMigrationCase(*run, options);
    if (format == "csv") {
      WriteCsv(out, MigrationTable(result.traces, run->runTime, c.names, c.units));
    } else {
      WriteMigrationJson(out, result.traces, DiagnoseMigration(*run, result, c.names), c.names,
                         std::nullopt);
    }
  } else {
    const auto& train = std::get<PlugTrainCase>(c.simulation);
    const PlugTrainResult result = RunPlugTrainCase(train, options);
    if (format == "csv") {
      WriteCsv(out, PlugsTable(result.profile, c.names));
    } else {
      WritePlugTrainJson(out, result.profile, DiagnosePlugTrain(train, result));
    }
  }
  return {200, format == "csv" ? "text/csv; charset=utf-8" : "application/json", out.str()};
}

}  // namespace

// "field" is omitted when empty and "column" when not positive. For example, ErrorReply(400,
// "bad", "files") gives {"error": "bad", "field": "files"} followed by a newline.
ApiReply ErrorReply(int status, const std::string& message, const std::string& field, int column) {
  std::string body = "{\"error\": " + JsonString(message);
  if (!field.empty()) body += ", \"field\": " + JsonString(field);
  if (column > 0) body += ", \"column\": " + std::to_string(column);
  return {status, "application/json", body + "}\n"};
}

ApiReply CompileReply(std::string_view body, const std::string& name) {
  CaseFile c;
  // The body is always parsed as a migration case here, whatever else a case file could hold.
  if (auto refused = Refused(body, [&] { c = ParseCaseFile(body, name, CaseKind::kMigration); })) {
    return *refused;
  }
  return {200, "application/json",
          MigrationCaseJson(std::get<MigrationCase>(c.simulation), c.names)};
}

ApiRequest ReadRunRequest(std::string_view body, const std::string& name,
                          const std::string& format) {
  if (format != "json" && format != "csv") {
    return {ErrorReply(400, "format must be json or csv"), {}};
  }
  // The parsed case is shared with the work lambda, which runs after this function returns.
  // `format` is captured by value for the same reason.
  auto c = std::make_shared<CaseFile>();
  if (auto refused = Refused(body, [&] { *c = ParseCaseFile(body, name); })) {
    return {*refused, {}};
  }
  return {
      {}, [c, format](int threads, const CancelToken& cancel, const ReportEvent& report) {
        return Running([&] { return RunReply(*c, format, WatchedRun(threads, cancel, report)); });
      }};
}

ApiRequest ReadFitRequest(std::string_view body) {
  // Passing false makes parse return a discarded value instead of throwing.
  json request = json::parse(body, nullptr, false);
  if (request.is_discarded()) return {ErrorReply(400, "invalid JSON"), {}};
  if (!request.is_object() || !request.contains("fit")) {
    return {ErrorReply(400, "the request must be {\"fit\": a fit file, \"files\": {name: text}}"),
            {}};
  }
  FitFiles files;
  if (request.contains("files")) {
    const json& given = request["files"];
    if (!given.is_object()) return {ErrorReply(400, "files must be an object", "files"), {}};
    // A file given as a JSON object is dumped back to text, so a model can be embedded directly;
    // only strings and objects are accepted.
    for (const auto& item : given.items()) {
      if (item.value().is_string()) {
        files[item.key()] = item.value().get<std::string>();
      } else if (item.value().is_object()) {
        files[item.key()] = item.value().dump();
      } else {
        return {ErrorReply(400, "files." + item.key() + " must be the file's text",
                           "files." + item.key()),
                {}};
      }
    }
  }
  // A data file that is not CSV is refused by itself, before the fit file is read.
  for (const auto& [name, text] : files) {
    // Only names ending in ".csv" are checked here: "a.csv" passes, and "x.cs" or "csv" are
    // skipped. Their parse errors name "files.<name>" as the field.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
    try {
      ParseMeasuredData(text, name);
    } catch (const Error& e) {
      return {ErrorReply(400, e.what(), "files." + name), {}};
    }
  }
  const json& fit = request["fit"];
  // The fit file may likewise come as a string or as an embedded object.
  const std::string fitText = fit.is_string() ? fit.get<std::string>() : fit.dump();
  auto problem = std::make_shared<FitProblem>();
  // CheckFitProblem runs inside `read`, so its refusals are also 400 replies and not failures of
  // the queued work.
  if (auto refused = Refused(fitText, [&] {
        *problem = ParseFitFile(fitText, "fit.json", files);
        CheckFitProblem(*problem);
      })) {
    return {*refused, {}};
  }
  return {{}, [problem](int threads, const CancelToken& cancel, const ReportEvent& report) {
            return Running([&] {
              FitOptions options;
              options.cancel = &cancel;
              // One run at a time gets all of the threads the server grants this request.
              options.concurrentRuns = 1;
              options.threadsPerRun = threads;
              // Capturing by reference is sound only because FitParameters calls this before the
              // work returns.
              options.progress = [&](const FitProgress& p) {
                report("progress", "{\"iteration\": " + std::to_string(p.iteration) +
                                       ", \"cost\": " + JsonNumber(p.cost) +
                                       ", \"simulations\": " + std::to_string(p.simulations) + "}");
              };
              const FitResult result = FitParameters(*problem, options);
              // A fit whose curves have no band (not converged, a parameter the data do not
              // determine) says why, in the words of `morvel fit --plot`.
              std::vector<ExperimentBand> bands;
              std::string absentBecause;
              try {
                bands = ConfidenceBands(*problem, result, options);
              } catch (const Cancelled&) {
                throw;
              } catch (const Error& e) {
                absentBecause = e.what();
              }
              std::ostringstream out;
              WriteFitJson(
                  out, result,
                  FitCurvesJson(result) + ",\n " + ConfidenceBandJson(bands, absentBecause));
              return ApiReply{200, "application/json", out.str()};
            });
          }};
}

ApiReply ExamplesReply() {
  std::string body = "{\"examples\": [";
  bool first = true;
  for (const EmbeddedFile& file : EmbeddedFiles()) {
    if (!file.name.starts_with("examples/")) continue;
    // substr(9) drops the "examples/" prefix, so "examples/binding.json" is listed as
    // "binding.json".
    body += (first ? "" : ", ") + JsonString(std::string(file.name.substr(9)));
    first = false;
  }
  return {200, "application/json", body + "]}\n"};
}

}  // namespace morvel::cli
