// The time axis and the peak of a trace, as every front end reads them.
#include "morvel/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "morvel/error.h"

namespace morvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TimeAxis, RunsFromZeroToTheRunTime) {
  EXPECT_EQ(TimeAxis(4, 3), (std::vector<double>{0, 2, 4}));
  // k × runTime / (N − 1), multiplied before it is divided: 5 × 0.3 / 6 = 0.25, where
  // 5 × (0.3 / 6) = 0.24999999999999997.
  EXPECT_EQ(TimeAxis(0.3, 7)[5], 0.25);
  EXPECT_EQ(TimeAxis(0.3, 7).back(), 0.3);
  EXPECT_EQ(TimeAxis(5, 1), (std::vector<double>{0}));
  EXPECT_TRUE(TimeAxis(5, 0).empty());
}

TEST(PositionOnTimeAxis, IsTheInverseOfTheAxis) {
  struct Case {
    double time;
    std::int32_t step;
    double fraction;
  };
  // Five values over 2: one step every 0.5.
  const Case cases[] = {
      {0, 0, 0},     {0.25, 0, 0.5}, {0.5, 1, 0},     {1.75, 3, 0.5},
      {2, 3, 1},     // the last value closes the last interval
      {-0.5, 0, -1}, {3, 3, 3},      // beyond the ends: the end intervals extended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const AxisPosition at = PositionOnTimeAxis(c.time, 2, 5);
    EXPECT_EQ(at.step, c.step);
    EXPECT_EQ(at.fraction, c.fraction);
  }
  // Far beyond the end: no conversion of an out-of-range double.
  EXPECT_EQ(PositionOnTimeAxis(1e300, 2, 5).step, 3);
  EXPECT_EQ(PositionOnTimeAxis(-1e300, 2, 5).step, 0);
}

TEST(PositionOnTimeAxis, RefusesWhatHasNoPosition) {
  struct Case {
    double time;
    double runTime;
    std::int32_t steps;
    const char* message;
  };
  const Case cases[] = {
      {kNaN, 1, 3, "time = nan is not finite"},
      {kInf, 1, 3, "time = inf is not finite"},
      {0.5, 0, 3, "runTime = 0 is not finite and positive"},
      {0.5, kInf, 3, "runTime = inf is not finite and positive"},
      {0.5, 1, 1, "steps = 1 is less than 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      PositionOnTimeAxis(c.time, c.runTime, c.steps);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(PeakIndex, IsTheFirstLargestFiniteValue) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::optional<std::size_t> peak;
  };
  const Case cases[] = {
      {"plain", {1, 3, 2}, 1},
      {"first of equals", {1, 3, 3}, 1},
      {"a NaN first", {kNaN, 1, 0.5}, 1},
      {"a NaN after the peak", {1, 3, kNaN, 2}, 1},
      {"an infinity", {1, kInf, 2}, 2},
      {"negative values", {-3, -1, -kInf, -2}, 1},
      {"nothing finite", {kNaN, kInf, -kInf}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PeakIndex(c.values), c.peak);
  }
}

}  // namespace
}  // namespace morvel
