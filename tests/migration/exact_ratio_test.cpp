#include "common/exact_ratio.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace morvel {
namespace {

TEST(RatioToDouble, SmallNumeratorsDivideOnce) {
  EXPECT_EQ(RatioToDouble(6, 5), 1.2);
  EXPECT_EQ(RatioToDouble(0, 7), 0);
  EXPECT_EQ(RatioToDouble(20, 10), 2);
  EXPECT_EQ(RatioToDouble(std::int64_t{1} << 53, 3),
            static_cast<double>(std::int64_t{1} << 53) / 3);
}

// Beyond 2^53 the numerator is not a double: converting it first would round twice. The
// expected values are the exactly rounded quotients (Python's Fraction).
TEST(RatioToDouble, LargeNumeratorsRoundOnce) {
  struct Case {
    std::int64_t numerator;
    std::int64_t denominator;
    double quotient;
  };
  const Case cases[] = {
      {9007199254740993LL, 3LL, 0x1.5555555555556p+51},   // 2^53 / 3 would give ...330.5
      {18014398509481986LL, 1LL, 0x1.0000000000000p+54},  // a tie goes to the even neighbour
      {18014398509481990LL, 1LL, 0x1.0000000000002p+54},
      {36028797018963972LL, 2LL, 0x1.0000000000000p+54},
      {9007199254740997LL, 2147483647LL, 0x1.0000000200003p+22},
      {4611686018427387903LL, 2147483647LL, 0x1.0000000200000p+31},
      {2717841616225453392LL, 407811517LL, 0x1.8d3b846c58a97p+32},
      {3716343023433803384LL, 1099315426LL, 0x1.92ffa6457a8c8p+31},
      {2493292523615039269LL, 1738698400LL, 0x1.55e4612cdf95bp+30},
      {735320501473971512LL, 1338158164LL, 0x1.0605df7e18f48p+29},
      {3844553955473823364LL, 1134690140LL, 0x1.93e792a074836p+31},
      {4065284690778619147LL, 519568669LL, 0x1.d25e08f59b6d1p+32},
      {4380264630629872696LL, 323946140LL, 0x1.92f97ddd1e101p+33},
      {181925426782172620LL, 184570286LL, 0x1.d601111581a91p+29},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatioToDouble(c.numerator, c.denominator), c.quotient)
        << c.numerator << " / " << c.denominator;
  }
  EXPECT_NE(static_cast<double>(9007199254740993LL) / 3, 0x1.5555555555556p+51);
}

}  // namespace
}  // namespace morvel
