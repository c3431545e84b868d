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

// The directory of the snapshot files, made when it does not exist yet.
std::string SnapshotDirectory(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    throw Error(directory.string() + ": cannot create the directory: " + error.message());
  }
  return directory.string();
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

  PlugTrainResult result;
  std::int32_t taken = 0;
  PlugTrainHooks hooks;
  hooks.progress = options.progress;
  hooks.cancel = options.cancel;
  hooks.threads = options.threads;
  if (options.snapshotSink || options.keepSnapshots) {
    hooks.snapshot = [&](const matr& tube) {
      Matrix snapshot = ToMatrix(tube);
      taken = taken + 1;
      if (options.snapshotSink) options.snapshotSink(taken, snapshot);
      if (options.keepSnapshots) result.snapshots.push_back(std::move(snapshot));
    };
  }
  if (options.snapshotDirectory) {
    RunPlugTrainWithSnapshots(profile, lengths, values, c.diffusion, c.cells, c.layers,
                              SnapshotDirectory(*options.snapshotDirectory), hooks);
  } else {
    RunPlugTrain(profile, lengths, values, c.diffusion, c.cells, c.layers, hooks);
  }
  result.profile.assign(profile.begin(), profile.end());
  return result;
}

}  // namespace morvel
