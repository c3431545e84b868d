#include "adaptive/transport.h"

#include "adaptive/faces.h"
#include "adaptive/shape_values.h"

#include <vector>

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

namespace {

// The two values beyond the last cell: the cubic through the last four cell averages (exact for
// cubics, so that the faces next to the outlet keep fourth order). Needs 4 cells, the fewest a
// model may fix.
void Beyond(const double* last4, double* beyond) {
  const double a = last4[0];
  const double b = last4[1];
  const double c = last4[2];
  const double d = last4[3];
  beyond[0] = 4 * d - 6 * c + 4 * b - a;
  beyond[1] = 10 * d - 20 * c + 15 * b - 4 * a;
}

}  // namespace

void TransportRates(const Transport& p, const double* inlet, const double* u, double* du) {
  const std::int32_t nc = p.components;
  const std::int32_t n = p.cells;
  const double h = p.cellWidth;
  // One component's cells in a row of their own, between two values of the inlet before the
  // first and the two beyond the last, so that each face reads its five cells directly (kept
  // between calls: this runs at every stage of every time step).
  thread_local std::vector<double> padded;
  padded.resize(static_cast<std::size_t>(n) + 4);
  double* row = padded.data() + 2;
  for (std::int32_t i = 0; i < nc; ++i) {
    const double v = p.speeds[static_cast<std::size_t>(i)];
    const double dOverH = p.dispersions[static_cast<std::size_t>(i)] / h;
    row[-2] = inlet[i];
    row[-1] = inlet[i];
    for (std::int32_t j = 0; j < n; ++j) row[j] = u[static_cast<std::int64_t>(j) * nc + i];
    Beyond(row + n - 4, row + n);
    double left = v * inlet[i];  // the flux through the face before cell j
    for (std::int32_t j = 0; j < n; ++j) {
      double right = v * FaceValue(row[j - 2], row[j - 1], row[j], row[j + 1], row[j + 2]);
      if (j + 1 < n) right -= dOverH * (row[j + 1] - row[j]);
      du[static_cast<std::int64_t>(j) * nc + i] = (left - right) / h;
      left = right;
    }
  }
}

void ReactionRates(const Transport& p, const double* u, double* du) {
  const std::int32_t nc = p.components;
  for (std::int32_t j = 0; j < p.cells; ++j) {
    const double* cell = u + static_cast<std::int64_t>(j) * nc;
    double* rate = du + static_cast<std::int64_t>(j) * nc;
    for (const FirstOrderTerm& term : p.first)
      rate[term.target] += term.coefficient * cell[term.source];
    for (const SecondOrderTerm& term : p.second) {
      rate[term.target] += term.coefficient * cell[term.source1] * cell[term.source2];
    }
  }
}

void RightHandSide(const Transport& p, double t, const double* u, double* du) {
  // Kept between calls: this runs at every stage of every time step.
  thread_local std::vector<double> inlet;
  inlet.resize(static_cast<std::size_t>(p.components));
  InletValues(p, t, inlet.data());
  TransportRates(p, inlet.data(), u, du);
  ReactionRates(p, u, du);
}

void OutletValues(const Transport& p, const double* u, double* values) {
  // The outlet face reaches back 3 cells only: with 4 cells or more, never to the inlet.
  const std::int32_t nc = p.components;
  for (std::int32_t i = 0; i < nc; ++i) {
    double row[6];
    for (std::int32_t k = 0; k < 4; ++k) {
      row[k] = u[static_cast<std::int64_t>(p.cells - 4 + k) * nc + i];
    }
    Beyond(row, row + 4);
    values[i] = FaceValue(row[1], row[2], row[3], row[4], row[5]);
  }
}

std::int64_t LowerBandwidth(const Transport& p) { return p.components; }

std::int64_t UpperBandwidth(const Transport& p) { return p.components; }

}  // namespace morvel::adaptive
