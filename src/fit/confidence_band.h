// What the confidence bands of fitted curves take from the fit's residuals.
#pragma once

#include <vector>

#include "morvel/fit.h"

namespace morvel {

// The used simulated values of `problem` at the free values `x`, in the order of the
// residuals, and their slopes along the free parameters (rows x free, row after row), divided
// by the σ of their points as the fit's Jacobian is. Defined beside the fit's residuals
// (fit.cpp), so that the band's slopes are the fit's own.
struct SignalsWithSlopes {
  std::vector<double> simulated;
  std::vector<double> slopes;
};
SignalsWithSlopes SignalsAndSlopesAt(const FitProblem& problem, const std::vector<double>& x,
                                     const FitOptions& options);

// The half-width of the band at a point whose slopes along the parameters are `slopes`:
// quantile x sqrt(g Σ gᵀ), the sum taken row by row of Σ.
double BandHalfWidth(const double* slopes, const Matrix& covariance, double quantile);

}  // namespace morvel
