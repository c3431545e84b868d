// Quantiles of Student's t distribution, for the confidence intervals of fitted parameters.
#pragma once

#include <cstdint>

namespace morvel {

// The t with P(T <= t) = p for `degreesOfFreedom` > 0 (not necessarily whole) and 0 < p < 1.
double StudentTQuantile(double p, double degreesOfFreedom);

// The 97.5 % quantile of 95 % Wald intervals and bands: the standard normal's when σ is known
// (a weighted fit), Student's t with the fit's degrees of freedom when σ is estimated from the
// residuals.
double WaldQuantile975(bool weighted, std::int64_t degreesOfFreedom);

}  // namespace morvel
