// The values at the faces of the adaptive engine's grid, and their derivatives, shared by the
// right-hand side and the Jacobian so that both take the same branch of the limiter.
#pragma once

#include <algorithm>
#include <cmath>

namespace morvel::adaptive {

// A face value and its derivatives with respect to the cells it is made of.
struct FaceValue {
  double value;
  double dFar;   // the cell before the upwind one
  double dNear;  // the upwind cell
  double dNext;  // the downwind cell
};

// Koren's limited reconstruction at the face downwind of cell `near`: near + phi(r) (near - far)
// / 2 with r = (next - near) / (near - far) and phi(r) = max(0, min(2r, (1 + 2r) / 3, 2)). Where
// the profile is smooth this is the third-order upwind-biased value (near + (next - near) / 3 +
// (near - far) / 6); at an extremum it is `near`.
inline FaceValue KorenFace(double far, double near, double next) {
  const double a = next - near;
  const double b = near - far;
  if (!(a * b > 0)) return {near, 0, 1, 0};
  const double sign = b > 0 ? 1.0 : -1.0;
  const double twoA = 2 * std::fabs(a);
  const double third = (std::fabs(b) + 2 * std::fabs(a)) / 3;
  const double twoB = 2 * std::fabs(b);
  // phi x b by the branch taken: 2a, (b + 2a) / 3 or 2b; the face value is near + that / 2.
  if (twoA <= third && twoA <= twoB) return {near + 0.5 * sign * twoA, 0, 0, 1};
  if (third <= twoB) return {near + 0.5 * sign * third, -1.0 / 6, 1.0 + 1.0 / 6 - 1.0 / 3, 1.0 / 3};
  return {near + 0.5 * sign * twoB, -1, 2, 0};
}

// The outlet face: the value extrapolated from the last two cells, near + (near - far) / 2,
// with the slope limited to [-2 near, 2 near] so that the value stays in [0, 2 near].
inline FaceValue OutletFace(double far, double near) {
  if (!(near > 0)) return {near, 0, 1, 0};
  const double slope = near - far;
  if (slope > 2 * near) return {2 * near, 0, 2, 0};
  if (slope < -2 * near) return {0, 0, 0, 0};
  return {near + 0.5 * slope, -0.5, 1.5, 0};
}

}  // namespace morvel::adaptive
