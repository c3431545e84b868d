#include <filesystem>
#include <string>
#include <system_error>

#include "api/plain_values.h"
#include "api/run_options.h"
#include "common/memory_limit.h"
#include "morvel/plugs.h"
#include "morvel/run.h"
#include "plugs/plug_train_memory.h"

namespace morvel {
namespace {

// Makes the directory of the snapshot files when it does not exist yet. An empty path is the
// current directory, as for RunPlugTrain.
void MakeSnapshotDirectory(const std::filesystem::path& directory) {
  if (directory.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    throw Error(directory.string() + ": cannot create the directory: " + error.message());
  }
}

// The run's working data, the profile handed back and the snapshots kept, planned before room
// is made for any of them (a negative count is left to fail as it does when the profile is made).
void RequirePlugTrainCaseMemory(const PlugTrainCase& c, const RunOptions& options) {
  const bool snapshots =
      options.snapshotDirectory || options.snapshotSink || options.keepSnapshots;
  const std::uint64_t cells = c.cells > 0 ? static_cast<std::uint64_t>(c.cells) : 0;
  const std::uint64_t rows = c.layers > 0 ? static_cast<std::uint64_t>(c.layers) + 1 : 0;
  std::uint64_t bytes = SaturatingSum(PlugTrainBytes(c.cells, c.layers, snapshots),
                                      SaturatingProduct(cells, sizeof(double)));
  if (options.keepSnapshots) {
    const std::uint64_t snapshot = SaturatingProduct(rows, SaturatingProduct(cells + 4, sizeof(double)));
    bytes = SaturatingSum(bytes, SaturatingProduct(2 * c.lengths.size(), snapshot));
  }
  RequireMemory(bytes);
}

}  // namespace

PlugTrainResult RunPlugTrainCase(const PlugTrainCase& c, const RunOptions& options) {
  CheckRunOptions(options);
  const vect lengths = ToVect(c.lengths, "lengths");
  const vect values = ToVect(c.values, "values");
  RequirePlugTrainCaseMemory(c, options);
  vect profile;
  profile.SetLength(c.cells);

  if (options.snapshotDirectory) MakeSnapshotDirectory(*options.snapshotDirectory);

  PlugTrainResult result;
  RunOptions runOptions = options;
  if (options.keepSnapshots) {
    runOptions.snapshotSink = [&](std::int32_t index, const Matrix& tube) {
      if (options.snapshotSink) options.snapshotSink(index, tube);
      result.snapshots.push_back(tube);
    };
  }
  RunPlugTrain(profile, lengths, values, c.diffusion, c.cells, c.layers, runOptions);
  result.profile.assign(profile.begin(), profile.end());
  return result;
}

}  // namespace morvel
