/*
 * Draws a forty-column bar of '#' on standard error, shown only after a second has passed since
 * construction and redrawn only when the whole percentage changes. The destructor blanks the line
 * with spaces once the bar has been drawn.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace morvel::cli {

namespace {
constexpr auto kQuietPeriod = std::chrono::seconds(1);
constexpr int kWidth = 40;
}  // namespace

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fprintf(stderr, "\r%*s\r", kWidth + 8, "");
}

void ProgressBar::Report(std::int64_t done, std::int64_t total) {
  if (!enabled_ || total <= 0) return;
  if (!drawn_ && std::chrono::steady_clock::now() - start_ < kQuietPeriod) return;
  // Done is capped at total, so 150 of 100 shows 100%, and 37 of 200 gives 18.
  const int percent = static_cast<int>(std::min<std::int64_t>(done, total) * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), percent);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace morvel::cli
