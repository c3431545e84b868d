#include "morvel/plugs.h"

namespace morvel {

void RunPlugTrainWithSnapshots(vect& result, const vect& lengths, const vect& values,
                               double diffusion, std::int32_t cells, std::int32_t layers,
                               const std::string& directory, const PlugTrainHooks& hooks) {
  std::string prefix = directory;
#ifdef _WIN32
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '\\';
#else
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
#endif
  prefix += "distribution";

  std::int64_t counter = 0;
  PlugTrainHooks withSnapshots = hooks;
  withSnapshots.snapshot = [&](const matr& tube) {
    counter = counter + 1;
    WriteMatrix(prefix + std::to_string(counter), tube);
    if (hooks.snapshot) hooks.snapshot(tube);
  };
  RunPlugTrain(result, lengths, values, diffusion, cells, layers, withSnapshots);
}

}  // namespace morvel
