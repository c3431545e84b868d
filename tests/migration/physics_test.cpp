// A check that does not rest on the written formulas: a first-order conversion A -> B at rate
// k, both moving at the same speed with a constant inlet, must follow the exponential law
// A = A0 exp(-k t) to the accuracy of the Runge-Kutta method, and A + B must stay A0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "migration_test_support.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

using test::Matr;
using test::Terms;
using test::Vect;

TEST(MigrationPhysics, FirstOrderConversionFollowsTheExponentialLaw) {
  const double k = 0.5;
  const double a0 = 2;
  const double runTime = 10;
  const std::int32_t steps = 101;  // dt = 0.1
  vect speeds = Vect({1, 1});
  vect first = Vect({-k, k});  // (A, A, -k) and (B, A, +k)
  vect second;
  matr traces;
  traces.SetLength(2);
  // The track starts full of A: every parcel that reaches the end has reacted for its whole
  // time on the track.
  matr inlets = Matr({{a0}, {0}});
  RunMigration(speeds, first, second, traces, Matr({{a0}, {0}}), inlets, Terms({{0, 0}, {1, 0}}),
               Imat{}, runTime, 1, steps);

  const double dt = runTime / (steps - 1);
  ASSERT_EQ(speeds[0], 1);  // 10 steps of 0.1 cross the track: grids of 11 cells
  for (std::int32_t t = 0; t < steps; ++t) {
    // The parcel in the last cell after step t has made min(t + 1, 10) reacting shifts.
    const double time = dt * std::min(t + 1, 10);
    const double exact = a0 * std::exp(-k * time);
    const double a = traces[0][t];
    const double b = traces[1][t];
    // RK4: a local error of about (k dt)^5 / 120 = 2.6e-9 per step, 2.7e-8 over ten steps.
    EXPECT_NEAR(a, exact, exact * 5e-8) << "step " << t;
    EXPECT_NEAR(a + b, a0, 1e-14) << "step " << t;
    // The error is that of RK4, no larger: a first-order (Euler) step would be off by 1e-2.
    const double euler = a0 * std::pow(1 - k * dt, std::min(t + 1, 10));
    EXPECT_GT(std::fabs(euler - exact), 1e-3 * exact);
  }
  // The stage polynomial of RK4 for y' = -k y: 1 - h + h^2/2 - h^3/6 + h^4/24 per step.
  const double h = k * dt;
  const double growth = 1 - h + h * h / 2 - h * h * h / 6 + h * h * h * h / 24;
  EXPECT_NEAR(traces[0][steps - 1], a0 * std::pow(growth, 10), 1e-14);
}

}  // namespace
}  // namespace morvel
