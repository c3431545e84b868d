/*
 * Tests NumberText and AppendNumber, which write a double with at most 15 significant digits. They
 * use fixed notation from 1E-4 up to below 1E15 and E notation outside that range, print INF or
 * NAN for non-finite values, and take a separator for the fraction. The examples pin the rounding,
 * including carries that reach the exponent and values where rounding first to 18 digits and then
 * to 15 differs from a single rounding. A second group compares NumberText with the exact
 * reference formatter on more than a hundred thousand random and boundary doubles.
 */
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

#include "reference/number_reference.h"

namespace morvel {
namespace {

struct Example {
  double value;
  const char* text;
};

TEST(NumberFormat, Examples) {
  const double kInf = std::numeric_limits<double>::infinity();
  // -0.0 gives "0" and a negative NaN gives "NAN", so the sign is dropped for zero and NaN but
  // kept for infinity.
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
  // The separator replaces only the decimal point: a whole number such as 2 has none, and the E
  // part is left as it is.
  EXPECT_EQ(NumberText(1.5, ','), "1,5");
  EXPECT_EQ(NumberText(-0.00025, ','), "-0,00025");
  EXPECT_EQ(NumberText(1.5e-7, ','), "1,5E-7");
  EXPECT_EQ(NumberText(2, ','), "2");
}

TEST(NumberFormat, AppendsToWhatIsThere) {
  std::string text = "x=";
  // AppendNumber adds to the end without clearing, and a negative value brings its own sign,
  // giving "0.25-3".
  AppendNumber(text, 0.25, '.');
  AppendNumber(text, -3, '.');
  EXPECT_EQ(text, "x=0.25-3");
}

using reference::ExactDecimal;
using reference::Expand;
using reference::ReferenceText;
using reference::RoundNearest;
using reference::SingleRoundingText;

TEST(NumberFormatReference, AgreesWithTheExamples) {
  EXPECT_EQ(ReferenceText(std::numeric_limits<double>::denorm_min()), "4.94065645841247E-324");
  EXPECT_EQ(ReferenceText(1234567890123456789.0), "1.23456789012346E18");
  EXPECT_EQ(ReferenceText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(ReferenceText(0.00001), "1E-5");
  // 1000000000000000.125 is an exact tie at 18 digits.
  ExactDecimal tie = Expand(1e15 + 0.125);
  EXPECT_EQ(tie.digits, "1000000000000000125");
  // 1000000000000000125 rounded to 18 digits is an exact tie, and RoundNearest ends on the even
  // digit 2 rather than going up to 13.
  RoundNearest(tie.digits, tie.exponent, 18);
  EXPECT_EQ(tie.digits, "100000000000000012");
}

// Reinterpreting raw 64-bit patterns reaches every sign and exponent, infinities and NaNs
// included; the comparison loop skips the non-finite ones.
double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// A double near a decimal number whose digits 16 ... 18 and beyond sit at a rounding boundary.
double NearBoundary(std::mt19937_64& random) {
  // After 15 digits, each tail puts digit 16 and the digits after it just below, at or just above
  // half a unit or a whole unit of the 15th digit.
  static const char* const kTails[] = {
      "4999999999",     "5000000000",     "499",        "500",       "4995", "5005",
      "49999999999999", "50000000000001", "9999999999", "0000000001"};
  char text[64];
  // prefix lies in [1e14, 1e15), so it always has exactly 15 digits and the tail starts at digit
  // 16.
  const auto prefix = 100000000000000 + random() % 900000000000000;  // 15 digits
  const char* tail = kTails[random() % std::size(kTails)];
  // The exponent ranges over -320 to 309, which covers subnormals and values near the largest
  // double.
  const int exponent = static_cast<int>(random() % 630) - 320;
  // This produces text such as "123456789012345500" plus 0 to 3 more digits, followed by "e" and
  // the exponent.
  std::snprintf(text, sizeof text, "%llu%s%llue%d", static_cast<unsigned long long>(prefix), tail,
                static_cast<unsigned long long>(random() % 1000), exponent);
  double value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  // One value in three is kept as read; the others move one step toward zero or toward infinity,
  // so both neighbours of a boundary get tested.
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
    // The mask keeps only the 52 fraction bits, so sign and exponent are zero and the value is
    // subnormal. A pattern of all zeros gives 0, which is skipped later.
    values.push_back(FromBits(random() & ((std::uint64_t{1} << 52) - 1)));  // subnormal
    values.push_back(FromBits(random() % 100000 + 1));                      // tiny subnormal
  }
  for (int i = 0; i < 60000; ++i) values.push_back(NearBoundary(random));
  // Each power of ten from 1e-323 to 1e308, as std::pow returns it, is added together with its two
  // neighbouring doubles.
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
    // Because of short-circuit evaluation, mismatches is incremented only on a mismatch; every
    // mismatch is counted, but only the first 20 are reported.
    if (actual != expected && ++mismatches <= 20) {
      ADD_FAILURE() << std::hexfloat << v << ": " << actual << " instead of " << expected;
    }
    // This counts values where rounding straight to 15 digits gives different text than the
    // reference, showing that the set reaches double-rounding cases.
    if (expected != SingleRoundingText(v)) ++doubleRoundingCases;
  }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
  // The set must reach the values where two roundings differ from one.
  EXPECT_GT(doubleRoundingCases, 100);
}

}  // namespace
}  // namespace morvel
