// How many displacement steps a plug makes, shared by the run and its diagnostics.
#pragma once

#include <cmath>
#include <cstdint>

namespace morvel {

// |length| x (cells - 1), rounded to the nearest integer with ties to even.
inline double DisplacementSteps(double length, std::int32_t cells) {
  return std::nearbyint(std::fabs(length) *
                        static_cast<double>(static_cast<std::int64_t>(cells) - 1));
}

}  // namespace morvel
