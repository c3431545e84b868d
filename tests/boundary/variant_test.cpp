// Host values built from numbers: what each kind holds, and what it cannot hold.
#include "morvel/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/failure.h"

namespace morvel {
namespace {

// Integer kinds truncate toward zero: -128.9 holds -128, and -0.5 holds 0 even in the unsigned
// Word. Currency holds the value times 10000, truncated: 1.23456 gives 12345.6, held as 12345.
TEST(VariantOfKind, IntegersTruncateWithinTheirRange) {
  struct Case {
    std::uint16_t kind;
    double value;
    std::int64_t held;
  };
  const Case cases[] = {
      {kind::ShortInt, -128.9, -128},
      {kind::Byte, 255.5, 255},
      {kind::Smallint, 32767.9, 32767},
      {kind::Word, -0.5, 0},
      {kind::Integer, -2147483648.5, -2147483648},
      {kind::LongWord, 4294967295.9, 4294967295},
      {kind::Int64, -9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {kind::Currency, 1.23456, 12345},
  };
  for (const Case& c : cases) {
    const Variant v = Variant::OfKind(c.kind, c.value);
    EXPECT_EQ(v.Kind(), c.kind);
    EXPECT_EQ(v.IntegerValue(), c.held) << c.value;
  }
}

TEST(VariantOfKind, RefusesWhatTheKindCannotHold) {
  struct Case {
    std::uint16_t kind;
    double value;
    const char* message;
  };
  // Each message prints the value, for example 1e+15, inf or nan, and then names the kind. NaN and
  // infinity are refused by the integer kinds and by Currency. Single refuses 1e39 but accepts NaN
  // and -inf, as checked below.
  const double nan = std::nan("");
  const Case cases[] = {
      {kind::Byte, 256, "256 is out of the range of Byte"},
      {kind::ShortInt, -129, "-129 is out of the range of ShortInt"},
      {kind::Word, -1, "-1 is out of the range of Word"},
      {kind::Integer, 2147483648.0, "2147483648 is out of the range of Integer"},
      {kind::LongWord, nan, "nan is out of the range of LongWord"},
      {kind::Int64, 9223372036854775808.0, "9223372036854775808 is out of the range of Int64"},
      {kind::Int64, INFINITY, "inf is out of the range of Int64"},
      {kind::Currency, 1e15, "1e+15 is out of the range of Currency"},
      {kind::Currency, nan, "nan is out of the range of Currency"},
      {kind::Single, 1e39, "1e+39 is out of the range of Single"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::FailureOf([&] { Variant::OfKind(c.kind, c.value); }), c.message) << c.value;
  }
  // Not-a-number and the infinities are floats too.
  EXPECT_TRUE(std::isinf(Variant::OfKind(kind::Single, -INFINITY).RealValue()));
  EXPECT_TRUE(std::isnan(Variant::OfKind(kind::Single, nan).RealValue()));
}

TEST(HostArray, DimensionOutsideTheArrayFailsAsAnError) {
  // Dimensions are counted from 1, and asking for 0 or for one past the count throws an Error
  // whose message names the dimension asked for and the dimension count.
  const HostArray array(kind::Double, {{0, 2}});
  EXPECT_EQ(array.DimensionBounds(1).upper, 2);
  EXPECT_EQ(test::FailureOf([&] { array.DimensionBounds(2); }),
            "dimension 2 of an array of 1 dimension");
  EXPECT_EQ(test::FailureOf([&] { array.DimensionBounds(0); }),
            "dimension 0 of an array of 1 dimension");
}

}  // namespace
}  // namespace morvel
