#include <cmath>
#include <cstdio>
#include <string>

#include "morvel/error.h"
#include "morvel/plugs.h"

namespace morvel {
namespace {

// |length| x (cells - 1), rounded to the nearest integer with ties to even.
double DisplacementSteps(double length, std::int32_t cells) {
  return std::nearbyint(std::fabs(length) * static_cast<double>(static_cast<std::int64_t>(cells) - 1));
}

std::string Entries(std::int32_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string Quoted(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Everything a run needs of its input, checked before the tube exists.
void CheckPlugTrain(const vect& result, const vect& lengths, const vect& values,
                    std::int32_t cells, std::int32_t layers) {
  if (cells < 0 || layers < 0) throw Error(kRangeCheckError);
  if (layers == 0) throw Error("layers = 0: a tube needs at least 1 layer");
  if (cells < 2) {
    throw Error("cells = " + std::to_string(cells) + ": a tube needs at least 2 axial cells");
  }
  if (result.Length() != cells) {
    throw Error("result has " + Entries(result.Length()) + " for " +
                std::to_string(cells) + " cells");
  }
  if (values.Length() < lengths.Length()) {
    throw Error("values has " + Entries(values.Length()) + " for " +
                std::to_string(lengths.Length()) + " plugs");
  }
  for (std::int32_t j = 0; j < lengths.Length(); ++j) {
    const double steps = DisplacementSteps(lengths[j], cells);
    if (!(steps <= INT32_MAX)) {
      throw Error("lengths[" + std::to_string(j) + "] = " + Quoted(lengths[j]) +
                  " is not a length the tube can take");
    }
  }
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
  CheckPlugTrain(result, lengths, values, cells, layers);
  const std::int32_t plugs = lengths.Length();

  matr tube;
  tube.SetLength(static_cast<std::int64_t>(layers) + 1, static_cast<std::int64_t>(cells) + 4);
  BuildDiffusion(tube, cells, layers, diffusion);
  Imat schedule;
  schedule.SetLength(static_cast<std::int64_t>(layers) + 1, layers);
  BuildShiftSchedule(schedule, layers);

  std::int64_t totalSteps = 0;
  if (hooks.progress) {
    for (std::int32_t j = 0; j < plugs; ++j) {
      totalSteps += static_cast<std::int64_t>(DisplacementSteps(lengths[j], cells));
    }
  }

  std::int64_t step = 0;
  for (std::int32_t j = 0; j < plugs; ++j) {
    const bool forward = lengths[j] > 0;
    const auto count = static_cast<std::int32_t>(DisplacementSteps(lengths[j], cells));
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
