#include "fit/student_t.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvel {
namespace {

TEST(StudentTQuantile, MatchesTheTables) {
  const struct {
    double p, dof, t;
  } cases[] = {
      {0.975, 1, 12.706204736},
      {0.975, 2, 4.302652730},
      {0.975, 5, 2.570581836},
      {0.975, 10, 2.228138852},
      {0.975, 30, 2.042272456},
      {0.975, 120, 1.979930405},
      {0.975, 1e6, 1.959966},
      {0.995, 3, 5.840909309},
      {0.9, 4, 1.533206274},
      {0.025, 10, -2.228138852},
      {0.5, 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(StudentTQuantile(c.p, c.dof), c.t, 1e-6 * std::fabs(c.t) + 1e-9)
        << "p " << c.p << ", " << c.dof << " degrees of freedom";
  }
  EXPECT_TRUE(std::isnan(StudentTQuantile(0.975, 0)));
  EXPECT_TRUE(std::isnan(StudentTQuantile(1, 5)));
}

}  // namespace
}  // namespace morvel
