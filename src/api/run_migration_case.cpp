#include <utility>

#include "api/plain_values.h"
#include "api/run_options.h"
#include "morvel/migration.h"
#include "morvel/run.h"

namespace morvel {

MigrationResult RunMigrationCase(const MigrationCase& c, const RunOptions& options) {
  CheckRunOptions(options);
  // As forez: a step count below 2 becomes 2.
  const std::int32_t steps = c.stepCount <= 1 ? 2 : c.stepCount;
  const std::int32_t components = CountedLength(c.speeds.size(), "speeds");

  // The run works on copies: it adjusts speeds, scales coefficients and resamples inlets.
  vect speeds = ToVect(c.speeds, "speeds");
  vect firstCoefficients = ToVect(c.firstCoefficients, "firstCoefficients");
  vect secondCoefficients = ToVect(c.secondCoefficients, "secondCoefficients");
  const matr initialProfiles = ToMatr(c.initialProfiles, "initialProfiles");
  matr inletSeries = ToMatr(c.inletSeries, "inletSeries");
  const Imat firstTerms = ToImat(c.firstTerms, "firstTerms");
  const Imat secondTerms = ToImat(c.secondTerms, "secondTerms");
  matr traces;
  traces.SetLength(components);

  MigrationLayout layout =
      RunMigration(speeds, firstCoefficients, secondCoefficients, traces, initialProfiles,
                   inletSeries, firstTerms, secondTerms, c.runTime, c.trackLength, steps, options);

  MigrationResult result;
  result.traces = ToMatrix(traces, steps);
  result.adjustedSpeeds.assign(speeds.begin(), speeds.end());
  result.cellCounts = std::move(layout.cellCounts);
  result.timeStep = layout.timeStep;
  result.clampedUpdates = layout.clampedUpdates;
  return result;
}

}  // namespace morvel
