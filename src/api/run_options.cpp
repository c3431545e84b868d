#include "api/run_options.h"

#include <string>

#include "common/thread_count.h"
#include "morvel/error.h"
#include "morvel/threads.h"

namespace morvel {

void CheckRunOptions(const RunOptions& options) {
  if (options.threads < 0) {
    throw Error("threads = " + std::to_string(options.threads) +
                " is negative (0 takes the default)");
  }
}

int DefaultRunThreads() noexcept { return DefaultThreads(); }

}  // namespace morvel
