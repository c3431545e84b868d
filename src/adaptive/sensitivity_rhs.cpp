#include "adaptive/sensitivity_rhs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "adaptive/shape_values.h"

namespace morvel::adaptive {
namespace {

double LargestMagnitude(const double* values, std::int64_t count) {
  double largest = 0;
  for (std::int64_t k = 0; k < count; ++k) largest = std::max(largest, std::fabs(values[k]));
  return largest;
}

// The step of the forward differences along s: the state moves by a relative sqrt(epsilon), so
// that the difference is the derivative to about half the digits of a double, far below any
// tolerance the engine accepts. An empty state moves by as much as the slope's size (never into
// subnormal numbers); the faces scale with it there, so any step gives the same value.
double DifferenceStep(double stateSize, double slopeSize) {
  return std::sqrt(DBL_EPSILON) * std::max(stateSize, slopeSize) / slopeSize;
}

}  // namespace

void SensitivityRightHandSide(const Transport& p, const ParameterDerivative& d, double t,
                              const double* u, const double* rates, const double* s, double* ds) {
  const std::int32_t nc = p.components;
  const std::int32_t n = p.cells;
  const std::int64_t unknowns = p.Unknowns();
  const double h = p.cellWidth;
  // The transport's derivative along (s, the inlet's slope) by a forward difference: the faces'
  // limiter has no derivative at its switches, nor where the state is flat (an empty stretch of
  // track, a component not yet formed); there the face value scales with the differences, so a
  // step in the direction of the parameter's increase gives the derivative on that side.
  thread_local std::vector<double> inlet, inletSlope, base, stepped, movedState;
  inlet.resize(static_cast<std::size_t>(nc));
  inletSlope.assign(static_cast<std::size_t>(nc), 0.0);
  InletValues(p, t, inlet.data());
  for (std::int32_t i = 0; i < nc; ++i) {
    if (d.feedsInlet) {
      inletSlope[static_cast<std::size_t>(i)] =
          ShapeValueAt(d.inletShapes[static_cast<std::size_t>(i)], p.runTime, t);
    }
  }
  const double slopeSize =
      std::max(LargestMagnitude(s, unknowns), LargestMagnitude(inletSlope.data(), nc));
  std::fill(ds, ds + unknowns, 0.0);
  if (slopeSize > 0) {
    const double step = DifferenceStep(
        std::max(LargestMagnitude(u, unknowns), LargestMagnitude(inlet.data(), nc)), slopeSize);
    base.resize(static_cast<std::size_t>(unknowns));
    stepped.resize(static_cast<std::size_t>(unknowns));
    movedState.resize(static_cast<std::size_t>(unknowns));
    // The transport's rates at u are the state's rates less the reactions': one evaluation of
    // the transport fewer per parameter and Newton iteration.
    std::fill(base.begin(), base.end(), 0.0);
    ReactionRates(p, u, base.data());
    for (std::int64_t k = 0; k < unknowns; ++k) {
      base[static_cast<std::size_t>(k)] = rates[k] - base[static_cast<std::size_t>(k)];
    }
    for (std::int64_t k = 0; k < unknowns; ++k) movedState[static_cast<std::size_t>(k)] = u[k] + step * s[k];
    for (std::int32_t i = 0; i < nc; ++i) {
      inlet[static_cast<std::size_t>(i)] += step * inletSlope[static_cast<std::size_t>(i)];
    }
    TransportRates(p, inlet.data(), movedState.data(), stepped.data());
    for (std::int64_t k = 0; k < unknowns; ++k) {
      ds[k] = (stepped[static_cast<std::size_t>(k)] - base[static_cast<std::size_t>(k)]) / step;
    }
  }
  // The dispersion's own slope: its fluxes are linear in it.
  for (std::int32_t i = 0; i < nc; ++i) {
    const double dispersionSlope = d.dispersions[static_cast<std::size_t>(i)] / h;
    if (dispersionSlope == 0) continue;
    const auto at = [&](std::int32_t j) { return u[static_cast<std::int64_t>(j) * nc + i]; };
    double left = 0;
    for (std::int32_t j = 0; j < n; ++j) {
      const double right = j + 1 < n ? -dispersionSlope * (at(j + 1) - at(j)) : 0.0;
      ds[static_cast<std::int64_t>(j) * nc + i] += (left - right) / h;
      left = right;
    }
  }
  // The reactions, exactly: the terms' derivative along s and the parameter's own coefficients.
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int64_t first = static_cast<std::int64_t>(j) * nc;
    const double* cell = u + first;
    const double* sCell = s + first;
    double* rate = ds + first;
    for (std::size_t k = 0; k < p.first.size(); ++k) {
      const FirstOrderTerm& term = p.first[k];
      rate[term.target] +=
          term.coefficient * sCell[term.source] + d.firstCoefficients[k] * cell[term.source];
    }
    for (std::size_t k = 0; k < p.second.size(); ++k) {
      const SecondOrderTerm& term = p.second[k];
      const double product = cell[term.source1] * cell[term.source2];
      const double productSlope =
          sCell[term.source1] * cell[term.source2] + cell[term.source1] * sCell[term.source2];
      rate[term.target] += term.coefficient * productSlope + d.secondCoefficients[k] * product;
    }
  }
}

void OutletSensitivities(const Transport& p, const double* u, const double* s, double* values) {
  const std::int64_t unknowns = p.Unknowns();
  const double slopeSize = LargestMagnitude(s, unknowns);
  if (slopeSize == 0) {
    std::fill(values, values + p.components, 0.0);
    return;
  }
  const double step = DifferenceStep(LargestMagnitude(u, unknowns), slopeSize);
  thread_local std::vector<double> movedState, base;
  movedState.resize(static_cast<std::size_t>(unknowns));
  base.resize(static_cast<std::size_t>(p.components));
  for (std::int64_t k = 0; k < unknowns; ++k) movedState[static_cast<std::size_t>(k)] = u[k] + step * s[k];
  OutletValues(p, u, base.data());
  OutletValues(p, movedState.data(), values);
  for (std::int32_t i = 0; i < p.components; ++i) {
    values[i] = (values[i] - base[static_cast<std::size_t>(i)]) / step;
  }
}

}  // namespace morvel::adaptive
