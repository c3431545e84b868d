/*
 * Converts between sample steps and times over a run: TimeAxis spreads evenly spaced sample times,
 * PositionOnTimeAxis maps a time back to an interval and its fraction, and PeakIndex finds the
 * largest finite sample.
 */
#include "morvel/trace.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/shortest_text.h"
#include "morvel/error.h"

namespace morvel {

std::vector<double> TimeAxis(double runTime, std::int32_t steps) {
  std::vector<double> times;
  if (steps <= 0) return times;
  // With one step the divisor stays 1 and the only time is 0; runTime 10 with 3 steps gives 0, 5,
  // 10.
  const double intervals = static_cast<double>(std::max(steps - 1, 1));
  times.reserve(static_cast<std::size_t>(steps));
  for (std::int32_t k = 0; k < steps; ++k) {
    times.push_back(static_cast<double>(k) * runTime / intervals);
  }
  return times;
}

AxisPosition PositionOnTimeAxis(double time, double runTime, std::int32_t steps) {
  if (!std::isfinite(time)) throw Error("time = " + ShortestText(time) + " is not finite");
  if (!std::isfinite(runTime) || !(runTime > 0)) {
    throw Error("runTime = " + ShortestText(runTime) + " is not finite and positive");
  }
  if (steps < 2) throw Error("steps = " + std::to_string(steps) + " is less than 2");
  // Time 7, runTime 10, steps 3: position 1.4, step 1, fraction 0.4. Time 12 is clamped to step 1
  // with fraction 1.4.
  const double position = time / runTime * (steps - 1);
  // Clamped as a double first: converting a double out of the int range is undefined.
  const double before = std::clamp(std::floor(position), 0.0, static_cast<double>(steps - 2));
  AxisPosition at;
  at.step = static_cast<std::int32_t>(before);
  at.fraction = position - at.step;
  return at;
}

std::optional<std::size_t> PeakIndex(std::span<const double> values) {
  std::optional<std::size_t> peak;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Non-finite values are skipped and the first of equal maxima is kept. An empty or all-NaN
    // span gives no index.
    if (std::isfinite(values[i]) && (!peak || values[i] > values[*peak])) peak = i;
  }
  return peak;
}

}  // namespace morvel
