// The quotient of two integers, rounded once to double.
#pragma once

#include <cmath>
#include <cstdint>

namespace morvel {

// numerator / denominator rounded to the nearest double (ties to even), for
// 0 <= numerator < 2^63 and 0 < denominator < 2^31. Up to 2^53 the numerator is exact as a
// double and one division rounds once; beyond, converting the numerator would round a first
// time, so the quotient is then formed by long division and rounded by hand.
inline double RatioToDouble(std::int64_t numerator, std::int64_t denominator) {
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  const auto n = static_cast<std::uint64_t>(numerator);
  const auto d = static_cast<std::uint64_t>(denominator);
  if (n <= kExactLimit) return static_cast<double>(n) / static_cast<double>(d);
  // Here n / d >= 2^53 / 2^31, so q > 0. Bring q to 54 significant bits (53 and a guard bit),
  // keeping whatever lies below it in `sticky` and `r`.
  std::uint64_t q = n / d;
  std::uint64_t r = n % d;
  int exponent = 0;
  bool sticky = false;
  while (q >= (kExactLimit << 1)) {
    sticky = sticky || (q & 1) != 0;
    q >>= 1;
    ++exponent;
  }
  while (q < kExactLimit) {
    r <<= 1;  // r < d < 2^31: no overflow
    q <<= 1;
    if (r >= d) {
      r -= d;
      q |= 1;
    }
    --exponent;
  }
  sticky = sticky || r != 0;
  std::uint64_t mantissa = q >> 1;
  const bool guard = (q & 1) != 0;
  if (guard && (sticky || (mantissa & 1) != 0)) ++mantissa;  // 2^53 at most: still exact
  return std::ldexp(static_cast<double>(mantissa), exponent + 1);
}

}  // namespace morvel
