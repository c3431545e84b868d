// One whole migration-reaction run, and the three operations that only it uses.
#include "common/thread_count.h"
#include "migration/building_blocks.h"
#include "migration/grid_parts.h"
#include "migration/resample.h"
#include "migration/rk4_sweep.h"
#include "migration/run_checks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

// The updates of a step whose sum grids[p][k] + increments[p][k] the shift clamps to zero;
// counted apart from the sweep so that a run that does not count keeps its speed.
std::int64_t ClampedUpdates(const matr& grids, const matr& increments) {
  std::int64_t count = 0;
  for (std::int32_t p = 0; p < grids.Length(); ++p) {
    const vect& cells = grids[p];
    const vect& increment = increments[p];
    for (std::int32_t k = 0; k + 1 < cells.Length(); ++k) {
      const double sum = cells[k] + increment[k];
      if (!(sum >= 0)) ++count;
    }
  }
  return count;
}

}  // namespace

void ResampleProfiles(matr& grids, const matr& initialProfiles, matr& inletSeries,
                      std::int32_t stepCount) {
  vect resampled;  // the inlet values of one component, created once for all of them
  for (std::int32_t i = 0; i < grids.Length(); ++i) {
    const vect& profile = initialProfiles[i];
    vect& grid = grids[i];
    if (profile.Length() == grid.Length()) {
      for (std::int32_t j = 0; j < grid.Length(); ++j) grid[j] = profile[j];
    } else {
      Resample(grid.data(), grid.Length(), profile.data(), profile.Length());
    }

    vect& inlet = inletSeries[i];
    if (inlet.Length() == stepCount) continue;
    if (resampled.Length() != stepCount) resampled.SetLength(stepCount);
    Resample(resampled.data(), stepCount, inlet.data(), inlet.Length());
    inlet.SetLength(stepCount);
    for (std::int32_t j = 0; j < stepCount; ++j) inlet[j] = resampled[j];
  }
}

void ScaleCoefficients(vect& firstCoefficients, vect& secondCoefficients, double timeStep) {
  for (double& c : firstCoefficients) c = c * timeStep;
  for (double& c : secondCoefficients) c = c * timeStep;
}

void RecordTrace(matr& traces, const matr& grids, std::int32_t step) {
  for (std::int32_t i = 0; i < grids.Length(); ++i) {
    const vect& grid = grids[i];
    traces[i][step] = grid[grid.Length() - 1];
  }
}

MigrationLayout RunMigration(vect& speeds, vect& firstCoefficients, vect& secondCoefficients,
                             matr& traces, const matr& initialProfiles, matr& inletSeries,
                             const Imat& firstTerms, const Imat& secondTerms, double runTime,
                             double trackLength, std::int32_t stepCount,
                             const RunOptions& options) {
  const int threads = RunThreads(options.threads);
  CheckRun(speeds, firstCoefficients, secondCoefficients, traces, initialProfiles, inletSeries,
           firstTerms, secondTerms, runTime, trackLength, stepCount, threads);

  const std::int32_t components = speeds.Length();
  const double timeStep = TimeStep(runTime, stepCount);
  // The working data of the run, created once. The sweep keeps the slot-0 positions of the
  // interpolation rather than BuildGrids' full tables.
  matr grids;
  matr increments;
  grids.SetLength(components);
  increments.SetLength(components);
  SizeGrids(grids, increments, speeds, timeStep, trackLength);
  ResampleProfiles(grids, initialProfiles, inletSeries, stepCount);
  for (std::int32_t i = 0; i < components; ++i) traces[i].SetLength(stepCount);
  ScaleCoefficients(firstCoefficients, secondCoefficients, timeStep);

  // The shift writes a second set of grids instead of working in place, so that a step's
  // increments and its shift can go block by block; the two sets trade places every step.
  matr shifted;
  shifted.SetLength(components);
  for (std::int32_t i = 0; i < components; ++i) shifted[i].SetLength(grids[i].Length());
  RK4Sweep sweep(grids, PositionSlots(grids),
                 {firstCoefficients, secondCoefficients, firstTerms, secondTerms}, threads);
  MigrationLayout layout;
  layout.timeStep = timeStep;
  for (const vect& grid : grids) layout.cellCounts.push_back(grid.Length());
  if (options.countClampedUpdates) layout.clampedUpdates = 0;
  for (std::int32_t t = 0; t < stepCount; ++t) {
    if (options.cancel != nullptr && options.cancel->IsCancelled()) throw Cancelled();
    sweep.Run(increments, grids, &shifted);
    if (layout.clampedUpdates) *layout.clampedUpdates += ClampedUpdates(grids, increments);
    for (std::int32_t i = 0; i < components; ++i) shifted[i][0] = inletSeries[i][t];
    grids.swap(shifted);
    RecordTrace(traces, grids, t);
    if (options.progress) options.progress(std::int64_t{t} + 1, stepCount);
  }
  return layout;
}

}  // namespace morvel
