#include "fit_command.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fit_plot.h"
#include "fit_report.h"
#include "morvel/cancel.h"
#include "morvel/error.h"
#include "morvel/fit.h"
#include "plot.h"

namespace morvel::cli {
namespace {

// Ctrl-C asks the fit to stop; a lock-free atomic store is safe in a signal handler.
CancelToken* interruptToken = nullptr;

extern "C" void StopFit(int) {
  if (interruptToken != nullptr) interruptToken->Cancel();
}

// SIGINT cancels `token` while this lives.
class InterruptCancels {
 public:
  explicit InterruptCancels(CancelToken& token) {
    interruptToken = &token;
    previous_ = std::signal(SIGINT, StopFit);
  }
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;
  ~InterruptCancels() {
    std::signal(SIGINT, previous_);
    interruptToken = nullptr;
  }

 private:
  void (*previous_)(int) = SIG_DFL;
};

void WriteReport(const FitCommandOptions& options, const FitResult& result) {
  const auto write = [&](std::ostream& out) {
    if (options.format == "json") {
      WriteFitJson(out, result);
    } else {
      WriteFitText(out, result);
    }
  };
  if (options.output.empty()) {
    write(std::cout);
    return;
  }
  std::ofstream file(options.output, std::ios::binary);
  if (!file) {
    throw Error(options.output + ": cannot write the result: " + std::strerror(errno));
  }
  write(file);
  file.close();
  if (!file) throw Error(options.output + ": cannot write the result");
}

}  // namespace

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
      ->check(CLI::Validator(
          [](const std::string& name) {
            return PlotDevice(name).empty() ? "the plot file must end in .png, .svg or .pdf"
                                            : std::string();
          },
          ""))
      ->type_name("FILE");
  fit->add_flag("--quiet", options.quiet, "Print no progress");
  return fit;
}

int RunFitCommand(const FitCommandOptions& options) {
  const FitProblem problem = ReadFitFile(options.fitPath);
  CancelToken cancel;
  FitOptions fitOptions;
  fitOptions.cancel = &cancel;
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  if (showProgress) {
    fitOptions.progress = [](const FitProgress& p) {
      std::cerr << "\riteration " << p.iteration << ", cost " << p.cost << ", " << p.simulations
                << " simulations   " << std::flush;
    };
  }
  FitResult result;
  {
    const InterruptCancels interrupt(cancel);
    result = FitParameters(problem, fitOptions);
  }
  if (showProgress) std::cerr << '\n';
  WriteReport(options, result);
  if (!options.plot.empty()) {
    PlotFit(options.plot, result, std::filesystem::path(options.fitPath).filename().string());
  }
  return cancel.IsCancelled() ? 130 : 0;
}

}  // namespace morvel::cli
