// The covariance of fitted parameters from the Jacobian of the residuals, with a rank check.
#pragma once

#include <cstdint>
#include <vector>

#include "morvel/run.h"

namespace morvel {

struct ParameterCovariance {
  Matrix covariance;               // residualVariance (JᵀJ)⁻¹; NaN in rows not identifiable
  std::vector<bool> identifiable;  // one per parameter
};

// `jacobian` holds rows x cols values, row after row (one row per residual). A parameter is not
// identifiable when its column is zero or when it takes part in a direction that the columns,
// each scaled to unit length, leave (nearly) without effect.
ParameterCovariance CovarianceFromJacobian(const std::vector<double>& jacobian, std::int64_t rows,
                                           std::int32_t cols, double residualVariance);

}  // namespace morvel
