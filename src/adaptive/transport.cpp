#include "adaptive/transport.h"

#include "adaptive/faces.h"
#include "adaptive/shape_values.h"

namespace morvel::adaptive {

Transport MakeTransport(const CompiledModel& model, std::int32_t cells) {
  const MigrationCase& c = model.migrationCase;
  Transport p;
  p.components = static_cast<std::int32_t>(c.speeds.size());
  p.cells = cells;
  p.cellWidth = c.trackLength / static_cast<double>(cells);
  p.speeds = c.speeds;
  p.dispersions = model.dispersions;
  for (std::size_t t = 0; t < c.firstTerms.size(); ++t) {
    p.first.push_back({c.firstTerms[t][0], c.firstTerms[t][1], c.firstCoefficients[t]});
  }
  for (std::size_t t = 0; t < c.secondTerms.size(); ++t) {
    p.second.push_back(
        {c.secondTerms[t][0], c.secondTerms[t][1], c.secondTerms[t][2], c.secondCoefficients[t]});
  }
  p.inlet = model.inletShapes;
  p.runTime = c.runTime;
  return p;
}

void InletValues(const Transport& p, double t, double* values) {
  for (std::int32_t i = 0; i < p.components; ++i) {
    values[i] = ShapeValueAt(p.inlet[static_cast<std::size_t>(i)], p.runTime, t);
  }
}

void RightHandSide(const Transport& p, double t, const double* u, double* du) {
  const std::int32_t nc = p.components;
  const std::int32_t n = p.cells;
  const double h = p.cellWidth;
  for (std::int32_t i = 0; i < nc; ++i) {
    const double v = p.speeds[static_cast<std::size_t>(i)];
    const double dOverH = p.dispersions[static_cast<std::size_t>(i)] / h;
    const auto at = [&](std::int32_t j) { return u[static_cast<std::int64_t>(j) * nc + i]; };
    const double inlet = ShapeValueAt(p.inlet[static_cast<std::size_t>(i)], p.runTime, t);
    double left = v * inlet;  // the flux through the face before cell j
    for (std::int32_t j = 0; j < n; ++j) {
      double right = 0;
      if (j + 1 < n) {
        const double far = j == 0 ? inlet : at(j - 1);
        right = v * KorenFace(far, at(j), at(j + 1)).value - dOverH * (at(j + 1) - at(j));
      } else {
        right = v * OutletFace(at(j - 1), at(j)).value;
      }
      du[static_cast<std::int64_t>(j) * nc + i] = (left - right) / h;
      left = right;
    }
  }
  for (std::int32_t j = 0; j < n; ++j) {
    const double* cell = u + static_cast<std::int64_t>(j) * nc;
    double* rate = du + static_cast<std::int64_t>(j) * nc;
    for (const FirstOrderTerm& term : p.first) rate[term.target] += term.coefficient * cell[term.source];
    for (const SecondOrderTerm& term : p.second) {
      rate[term.target] += term.coefficient * cell[term.source1] * cell[term.source2];
    }
  }
}

void OutletValues(const Transport& p, const double* u, double* values) {
  const std::int64_t last = static_cast<std::int64_t>(p.cells - 1) * p.components;
  for (std::int32_t i = 0; i < p.components; ++i) {
    values[i] = OutletFace(u[last - p.components + i], u[last + i]).value;
  }
}

std::int64_t LowerBandwidth(const Transport& p) { return p.components; }

std::int64_t UpperBandwidth(const Transport& p) { return p.components; }

}  // namespace morvel::adaptive
