// The time axis of a trace and its peak: one definition for every front end, so that the
// command, the Python package, sweeps and fits label and read a trace alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvel/export.h"

namespace morvel {

// The time of every value of a trace of `steps` values over `runTime`: value k stands at
// k × runTime / (steps − 1), so the first at 0 and the last at runTime. One value stands at 0;
// no values give an empty axis.
MORVEL_API std::vector<double> TimeAxis(double runTime, std::int32_t steps);

// A time read on that axis: between value `step` and value step + 1, `fraction` of the way.
struct AxisPosition {
  std::int32_t step = 0;  // 0 ... steps − 2
  double fraction = 0;    // time / runTime × (steps − 1) − step; outside [0, 1) beyond the ends
};

// Where `time` falls on the time axis of a trace of `steps` values (at least 2) over `runTime`:
// the inverse of TimeAxis. A time before 0 or after runTime takes the first or last interval,
// so that reading the trace there extends its first or last segment. Refuses a time or run time
// that is not finite.
MORVEL_API AxisPosition PositionOnTimeAxis(double time, double runTime, std::int32_t steps);

// The index of the largest finite value, the first one where several are equal. A NaN or an
// infinity is never the peak: it says the run failed there, not that the trace is high. Empty
// when no value is finite.
MORVEL_API std::optional<std::size_t> PeakIndex(std::span<const double> values);

}  // namespace morvel
