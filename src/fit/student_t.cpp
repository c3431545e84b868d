/*
 * Computes quantiles of Student's t distribution by bisecting its distribution function, which
 * comes from the regularized incomplete beta function evaluated by a continued fraction.
 * StudentTQuantile reflects p below 0.5, brackets the quantile by doubling from 1, then halves the
 * bracket. WaldQuantile975 picks a fixed normal quantile for weighted fits and the t quantile
 * otherwise.
 */
#include "fit/student_t.h"

#include <cmath>
#include <limits>

namespace morvel {
namespace {

// The continued fraction of the regularized incomplete beta function (modified Lentz), which
// converges quickly for x < (a + 1) / (a + b + 2).
double BetaContinuedFraction(double a, double b, double x) {
  // Lentz's method replaces any near-zero denominator with this value, so no step divides by zero.
  constexpr double tiny = 1e-300;
  double c = 1;
  double d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1 / d;
  double result = d;
  // When 1000 rounds do not converge, the last estimate is returned as it stands.
  for (int m = 1; m <= 1000; ++m) {
    // Each m adds two terms: the even one with a positive numerator, then the odd one with a
    // negative numerator.
    for (int half = 0; half < 2; ++half) {
      const double numerator = half == 0
                                   ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                   : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
      d = 1 + numerator * d;
      if (std::fabs(d) < tiny) d = tiny;
      c = 1 + numerator / c;
      if (std::fabs(c) < tiny) c = tiny;
      d = 1 / d;
      result *= d * c;
      // Convergence is tested only after the odd term, once a whole round changes the product by
      // less than 1e-15 relative.
      if (half == 1 && std::fabs(d * c - 1) < 1e-15) return result;
    }
  }
  return result;
}

// I_x(a, b).
double RegularizedIncompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // x^a (1-x)^b / B(a, b) is taken through logarithms, so large a and b do not overflow.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * BetaContinuedFraction(a, b, x) / a;
  // The symmetry I_x(a, b) = 1 - I_{1-x}(b, a) keeps the continued fraction in its fast region.
  return 1 - front * BetaContinuedFraction(b, a, 1 - x) / b;
}

// P(T <= t) for t >= 0.
double StudentTDistribution(double t, double dof) {
  // I_{dof/(dof+t²)}(dof/2, 1/2) is the two-sided tail P(|T| > t), and half of it is the upper
  // tail. For t = 0, x = 1 gives I = 1 and the result is 0.5.
  return 1 - 0.5 * RegularizedIncompleteBeta(dof / 2, 0.5, dof / (dof + t * t));
}

}  // namespace

double StudentTQuantile(double p, double degreesOfFreedom) {
  // The negated comparisons also send not-a-number to the NaN result.
  if (!(p > 0 && p < 1) || !(degreesOfFreedom > 0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (p < 0.5) return -StudentTQuantile(1 - p, degreesOfFreedom);
  if (p == 0.5) return 0;
  // The distribution function rises monotonically: bracket the quantile, then bisect.
  double low = 0;
  double high = 1;
  // For p = 0.975 and 10 degrees of freedom, F(1) and F(2) lie below p and F(4) above it, so
  // bisection starts on [2, 4].
  while (StudentTDistribution(high, degreesOfFreedom) < p) {
    low = high;
    high *= 2;
    // When the doubling overflows, the returned quantile is infinity.
    if (!std::isfinite(high)) return high;
  }
  // The loop stops at a width of 1e-14 relative to high, or after 200 halvings.
  for (int i = 0; i < 200 && high - low > 1e-14 * high; ++i) {
    const double middle = low + (high - low) / 2;
    (StudentTDistribution(middle, degreesOfFreedom) < p ? low : high) = middle;
  }
  return low + (high - low) / 2;
}

double WaldQuantile975(bool weighted, std::int64_t degreesOfFreedom) {
  constexpr double kNormalQuantile975 = 1.959963984540054;
  return weighted ? kNormalQuantile975
                  : StudentTQuantile(0.975, static_cast<double>(degreesOfFreedom));
}

}  // namespace morvel
