#include "api/run_options.h"

#include <string>

#include "morvel/error.h"

namespace morvel {

void CheckRunOptions(const RunOptions& options) {
  if (options.threads < 0) {
    throw Error("threads = " + std::to_string(options.threads) +
                " is negative (0 takes the default)");
  }
}

}  // namespace morvel
