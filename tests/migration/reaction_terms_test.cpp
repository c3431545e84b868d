/*
 * Pins down ReactionRates and ClampAdd to the last bit. A first-order term row names (target,
 * source) and adds coefficient x value[source] to rate[target]. A second-order row names (target,
 * source1, source2) and adds (coefficient x value[source1]) x value[source2]. The rate vector is
 * cleared over its whole length first. First-order rows are summed before second-order rows, each
 * table in row order, so the tests compare doubles with EXPECT_EQ to catch any reordering.
 * ClampAdd returns a sum that is never below +0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "migration_test_support.h"
#include "migration/building_blocks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

using test::Terms;
using test::Values;
using test::Vect;

// Presets every rate to 99, so each expected zero shows that ReactionRates overwrites the vector
// instead of adding to it.
std::vector<double> Rates(std::int32_t length, const vect& values, const vect& first,
                          const vect& second, const Imat& firstTerms, const Imat& secondTerms) {
  vect rates;
  rates.SetLength(length);
  for (double& r : rates) r = 99;  // the previous content does not matter
  ReactionRates(rates, values, first, second, firstTerms, secondTerms);
  return Values(rates);
}

TEST(ReactionRates, NoTermsGiveZeros) {
  EXPECT_EQ(Rates(3, Vect({1, 2, 3}), {}, {}, {}, {}), (std::vector<double>{0, 0, 0}));
}

TEST(ReactionRates, ClearsALongerRateVectorOverItsWholeLength) {
  // Rates has 4 entries and values only 2, and entries 2 and 3 are still cleared; the row (1, 0)
  // gives 3 x 2 = 6 at index 1.
  EXPECT_EQ(Rates(4, Vect({2, 5}), Vect({3}), {}, Terms({{1, 0}}), {}),
            (std::vector<double>{0, 6, 0, 0}));
}

TEST(ReactionRates, OneFirstOrderTerm) {
  EXPECT_EQ(Rates(1, Vect({2}), Vect({-0.5}), {}, Terms({{0, 0}}), {}), std::vector<double>{-1});
}

TEST(ReactionRates, TermsWithTheSameTargetAddUp) {
  // 2 x 3 + (-1) x 4 = 2 into rate 1.
  EXPECT_EQ(Rates(2, Vect({3, 4}), Vect({2, -1}), {}, Terms({{1, 0}, {1, 1}}), {}),
            (std::vector<double>{0, 2}));
}

TEST(ReactionRates, SquareTerm) {
  EXPECT_EQ(Rates(3, Vect({0, 3, 0}), {}, Vect({0.5}), {}, Terms({{2, 1, 1}})),
            (std::vector<double>{0, 0, 4.5}));
}

TEST(ReactionRates, ExtraEntriesOfATermRowAreIgnored) {
  EXPECT_EQ(Rates(2, Vect({3, 4}), Vect({2}), Vect({1}), Terms({{1, 0, 7}}), Terms({{0, 1, 1, 9}})),
            (std::vector<double>{16, 6}));
}

// (coefficient x source1) x source2, not coefficient x (source1 x source2).
TEST(ReactionRates, SecondOrderProductInTheWrittenOrder) {
  const std::vector<double> rate =
      Rates(3, Vect({0, 0.1, 0.3}), {}, Vect({0.1}), {}, Terms({{0, 1, 2}}));
  EXPECT_EQ(rate[0], 0.0030000000000000005);
  EXPECT_NE(0.1 * (0.1 * 0.3), 0.0030000000000000005);
}

// All first-order terms before all second-order terms, each table in row order: three
// contributions 1, 1e-16 and 1e-16 sum to 1 in that order, to 1 + 2^-52 in the other.
TEST(ReactionRates, FirstOrderTermsAreAddedFirst) {
  const std::vector<double> rate = Rates(2, Vect({0, 1}), Vect({1}), Vect({1e-16, 1e-16}),
                                         Terms({{0, 1}}), Terms({{0, 1, 1}, {0, 1, 1}}));
  EXPECT_EQ(rate[0], 1.0);
  EXPECT_EQ((1e-16 + 1e-16) + 1.0, 1.0000000000000002);
}

TEST(ReactionRates, RowsInOrder) {
  const std::vector<double> rate =
      Rates(2, Vect({0, 1}), Vect({1e-16, 1e-16, 1}), {}, Terms({{0, 1}, {0, 1}, {0, 1}}), {});
  // In row order, 1e-16 + 1e-16 is 2e-16, which survives being added to 1.
  EXPECT_EQ(rate[0], 1.0000000000000002);
}

TEST(ClampAdd, NeverBelowZero) {
  EXPECT_EQ(ClampAdd(1, -1), 0);
  EXPECT_FALSE(std::signbit(ClampAdd(1, -1)));
  EXPECT_EQ(ClampAdd(-2, 1), 0);
  EXPECT_EQ(ClampAdd(-0.0, 0.0), 0);
  EXPECT_FALSE(std::signbit(ClampAdd(-0.0, 0.0)));
  // -0 + -0 is -0 in IEEE arithmetic, yet the clamp still returns +0.
  EXPECT_FALSE(std::signbit(ClampAdd(-0.0, -0.0)));
  EXPECT_EQ(ClampAdd(0.5, 0.25), 0.75);
  EXPECT_EQ(ClampAdd(1, -0.25), 0.75);
}

TEST(ClampAdd, NotANumberGivesZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ClampAdd(nan, 1), 0);
  EXPECT_FALSE(std::signbit(ClampAdd(1, -nan)));
  const double inf = std::numeric_limits<double>::infinity();
  // inf - inf is not a number, so it also becomes 0.
  EXPECT_EQ(ClampAdd(inf, -inf), 0);
  EXPECT_EQ(ClampAdd(inf, 1), inf);
}

}  // namespace
}  // namespace morvel
