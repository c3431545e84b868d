#include "fit/solver_log.h"

#include <glog/logging.h>

#include <mutex>

namespace morvel {

void SilenceSolverLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A program that set up the log chose where its lines go; the library leaves that alone.
    if (google::IsGoogleLoggingInitialized()) return;
    FLAGS_minloglevel = google::GLOG_FATAL;
  });
}

}  // namespace morvel
