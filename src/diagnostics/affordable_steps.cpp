#include "diagnostics/affordable_steps.h"

#include "api/plain_values.h"
#include "common/memory_limit.h"
#include "common/thread_count.h"
#include "migration/run_checks.h"
#include "morvel/diagnostics.h"

namespace morvel {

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

std::int32_t LargestAffordableStepCount(const MigrationCase& c, int threads) {
  const auto runs = [&](std::int64_t steps) {
    try {
      CheckRunAt(c, static_cast<std::int32_t>(steps), threads);
      return true;
    } catch (const Error&) {
      return false;
    }
  };
  // The memory a run needs grows with its step count: bisect between a count that runs and one
  // that does not, against one reading of the memory left.
  const HeldMemoryLimit limit;
  std::int64_t good = 2;
  if (!runs(good)) return 0;
  std::int64_t bad = std::int64_t{2147483647} + 1;
  if (runs(bad - 1)) return 2147483647;
  while (bad - good > 1) {
    const std::int64_t middle = good + (bad - good) / 2;
    (runs(middle) ? good : bad) = middle;
  }
  return static_cast<std::int32_t>(good);
}

}  // namespace morvel
