#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "common/shortest_text.h"
#include "diagnostics/affordable_steps.h"
#include "morvel/diagnostics.h"

namespace morvel {
namespace {

constexpr std::int32_t kMostSteps = 2147483647;

// Halving the time step: twice the intervals between the first and the last record.
std::int64_t Refined(std::int64_t steps) { return (steps - 1) * 2 + 1; }

// The largest difference between the two runs at the coarse run's times, relative to each
// trace's peak. Coarse value j belongs to time (j + 1) dt, which is fine value 2j + 1; the last
// coarse value lies beyond the fine run's last time and is left out. A value that is not finite
// in either run makes them incomparable: Infinity, which no tolerance accepts (a difference
// taken with an Infinity or a NaN would otherwise be lost in the largest, or read as 0).
double Difference(const Matrix& coarse, const Matrix& fine) {
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!std::ranges::all_of(coarse.values, finite) || !std::ranges::all_of(fine.values, finite)) {
    return INFINITY;
  }
  double largest = 0;
  for (std::int32_t i = 0; i < coarse.rows; ++i) {
    double peak = 0;
    for (const double x : fine.Row(i)) peak = std::max(peak, std::fabs(x));
    for (const double x : coarse.Row(i)) peak = std::max(peak, std::fabs(x));
    if (peak == 0) continue;
    for (std::int32_t j = 0; j + 1 < coarse.cols; ++j) {
      largest = std::max(largest, std::fabs(coarse(i, j) - fine(i, 2 * j + 1)) / peak);
    }
  }
  return largest;
}

// The search itself, over the case that `caseAt` gives for a step count.
RefinedMigration Refine(const std::function<MigrationCase(std::int32_t)>& caseAt,
                        std::int32_t stepCount, const RefineOptions& refine,
                        const RunOptions& options) {
  if (!(std::isfinite(refine.tolerance) && refine.tolerance > 0)) {
    throw Error("tolerance = " + ShortestText(refine.tolerance) + " is not positive and finite");
  }
  const std::int32_t first = stepCount <= 1 ? 2 : stepCount;
  const std::int64_t bound =
      refine.maxStepCount != 0
          ? refine.maxStepCount
          : std::min<std::int64_t>(64 * std::int64_t{first - 1} + 1, kMostSteps);
  if (bound < first) {
    throw Error("maxStepCount = " + std::to_string(refine.maxStepCount) +
                " is below the case's step count " + std::to_string(first));
  }
  std::int64_t last = first;
  while (Refined(last) <= bound) last = Refined(last);
  // The run at the bound is checked first, so that a bound beyond the machine is refused before
  // any run starts.
  CheckRunAt(caseAt(static_cast<std::int32_t>(last)), static_cast<std::int32_t>(last),
             options.threads);

  RefinedMigration refined;
  MigrationCase run = caseAt(first);
  run.stepCount = first;
  refined.result = RunMigrationCase(run, options);
  refined.stepCountsTried.push_back(first);
  refined.estimatedError = INFINITY;  // one run alone estimates nothing
  while (run.stepCount < last) {
    const auto steps = static_cast<std::int32_t>(Refined(run.stepCount));
    run = caseAt(steps);
    run.stepCount = steps;
    MigrationResult finer = RunMigrationCase(run, options);
    refined.stepCountsTried.push_back(run.stepCount);
    refined.estimatedError = Difference(refined.result.traces, finer.traces);
    refined.result = std::move(finer);
    if (refined.estimatedError <= refine.tolerance) {
      refined.converged = true;
      break;
    }
  }
  refined.stepCount = run.stepCount;
  refined.refinedCase = std::move(run);
  if (!refined.converged) {
    refined.warnings.push_back(
        {"refinement-bound",
         "the refinement stopped at its bound of " + std::to_string(refined.stepCount) +
             " steps, short of the tolerance (estimated error " +
             (std::isfinite(refined.estimatedError) ? ShortestText(refined.estimatedError)
                                                    : std::string("not finite")) +
             "): " +
             (Refined(refined.stepCount) <= LargestAffordableStepCount(refined.refinedCase)
                  ? std::string("raise the largest step count it may try (--max-steps, or "
                                "max_steps in Python)")
                  : "no finer run fits in this machine's memory; only the adaptive engine "
                    "(\"solver\": {\"method\": \"adaptive\"}) can help")});
  }
  return refined;
}

}  // namespace

RefinedMigration RefineMigrationCase(const MigrationCase& c, const RefineOptions& refine,
                                     const RunOptions& options) {
  return Refine([&c](std::int32_t) { return c; }, c.stepCount, refine, options);
}

RefinedMigration RefineMigrationModel(const Model& model, const RefineOptions& refine,
                                      const RunOptions& options) {
  return Refine(
      [&model](std::int32_t steps) {
        Model at = model;
        at.steps = steps;
        return CompileModel(at).migrationCase;
      },
      model.steps, refine, options);
}

}  // namespace morvel
