/*
 * Defines the fit subcommand: its options, and a run that reads the fit file, fits, can add
 * profiles or a contour, and writes a report and a plot. The order matters. The fit file and
 * --contour are checked first, then the output files are prepared, and only then does fitting
 * begin. Ctrl-C is routed to a single CancelToken only while a fit, profile or band computation
 * runs. A cancelled run prints its report to standard output and returns 130 without committing
 * either file. Otherwise the report is written or printed, the plot is drawn, and both files are
 * committed last.
 */
#include "fit_command.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "diagnostics_output.h"
#include "fit_plot.h"
#include "fit_profile.h"
#include "fit_report.h"
#include "morvel/cancel.h"
#include "morvel/error.h"
#include "morvel/fit.h"
#include "plot.h"
#include "replaced_file.h"

namespace morvel::cli {
namespace {

// Ctrl-C asks the fit to stop; a lock-free atomic store is safe in a signal handler.
CancelToken* interruptToken = nullptr;

// Does nothing when no guard is active.
extern "C" void StopFit(int) {
  if (interruptToken != nullptr) interruptToken->Cancel();
}

// SIGINT cancels `token` while this lives.
class InterruptCancels {
 public:
  // The token is stored before the handler is installed, so a signal that arrives at once finds
  // it. The guards share one global and are created one after another, never nested.
  explicit InterruptCancels(CancelToken& token) {
    interruptToken = &token;
    previous_ = std::signal(SIGINT, StopFit);
  }
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;
  // Puts back the previous handler first, then clears the token.
  ~InterruptCancels() {
    std::signal(SIGINT, previous_);
    interruptToken = nullptr;
  }

 private:
  void (*previous_)(int) = SIG_DFL;
};

// Equal strings count as the same file even when it does not exist yet. Otherwise, equivalent is
// asked, and any error it reports counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return a == b || (std::filesystem::equivalent(a, b, error) && !error);
}

// The report and the plot are made under temporary names before the fit, so that a name the
// command cannot write fails before any time is spent, and take their names when complete.
struct FitOutputs {
  std::optional<ReplacedFile> report;
  std::optional<ReplacedFile> plot;

  explicit FitOutputs(const FitCommandOptions& options) {
    // Checks both options against the fit file in one loop, so the message names the option at
    // fault.
    for (const auto& [option, name] :
         {std::pair{"--output", &options.output}, std::pair{"--plot", &options.plot}}) {
      if (!name->empty() && SameFile(*name, options.fitPath)) {
        throw Error(*name + ": is the fit file; " + option + " would replace it");
      }
    }
    if (!options.output.empty() && !options.plot.empty() &&
        SameFile(options.output, options.plot)) {
      throw Error(options.output + ": --output and --plot name the same file");
    }
    if (!options.output.empty()) report.emplace(options.output);
    if (!options.plot.empty()) plot.emplace(options.plot);
  }
};

}  // namespace

// Each option is bound to a field of `options`, which must stay alive through parsing and then be
// passed to RunFitCommand.
CLI::App* AddFitCommand(CLI::App& app, FitCommandOptions& options) {
  CLI::App* fit = app.add_subcommand(
      "fit", "Fit the free parameters of models to measured data, with confidence intervals");
  fit->add_option("FIT", options.fitPath, "Fit file (JSON)")->required()->type_name("FILE");
  fit->add_option("--format", options.format, "Result format (default text)")
      ->check(CLI::IsMember({"text", "json"}))
      ->type_name("FORMAT");
  fit->add_option("--output", options.output, "Write the result to FILE, not standard output")
      ->type_name("FILE");
  fit->add_option("--plot", options.plot,
                  "Draw data, fit and residuals into FILE: .png, .svg or .pdf decides the format")
      ->check(CLI::Validator(PlotFileProblem, ""))
      ->type_name("FILE");
  fit->add_option("--title", options.title,
                  "Added to every experiment's name in the plot (default: the fit file's name)")
      ->type_name("TEXT");
  fit->add_flag("--quiet", options.quiet, "Print no progress (warnings still print)");
  fit->add_flag("--no-warnings", options.noWarnings, "Print no warnings");
  fit->add_flag("--strict", options.strict,
                "Fail when runs at the engine's finer setting (twice the steps, or a tenfold "
                "tighter tolerance) would move the fitted values by more than half a standard "
                "error");
  fit->add_flag("--profile", options.profile,
                "Add profile-likelihood 95 % intervals: refits with each parameter held");
  // The P1,P2 text is checked later by ContourParameters, against the fit problem.
  fit->add_option("--contour", options.contour,
                  "Draw the joint 68 % and 95 % confidence regions of two free parameters into "
                  "the file of --plot, from a grid of refits with both held")
      ->type_name("P1,P2");
  return fit;
}

int RunFitCommand(const FitCommandOptions& options) {
  // The fit file and the contour parameters are read before FitOutputs prepares any output file.
  const FitProblem problem = ReadFitFile(options.fitPath);
  std::optional<std::pair<std::string, std::string>> contour;
  if (!options.contour.empty()) {
    contour = ContourParameters(options.contour, problem, !options.plot.empty());
  }
  FitOutputs outputs(options);
  CancelToken cancel;
  FitOptions fitOptions;
  fitOptions.cancel = &cancel;
  // Progress appears only when standard error is a terminal, so redirected output never gets
  // carriage-return lines.
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  if (showProgress) {
    // The \r rewrites one line in place, and the trailing spaces cover what is left of a longer
    // earlier line.
    fitOptions.progress = [](const FitProgress& p) {
      std::cerr << "\riteration " << p.iteration << ", cost " << p.cost << ", " << p.simulations
                << " simulations   " << std::flush;
    };
  }
  FitResult result;
  {
    // The inner block limits the guard to the fit, so the previous SIGINT handling is back while
    // warnings are written.
    const InterruptCancels interrupt(cancel);
    result = FitParameters(problem, fitOptions);
  }
  if (showProgress) std::cerr << '\n';
  if (!options.noWarnings) WriteWarnings(std::cerr, result.warnings);
  // --strict looks only at warnings of the optimum-shift kind, and only after they have been
  // printed.
  if (options.strict) {
    for (const Warning& w : result.warnings) {
      if (w.kind == "optimum-shift") throw Error("--strict: " + w.message);
    }
  }
  FitProfiles profiles;
  // Runs only when profiles or a contour were asked for and the fit was not interrupted. If
  // Cancelled is thrown, profiles stays default-constructed and the cancelled path below takes
  // over.
  if ((options.profile || contour) && !cancel.IsCancelled()) {
    try {
      const InterruptCancels interrupt(cancel);
      profiles = RunFitProfiles(problem, result, options.profile, contour, cancel, showProgress);
    } catch (const Cancelled&) {
      if (showProgress) std::cerr << '\n';
    }
  }

  // A fit whose curves have no band (not converged, a parameter the data do not determine) is
  // plotted without one, with a warning.
  std::vector<ExperimentBand> bands;
  // Bands are computed only for the plain plot, never for a contour. An Error here becomes a
  // warning, and the plot is drawn without bands.
  if (outputs.plot && !contour && !cancel.IsCancelled()) {
    try {
      const InterruptCancels interrupt(cancel);
      bands = ConfidenceBands(problem, result, fitOptions);
    } catch (const Cancelled&) {
    } catch (const Error& e) {
      if (!options.noWarnings) {
        WriteWarnings(std::cerr, {{"confidence-band", std::string("--plot: ") + e.what() +
                                                          "; the plot shows no band"}});
      }
    }
  }

  std::ostringstream report;
  // The report is built in memory, so it can go either to a file or to standard output once
  // cancellation is known.
  if (options.format == "json") {
    WriteFitJson(report, result, ProfileJson(profiles),
                 profiles.intervals ? ProfileParameterJson(*profiles.intervals)
                                    : std::vector<std::string>{});
  } else {
    WriteFitText(report, result);
    if (profiles.intervals) WriteProfileText(report, result, *profiles.intervals);
  }
  // An interrupted command leaves the files it would replace as they were: the best values of a
  // cancelled fit go to standard output only.
  if (cancel.IsCancelled()) {
    std::cout << report.str() << std::flush;
    // 130 is the usual shell status for a process ended by SIGINT (128 + 2).
    return 130;
  }
  // The report is written before the plot is drawn, but neither file is committed until the plot
  // is done.
  if (outputs.report) {
    outputs.report->Write(report.str());
  } else {
    std::cout << report.str();
  }
  // A contour, when computed, replaces the plot of data and fit. --title defaults to the fit
  // file's name without its directories.
  if (outputs.plot && profiles.contour) {
    PlotContour(options.plot, outputs.plot->file(), *profiles.contour,
                options.title.value_or(std::filesystem::path(options.fitPath).filename().string()));
  } else if (outputs.plot) {
    std::vector<ModelUnits> units;
    for (const FitExperiment& experiment : problem.experiments) units.push_back(experiment.units);
    PlotFit(options.plot, outputs.plot->file(), result, units,
            options.title.value_or(std::filesystem::path(options.fitPath).filename().string()),
            bands);
  }
  // Commits come last, so an exception while plotting skips both commits.
  if (outputs.report) outputs.report->Commit();
  if (outputs.plot) outputs.plot->Commit();
  return 0;
}

}  // namespace morvel::cli
