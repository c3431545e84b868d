// Real-to-integer conversions. Converting a NaN or an out-of-range double to an integer is
// undefined in C++, so both conversions check the range first and fail like a trapped
// invalid operation would.
#pragma once

#include <cmath>
#include <cstdint>

#include "morvel/error.h"

namespace morvel {

inline bool FitsInt32(double x) { return x >= -2147483648.0 && x <= 2147483647.0; }

// Rounds to the nearest integer under the calling thread's rounding mode (ties to even
// by default).
inline std::int32_t RoundToInt32(double x) {
  const double r = std::nearbyint(x);
  if (!FitsInt32(r)) throw Error(kInvalidFloatingPointOperation);
  return static_cast<std::int32_t>(r);
}

// Truncates toward zero.
inline std::int32_t TruncToInt32(double x) {
  const double t = std::trunc(x);
  if (!FitsInt32(t)) throw Error(kInvalidFloatingPointOperation);
  return static_cast<std::int32_t>(t);
}

}  // namespace morvel
