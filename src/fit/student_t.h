// Quantiles of Student's t distribution, for the confidence intervals of fitted parameters.
#pragma once

namespace morvel {

// The t with P(T <= t) = p for `degreesOfFreedom` > 0 (not necessarily whole) and 0 < p < 1.
double StudentTQuantile(double p, double degreesOfFreedom);

}  // namespace morvel
