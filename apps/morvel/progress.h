// A progress bar on standard error for runs that take more than about a second.
#pragma once

#include <chrono>
#include <cstdint>

namespace morvel::cli {

class ProgressBar {
 public:
  // Draws nothing unless `enabled` (the caller checks that standard error is a terminal).
  explicit ProgressBar(bool enabled);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();  // clears the bar

  void Report(std::int64_t done, std::int64_t total);

 private:
  bool enabled_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace morvel::cli
