// Profile-likelihood intervals and confidence contours. Each profile point is a fit with one
// parameter (two for a contour) moved from free to fixed; the points of a round run side by
// side on the process's pool, each fit sharing out its own simulations as any fit does.
//
// An end is sought on each side of each parameter by rounds. The profile's distance from the
// threshold is measured as q = sqrt(cost - optimum cost), which is linear in the held value for
// a model linear in its parameters, so a step extrapolated or interpolated in q lands on the
// end at once there and converges fast near it otherwise (regula falsi, Illinois variant).
#include "fit/profile_likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "common/number_format.h"
#include "common/thread_count.h"
#include "common/work_sharing.h"
#include "fit/resolution.h"
#include "fit/run_time_bounds.h"
#include "fit/signals.h"
#include "fit/student_t.h"
#include "morvel/cancel.h"
#include "morvel/error.h"

namespace morvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An end is found when q lies this close to its threshold, relative to it: the held value is
// then within about this fraction of the interval's half-width.
constexpr double kEndTolerance = 1e-6;
// The search gives up on a side beyond this many expected half-widths (the Wald one, or a tenth
// of the value for a parameter the covariance cannot size).
constexpr double kFarthestScales = 100;
constexpr int kMostRounds = 60;
// The one-standard-deviation probability, as lmfit's sigma = 1.
constexpr double kOneSigma = 0.6826894921370859;

// A constrained fit: the values of every free parameter (the held ones included) at its start,
// and after it.
struct ProfilePoint {
  std::vector<std::size_t> held;
  std::vector<double> values;
  double cost = kNaN;
  std::string failure;  // empty when the fit went through
  std::int64_t simulations = 0;
};

// One side of one parameter's interval, sought point by point.
struct SideSearch {
  std::size_t parameter = 0;
  double direction = 1;  // +1 towards the upper end, -1 the lower
  double room = 0;       // distance to the bound on this side (may be infinite)
  double scale = 0;      // the expected distance of the end
  double targetQ = 0;    // q at the threshold
  // The farthest point known below the threshold (the optimum at first), and the nearest
  // above it once found: distances from the optimum, and q - targetQ at each.
  double below = 0, belowGap = 0;
  std::vector<double> belowValues;
  std::optional<double> above;
  double aboveGap = 0;
  int sameSide = 0;  // rounds in a row that moved the same end of the bracket (Illinois)
  std::optional<double> end;
  std::string absentBecause;
  bool done = false;
  double farthest = 0;  // the farthest distance tried
};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

class Profiler {
 public:
  Profiler(const FitProblem& problem, const FitResult& fit, const ProfileOptions& options)
      : problem_(problem), fit_(fit), options_(options) {
    if (!fit.converged) {
      throw Error("a profile needs a converged fit; this one stopped: " + fit.stopReason);
    }
    CheckFitProblem(problem);
    if (fit.parameters.size() != problem.free.size()) {
      throw Error("the fit result is not one of this problem: it has " +
                  std::to_string(fit.parameters.size()) + " parameters for " +
                  std::to_string(problem.free.size()) + " free ones");
    }
    for (std::size_t j = 0; j < problem.free.size(); ++j) {
      if (fit.parameters[j].name != problem.free[j].name) {
        throw Error("the fit result is not one of this problem: parameter " +
                    std::to_string(j + 1) + " is " + Quoted(fit.parameters[j].name) + ", not " +
                    Quoted(problem.free[j].name));
      }
      optimum_.push_back(fit.parameters[j].value);
    }
    if (!(fit.cost > 0) || !std::isfinite(fit.cost) || fit.degreesOfFreedom < 1) {
      const std::string cost = NumberText(fit.cost);
      throw Error(
          "a profile measures the cost's rise against the data's scatter, and this fit's "
          "cost is " +
          cost + ": there is no scatter to measure against");
    }
    bounds_ = BoundedByTheData(problem);
    base_ = problem;
    // Profile points need no check at their optimum against a finer setting.
    for (FitExperiment& e : base_.experiments) e.finer.reset();
    // Every point runs on the cells and time tolerance the fit chose at its starts: on a
    // resolution of its own, the profile would jump from point to point and miss the fit's cost.
    simulations_ += ResolveAtStarts(base_, fit, options.fit);
    width_ = options.fit.concurrentRuns > 0 ? options.fit.concurrentRuns : DefaultThreads();
  }

  std::size_t IndexOf(const std::string& name) const {
    for (std::size_t j = 0; j < problem_.free.size(); ++j) {
      if (problem_.free[j].name == name) return j;
    }
    throw Error(Quoted(name) + " is not a free parameter of the fit");
  }

  double Threshold(double probability, int held) const {
    return fit_.cost *
           CostRatioAtConfidence(probability, held, static_cast<double>(fit_.degreesOfFreedom));
  }

  // Seeks both ends of the interval of every parameter in `parameters` at `thresholdCost`.
  std::vector<SideSearch> Intervals(const std::vector<std::size_t>& parameters,
                                    double thresholdCost) {
    std::vector<SideSearch> sides;
    for (const std::size_t j : parameters) {
      for (const double direction : {-1.0, 1.0}) {
        SideSearch& side = sides.emplace_back();
        side.parameter = j;
        side.direction = direction;
        side.room = direction > 0 ? bounds_[j].upper - optimum_[j] : optimum_[j] - bounds_[j].lower;
        const FittedParameter& p = fit_.parameters[j];
        const double wald = std::sqrt(thresholdCost / fit_.cost - 1) *
                            std::sqrt(static_cast<double>(fit_.degreesOfFreedom)) * p.standardError;
        side.scale = p.identifiable && wald > 0 && std::isfinite(wald)
                         ? wald
                         : (optimum_[j] != 0 ? 0.1 * std::fabs(optimum_[j]) : 0.1);
        side.targetQ = std::sqrt(thresholdCost - fit_.cost);
        side.belowGap = -side.targetQ;
        side.belowValues = optimum_;
      }
    }
    for (int round = 0; round < kMostRounds; ++round) {
      std::vector<ProfilePoint> points;
      std::vector<SideSearch*> asking;
      for (SideSearch& side : sides) {
        if (side.done) continue;
        const std::optional<double> next = NextDistance(side);
        if (!next) continue;
        side.farthest = std::max(side.farthest, *next);
        points.push_back(PointAt(side, *next));
        asking.push_back(&side);
      }
      if (points.empty()) return sides;
      FitAll(points);
      for (std::size_t k = 0; k < points.size(); ++k) Take(*asking[k], points[k]);
    }
    for (SideSearch& side : sides) {
      if (side.done) continue;
      side.done = true;
      side.absentBecause =
          "the search did not settle in " + std::to_string(kMostRounds) + " rounds";
    }
    return sides;
  }

  // Fits every point, side by side; a point's failure is kept in it, a cancel ends the profile.
  void FitAll(std::vector<ProfilePoint>& points) {
    const CancelToken* cancel = options_.fit.cancel;
    ShareTasks(points.size(), width_, [&](std::size_t k) { FitHeld(points[k]); });
    if (cancel != nullptr && cancel->IsCancelled()) throw Cancelled();
    fits_ += static_cast<std::int64_t>(points.size());
    for (const ProfilePoint& p : points) simulations_ += p.simulations;
    if (options_.progress) options_.progress(fits_, simulations_);
  }

  std::int64_t fits() const { return fits_; }
  std::int64_t simulations() const { return simulations_; }
  const std::vector<double>& optimum() const { return optimum_; }
  const std::vector<FreeParameter>& bounds() const { return bounds_; }

  // The start of the others at held values `values` (which hold the others' starting point):
  // moved along their regression on the held ones, as the covariance gives it, within bounds.
  void StartOthers(ProfilePoint& point, const std::vector<double>& from) const {
    const std::size_t n = optimum_.size();
    const Matrix& c = fit_.covariance;
    const auto cov = [&](std::size_t a, std::size_t b) {
      return c.rows == static_cast<std::int32_t>(n)
                 ? c(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b))
                 : kNaN;
    };
    std::vector<double> weights;  // the held ones' shifts, in the inverse of their covariance
    if (point.held.size() == 1) {
      const std::size_t h = point.held[0];
      weights = {(point.values[h] - from[h]) / cov(h, h)};
    } else {
      const std::size_t a = point.held[0];
      const std::size_t b = point.held[1];
      const double det = cov(a, a) * cov(b, b) - cov(a, b) * cov(a, b);
      const double da = point.values[a] - from[a];
      const double db = point.values[b] - from[b];
      weights = {(cov(b, b) * da - cov(a, b) * db) / det, (cov(a, a) * db - cov(a, b) * da) / det};
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (std::ranges::find(point.held, j) != point.held.end()) continue;
      double shift = 0;
      for (std::size_t k = 0; k < point.held.size(); ++k) {
        shift += cov(j, point.held[k]) * weights[k];
      }
      const double start = std::isfinite(shift) ? from[j] + shift : from[j];
      point.values[j] = std::clamp(start, bounds_[j].lower, bounds_[j].upper);
    }
  }

 private:
  // The next distance from the optimum to try on `side`, or none when the side is settled.
  std::optional<double> NextDistance(SideSearch& side) const {
    const std::string name = problem_.free[side.parameter].name;
    double next = 0;
    if (side.above) {
      // Regula falsi between the bracket's ends.
      next = side.below +
             (*side.above - side.below) * (-side.belowGap) / (side.aboveGap - side.belowGap);
    } else {
      if (side.below == 0) {
        next = side.scale;
      } else if (side.belowGap > -side.targetQ) {
        // q grows linearly from the optimum for a linear model: extrapolate, by at most 4x.
        next = side.below * side.targetQ / (side.belowGap + side.targetQ);
        next = std::clamp(next, 1.2 * side.below, 4 * side.below);
      } else {
        next = 4 * side.below;
      }
      if (side.below >= side.room) {
        const FreeParameter& b = bounds_[side.parameter];
        Settle(side, "the profile stays below the threshold up to the bound " +
                         (side.direction > 0 ? "max = " + NumberText(b.upper)
                                             : "min = " + NumberText(b.lower)));
        return std::nullopt;
      }
      if (side.below >= kFarthestScales * side.scale) {
        Settle(side, "the profile stays below the threshold up to " +
                         NumberText(optimum_[side.parameter] + side.direction * side.below) + ", " +
                         NumberText(kFarthestScales) + " expected half-widths away");
        return std::nullopt;
      }
      next = std::min(next, side.room);
    }
    return next;
  }

  static void Settle(SideSearch& side, std::string why) {
    side.done = true;
    side.absentBecause = std::move(why);
  }

  ProfilePoint PointAt(const SideSearch& side, double distance) const {
    ProfilePoint point;
    point.held = {side.parameter};
    point.values = side.belowValues;
    const double value = optimum_[side.parameter] + side.direction * distance;
    // The bound itself when the distance reaches it, not a rounding beyond it.
    point.values[side.parameter] =
        distance >= side.room
            ? (side.direction > 0 ? bounds_[side.parameter].upper : bounds_[side.parameter].lower)
            : value;
    StartOthers(point, side.belowValues);
    return point;
  }

  void Take(SideSearch& side, const ProfilePoint& point) const {
    const std::size_t j = side.parameter;
    const double distance = std::fabs(point.values[j] - optimum_[j]);
    if (!point.failure.empty()) {
      Settle(side, "the fit with " + problem_.free[j].name + " held at " +
                       NumberText(point.values[j]) + " failed: " + point.failure);
      return;
    }
    // A cost below the optimum's (a better optimum nearby) counts as the optimum's.
    const double gap = std::sqrt(std::max(point.cost - fit_.cost, 0.0)) - side.targetQ;
    if (std::fabs(gap) <= kEndTolerance * side.targetQ) {
      side.done = true;
      side.end = point.values[j];
      return;
    }
    if (gap < 0) {
      side.sameSide = side.above && side.sameSide < 0 ? side.sameSide - 1 : -1;
      side.below = distance;
      side.belowGap = gap;
      side.belowValues = point.values;
      if (side.sameSide <= -2) side.aboveGap /= 2;
    } else {
      side.sameSide = side.sameSide > 0 ? side.sameSide + 1 : 1;
      side.above = distance;
      side.aboveGap = gap;
      if (side.sameSide >= 2) side.belowGap /= 2;
    }
    if (side.above && *side.above - side.below <= kEndTolerance * side.scale) {
      side.done = true;
      side.end = optimum_[j] + side.direction * 0.5 * (side.below + *side.above);
    }
  }

  // The fit of the others with the point's held parameters fixed at its values.
  void FitHeld(ProfilePoint& point) const {
    FitProblem held;
    held.experiments = base_.experiments;
    held.fixed = base_.fixed;
    for (std::size_t j = 0; j < optimum_.size(); ++j) {
      const FreeParameter& b = bounds_[j];
      if (std::ranges::find(point.held, j) != point.held.end()) {
        held.fixed.insert_or_assign(b.name, point.values[j]);
      } else {
        held.free.push_back({b.name, point.values[j], b.lower, b.upper});
      }
    }
    FitOptions options = options_.fit;
    options.progress = nullptr;
    try {
      if (held.free.empty()) {
        point.cost = CostWithEveryParameterHeld(held, options);
        point.simulations = static_cast<std::int64_t>(held.experiments.size());
      } else {
        const FitResult result = FitParameters(held, options);
        point.simulations = result.simulations;
        if (!result.converged) {
          point.failure = "it did not converge: " + result.stopReason;
          return;
        }
        point.cost = result.cost;
        std::size_t k = 0;
        for (std::size_t j = 0; j < optimum_.size(); ++j) {
          if (std::ranges::find(point.held, j) == point.held.end()) {
            point.values[j] = result.parameters[k++].value;
          }
        }
      }
      if (!std::isfinite(point.cost)) point.failure = "its cost is not a finite number";
    } catch (const Cancelled&) {
      point.failure = "cancelled";
    } catch (const std::exception& e) {
      point.failure = e.what();
    }
  }

  const FitProblem& problem_;
  const FitResult& fit_;
  const ProfileOptions& options_;
  FitProblem base_;
  std::vector<FreeParameter> bounds_;
  std::vector<double> optimum_;
  int width_ = 1;
  std::int64_t fits_ = 0;
  std::int64_t simulations_ = 0;
};

ProfileEnd EndOf(const SideSearch& side) {
  if (side.end) return {side.end, {}};
  return {std::nullopt, side.absentBecause};
}

}  // namespace

double CostRatioAtConfidence(double probability, int held, double degreesOfFreedom) {
  if (held == 1) {
    const double t = StudentTQuantile(0.5 + probability / 2, degreesOfFreedom);
    return 1 + t * t / degreesOfFreedom;
  }
  if (held == 2) return std::pow(1 - probability, -2 / degreesOfFreedom);
  throw Error("a profile holds one or two parameters, not " + std::to_string(held));
}

ProfileIntervals ProfileParameters(const FitProblem& problem, const FitResult& fit,
                                   const ProfileOptions& options) {
  Profiler profiler(problem, fit, options);
  ProfileIntervals result;
  result.thresholdCost = profiler.Threshold(0.95, 1);
  std::vector<std::size_t> all(problem.free.size());
  for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
  const std::vector<SideSearch> sides = profiler.Intervals(all, result.thresholdCost);
  for (std::size_t j = 0; j < all.size(); ++j) {
    result.parameters.push_back(
        {problem.free[j].name, EndOf(sides[2 * j]), EndOf(sides[2 * j + 1])});
  }
  result.fits = profiler.fits();
  result.simulations = profiler.simulations();
  return result;
}

ConfidenceContour ProfileContour(const FitProblem& problem, const FitResult& fit,
                                 const std::string& first, const std::string& second,
                                 const ProfileOptions& options) {
  if (first == second)
    throw Error("a contour needs two different parameters, not " + Quoted(first) + " twice");
  if (options.contourPoints < 3 || options.contourPoints > 201) {
    throw Error("a contour needs 3 to 201 points along each axis, not " +
                std::to_string(options.contourPoints));
  }
  Profiler profiler(problem, fit, options);
  const std::size_t a = profiler.IndexOf(first);
  const std::size_t b = profiler.IndexOf(second);
  ConfidenceContour contour;
  contour.first = first;
  contour.second = second;
  contour.cost68 = profiler.Threshold(kOneSigma, 2);
  contour.cost95 = profiler.Threshold(0.95, 2);
  const std::vector<double>& optimum = profiler.optimum();
  contour.firstOptimum = optimum[a];
  contour.secondOptimum = optimum[b];

  // The grid spans the 95 % region's shadow on each axis (its profile at the joint threshold),
  // a little wider, within the bounds; where no end was found, as far as the search went.
  const std::vector<SideSearch> sides = profiler.Intervals({a, b}, contour.cost95);
  const auto axis = [&](std::size_t j, const SideSearch& lower, const SideSearch& upper) {
    const double down = lower.end ? optimum[j] - *lower.end : lower.farthest;
    const double up = upper.end ? *upper.end - optimum[j] : upper.farthest;
    const double low = std::max(optimum[j] - 1.15 * down, profiler.bounds()[j].lower);
    const double high = std::min(optimum[j] + 1.15 * up, profiler.bounds()[j].upper);
    std::vector<double> values;
    const int count = options.contourPoints;
    values.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      values.push_back(k == count - 1 ? high : low + (high - low) * k / (count - 1));
    }
    return values;
  };
  contour.firstValues = axis(a, sides[0], sides[1]);
  contour.secondValues = axis(b, sides[2], sides[3]);

  const std::size_t count = static_cast<std::size_t>(options.contourPoints);
  std::vector<ProfilePoint> points(count * count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < count; ++k) {
      ProfilePoint& point = points[i * count + k];
      point.held = {a, b};
      point.values = optimum;
      point.values[a] = contour.firstValues[k];
      point.values[b] = contour.secondValues[i];
      profiler.StartOthers(point, optimum);
    }
  }
  profiler.FitAll(points);
  contour.cost.rows = static_cast<std::int32_t>(count);
  contour.cost.cols = static_cast<std::int32_t>(count);
  const ProfilePoint* firstFailed = nullptr;
  for (const ProfilePoint& point : points) {
    contour.cost.values.push_back(point.failure.empty() ? point.cost : kNaN);
    if (point.failure.empty()) continue;
    ++contour.failedPoints;
    if (firstFailed == nullptr) firstFailed = &point;
  }
  if (firstFailed != nullptr) {
    contour.firstFailure = "the fit with " + first + " = " + NumberText(firstFailed->values[a]) +
                           " and " + second + " = " + NumberText(firstFailed->values[b]) +
                           " failed: " + firstFailed->failure;
  }
  contour.fits = profiler.fits();
  contour.simulations = profiler.simulations();
  return contour;
}

}  // namespace morvel
