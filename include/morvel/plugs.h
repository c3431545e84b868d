// Plug mixing: a train of plugs pushed through a tube of layers by axial cells.
//
// The tube matrix has `layers` + 1 rows (the layers, then a spare row) of `cells` + 4
// entries (the axial cells, then four columns that hold the diffusion factors).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "morvel/cancel.h"
#include "morvel/counted_array.h"
#include "morvel/export.h"

namespace morvel {

// Optional observers of a plug train run.
struct PlugTrainHooks {
  // Called with the tube matrix after the displacement steps of every plug and again after
  // its mixing.
  std::function<void(const matr& tube)> snapshot;
  // Called now and then with the displacement steps done and the total of the run.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Checked once per displacement step; a cancelled run throws Cancelled.
  const CancelToken* cancel = nullptr;
  // The most threads the run may use: 0 takes the default.
  int threads = 0;
};

// Runs the whole train and writes the mean profile into `result` (which holds `cells`
// entries). Plug j moves forward when lengths[j] > 0, backward otherwise, through
// |lengths[j]| x (cells - 1) displacement steps (rounded, ties to even), then the tube is mixed.
MORVEL_API void RunPlugTrain(vect& result, const vect& lengths, const vect& values,
                             double diffusion, std::int32_t cells, std::int32_t layers,
                             const PlugTrainHooks& hooks = {});

// RunPlugTrain that also writes the tube into the snapshot files distribution1 ...
// distribution2n (n plugs), in `directory` (the current directory when empty): the tube after
// the displacement steps of every plug, and after its mixing. A snapshot hook of the caller is
// called after its file is written.
MORVEL_API void RunPlugTrainWithSnapshots(vect& result, const vect& lengths, const vect& values,
                                          double diffusion, std::int32_t cells,
                                          std::int32_t layers, const std::string& directory = {},
                                          const PlugTrainHooks& hooks = {});

// Writes `matrix` as text: one line per row (CR LF), values in the general number format
// separated by single spaces, with the locale's decimal separator. The file is created or
// emptied; a system error fails with its I/O message ("Invalid filename", "I/O error 32", ...).
MORVEL_API void WriteMatrix(const std::string& fileName, const matr& matrix);

// profile[c] = (sum of the layers' column c) x (1 / layers), for every entry of `profile`.
MORVEL_API void MeanProfile(vect& profile, const matr& tube);
// Replaces the axial cells of every row, the spare row included, by the mean profile.
MORVEL_API void MixLayers(matr& tube);

// Fills schedule[phase][layer] (layers + 1 phases) with 1 where the layer moves at that phase:
// layer j moves j + 1 times per cycle, spread by error diffusion.
MORVEL_API void BuildShiftSchedule(Imat& schedule, std::int32_t layers);
// Moves the layers scheduled for phase step mod (layers + 1) by one axial cell and puts
// `value` into the inlet cell of each moved layer.
MORVEL_API void ShiftLayers(matr& tube, const Imat& schedule, std::int64_t step, double value,
                            bool forward);

// Writes the implicit diffusion factors of a run into the coefficient columns of the tube.
MORVEL_API void BuildDiffusion(matr& tube, std::int32_t cells, std::int32_t layers,
                               double diffusion);
// One implicit diffusion step across the layers for the axial cells 0 ... min(step, cells - 1).
MORVEL_API void SolveDiffusion(matr& tube, std::int64_t step);

}  // namespace morvel
