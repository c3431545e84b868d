// The general number format computed exactly: the double expanded in decimal with long
// arithmetic, then rounded as written. The oracle of the number format's tests and fuzzer.
#pragma once

#include <cstddef>
#include <string>

namespace morvel::reference {

// The exact decimal digits of a finite positive double: value = 0.digits x 10^exponent.
struct ExactDecimal {
  std::string digits;
  int exponent;
};

ExactDecimal Expand(double value);

// Rounds to `keep` digits, to nearest, an exact tie to an even last digit.
void RoundNearest(std::string& digits, int& exponent, std::size_t keep);

// The text of a finite, non-zero double: 18 digits to nearest, then 15 digits rounding up from
// a 16th digit of 5, laid out with '.' as the separator.
std::string ReferenceText(double value);

// One rounding straight to 15 digits, what printf("%.15g") does; the format must differ from it.
std::string SingleRoundingText(double value);

}  // namespace morvel::reference
