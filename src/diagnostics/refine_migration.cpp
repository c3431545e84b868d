#include <algorithm>
#include <cmath>
#include <string>

#include "api/plain_values.h"
#include "common/shortest_text.h"
#include "common/thread_count.h"
#include "migration/run_checks.h"
#include "morvel/diagnostics.h"

namespace morvel {
namespace {

constexpr std::int32_t kMostSteps = 2147483647;

// Halving the time step: twice the intervals between the first and the last record.
std::int64_t Refined(std::int64_t steps) { return (steps - 1) * 2 + 1; }

// The run at `steps` is checked as the run itself checks it, memory included, so that a bound
// beyond the machine is refused before any run starts.
void CheckRunAt(const MigrationCase& c, std::int32_t steps, int threads) {
  const std::int32_t components = CountedLength(c.speeds.size(), "speeds");
  matr traces;
  traces.SetLength(components);
  CheckRun(ToVect(c.speeds, "speeds"), ToVect(c.firstCoefficients, "firstCoefficients"),
           ToVect(c.secondCoefficients, "secondCoefficients"), traces,
           ToMatr(c.initialProfiles, "initialProfiles"), ToMatr(c.inletSeries, "inletSeries"),
           ToImat(c.firstTerms, "firstTerms"), ToImat(c.secondTerms, "secondTerms"), c.runTime,
           c.trackLength, steps, RunThreads(threads));
}

// The largest difference between the two runs at the coarse run's times, relative to each
// trace's peak. Coarse value j belongs to time (j + 1) dt, which is fine value 2j + 1; the last
// coarse value lies beyond the fine run's last time and is left out.
double Difference(const Matrix& coarse, const Matrix& fine) {
  double largest = 0;
  for (std::int32_t i = 0; i < coarse.rows; ++i) {
    double peak = 0;
    for (const double x : fine.Row(i)) peak = std::max(peak, std::fabs(x));
    for (const double x : coarse.Row(i)) peak = std::max(peak, std::fabs(x));
    if (peak == 0) continue;
    for (std::int32_t j = 0; j + 1 < coarse.cols; ++j) {
      const double d = std::fabs(coarse(i, j) - fine(i, 2 * j + 1)) / peak;
      if (!(d <= largest)) largest = d;  // a NaN stays
    }
  }
  return largest;
}

}  // namespace

RefinedMigration RefineMigrationCase(const MigrationCase& c, const RefineOptions& refine,
                                     const RunOptions& options) {
  if (!(std::isfinite(refine.tolerance) && refine.tolerance > 0)) {
    throw Error("tolerance = " + ShortestText(refine.tolerance) + " is not positive and finite");
  }
  const std::int32_t first = c.stepCount <= 1 ? 2 : c.stepCount;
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
  CheckRunAt(c, static_cast<std::int32_t>(last), options.threads);

  RefinedMigration refined;
  MigrationCase run = c;
  run.stepCount = first;
  refined.result = RunMigrationCase(run, options);
  refined.stepCountsTried.push_back(first);
  refined.estimatedError = INFINITY;  // one run alone estimates nothing
  while (run.stepCount < last) {
    run.stepCount = static_cast<std::int32_t>(Refined(run.stepCount));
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
  if (!refined.converged) {
    refined.warnings.push_back(
        {"refinement-bound", "the refinement stopped at " + std::to_string(refined.stepCount) +
                                 " steps, the bound, short of the tolerance: raise the largest "
                                 "step count it may try (--max-steps, or max_steps in Python)"});
  }
  return refined;
}

}  // namespace morvel
