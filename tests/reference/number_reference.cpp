/*
 * Expands a finite double into its exact decimal digits with base-10^9 long arithmetic, then
 * rounds that digit string and lays it out as text. Expand yields digits and an exponent with
 * value = 0.digits × 10^exponent, possibly with trailing zeros. RoundNearest and IncrementLast
 * round the string in place, and Layout trims zeros and picks plain or E notation. ReferenceText
 * rounds twice (to 18 digits, then to 15 rounding up on a 16th digit of 5) while
 * SingleRoundingText rounds once, so tests can compare the two.
 */
#include "reference/number_reference.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace morvel::reference {
namespace {

// Non-negative integer in base 10^9, least significant limb first.
class BigDecimal {
 public:
  // A do-while, so zero still makes one limb and Digits can always read back().
  explicit BigDecimal(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }
  void Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      // The product fits in 64 bits: limb < 10^9 and the factor is at most 5^13 (below 2^32), so
      // it stays under about 4.3e18 plus the carry.
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  // Multiplies by the largest power that fits one 32-bit factor (2^29 or 5^13) as often as
  // possible, then by single factors; e.g. 2^30 is one multiply by 2^29 and one by 2.
  void MultiplyByPower(std::uint32_t base, int exponent, int chunk) {
    std::uint32_t chunkFactor = 1;
    for (int i = 0; i < chunk; ++i) chunkFactor *= base;
    for (; exponent >= chunk; exponent -= chunk) Multiply(chunkFactor);
    for (; exponent > 0; --exponent) Multiply(base);
  }
  // The top limb is printed bare and every lower limb is padded to nine digits, so limbs {5, 12}
  // give "12000000005".
  std::string Digits() const {
    std::string text = std::to_string(limbs_.back());
    char limb[16];
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::snprintf(limb, sizeof limb, "%09u", static_cast<unsigned>(limbs_[i]));
      text += limb;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t kBase = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

}  // namespace

// Normal doubles get the implicit bit and value = m × 2^(biased − 1075); biased 0 (subnormal)
// keeps m as is at 2^−1074. For 1.0, m = 2^52 and the exponent is −52, so n = 10^52, 53 digits,
// exponent 53 − 52 = 1.
ExactDecimal Expand(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int binaryExponent = -1074;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    binaryExponent = biased - 1075;
  }
  BigDecimal n(mantissa);
  int decimalShift = 0;
  if (binaryExponent >= 0) {
    n.MultiplyByPower(2, binaryExponent, 29);
  } else {
    // m / 2^k = m x 5^k / 10^k
    n.MultiplyByPower(5, -binaryExponent, 13);
    decimalShift = binaryExponent;
  }
  ExactDecimal d{n.Digits(), 0};
  d.exponent = static_cast<int>(d.digits.size()) + decimalShift;
  return d;
}

namespace {

// Adds one to the last digit; a carry out of the first makes "1" and raises the exponent.
void IncrementLast(std::string& digits, int& exponent) {
  // Digits shift with no length change: "1999" becomes "2000", and "999" becomes "100" with the
  // exponent raised by one.
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits = "1" + std::string(digits.size() - 1, '0');
    ++exponent;
  } else {
    ++digits[i - 1];
  }
}

}  // namespace

// Round to nearest, an exact tie to an even last digit.
void RoundNearest(std::string& digits, int& exponent, std::size_t keep) {
  // Needs keep ≥ 1; a string no longer than keep is padded with zeros and needs no rounding.
  // Keeping 2 of "125" gives "12" (tie, even), of "135" gives "14".
  if (digits.size() <= keep) {
    digits.resize(keep, '0');
    return;
  }
  const char next = digits[keep];
  const bool restNonZero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
  const bool lastOdd = (digits[keep - 1] - '0') % 2 == 1;
  digits.resize(keep);
  if (next > '5' || (next == '5' && (restNonZero || lastOdd))) IncrementLast(digits, exponent);
}

namespace {

// For digits "15": e = 1 gives "1.5", e = 0 gives "0.15", e = −4 gives "1.5E-5" (the exponent is e
// − 1).
std::string Layout(bool negative, std::string digits, int e) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  std::string text = negative ? "-" : "";
  if (e >= 1 && e <= 15) {
    if (n <= e) return text + digits + std::string(static_cast<std::size_t>(e - n), '0');
    return text + digits.substr(0, static_cast<std::size_t>(e)) + "." +
           digits.substr(static_cast<std::size_t>(e));
  }
  if (e <= 0 && e >= -3)
    return text + "0." + std::string(static_cast<std::size_t>(-e), '0') + digits;
  text += digits.substr(0, 1);
  if (n > 1) text += "." + digits.substr(1);
  return text + "E" + std::to_string(e - 1);
}

}  // namespace

// The format as written: 18 digits to nearest, then 15 digits rounding up from a 16th digit of 5.
std::string ReferenceText(double value) {
  ExactDecimal d = Expand(std::fabs(value));
  RoundNearest(d.digits, d.exponent, 18);
  // Unlike RoundNearest, a 16th digit of 5 always rounds up, even when digits 17 and 18 are zero
  // and the 15th is even.
  const bool up = d.digits[15] >= '5';
  d.digits.resize(15);
  if (up) IncrementLast(d.digits, d.exponent);
  return Layout(value < 0, d.digits, d.exponent);
}

// One rounding straight to 15 digits, what printf("%.15g") does; the format must differ from it.
std::string SingleRoundingText(double value) {
  ExactDecimal d = Expand(std::fabs(value));
  RoundNearest(d.digits, d.exponent, 15);
  return Layout(value < 0, d.digits, d.exponent);
}

}  // namespace morvel::reference
