/*
 * Table-driven tests of three text readers: ParseDecimal reads a double using a decimal separator
 * chosen by the caller, ParseWholeNumber reads a 32-bit integer, and ParseTruthWord reads true or
 * false. The two number readers return a ParseResult status and write the number through an
 * out-parameter. The tests check that status first and check the value only when reading
 * succeeded.
 */
#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace morvel {
namespace {

TEST(ParseDecimal, ReadsPlainDecimalNumbers) {
  struct Case {
    const char* text;
    char separator;
    ParseResult status;
    double value;
  };
  // Surrounding spaces, a sign, a missing integer or fraction part and an exponent are all
  // accepted. Underflow such as 1e-400 reads as 0 with kOk, while 1e400 gives kOverflow. A comma
  // is a number only when it is the separator passed in.
  const Case cases[] = {
      {"1.5", '.', ParseResult::kOk, 1.5},
      {"  -2.25e2 ", '.', ParseResult::kOk, -225},
      {"+.5", '.', ParseResult::kOk, 0.5},
      {"3.", '.', ParseResult::kOk, 3},
      {"1,5", ',', ParseResult::kOk, 1.5},
      {"1,5", '.', ParseResult::kNotANumber, 0},
      {"0.1", '.', ParseResult::kOk, 0.1},
      {"1e-400", '.', ParseResult::kOk, 0},
      {"1e400", '.', ParseResult::kOverflow, 0},
      {"0.000e999", '.', ParseResult::kOk, 0},
      {"abc", '.', ParseResult::kNotANumber, 0},
      {"", '.', ParseResult::kNotANumber, 0},
      {".", '.', ParseResult::kNotANumber, 0},
      {"1e", '.', ParseResult::kNotANumber, 0},
      {"1.5x", '.', ParseResult::kNotANumber, 0},
      {"nan", '.', ParseResult::kNotANumber, 0},
      {"inf", '.', ParseResult::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(ParseDecimal(c.text, c.separator, value), c.status) << c.text;
    // Failure cases make no claim about what is left in value.
    if (c.status == ParseResult::kOk) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ParseWholeNumber, ReadsThirtyTwoBitIntegers) {
  std::int32_t value = 0;
  // INT32_MIN is accepted even though its magnitude, 2147483648, overflows as a positive number
  // (next line).
  EXPECT_EQ(ParseWholeNumber(" -2147483648", value), ParseResult::kOk);
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_EQ(ParseWholeNumber("2147483648", value), ParseResult::kOverflow);
  EXPECT_EQ(ParseWholeNumber("99999999999999999999", value), ParseResult::kOverflow);
  EXPECT_EQ(ParseWholeNumber("1.5", value), ParseResult::kNotANumber);
  EXPECT_EQ(ParseWholeNumber("-", value), ParseResult::kNotANumber);
}

TEST(ParseTruthWord, AcceptsTrueAndFalseInAnyCase) {
  bool value = false;
  EXPECT_TRUE(ParseTruthWord("TRUE", value));
  EXPECT_TRUE(value);
  EXPECT_TRUE(ParseTruthWord(" false", value));
  EXPECT_FALSE(value);
  EXPECT_FALSE(ParseTruthWord("yes", value));
}

}  // namespace
}  // namespace morvel
