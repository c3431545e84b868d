/*
 * Turns a requested count, MORVEL_THREADS text or a cgroup quota line into a thread count no
 * larger than kMostThreads. Both parsers rely on ParseWhole.
 */
#include "common/thread_count.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "morvel/error.h"

namespace morvel {
namespace {

std::optional<std::int64_t> ParseWhole(std::string_view text) noexcept {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both an out-of-range number and trailing text such as "4x" give nothing, as does empty text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int RunThreads(int requested) {
  if (requested < 0) {
    throw Error("threads = " + std::to_string(requested) + " is negative (0 takes the default)");
  }
  if (requested == 0) return DefaultThreads();
  return requested < kMostThreads ? requested : kMostThreads;
}

std::optional<int> ParseThreadCount(std::string_view text) noexcept {
  const auto value = ParseWhole(text);
  if (!value || *value < 1) return std::nullopt;
  return static_cast<int>(*value < kMostThreads ? *value : kMostThreads);
}

std::optional<int> QuotaProcessors(std::string_view cpuMax) noexcept {
  // File contents end in a newline, which would otherwise make the period unreadable.
  while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) {
    cpuMax.remove_suffix(1);
  }
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = ParseWhole(cpuMax.substr(0, space));
  const auto period = ParseWhole(cpuMax.substr(space + 1));
  // "max 100000" reaches here and fails at the quota, since "max" is not a number.
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Rounds up: with quota 150000 and period 100000, (150000 + 99999) / 100000 gives 2.
  const std::int64_t processors = (*quota + *period - 1) / *period;
  return static_cast<int>(processors < kMostThreads ? processors : kMostThreads);
}

}  // namespace morvel
