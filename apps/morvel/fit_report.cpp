#include "fit_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "output.h"

namespace morvel::cli {
namespace {

// Six significant digits: enough to read, and the JSON keeps every bit.
std::string Short(double value) { return SignificantText(value, 6); }

std::string JsonNumberOrNull(double value) {
  return std::isfinite(value) ? RoundTripText(value) : "null";
}

std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The correlations of the fitted values with the names in the margins: a value near ±1 says two
// parameters trade off against each other.
void WriteCorrelations(std::ostream& out, const FitResult& result, std::size_t nameWidth) {
  const std::int32_t n = result.correlation.rows;
  if (n < 2) return;
  out << "\ncorrelations\n" << std::string(nameWidth, ' ');
  for (const FittedParameter& p : result.parameters) out << Padded(p.name, 10);
  out << '\n';
  for (std::int32_t r = 0; r < n; ++r) {
    out << Padded(result.parameters[static_cast<std::size_t>(r)].name, nameWidth);
    for (std::int32_t c = 0; c < n; ++c) {
      const double correlation = result.correlation(r, c);
      char text[16];
      std::snprintf(text, sizeof text, "%+.3f", correlation);
      out << Padded(std::isfinite(correlation) ? text : "-", 10);
    }
    out << '\n';
  }
}

// "uv 3, fluorescence 1" over every signal with missing points (experiment names when several).
std::string MissingText(const FitResult& result) {
  std::string text;
  for (const FittedExperiment& e : result.experiments) {
    for (const FittedSignal& s : e.signals) {
      if (s.missing == 0) continue;
      text += (text.empty() ? "" : ", ") +
              (result.experiments.size() > 1 ? e.name + " " : std::string()) + s.name + " " +
              std::to_string(s.missing);
    }
  }
  return text;
}

void WriteNamedMatrix(std::ostream& out, const FitResult& result, const Matrix& matrix) {
  out << "{\"names\": [";
  for (std::size_t j = 0; j < result.parameters.size(); ++j) {
    out << (j ? ", " : "") << JsonString(result.parameters[j].name);
  }
  out << "], \"matrix\": [";
  for (std::int32_t r = 0; r < matrix.rows; ++r) {
    out << (r ? ", [" : "[");
    for (std::int32_t c = 0; c < matrix.cols; ++c) {
      out << (c ? ", " : "") << JsonNumberOrNull(matrix(r, c));
    }
    out << ']';
  }
  out << "]}";
}

}  // namespace

void WriteFitText(std::ostream& out, const FitResult& result) {
  std::size_t nameWidth = std::string("parameter").size();
  for (const FittedParameter& p : result.parameters) nameWidth = std::max(nameWidth, p.name.size());
  nameWidth += 2;
  out << Padded("parameter", nameWidth) << Padded("start", 12) << Padded("value", 14)
      << Padded("std. error", 14) << "95 % interval\n";
  const bool cancelled = result.covariance.rows == 0;
  for (const FittedParameter& p : result.parameters) {
    out << Padded(p.name, nameWidth) << Padded(Short(p.start), 12) << Padded(Short(p.value), 14);
    if (cancelled) {
      out << "-";
    } else if (!p.identifiable) {
      out << "not identifiable";
    } else {
      out << Padded(Short(p.standardError), 14) << '[' << Short(p.lower95) << ", "
          << Short(p.upper95) << "]";
    }
    out << (p.atBound ? "  at a bound\n" : "\n");
  }
  WriteCorrelations(out, result, nameWidth);
  if (result.optimumCheck) {
    out << "\nat " << result.optimumCheck->setting << " the values would move by";
    for (std::size_t j = 0; j < result.parameters.size(); ++j) {
      const double shift = result.optimumCheck->shifts[j];
      out << (j ? ", " : " ") << result.parameters[j].name << ' '
          << (std::isfinite(shift) ? Short(shift) + " SE" : std::string("-"));
    }
    out << '\n';
  }
  out << '\n';
  if (result.weighted) {
    out << "chi-square (weighted)        " << Short(result.chiSquare) << '\n';
  } else {
    out << "residual standard deviation  " << Short(result.residualStandardDeviation)
        << "\nsum of squares               " << Short(result.chiSquare) << '\n';
  }
  out << "reduced chi-square           " << Short(result.reducedChiSquare)
      << "\nAIC, BIC                     " << Short(result.aic) << ", " << Short(result.bic)
      << "\npoints                       " << result.points;
  const std::string missing = MissingText(result);
  if (!missing.empty()) out << " (missing: " << missing << ")";
  out << "\ndegrees of freedom           " << result.degreesOfFreedom
      << "\niterations                   " << result.iterations << "\nsimulations                  "
      << result.simulations << "\nwall time                    " << Short(result.wallTime)
      << " s\nconverged                    " << (result.converged ? "yes" : "no") << " ("
      << result.stopReason << ")\n";
}

void WriteFitJson(std::ostream& out, const FitResult& result, const std::string& moreMembers,
                  const std::vector<std::string>& profileIntervals) {
  out << "{\"parameters\": {";
  for (std::size_t j = 0; j < result.parameters.size(); ++j) {
    const FittedParameter& p = result.parameters[j];
    out << (j ? ",\n  " : "\n  ") << JsonString(p.name)
        << ": {\"start\": " << JsonNumberOrNull(p.start)
        << ", \"value\": " << JsonNumberOrNull(p.value);
    if (!p.identifiable && result.covariance.rows != 0) out << ", \"identifiable\": false";
    out << ", \"standardError\": " << JsonNumberOrNull(p.standardError) << ", \"interval95\": ";
    if (std::isfinite(p.standardError)) {
      out << '[' << JsonNumberOrNull(p.lower95) << ", " << JsonNumberOrNull(p.upper95) << ']';
    } else {
      out << "null";
    }
    out << ", "
        << (j < profileIntervals.size() ? profileIntervals[j] : "\"profileInterval95\": null")
        << ", \"atBound\": " << (p.atBound ? "true" : "false") << '}';
  }
  out << "},\n \"correlation\": ";
  WriteNamedMatrix(out, result, result.correlation);
  out << ",\n \"weighted\": " << (result.weighted ? "true" : "false")
      << ",\n \"chiSquare\": " << JsonNumberOrNull(result.chiSquare)
      << ",\n \"reducedChiSquare\": " << JsonNumberOrNull(result.reducedChiSquare)
      << ",\n \"aic\": " << JsonNumberOrNull(result.aic)
      << ",\n \"bic\": " << JsonNumberOrNull(result.bic)
      << ",\n \"residualStandardDeviation\": " << JsonNumberOrNull(result.residualStandardDeviation)
      << ",\n \"cost\": " << JsonNumberOrNull(result.cost) << ",\n \"points\": " << result.points
      << ",\n \"missing\": {";
  for (std::size_t e = 0; e < result.experiments.size(); ++e) {
    const FittedExperiment& experiment = result.experiments[e];
    out << (e ? ", " : "") << JsonString(experiment.name) << ": {";
    for (std::size_t s = 0; s < experiment.signals.size(); ++s) {
      out << (s ? ", " : "") << JsonString(experiment.signals[s].name) << ": "
          << experiment.signals[s].missing;
    }
    out << '}';
  }
  out << "},\n \"degreesOfFreedom\": " << result.degreesOfFreedom
      << ",\n \"converged\": " << (result.converged ? "true" : "false")
      << ",\n \"stopReason\": " << JsonString(result.stopReason)
      << ",\n \"iterations\": " << result.iterations
      << ",\n \"simulations\": " << result.simulations
      << ",\n \"wallTime\": " << JsonNumberOrNull(result.wallTime);
  if (result.optimumCheck) {
    out << ",\n \"optimumCheck\": {\"setting\": " << JsonString(result.optimumCheck->setting)
        << ", \"shifts\": {";
    for (std::size_t j = 0; j < result.parameters.size(); ++j) {
      out << (j ? ", " : "") << JsonString(result.parameters[j].name) << ": "
          << JsonNumberOrNull(result.optimumCheck->shifts[j]);
    }
    out << "}, \"largestShift\": " << JsonNumberOrNull(result.optimumCheck->largestShift) << '}';
  }
  out << ",\n \"warnings\": [";
  for (std::size_t w = 0; w < result.warnings.size(); ++w) {
    out << (w ? ", " : "") << "{\"kind\": " << JsonString(result.warnings[w].kind)
        << ", \"message\": " << JsonString(result.warnings[w].message) << '}';
  }
  out << "],\n \"covariance\": ";
  WriteNamedMatrix(out, result, result.covariance);
  if (!moreMembers.empty()) out << ",\n " << moreMembers;
  out << "}\n";
}

namespace {

// [{"name", "times", "signals": [{"name", ...}]}, ...] of experiments that have a name, times and
// named signals; `writeLists` writes a signal's own members after its name.
template <class Experiment, class WriteLists>
void WriteExperimentsJson(std::ostream& out, const std::vector<Experiment>& experiments,
                          const WriteLists& writeLists) {
  out << '[';
  for (std::size_t e = 0; e < experiments.size(); ++e) {
    const Experiment& experiment = experiments[e];
    out << (e ? ", " : "") << "{\"name\": " << JsonString(experiment.name) << ", \"times\": ";
    WriteJsonList(out, experiment.times);
    out << ", \"signals\": [";
    for (std::size_t s = 0; s < experiment.signals.size(); ++s) {
      out << (s ? ", " : "") << "{\"name\": " << JsonString(experiment.signals[s].name);
      writeLists(experiment.signals[s]);
      out << '}';
    }
    out << "]}";
  }
  out << ']';
}

}  // namespace

std::string FitCurvesJson(const FitResult& result) {
  std::ostringstream out;
  out << "\"experiments\": ";
  WriteExperimentsJson(out, result.experiments, [&](const FittedSignal& signal) {
    out << ", \"measured\": ";
    WriteJsonList(out, signal.measured);
    out << ", \"simulated\": ";
    WriteJsonList(out, signal.simulated);
    if (!signal.sigma.empty()) {
      out << ", \"sigma\": ";
      WriteJsonList(out, signal.sigma);
    }
  });
  return out.str();
}

std::string ConfidenceBandJson(const std::vector<ExperimentBand>& bands,
                               const std::string& absentBecause) {
  std::ostringstream out;
  if (bands.empty()) {
    out << "\"confidenceBand\": {\"absentBecause\": " << JsonString(absentBecause) << '}';
    return out.str();
  }
  out << "\"confidenceBand\": {\"experiments\": ";
  WriteExperimentsJson(out, bands, [&](const SignalBand& signal) {
    out << ", \"fitted\": ";
    WriteJsonList(out, signal.fitted);
    out << ", \"halfWidth\": ";
    WriteJsonList(out, signal.halfWidth);
  });
  out << '}';
  return out.str();
}

}  // namespace morvel::cli
