#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "api/plain_values.h"
#include "common/shortest_text.h"
#include "diagnostics/conserved_combinations.h"
#include "diagnostics/affordable_steps.h"
#include "diagnostics/warning_text.h"
#include "migration/cell_count.h"
#include "migration/run_checks.h"
#include "morvel/diagnostics.h"
#include "migration/building_blocks.h"

namespace morvel {
namespace {

std::size_t Size(std::int32_t n) { return static_cast<std::size_t>(n); }

// The case and the result must belong together: everything read below is checked here.
void CheckPair(const MigrationCase& c, const MigrationResult& r) {
  const std::size_t components = c.speeds.size();
  const auto refuse = [](const std::string& what) {
    throw Error("the result does not belong to the case: " + what);
  };
  if (Size(r.traces.rows) != components || r.adjustedSpeeds.size() != components ||
      r.cellCounts.size() != components) {
    refuse("its component count differs");
  }
  if (r.traces.cols < 2 || r.traces.values.size() != Size(r.traces.rows) * Size(r.traces.cols)) {
    refuse("its traces are not a matrix of at least 2 steps");
  }
  if (std::ranges::any_of(r.cellCounts, [](std::int32_t n) { return n < 2; })) {
    refuse("a cell count is below 2");
  }
  if (c.initialProfiles.size() < components || c.inletSeries.size() < components) {
    refuse("the case has fewer profiles than components");
  }
  for (std::size_t i = 0; i < components; ++i) {
    if (c.initialProfiles[i].empty() || c.inletSeries[i].empty()) refuse("a profile is empty");
  }
  const auto checkTerms = [&](const auto& terms, std::size_t width, std::size_t coefficients) {
    if (coefficients < terms.size()) refuse("a term has no coefficient");
    for (const auto& term : terms) {
      if (term.size() < width) refuse("a term row is too short");
      for (std::size_t e = 0; e < width; ++e) {
        if (term[e] < 0 || Size(term[e]) >= components) refuse("a term names no component");
      }
    }
  };
  checkTerms(c.firstTerms, 2, c.firstCoefficients.size());
  checkTerms(c.secondTerms, 3, c.secondCoefficients.size());
}

double LargestMagnitude(std::span<const double> values) {
  double largest = 0;
  for (const double x : values) largest = std::max(largest, std::fabs(x));
  return largest;
}

// The run's own grids and inlet rows, resampled as the run resamples them.
struct RunInputs {
  matr grids;
  matr inlets;
};

RunInputs ResampledInputs(const MigrationCase& c, const MigrationResult& r) {
  const std::size_t components = c.speeds.size();
  RunInputs in;
  in.grids.SetLength(static_cast<std::int32_t>(components));
  for (std::size_t i = 0; i < components; ++i) {
    in.grids[static_cast<std::int32_t>(i)].SetLength(r.cellCounts[i]);
  }
  const std::vector<std::vector<double>> profiles(c.initialProfiles.begin(),
                                                  c.initialProfiles.begin() + components);
  const std::vector<std::vector<double>> inlets(c.inletSeries.begin(),
                                                c.inletSeries.begin() + components);
  in.inlets = ToMatr(inlets, "inletSeries");
  ResampleProfiles(in.grids, ToMatr(profiles, "initialProfiles"), in.inlets, r.traces.cols);
  return in;
}

double Sum(const double* values, std::int32_t count) {
  double sum = 0;
  for (std::int32_t k = 0; k < count; ++k) sum += values[k];
  return sum;
}

// Content that started on the track reaches the outlet within n_max - 1 steps and content that
// entered at step t within t + n_max - 1, however the reactions move it between components.
bool BalanceCloses(const RunInputs& in, const MigrationResult& r) {
  if (r.cellCounts.empty()) return true;  // no component: nothing enters or leaves
  const std::int32_t steps = r.traces.cols;
  const std::int32_t slowest = *std::ranges::max_element(r.cellCounts);
  if (steps < slowest - 1) return false;
  for (std::int32_t i = 0; i < in.inlets.Length(); ++i) {
    for (std::int32_t t = std::max(0, steps - slowest + 1); t < steps; ++t) {
      if (in.inlets[i][t] != 0) return false;
    }
  }
  return true;
}

// The step count whose time step is `factor` times smaller than the run's (Infinity when no
// count is).
double StepsFor(const MigrationResult& r, double factor) {
  return std::ceil(static_cast<double>(r.traces.cols - 1) * factor) + 1;
}

// "use at least N steps", unless N is beyond what a run of the case can afford on this machine
// (found once per diagnosis, when advice is first needed).
class StepAdvice {
 public:
  explicit StepAdvice(const MigrationCase& c) : c_(c) {}

  std::string operator()(double steps) {
    // Advice is mostly affordable: one check at that count spares the bisection.
    if (!affordable_ && steps >= 2 && steps <= 2147483647.0 &&
        RunsAt(static_cast<std::int32_t>(steps))) {
      return UseAtLeast(steps, "steps");
    }
    if (!affordable_) affordable_ = LargestAffordableStepCount(c_);
    if (!(steps > static_cast<double>(*affordable_))) return UseAtLeast(steps, "steps");
    return "no step count a run can afford on this machine (" + std::to_string(*affordable_) +
           " at most) is enough; only the adaptive engine (\"solver\": {\"method\": "
           "\"adaptive\"}) can help";
  }

 private:
  bool RunsAt(std::int32_t steps) const {
    try {
      CheckRunAt(c_, steps, 0);
      return true;
    } catch (const Error&) {
      return false;
    }
  }

  const MigrationCase& c_;
  std::optional<std::int32_t> affordable_;
};

// The fewest steps at which the grid adjusts `speed` by no more than the bound. A grid of more
// than 1 / bound whole cells keeps the change below it; the engine's own cell choice confirms.
double StepsForSpeed(const MigrationCase& c, double speed) {
  double steps = std::floor(speed * c.runTime / c.trackLength / kSpeedChangeBound) + 2;
  for (int tries = 0; tries < 100 && steps < 2147483647.0; ++tries, ++steps) {
    ComponentCells chosen{};
    if (!ChooseCells(speed, TimeStep(c.runTime, static_cast<std::int32_t>(steps)), c.trackLength,
                     chosen)) {
      break;
    }
    if (std::fabs((chosen.adjustedSpeed - speed) / speed) <= kSpeedChangeBound) break;
  }
  return steps;
}

void WarnAboutSpeeds(const MigrationCase& c, const MigrationDiagnostics& d,
                     const std::vector<std::string>& names, StepAdvice& advice,
                     std::vector<Warning>& warnings) {
  for (std::size_t i = 0; i < d.components.size(); ++i) {
    const ComponentDiagnostics& s = d.components[i];
    if (!(std::fabs(s.relativeSpeedChange) > kSpeedChangeBound)) continue;
    const std::string who = ComponentName(names, i);
    if (!(s.requestedSpeed > 0)) {
      warnings.push_back({"speed-adjusted", who + ": the speed " + ShortestText(s.requestedSpeed) +
                                                " is not positive, so the grid moves it across "
                                                "the track in one step: give a positive speed"});
      continue;
    }
    warnings.push_back({"speed-adjusted",
                        who + ": the speed " + ShortestText(s.requestedSpeed) + " became " +
                            Brief(s.adjustedSpeed) + " (" + SignedPercent(s.relativeSpeedChange) +
                            ") so that it crosses one cell per step: " +
                            advice(StepsForSpeed(c, s.requestedSpeed))});
  }
}

// Each component's amounts in and out, and the largest magnitude it reaches anywhere.
void BalanceComponents(const MigrationCase& c, const MigrationResult& result, const RunInputs& in,
                       MigrationDiagnostics& d, std::vector<double>& largest) {
  const std::size_t components = c.speeds.size();
  largest.assign(components, 0);
  for (std::size_t i = 0; i < components; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    ComponentDiagnostics s;
    s.requestedSpeed = c.speeds[i];
    s.adjustedSpeed = result.adjustedSpeeds[i];
    s.relativeSpeedChange = (s.adjustedSpeed - s.requestedSpeed) / s.requestedSpeed;
    s.cellCount = result.cellCounts[i];
    const double cell = s.adjustedSpeed * d.timeStep;
    s.initialAmount = cell * Sum(in.grids[row].data(), s.cellCount - 1);
    s.inletAmount = cell * Sum(in.inlets[row].data(), result.traces.cols);
    s.amountIn = s.initialAmount + s.inletAmount;
    s.amountOut = cell * Sum(result.traces.Row(row).data(), result.traces.cols);
    d.components.push_back(s);
    largest[i] =
        std::max({LargestMagnitude(c.initialProfiles[i]), LargestMagnitude(c.inletSeries[i]),
                  LargestMagnitude(result.traces.Row(row))});
  }
}

// The largest change one time step of a reaction term can make, relative to its content.
void MeasureReactionSteps(const MigrationCase& c, const std::vector<double>& largest,
                          MigrationDiagnostics& d) {
  for (std::size_t t = 0; t < c.firstTerms.size(); ++t) {
    d.largestFirstOrderStep =
        std::max(d.largestFirstOrderStep, std::fabs(c.firstCoefficients[t]) * d.timeStep);
  }
  for (std::size_t t = 0; t < c.secondTerms.size(); ++t) {
    const double partner =
        std::max(largest[Size(c.secondTerms[t][1])], largest[Size(c.secondTerms[t][2])]);
    d.largestSecondOrderStep = std::max(d.largestSecondOrderStep,
                                        std::fabs(c.secondCoefficients[t]) * partner * d.timeStep);
  }
}

// What entered and left of every combination the reactions conserve.
void BalanceConserved(const MigrationCase& c, MigrationDiagnostics& d) {
  for (std::vector<double>& weights : ConservedCombinations(c)) {
    ConservedDiagnostics k;
    double scale = 0;
    for (std::size_t i = 0; i < d.components.size(); ++i) {
      k.amountIn += weights[i] * d.components[i].amountIn;
      k.amountOut += weights[i] * d.components[i].amountOut;
      scale += std::fabs(weights[i]) * std::fabs(d.components[i].amountIn);
    }
    const double change = k.amountOut - k.amountIn;
    k.relativeDrift = scale > 0 ? change / scale : (change == 0 ? 0 : INFINITY);
    k.weights = std::move(weights);
    d.conserved.push_back(std::move(k));
  }
}

void WarnAboutStiffness(const MigrationResult& result, StepAdvice& advice,
                        MigrationDiagnostics& d) {
  const double stiffest = std::max(d.largestFirstOrderStep, d.largestSecondOrderStep);
  if (!(stiffest > kStiffStepBound)) return;
  const bool second = d.largestSecondOrderStep >= d.largestFirstOrderStep;
  d.warnings.push_back(
      {"stiff-step", std::string("stiff step: ") + (second ? "|k| c_max dt" : "|k| dt") +
                         " reaches " + Brief(stiffest) + ", above " + Brief(kStiffStepBound) +
                         " where the Runge-Kutta step loses its accuracy: " +
                         advice(StepsFor(result, stiffest / kStiffStepBound))});
}

void WarnAboutClamping(const MigrationResult& result, StepAdvice& advice,
                       MigrationDiagnostics& d) {
  if (!(d.clampedUpdates.value_or(0) > 0)) return;
  d.warnings.push_back(
      {"clamped-updates", "the clamp at zero changed " + std::to_string(*d.clampedUpdates) +
                              " cell updates: a step took values below zero, which the "
                              "reactions cannot do; " + advice(StepsFor(result, 2))});
}

void WarnAboutDrift(const MigrationResult& result, const std::vector<std::string>& names,
                    StepAdvice& advice, MigrationDiagnostics& d) {
  if (!d.balanceClosed) return;
  for (const ConservedDiagnostics& k : d.conserved) {
    if (std::fabs(k.relativeDrift) <= kConservationBound) continue;  // a NaN warns
    // The interpolation between grids makes the drift fall with the square of the step.
    const double factor = std::sqrt(std::fabs(k.relativeDrift) / kConservationBound);
    d.warnings.push_back(
        {"conservation-drift",
         CombinationName(k.weights, names) +
             " is conserved by the reactions, yet what left differs from what entered by " +
             SignedPercent(k.relativeDrift) + ": " + advice(StepsFor(result, factor))});
  }
}

// Content entered and (next to) nothing reached the outlet: the traces show nothing, typically
// because the speeds are far too slow for the run time, as when a model's time unit changes
// without its speeds being rescaled. "Next to nothing" is less than the refinement tolerance of
// what entered: the tails of a shape still reach the outlet, but no trace can be read.
void WarnAboutEmptyOutlet(MigrationDiagnostics& d) {
  double in = 0;
  double out = 0;
  for (const ComponentDiagnostics& s : d.components) {
    in += std::fabs(s.amountIn);
    out += std::fabs(s.amountOut);
  }
  if (!(in > 0) || !(out <= kRefineTolerance * in)) return;
  d.warnings.push_back(
      {"nothing-out",
       "less than " + Brief(kRefineTolerance * 100) +
           " % of what entered reached the outlet within the run: the speeds are too slow for "
           "the track length and run time (are they in the model's length and time units?)"});
}

// One warning of each kind: the sentences of a kind that fired several times (one per
// component, say) are joined, so that every kind is read once.
void MergeKinds(std::vector<Warning>& warnings) {
  std::vector<Warning> merged;
  for (Warning& w : warnings) {
    const auto same = std::ranges::find(merged, w.kind, &Warning::kind);
    if (same == merged.end()) {
      merged.push_back(std::move(w));
    } else {
      same->message += "; " + w.message;
    }
  }
  warnings = std::move(merged);
}

}  // namespace

MigrationDiagnostics DiagnoseMigration(const MigrationCase& c, const MigrationResult& result,
                                       const std::vector<std::string>& names) {
  CheckPair(c, result);
  const RunInputs in = ResampledInputs(c, result);
  MigrationDiagnostics d;
  d.timeStep = result.timeStep;
  d.clampedUpdates = result.clampedUpdates;
  std::vector<double> largest;
  BalanceComponents(c, result, in, d, largest);
  MeasureReactionSteps(c, largest, d);
  d.balanceClosed = BalanceCloses(in, result);
  BalanceConserved(c, d);

  StepAdvice advice(c);
  WarnAboutSpeeds(c, d, names, advice, d.warnings);
  WarnAboutStiffness(result, advice, d);
  WarnAboutClamping(result, advice, d);
  WarnAboutDrift(result, names, advice, d);
  WarnAboutEmptyOutlet(d);
  MergeKinds(d.warnings);
  return d;
}

}  // namespace morvel
