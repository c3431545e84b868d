#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "api/plain_values.h"
#include "api/run_options.h"
#include "common/shortest_text.h"
#include "migration/cell_count.h"
#include "migration/run_checks.h"
#include "morvel/migration.h"
#include "morvel/run.h"

namespace morvel {
namespace {

// The exact engine clamps a value that is not a number to zero on its first step, so a NaN in
// what the run reads would become 0 unseen; the command, Python and fits refuse it here.
void RequireFinite(std::span<const double> values, std::size_t count, const std::string& name) {
  for (std::size_t k = 0; k < std::min(count, values.size()); ++k) {
    if (!std::isfinite(values[k])) {
      throw Error(name + "[" + std::to_string(k) + "] = " + ShortestText(values[k]) +
                  " is not finite");
    }
  }
}

void RequireFiniteInputs(const MigrationCase& c) {
  const std::size_t components = c.speeds.size();
  RequireFinite(c.firstCoefficients, c.firstTerms.size(), "firstCoefficients");
  RequireFinite(c.secondCoefficients, c.secondTerms.size(), "secondCoefficients");
  for (const auto& [rows, name] : {std::pair{&c.initialProfiles, "initialProfiles"},
                                   std::pair{&c.inletSeries, "inletSeries"}}) {
    for (std::size_t i = 0; i < std::min(components, rows->size()); ++i) {
      RequireFinite((*rows)[i], (*rows)[i].size(), name + ("[" + std::to_string(i) + "]"));
    }
  }
}

}  // namespace

MigrationResult RunMigrationCase(const MigrationCase& c, const RunOptions& options) {
  CheckRunOptions(options);
  RequireFiniteInputs(c);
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

  MigrationHooks hooks;
  hooks.progress = options.progress;
  hooks.cancel = options.cancel;
  hooks.threads = options.threads;
  std::int64_t clampedUpdates = 0;
  if (options.countClampedUpdates) hooks.clampedUpdates = &clampedUpdates;
  RunMigration(speeds, firstCoefficients, secondCoefficients, traces, initialProfiles, inletSeries,
               firstTerms, secondTerms, c.runTime, c.trackLength, steps, hooks);

  MigrationResult result;
  result.traces = ToMatrix(traces, steps);
  result.adjustedSpeeds.assign(speeds.begin(), speeds.end());
  result.timeStep = TimeStep(c.runTime, steps);
  if (options.countClampedUpdates) result.clampedUpdates = clampedUpdates;
  for (const double speed : c.speeds) {
    // The run has accepted every speed, so the choice succeeds as it did there.
    ComponentCells chosen{};
    ChooseCells(speed, result.timeStep, c.trackLength, chosen);
    result.cellCounts.push_back(chosen.cells);
  }
  return result;
}

}  // namespace morvel
