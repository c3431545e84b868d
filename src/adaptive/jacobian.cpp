#include "adaptive/jacobian.h"

#include <sunmatrix/sunmatrix_band.h>

namespace morvel::adaptive {

void FillJacobian(const Transport& p, const double* u, SUNMatrix jacobian) {
  SUNMatZero(jacobian);
  const std::int64_t nc = p.components;
  const std::int32_t n = p.cells;
  const double h = p.cellWidth;
  const auto add = [&](std::int64_t row, std::int64_t column, double value) {
    SM_ELEMENT_B(jacobian, row, column) += value;
  };
  for (std::int32_t i = 0; i < p.components; ++i) {
    const double v = p.speeds[static_cast<std::size_t>(i)] / h;
    const double d = p.dispersions[static_cast<std::size_t>(i)] / (h * h);
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int64_t row = static_cast<std::int64_t>(j) * nc + i;
      // Upwind: the cell loses v u_j through its outlet face and gains v u_{j-1} through its
      // inlet face (the first cell gains the inlet's flux, which depends on no unknown).
      add(row, row, -v);
      if (j > 0) add(row, row - nc, v);
      // Dispersion through the faces between cells only.
      if (j > 0) {
        add(row, row, -d);
        add(row, row - nc, d);
      }
      if (j + 1 < n) {
        add(row, row, -d);
        add(row, row + nc, d);
      }
    }
  }
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int64_t base = static_cast<std::int64_t>(j) * nc;
    const double* cell = u + base;
    for (const FirstOrderTerm& term : p.first) {
      add(base + term.target, base + term.source, term.coefficient);
    }
    for (const SecondOrderTerm& term : p.second) {
      add(base + term.target, base + term.source1, term.coefficient * cell[term.source2]);
      add(base + term.target, base + term.source2, term.coefficient * cell[term.source1]);
    }
  }
}

}  // namespace morvel::adaptive
