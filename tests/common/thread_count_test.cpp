/*
 * Tests the thread-count helpers. ParseThreadCount reads a count given as text, QuotaProcessors
 * turns a cgroup cpu.max line into a processor count, and RunThreads resolves a requested count
 * against DefaultThreads and the cap kMostThreads.
 */
#include "common/thread_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "morvel/error.h"

namespace morvel {
namespace {

TEST(ThreadCount, ParsesWholeCountsFromOne) {
  const struct {
    std::string_view text;
    std::optional<int> threads;
  } cases[] = {
      {"1", 1},
      {"12", 12},
      {"100000", kMostThreads},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"", std::nullopt},
      {"4x", std::nullopt},
      {" 4", std::nullopt},
      {"2.5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseThreadCount(c.text), c.threads) << c.text;
}

TEST(ThreadCount, CgroupQuotaRoundsUp) {
  const struct {
    std::string_view cpuMax;
    std::optional<int> processors;
  } cases[] = {
      {"150000 100000\n", 2}, {"100000 100000", 1},           {"50000 100000", 1},
      {"800000 100000\n", 8}, {"max 100000\n", std::nullopt}, {"-1 100000", std::nullopt},
      {"", std::nullopt},     {"100000", std::nullopt},       {"0 100000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotaProcessors(c.cpuMax), c.processors) << c.cpuMax;
}

TEST(ThreadCount, RunThreadsTakesTheDefaultForZeroAndRefusesNegatives) {
  EXPECT_GE(DefaultThreads(), 1);
  EXPECT_EQ(RunThreads(0), DefaultThreads());
  EXPECT_EQ(RunThreads(3), 3);
  // A request above the cap is clamped to kMostThreads, while a negative request throws Error with
  // the message checked below.
  EXPECT_EQ(RunThreads(kMostThreads + 1), kMostThreads);
  try {
    RunThreads(-1);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "threads = -1 is negative (0 takes the default)");
  }
}

}  // namespace
}  // namespace morvel
