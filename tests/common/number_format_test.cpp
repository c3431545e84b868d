#include "common/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvel {
namespace {

struct Example {
  double value;
  const char* text;
};

TEST(NumberFormat, Examples) {
  const double kInf = std::numeric_limits<double>::infinity();
  const Example examples[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {123456.789, "123456.789"},
      {999999999999999, "999999999999999"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1234567890123456789.0, "1.23456789012346E18"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {-kInf, "-INF"},
      {kInf, "INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072E-308"},
      // Fixed notation ends at exponent 15 and -3.
      {123456789012345, "123456789012345"},
      {123456789012345.6, "123456789012346"},
      {1234567890123456, "1.23456789012346E15"},
      {0.000123, "0.000123"},
      {0.0000123, "1.23E-5"},
      {-0.00001, "-1E-5"},
      {1e-300, "1E-300"},
      {12.5, "12.5"},
      // Carry through every digit into the exponent.
      {0.99999999999999995, "1"},
      {999999999999999.9, "1E15"},
      {0.00099999999999999999, "0.001"},
      // The 18-digit rounding ends in ...500, so the second rounding goes up, where one
      // rounding to 15 digits would go down (1123.06854239216 and 2881.65470667307).
      {1123.068542392165, "1123.06854239217"},
      {2881.654706673075, "2881.65470667308"},
  };
  for (const Example& e : examples) {
    EXPECT_EQ(NumberText(e.value), e.text) << e.text;
  }
}

TEST(NumberFormat, TheSeparatorIsUsedOnlyForTheFraction) {
  EXPECT_EQ(NumberText(1.5, ','), "1,5");
  EXPECT_EQ(NumberText(-0.00025, ','), "-0,00025");
  EXPECT_EQ(NumberText(1.5e-7, ','), "1,5E-7");
  EXPECT_EQ(NumberText(2, ','), "2");
}

TEST(NumberFormat, AppendsToWhatIsThere) {
  std::string text = "x=";
  AppendNumber(text, 0.25, '.');
  AppendNumber(text, -3, '.');
  EXPECT_EQ(text, "x=0.25-3");
}

// ---- An exact reference: the binary value expanded in decimal with long arithmetic. ----

// Non-negative integer in base 10^9, least significant limb first.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }
  void Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  void MultiplyByPower(std::uint32_t base, int exponent, int chunk) {
    std::uint32_t chunkFactor = 1;
    for (int i = 0; i < chunk; ++i) chunkFactor *= base;
    for (; exponent >= chunk; exponent -= chunk) Multiply(chunkFactor);
    for (; exponent > 0; --exponent) Multiply(base);
  }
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

// The exact decimal digits of a finite positive double: value = 0.digits x 10^exponent.
struct ExactDecimal {
  std::string digits;
  int exponent;
};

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

// Adds one to the last digit; a carry out of the first makes "1" and raises the exponent.
void IncrementLast(std::string& digits, int& exponent) {
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits = "1" + std::string(digits.size() - 1, '0');
    ++exponent;
  } else {
    ++digits[i - 1];
  }
}

// Round to nearest, an exact tie to an even last digit.
void RoundNearest(std::string& digits, int& exponent, std::size_t keep) {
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

// The format as written: 18 digits to nearest, then 15 digits rounding up from a 16th digit of 5.
std::string ReferenceText(double value) {
  ExactDecimal d = Expand(std::fabs(value));
  RoundNearest(d.digits, d.exponent, 18);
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

TEST(NumberFormatReference, AgreesWithTheExamples) {
  EXPECT_EQ(ReferenceText(std::numeric_limits<double>::denorm_min()), "4.94065645841247E-324");
  EXPECT_EQ(ReferenceText(1234567890123456789.0), "1.23456789012346E18");
  EXPECT_EQ(ReferenceText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(ReferenceText(0.00001), "1E-5");
  // 1000000000000000.125 is an exact tie at 18 digits.
  ExactDecimal tie = Expand(1e15 + 0.125);
  EXPECT_EQ(tie.digits, "1000000000000000125");
  RoundNearest(tie.digits, tie.exponent, 18);
  EXPECT_EQ(tie.digits, "100000000000000012");
}

double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// A double near a decimal number whose digits 16 ... 18 and beyond sit at a rounding boundary.
double NearBoundary(std::mt19937_64& random) {
  static const char* const kTails[] = {
      "4999999999",     "5000000000",     "499",        "500",       "4995", "5005",
      "49999999999999", "50000000000001", "9999999999", "0000000001"};
  char text[64];
  const auto prefix = 100000000000000 + random() % 900000000000000;  // 15 digits
  const char* tail = kTails[random() % std::size(kTails)];
  const int exponent = static_cast<int>(random() % 630) - 320;
  std::snprintf(text, sizeof text, "%llu%s%llue%d", static_cast<unsigned long long>(prefix), tail,
                static_cast<unsigned long long>(random() % 1000), exponent);
  double value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  switch (random() % 3) {
    case 0:
      return std::nextafter(value, 0.0);
    case 1:
      return std::nextafter(value, std::numeric_limits<double>::infinity());
    default:
      return value;
  }
}

TEST(NumberFormatReference, RandomDoublesAgreeWithTheExactReference) {
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  for (int i = 0; i < 40000; ++i) values.push_back(FromBits(random()));  // every exponent
  for (int i = 0; i < 10000; ++i) {
    values.push_back(FromBits(random() & ((std::uint64_t{1} << 52) - 1)));  // subnormal
    values.push_back(FromBits(random() % 100000 + 1));                      // tiny subnormal
  }
  for (int i = 0; i < 60000; ++i) values.push_back(NearBoundary(random));
  for (int k = -323; k <= 308; ++k) {
    const double power = std::pow(10.0, k);
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    values.push_back(std::nextafter(power, std::numeric_limits<double>::infinity()));
  }

  int compared = 0;
  int mismatches = 0;
  int doubleRoundingCases = 0;
  for (const double v : values) {
    if (!std::isfinite(v) || v == 0) continue;
    ++compared;
    const std::string expected = ReferenceText(v);
    const std::string actual = NumberText(v);
    if (actual != expected && ++mismatches <= 20) {
      ADD_FAILURE() << std::hexfloat << v << ": " << actual << " instead of " << expected;
    }
    if (expected != SingleRoundingText(v)) ++doubleRoundingCases;
  }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
  // The set must reach the values where two roundings differ from one.
  EXPECT_GT(doubleRoundingCases, 100);
}

}  // namespace
}  // namespace morvel
