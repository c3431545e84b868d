#include <filesystem>
#include <string>
#include <system_error>

#include "api/plain_values.h"
#include "api/run_options.h"
#include "morvel/plugs.h"
#include "morvel/run.h"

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

}  // namespace

PlugTrainResult RunPlugTrainCase(const PlugTrainCase& c, const RunOptions& options) {
  CheckRunOptions(options);
  const vect lengths = ToVect(c.lengths, "lengths");
  const vect values = ToVect(c.values, "values");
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
