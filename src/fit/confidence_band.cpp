// Confidence bands of fitted curves by the delta method, on a grid of times finer than the
// data, with the slopes of the fit's own Jacobian.
#include "fit/confidence_band.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "fit/resolution.h"
#include "fit/run_time_bounds.h"
#include "fit/student_t.h"
#include "morvel/error.h"

namespace morvel {
namespace {

// Evenly spaced times of a band, besides the measured ones: a smooth curve on a plot.
constexpr int kEvenTimes = 201;

std::vector<double> BandTimes(const std::vector<double>& measured) {
  std::vector<double> times = measured;
  const double first = measured.front();
  const double span = measured.back() - first;
  for (int k = 0; k < kEvenTimes; ++k) {
    times.push_back(first + span * static_cast<double>(k) / (kEvenTimes - 1));
  }
  std::ranges::sort(times);
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// The problem with every experiment's data replaced by the band's times, every signal
// measured at each of them (as zero: only the slopes are read) and without σ, so that the
// residuals' slopes are those of the signals themselves.
FitProblem AtBandTimes(const FitProblem& problem) {
  FitProblem grid = problem;
  grid.free = BoundedByTheData(problem);
  for (FitExperiment& e : grid.experiments) {
    e.finer.reset();
    MeasuredData data;
    data.source = e.data.source;
    data.timeUnit = e.data.timeUnit;
    data.times = BandTimes(e.data.times);
    for (SignalModel& s : e.signals) {
      s.sigma.reset();
      data.columns.push_back(s.signal);
      data.values.emplace_back(data.times.size(), 0.0);
    }
    e.data = std::move(data);
  }
  return grid;
}

void RequireBandable(const FitProblem& problem, const FitResult& fit) {
  if (!fit.converged) {
    throw Error("a confidence band needs a converged fit; this one stopped: " + fit.stopReason);
  }
  if (fit.parameters.size() != problem.free.size()) {
    throw Error("the fit is not of this problem: it has " + std::to_string(fit.parameters.size()) +
                " parameters for " + std::to_string(problem.free.size()));
  }
  for (std::size_t j = 0; j < problem.free.size(); ++j) {
    const FittedParameter& p = fit.parameters[j];
    if (p.name != problem.free[j].name) {
      throw Error("the fit is not of this problem: its parameter " + std::to_string(j + 1) +
                  " is \"" + p.name + "\", not \"" + problem.free[j].name + "\"");
    }
    if (!p.identifiable) {
      throw Error("no confidence band: the data do not determine " + p.name);
    }
  }
  if (!fit.weighted && fit.degreesOfFreedom < 1) {
    throw Error("no confidence band: the fit has no degrees of freedom left");
  }
}

}  // namespace

double BandHalfWidth(const double* slopes, const Matrix& covariance, double quantile) {
  double variance = 0;
  for (std::int32_t j = 0; j < covariance.rows; ++j) {
    double row = 0;
    for (std::int32_t k = 0; k < covariance.cols; ++k) row += covariance(j, k) * slopes[k];
    variance += slopes[j] * row;
  }
  // Σ is positive semi-definite: a negative sum is rounding of a zero.
  return quantile * std::sqrt(std::max(variance, 0.0));
}

std::vector<ExperimentBand> ConfidenceBands(const FitProblem& problem, const FitResult& fit,
                                            const FitOptions& options) {
  RequireBandable(problem, fit);
  FitProblem grid = AtBandTimes(problem);
  // The curves and slopes on the cells and time tolerance the fit chose at its starts, whose
  // covariance the band spreads.
  ResolveAtStarts(grid, fit, options);
  std::vector<double> x;
  for (const FittedParameter& p : fit.parameters) x.push_back(p.value);
  const SignalsWithSlopes at = SignalsAndSlopesAt(grid, x, options);
  const double quantile = WaldQuantile975(fit.weighted, fit.degreesOfFreedom);
  const std::size_t n = x.size();
  std::vector<ExperimentBand> bands;
  std::size_t row = 0;
  for (const FitExperiment& e : grid.experiments) {
    ExperimentBand& band = bands.emplace_back();
    band.name = e.name;
    band.times = e.data.times;
    for (const SignalModel& s : e.signals) {
      SignalBand& signal = band.signals.emplace_back();
      signal.name = s.signal;
      for (const double time : band.times) {
        const double fitted = at.simulated[row];
        const double halfWidth =
            BandHalfWidth(at.slopes.data() + row * n, fit.covariance, quantile);
        if (!std::isfinite(fitted) || !std::isfinite(halfWidth)) {
          throw Error("the confidence band of " + s.signal +
                      (e.name.empty() ? "" : " in " + e.name) + " is not finite at time " +
                      NumberText(time) + " (fitted " + NumberText(fitted) + ", half-width " +
                      NumberText(halfWidth) + ")");
        }
        signal.fitted.push_back(fitted);
        signal.halfWidth.push_back(halfWidth);
        ++row;
      }
    }
  }
  return bands;
}

}  // namespace morvel
