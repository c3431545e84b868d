#include <cmath>

#include "common/numeric.h"
#include "morvel/error.h"
#include "morvel/plugs.h"

namespace morvel {
namespace {

// |length| x (cells - 1), rounded to the nearest integer with ties to even.
std::int32_t DisplacementCount(double length, std::int32_t cells) {
  const double steps = std::fabs(length) * static_cast<double>(static_cast<std::int64_t>(cells) - 1);
  return RoundToInt32(steps);
}

}  // namespace

void MeanProfile(vect& profile, const matr& tube) {
  const std::int32_t rows = tube.Length();
  const double factor = 1 / static_cast<double>(rows - 1);
  const std::int32_t columns = profile.Length();
  for (std::int32_t c = 0; c < columns; ++c) {
    double sum = 0;
    for (std::int32_t r = 0; r < rows - 1; ++r) sum = sum + tube[r][c];
    profile[c] = sum * factor;
  }
}

void MixLayers(matr& tube) {
  const std::int32_t rows = tube.Length();
  const std::int32_t cells = tube[0].Length() - 4;
  vect mean;
  mean.SetLength(cells);
  MeanProfile(mean, tube);
  for (std::int32_t c = 0; c < cells; ++c) {
    for (std::int32_t r = 0; r < rows; ++r) tube[r][c] = mean[c];
  }
}

void RunPlugTrain(vect& result, const vect& lengths, const vect& values, double diffusion,
                  std::int32_t cells, std::int32_t layers, const PlugTrainHooks& hooks) {
  const std::int32_t plugs = lengths.Length();
  if (cells < 0 || layers < 0) throw Error(kRangeCheckError);
  if (layers == 0) throw Error("layers must be at least 1");
  if (values.Length() < plugs) throw Error("values holds fewer entries than lengths");
  if (result.Length() < cells) throw Error("result holds fewer entries than cells");

  matr tube;
  tube.SetLength(static_cast<std::int64_t>(layers) + 1, static_cast<std::int64_t>(cells) + 4);
  BuildDiffusion(tube, cells, layers, diffusion);
  Imat schedule;
  schedule.SetLength(static_cast<std::int64_t>(layers) + 1, layers);
  BuildShiftSchedule(schedule, layers);

  std::int64_t totalSteps = 0;
  if (hooks.progress) {
    for (std::int32_t j = 0; j < plugs; ++j) {
      totalSteps += std::max(DisplacementCount(lengths[j], cells), 0);
    }
  }

  std::int64_t step = 0;
  for (std::int32_t j = 0; j < plugs; ++j) {
    const bool forward = lengths[j] > 0;
    const std::int32_t count = DisplacementCount(lengths[j], cells);
    for (std::int32_t i = 0; i < count; ++i) {
      ShiftLayers(tube, schedule, step, values[j], forward);
      SolveDiffusion(tube, step);
      step = step + 1;
    }
    if (hooks.snapshot) hooks.snapshot(tube);
    MixLayers(tube);
    if (hooks.snapshot) hooks.snapshot(tube);
    if (hooks.progress) hooks.progress(step, totalSteps);
  }
  MeanProfile(result, tube);
}

}  // namespace morvel
