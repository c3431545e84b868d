// morvel: runs a migration-reaction or plug mixing case file and writes its result.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "adaptive_output.h"
#include "diagnostics_output.h"
#include "fit_command.h"
#include "morvel/adaptive.h"
#include "morvel/case_file.h"
#include "morvel/diagnostics.h"
#include "morvel/error.h"
#include "morvel/run.h"
#include "morvel/version.h"
#include "output.h"
#include "plot.h"
#include "progress.h"
#include "replaced_file.h"
#include "serve.h"
#include "table.h"

namespace {

using namespace morvel::cli;

// Printed after every usage error, followed by a pointer to --help. It is a fixed literal, so it
// does not change when options are added to the subcommands below.
constexpr const char* kUsage =
    "usage: morvel {migration|plugs} CASE.json [--format json|csv] [--output FILE] [--plot FILE]\n"
    "              [--title TEXT] [--summary] [--quiet] [--no-warnings] [--threads N]\n"
    "              [--snapshots DIR]\n"
    "       morvel migration CASE.json [--diagnostics]\n"
    "                        [--refine [--tolerance 1e-3] [--max-steps N]] ...\n"
    "       morvel migration MODEL.json [--profiles T1,T2,... [--profiles-output FILE]] ...\n"
    "       morvel compile CASE.json\n"
    "       morvel fit FIT.json [--format text|json] [--output FILE] [--plot FILE]\n"
    "                           [--title TEXT] [--quiet] [--no-warnings] [--strict]\n"
    "       morvel serve [--port 8765] [--host 127.0.0.1] [--open] [--runs N]\n";

// One struct serves migration, plugs and compile: CLI11 writes into its fields while parsing, so
// they hold the parsed values only once ParseCommandLine has returned. A field that the parsed
// subcommand never registers keeps its default, e.g. snapshots stays empty for migration, and
// refine, countClamps and profiles stay off or empty for plugs.
struct Options {
  std::string casePath;
  std::string format = "json";
  std::string output;
  std::string plot;
  std::optional<std::string> title;
  std::string snapshots;
  bool summary = false;
  bool quiet = false;
  bool noWarnings = false;
  // Passed unchanged to RunOptions::threads; the NonNegativeNumber check means a negative count
  // never gets this far.
  int threads = 0;
  bool refine = false;
  // Set by --diagnostics, which is why RunAdaptive names that flag when it refuses this one.
  bool countClamps = false;
  double tolerance = 1e-3;
  // Zero when --max-steps is absent; it reaches RefineOptions unchanged.
  std::int32_t maxSteps = 0;
  std::string profiles;
  std::string profilesOutput;
};

// Registered on both migration and plugs, and bound to the same Options. This works because
// require_subcommand(1) lets exactly one subcommand parse per run.
void AddRunOptions(CLI::App& command, Options& options) {
  command.add_option("CASE", options.casePath, "Case file (JSON)")->required()->type_name("FILE");
  command.add_option("--format", options.format, "Result format (default json)")
      ->check(CLI::IsMember({"json", "csv"}))
      ->type_name("FORMAT");
  command.add_option("--output", options.output, "Write the result to FILE, not standard output")
      ->type_name("FILE");
  // PlotFileProblem returns an empty string for an accepted name, which CLI11 takes as success. A
  // wrong extension is therefore a usage error (status 2) before the case file is read.
  command
      .add_option("--plot", options.plot,
                  "Draw the result into FILE: .png, .svg or .pdf decides the format")
      ->check(CLI::Validator(PlotFileProblem, ""))
      ->type_name("FILE");
  command.add_option("--title", options.title, "The plot's title (default: the case file's name)")
      ->type_name("TEXT");
  command.add_flag("--summary", options.summary,
                   "Print a short summary instead of the result (with --output the result still "
                   "goes to the file)");
  command.add_flag("--quiet", options.quiet, "Draw no progress bar (warnings still print)");
  command.add_flag("--no-warnings", options.noWarnings, "Print no warnings");
  command
      .add_option("--threads", options.threads,
                  "Run on at most N threads; 0, the default, takes the processors this process "
                  "may use (or MORVEL_THREADS)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
}

// Whether `a` and `b` name one file (which exists).
bool SameFile(const std::string& a, const std::string& b) {
  // The error_code overload returns false and sets `error` when either path does not exist, so a
  // file that does not exist yet counts as different instead of throwing.
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The files a run will write, made (or checked, for the snapshot directory) before the run, so
// that a name the command cannot write fails before any time is spent.
struct Outputs {
  // Each stays empty unless its option was given. Constructing one is what tries the name, and
  // Commit is what gives it its final name.
  std::optional<ReplacedFile> result;
  std::optional<ReplacedFile> plot;
};

void CheckSnapshotDirectory(const std::string& directory) {
  std::error_code error;
  // Succeeds without error when the directory already exists, so an existing snapshot directory is
  // reused.
  std::filesystem::create_directories(directory, error);
  if (error) throw morvel::Error(directory + ": cannot make the directory: " + error.message());
  if (!std::filesystem::is_directory(directory)) {
    throw morvel::Error(directory + ": cannot write the snapshots: not a directory");
  }
  // W_OK lets the run create files here and X_OK lets it reach them. A read-only directory
  // therefore fails now rather than partway through the run.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    throw morvel::Error(directory + ": cannot write the snapshots: " + std::strerror(errno));
  }
}

// The order matters. First come the checks that no output replaces the case file and that the two
// outputs differ; then the snapshot directory; and only then are the files opened, so a refused
// combination opens nothing.
void PrepareOutputs(const Options& options, Outputs& outputs) {
  // Pairs each option's name with a pointer to its field, so one message serves both options.
  for (const auto& [option, name] :
       {std::pair{"--output", &options.output}, std::pair{"--plot", &options.plot}}) {
    if (!name->empty() && SameFile(*name, options.casePath)) {
      throw morvel::Error(*name + ": is the case file; " + option + " would replace it");
    }
  }
  // The string comparison catches names that do not exist yet, which SameFile cannot. For example,
  // `--output a.png --plot a.png` with no a.png present: equivalent fails, but the strings are
  // equal.
  if (!options.output.empty() && !options.plot.empty() &&
      (options.output == options.plot || SameFile(options.output, options.plot))) {
    throw morvel::Error(options.output + ": --output and --plot name the same file");
  }
  if (!options.snapshots.empty()) CheckSnapshotDirectory(options.snapshots);
  // Opening the file here makes an unwritable name fail before any time is spent on the run.
  if (!options.output.empty()) outputs.result.emplace(options.output);
  if (!options.plot.empty()) outputs.plot.emplace(options.plot);
}

// The result in the chosen format, to --output or to standard output; the files take their
// names only when both are complete. The summary ends with the run's diagnostics.
template <class WriteJson, class WriteDiagnostics>
void WriteResult(const Options& options, Outputs& outputs, const Table& table, WriteJson writeJson,
                 WriteDiagnostics writeDiagnostics) {
  // CSV comes from the table alone. JSON comes from the caller's writer, which can add members the
  // table does not hold, such as diagnostics.
  const auto write = [&](std::ostream& out) {
    if (options.format == "csv") {
      WriteCsv(out, table);
    } else {
      writeJson(out);
    }
  };
  // With --output the text is built in memory and handed to the file. Without --output, the result
  // goes to standard output unless --summary asked for the summary in its place, in which case the
  // result is not written at all.
  if (outputs.result) {
    std::ostringstream text;
    write(text);
    outputs.result->Write(text.str());
  } else if (!options.summary) {
    write(std::cout);
  }
  if (options.summary) {
    WriteSummary(std::cout, table);
    writeDiagnostics(std::cout);
  }
  if (outputs.plot) {
    // The default title is the case file's name without its directory, e.g. "runs/case.json" gives
    // "case.json".
    PlotTable(options.plot, outputs.plot->file(), table,
              options.title.value_or(std::filesystem::path(options.casePath).filename().string()));
  }
  // If PlotTable throws, neither Commit is reached.
  if (outputs.result) outputs.result->Commit();
  if (outputs.plot) outputs.plot->Commit();
}

// The case through the library, with a progress bar on standard error when it is a terminal.
template <class Run>
auto WithProgress(const Options& options, Run run) {
  // The bar is on only without --quiet and when standard error is a terminal, so redirected
  // standard error gets no bar.
  ProgressBar bar(!options.quiet && isatty(STDERR_FILENO));
  morvel::RunOptions runOptions;
  // Captures `bar` by reference. This is valid because `run` is called, and returns, before
  // WithProgress returns and `bar` is destroyed.
  runOptions.progress = [&](std::int64_t done, std::int64_t total) { bar.Report(done, total); };
  runOptions.threads = options.threads;
  runOptions.countClampedUpdates = options.countClamps;
  // Set only when given, so otherwise the library's default is left in place.
  if (!options.snapshots.empty()) runOptions.snapshotDirectory = options.snapshots;
  return run(runOptions);
}

// The profiles in the chosen format, to their own file.
void WriteProfiles(const Options& options, const morvel::CaseFile& c,
                   const morvel::AdaptiveProfiles& profiles, ReplacedFile& file) {
  // CSV needs the units for its header; JSON gets a closing line break so the file ends with one.
  std::ostringstream text;
  if (options.format == "csv") {
    WriteCsv(text, ProfilesTable(profiles, c.names, c.units));
  } else {
    text << ProfilesJson(profiles, c.names) << '\n';
  }
  file.Write(text.str());
}

// A model that asks for the adaptive engine: its traces, diagnostics and profiles.
void RunAdaptive(const Options& options, const morvel::CaseFile& c) {
  // Checked before anything is read or opened. When both flags are given, the message names
  // --refine.
  if (options.refine || options.countClamps) {
    throw morvel::Error(std::string(options.refine ? "--refine" : "--diagnostics") +
                        " belongs to the fixed engine: the model asks for the adaptive one, which "
                        "meets its tolerance itself and reports its diagnostics always");
  }
  if (!options.profilesOutput.empty() && options.profiles.empty()) {
    throw morvel::Error("--profiles-output needs --profiles");
  }
  // CSV has no room for a second table in the result file, so csv profiles must go to a file of
  // their own.
  if (options.format == "csv" && !options.profiles.empty() && options.profilesOutput.empty()) {
    throw morvel::Error(
        "--profiles with --format csv needs --profiles-output FILE: the profiles "
        "are a table of their own");
  }
  morvel::AdaptiveOptions adaptive;
  if (!options.profiles.empty()) adaptive.profileTimes = ParseTimes(options.profiles);
  Outputs outputs;
  // Prepared only after the option checks above, so a rejected combination opens no output file.
  PrepareOutputs(options, outputs);
  std::optional<ReplacedFile> profilesFile;
  if (!options.profilesOutput.empty()) profilesFile.emplace(options.profilesOutput);
  morvel::AdaptiveResult result;
  // Cancelled passes through unchanged. Every other library error gets the case file's path in
  // front.
  try {
    result = WithProgress(options, [&](const morvel::RunOptions& o) {
      return morvel::RunAdaptiveModel(*c.model, o, adaptive);
    });
  } catch (const morvel::Cancelled&) {
    throw;
  } catch (const morvel::Error& e) {
    throw morvel::Error(options.casePath + ": " + e.what());
  }
  const morvel::AdaptiveDiagnostics& d = result.diagnostics;
  // Written whether or not --no-warnings was given, since options.noWarnings is not consulted
  // here.
  WriteWarnings(std::cerr, d.warnings);
  std::string members = AdaptiveDiagnosticsJson(d, c.names);
  // Profiles go inside the JSON result only when they were asked for and have no file of their
  // own; otherwise WriteProfiles writes them.
  if (!adaptive.profileTimes.empty() && !profilesFile) {
    members += ",\n\"profiles\": " + ProfilesJson(result.profiles, c.names);
  }
  if (profilesFile) WriteProfiles(options, c, result.profiles, *profilesFile);
  WriteResult(
      options, outputs,
      MigrationTable(result.traces, c.model->migrationCase.runTime, c.names, c.units),
      [&](std::ostream& out) { WriteTracesJson(out, result.traces, members); },
      [&](std::ostream& out) { WriteAdaptiveDiagnostics(out, d, c.names); });
  // Committed after WriteResult, so a failure while writing the result or the plot leaves the
  // profiles file uncommitted as well.
  if (profilesFile) profilesFile->Commit();
}

void RunMigration(const Options& options) {
  const morvel::CaseFile c = morvel::ReadCaseFile(options.casePath, morvel::CaseKind::kMigration);
  // ReadCaseFile decides the engine from the model, and --profiles is only meaningful on the
  // adaptive path.
  if (c.Adaptive()) {
    RunAdaptive(options, c);
    return;
  }
  if (!options.profiles.empty()) {
    throw morvel::Error(
        "--profiles needs the adaptive engine: add \"solver\": {\"method\": "
        "\"adaptive\"} to the model");
  }
  // A copy, because refinement replaces it with the refined case. Everything after the run (the
  // checks, the diagnostics and the table's runTime) then uses the case that actually ran.
  morvel::MigrationCase run = std::get<morvel::MigrationCase>(c.simulation);
  Outputs outputs;
  PrepareOutputs(options, outputs);
  std::optional<morvel::RefinedMigration> refined;
  morvel::MigrationResult result;
  if (options.refine) {
    refined = WithProgress(options, [&](const morvel::RunOptions& o) {
      const morvel::RefineOptions refine{options.tolerance, options.maxSteps};
      // A case read from a model refines the model; an export-form case refines the case itself.
      return c.sourceModel ? morvel::RefineMigrationModel(*c.sourceModel, refine, o)
                     : morvel::RefineMigrationCase(run, refine, o);
    });
    result = refined->result;
    run = refined->refinedCase;
  } else {
    result = WithProgress(
        options, [&](const morvel::RunOptions& o) { return morvel::RunMigrationCase(run, o); });
  }
  // Runs before any diagnostics or output, so a result that fails this check is never written.
  morvel::CheckFiniteResult(run, result, c.names, c.units.time);
  morvel::MigrationDiagnostics d = morvel::DiagnoseMigration(run, result, c.names);
  if (refined) {
    // The step count and error are printed only on convergence. The refinement's warnings are
    // appended to the run's, so they print together and reach both the JSON and the summary
    // through `d`.
    if (refined->converged) {
      std::cerr << "morvel: refined to " << refined->stepCount << " steps, estimated error "
                << RoundTripText(refined->estimatedError) << " of the peak\n";
    }
    d.warnings.insert(d.warnings.end(), refined->warnings.begin(), refined->warnings.end());
  }
  if (!options.noWarnings) WriteWarnings(std::cerr, d.warnings);
  WriteResult(
      options, outputs, MigrationTable(result.traces, run.runTime, c.names, c.units),
      [&](std::ostream& out) { WriteMigrationJson(out, result.traces, d, c.names, refined); },
      [&](std::ostream& out) { WriteMigrationDiagnostics(out, d, c.names, refined); });
}

// The export-form case that a model compiles into (an export-form case prints as it reads).
void PrintCompiled(const Options& options) {
  // Writes only to standard output and opens no files. If the simulation is not a MigrationCase,
  // std::get throws std::bad_variant_access, which RunParsed reports with status 1.
  const morvel::CaseFile c = morvel::ReadCaseFile(options.casePath, morvel::CaseKind::kMigration);
  std::cout << morvel::MigrationCaseJson(std::get<morvel::MigrationCase>(c.simulation), c.names);
}

void RunPlugs(const Options& options) {
  const morvel::CaseFile c = morvel::ReadCaseFile(options.casePath, morvel::CaseKind::kPlugTrain);
  Outputs outputs;
  // PrepareOutputs also checks --snapshots, which is registered only for plugs.
  PrepareOutputs(options, outputs);
  const auto& train = std::get<morvel::PlugTrainCase>(c.simulation);
  const morvel::PlugTrainResult result = WithProgress(
      options, [&](const morvel::RunOptions& o) { return morvel::RunPlugTrainCase(train, o); });
  const morvel::PlugTrainDiagnostics d = morvel::DiagnosePlugTrain(train, result);
  if (!options.noWarnings) WriteWarnings(std::cerr, d.warnings);
  WriteResult(
      options, outputs, PlugsTable(result.profile, c.names),
      [&](std::ostream& out) { WritePlugTrainJson(out, result.profile, d); },
      [&](std::ostream& out) { WritePlugTrainDiagnostics(out, d); });
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig and the driver loader behind PLplot keep their caches until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // Compiled only under AddressSanitizer. The sanitizer runtime asks for these leak suppressions
  // at startup, so the library caches named above are not reported as leaks.
  return "leak:libfontconfig.so\nleak:libltdl.so\n";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  // Keeps the end-of-run report from listing which suppressions matched.
  return "print_suppressions=0";
}
#endif

namespace {

// The subcommands, each with its options; the one parsed decides what runs.
struct Commands {
  // Owned by the CLI::App they were added to, and null until AddCommands fills them in.
  CLI::App* migration = nullptr;
  CLI::App* plugs = nullptr;
  CLI::App* compile = nullptr;
  CLI::App* fit = nullptr;
  CLI::App* serve = nullptr;
};

void AddMigrationOptions(CLI::App& migration, Options& options) {
  migration.add_flag("--diagnostics", options.countClamps,
                     "Also count the cell updates that the clamp at zero changed (a pass more "
                     "per step)");
  // Because of needs("--refine"), giving --tolerance or --max-steps without --refine is a parse
  // error.
  migration.add_flag("--refine", options.refine,
                     "Halve the time step from the case's step count on until two runs agree "
                     "within the tolerance; write the finer run");
  migration
      .add_option("--tolerance", options.tolerance,
                  "Refinement tolerance, relative to each trace's peak (default 1e-3)")
      ->needs("--refine")
      ->type_name("X");
  migration
      .add_option("--max-steps", options.maxSteps,
                  "The largest step count the refinement tries (default 64 times the case's "
                  "intervals)")
      ->needs("--refine")
      ->type_name("N");
  migration
      .add_option("--profiles", options.profiles,
                  "Adaptive models: also keep the profiles along the track at these times "
                  "(comma-separated), in the JSON result or in --profiles-output")
      ->type_name("TIMES");
  migration
      .add_option("--profiles-output", options.profilesOutput,
                  "Write the profiles into FILE in the chosen format (needed with --format csv)")
      ->type_name("FILE");
}

Commands AddCommands(CLI::App& app, Options& options, FitCommandOptions& fitOptions,
                     ServeOptions& serveOptions) {
  Commands commands;
  commands.migration =
      app.add_subcommand("migration", "Run a migration-reaction case: traces at the track end");
  commands.plugs = app.add_subcommand("plugs", "Run a plug mixing case: the mean axial profile");
  AddRunOptions(*commands.migration, options);
  AddRunOptions(*commands.plugs, options);
  AddMigrationOptions(*commands.migration, options);
  // Only plugs registers --snapshots, so for migration options.snapshots stays empty and
  // PrepareOutputs skips the directory check.
  commands.plugs
      ->add_option("--snapshots", options.snapshots,
                   "Write the tube before and after every mixing into DIR (created if missing)")
      ->type_name("DIR");
  commands.compile = app.add_subcommand(
      "compile", "Print the export-form case of a migration model: the arguments of forez");
  // compile binds only CASE; the other Options fields keep their defaults and PrintCompiled reads
  // none of them.
  commands.compile->add_option("CASE", options.casePath, "Case file (JSON)")
      ->required()
      ->type_name("FILE");
  commands.fit = AddFitCommand(app, fitOptions);
  commands.serve = AddServeCommand(app, serveOptions);
  return commands;
}

// CLI11 would take an unknown command for a missing one, so a first word that names no
// subcommand is refused here, with the list of those that exist.
std::optional<std::string> UnknownCommand(CLI::App& app, int argc, char** argv) {
  // When there is no first word, or it is an option, the command line is left for CLI11 to judge,
  // for example for --help or --version.
  if (argc < 2 || argv[1][0] == '-') return std::nullopt;
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    if (command->get_name() == argv[1]) return std::nullopt;
    names.push_back(command->get_name());
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separators build an English list, e.g. for names a, b and c this gives "a, b or c"; a
    // single name stands alone.
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return "unknown command '" + std::string(argv[1]) + "' (" + list + ")";
}

// Parses the command line; returns the exit status when the command ends here (help, version,
// a usage error).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  // Runs before app.parse so that an unknown first word gets this message and status 2.
  if (const std::optional<std::string> unknown = UnknownCommand(app, argc, argv)) {
    std::cerr << "morvel: " << *unknown << '\n' << kUsage << "Try 'morvel --help' for more.\n";
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help or version text and returns its status.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "morvel: " << e.what() << '\n' << kUsage << "Try 'morvel --help' for more.\n";
    return 2;
  }
  return std::nullopt;
}

// Runs the parsed subcommand; every failure becomes a message and status 1.
int RunParsed(const Commands& commands, const Options& options, const FitCommandOptions& fitOptions,
              const ServeOptions& serveOptions) {
  try {
    // serve returns its own status directly. fit flushes standard output first and stops on a
    // non-zero status; when fit succeeds, it falls through to the final write check below.
    if (commands.serve->parsed()) return RunServeCommand(serveOptions);
    if (commands.fit->parsed()) {
      const int status = RunFitCommand(fitOptions);
      std::cout.flush();
      if (status != 0) return status;
    } else if (commands.migration->parsed()) {
      RunMigration(options);
    } else if (commands.compile->parsed()) {
      PrintCompiled(options);
    } else {
      // The last branch is plugs: require_subcommand(1) ensures exactly one subcommand was parsed.
      RunPlugs(options);
    }
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "morvel: " << morvel::kOutOfMemory << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "morvel: " << e.what() << '\n';
    return 1;
  }
  // Output written to std::cout can fail only when it is flushed, for example on a full disk.
  // Checking the stream afterwards turns that into status 1 instead of 0.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "morvel: cannot write the result to standard output\n";
    return 1;
  }
  return 0;
}

int RunCommand(int argc, char** argv) {
  CLI::App app("Runs a migration-reaction or plug mixing case file and writes its result.",
               "morvel");
  app.set_version_flag("--version", std::string("morvel ") + morvel::Version());
  // Exactly one subcommand: a bare `morvel` is a parse error with status 2.
  app.require_subcommand(1);
  app.footer(
      "A case file is a JSON object whose keys are the arguments of the simulation; see the "
      "README and examples/.");
  Options options;
  FitCommandOptions fitOptions;
  ServeOptions serveOptions;
  const Commands commands = AddCommands(app, options, fitOptions, serveOptions);
  // A status here means the command already ended: help, version or a usage error.
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;
  return RunParsed(commands, options, fitOptions, serveOptions);
}

}  // namespace

int main(int argc, char** argv) {
  // Catches exceptions that escape outside RunParsed's own handler, such as those thrown while the
  // command line is being built.
  try {
    return RunCommand(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "morvel: " << e.what() << '\n';
    return 1;
  }
}
