#include "fit/covariance.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace morvel {
namespace {

// Singular values of the unit-column Jacobian below this fraction of the largest are taken as
// directions the data do not determine. Central differences reproduce an exactly null direction
// to about 1e-10, while directions this weak would give intervals 10^7 times wider than the
// best-determined ones.
constexpr double kNullDirection = 1e-7;
// A parameter whose share of the null directions exceeds this (as a squared component of the
// unit singular vectors) is not identifiable.
constexpr double kNullShare = 0.1;

}  // namespace

ParameterCovariance CovarianceFromJacobian(const std::vector<double>& jacobian, std::int64_t rows,
                                           std::int32_t cols, double residualVariance) {
  using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const Eigen::Map<const RowMajor> j(jacobian.data(), rows, cols);
  const Eigen::VectorXd norms = j.colwise().norm().transpose();

  ParameterCovariance result;
  result.identifiable.assign(static_cast<std::size_t>(cols), true);
  result.covariance.rows = cols;
  result.covariance.cols = cols;
  result.covariance.values.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(cols),
                                  std::numeric_limits<double>::quiet_NaN());

  Eigen::VectorXd inverseNorms(cols);
  for (std::int32_t c = 0; c < cols; ++c) {
    const bool moves = norms[c] > 0 && std::isfinite(norms[c]);
    result.identifiable[static_cast<std::size_t>(c)] = moves;
    inverseNorms[c] = moves ? 1 / norms[c] : 0;
  }
  const Eigen::MatrixXd scaled = j * inverseNorms.asDiagonal();
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(scaled, Eigen::ComputeFullV);
  const Eigen::VectorXd& singular = svd.singularValues();
  const Eigen::MatrixXd& v = svd.matrixV();
  const double largest = singular.size() > 0 ? singular[0] : 0;

  // (JᵀJ)⁻¹ = D V Σ⁻² Vᵀ D over the determined directions, D the inverse column norms.
  Eigen::MatrixXd inverse = Eigen::MatrixXd::Zero(cols, cols);
  Eigen::VectorXd nullShare = Eigen::VectorXd::Zero(cols);
  for (Eigen::Index k = 0; k < singular.size(); ++k) {
    if (largest > 0 && singular[k] > kNullDirection * largest) {
      inverse += v.col(k) * v.col(k).transpose() / (singular[k] * singular[k]);
    } else {
      nullShare += v.col(k).cwiseAbs2();
    }
  }
  for (std::int32_t c = 0; c < cols; ++c) {
    if (nullShare[c] > kNullShare) result.identifiable[static_cast<std::size_t>(c)] = false;
  }
  inverse = inverseNorms.asDiagonal() * inverse * inverseNorms.asDiagonal();
  for (std::int32_t r = 0; r < cols; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      if (result.identifiable[static_cast<std::size_t>(r)] &&
          result.identifiable[static_cast<std::size_t>(c)]) {
        // One triangle, so that the matrix is symmetric to the last bit.
        result.covariance(r, c) = residualVariance * inverse(std::min(r, c), std::max(r, c));
      }
    }
  }
  return result;
}

}  // namespace morvel
