#include "adaptive/cell_block_solver.h"

#include <nvector/nvector_serial.h>
#include <sunmatrix/sunmatrix_band.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace morvel::adaptive {
namespace {

// The callbacks run inside C code: nothing may be thrown through them.
//
// Block elimination of M x = b, where cell j's rows read
//   lower_j o x_{j-1} + D_j x_j + upper_j o x_{j+1} = b_j   (o: component by component).
// Setup: D'_0 = D_0, D'_j = D_j - diag(lower_j) C_{j-1}, with E_j = D'_j^-1 and
// C_j = E_j diag(upper_j). Solve: y_j = E_j (b_j - lower_j o y_{j-1}), then
// x_j = y_j - C_j x_{j+1} from the last cell back (skipped when no upper_j is nonzero, as for
// advection without dispersion).
struct Content {
  Content(std::int32_t components, std::int32_t cellCount)
      : nc(components),
        cells(cellCount),
        inverses(static_cast<std::size_t>(components) * components * cellCount),
        couplings(inverses.size()),
        lower(static_cast<std::size_t>(components) * cellCount),
        block(static_cast<std::size_t>(components) * components),
        work(static_cast<std::size_t>(components)) {}

  std::int32_t nc;
  std::int32_t cells;
  std::vector<double> inverses;   // E_j, row-major, per cell
  std::vector<double> couplings;  // C_j, row-major, per cell
  std::vector<double> lower;      // lower_j, per cell
  std::vector<double> block;      // the block being inverted
  std::vector<double> work;
  bool coupledForward = false;  // some upper_j is nonzero
  sunindextype lastFlag = 0;
};

Content& ContentOf(SUNLinearSolver s) { return *static_cast<Content*>(s->content); }

// Inverts the n x n row-major `a` into `inverse` by Gauss-Jordan elimination with partial
// pivoting, destroying `a`; false when a pivot is zero.
bool Invert(double* a, double* inverse, std::int32_t n) {
  std::fill(inverse, inverse + static_cast<std::ptrdiff_t>(n) * n, 0.0);
  for (std::int32_t r = 0; r < n; ++r) inverse[r * n + r] = 1;
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t pivot = k;
    for (std::int32_t r = k + 1; r < n; ++r) {
      if (std::fabs(a[r * n + k]) > std::fabs(a[pivot * n + k])) pivot = r;
    }
    if (a[pivot * n + k] == 0) return false;
    if (pivot != k) {
      const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(pivot) * n;
      const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(k) * n;
      std::swap_ranges(a + from, a + from + n, a + to);
      std::swap_ranges(inverse + from, inverse + from + n, inverse + to);
    }
    const double scale = 1 / a[k * n + k];
    for (std::int32_t c = 0; c < n; ++c) {
      a[k * n + c] *= scale;
      inverse[k * n + c] *= scale;
    }
    for (std::int32_t r = 0; r < n; ++r) {
      const double factor = a[r * n + k];
      if (r == k || factor == 0) continue;
      for (std::int32_t c = 0; c < n; ++c) {
        a[r * n + c] -= factor * a[k * n + c];
        inverse[r * n + c] -= factor * inverse[k * n + c];
      }
    }
  }
  return true;
}

SUNLinearSolver_Type GetType(SUNLinearSolver /*s*/) noexcept { return SUNLINEARSOLVER_DIRECT; }

SUNLinearSolver_ID GetId(SUNLinearSolver /*s*/) noexcept { return SUNLINEARSOLVER_CUSTOM; }

int Initialize(SUNLinearSolver s) noexcept {
  ContentOf(s).lastFlag = 0;
  return SUNLS_SUCCESS;
}

int Setup(SUNLinearSolver s, SUNMatrix m) noexcept {
  Content& c = ContentOf(s);
  const std::int32_t nc = c.nc;
  const std::int64_t blockSize = static_cast<std::int64_t>(nc) * nc;
  c.coupledForward = false;
  for (std::int32_t j = 0; j + 1 < c.cells && !c.coupledForward; ++j) {
    const std::int64_t base = static_cast<std::int64_t>(j) * nc;
    for (std::int32_t r = 0; r < nc; ++r) {
      if (SM_ELEMENT_B(m, base + r, base + nc + r) != 0) c.coupledForward = true;
    }
  }
  double* block = c.block.data();
  for (std::int32_t j = 0; j < c.cells; ++j) {
    const std::int64_t base = static_cast<std::int64_t>(j) * nc;
    double* inverse = c.inverses.data() + j * blockSize;
    double* coupling = c.couplings.data() + j * blockSize;
    for (std::int32_t r = 0; r < nc; ++r) {
      for (std::int32_t q = 0; q < nc; ++q) block[r * nc + q] = SM_ELEMENT_B(m, base + r, base + q);
      c.lower[static_cast<std::size_t>(base + r)] =
          j > 0 ? SM_ELEMENT_B(m, base + r, base - nc + r) : 0.0;
    }
    if (c.coupledForward && j > 0) {
      const double* previous = coupling - blockSize;
      for (std::int32_t r = 0; r < nc; ++r) {
        const double l = c.lower[static_cast<std::size_t>(base + r)];
        for (std::int32_t q = 0; q < nc; ++q) block[r * nc + q] -= l * previous[r * nc + q];
      }
    }
    if (!Invert(block, inverse, nc)) {
      c.lastFlag = j + 1;
      return static_cast<int>(std::min<sunindextype>(c.lastFlag, 1 << 30));
    }
    if (c.coupledForward && j + 1 < c.cells) {
      for (std::int32_t q = 0; q < nc; ++q) {
        const double u = SM_ELEMENT_B(m, base + q, base + nc + q);
        for (std::int32_t r = 0; r < nc; ++r) coupling[r * nc + q] = inverse[r * nc + q] * u;
      }
    }
  }
  c.lastFlag = 0;
  return SUNLS_SUCCESS;
}

int Solve(SUNLinearSolver s, SUNMatrix /*m*/, N_Vector xVector, N_Vector bVector,
          sunrealtype /*tolerance*/) noexcept {
  Content& c = ContentOf(s);
  const std::int32_t nc = c.nc;
  const std::int64_t blockSize = static_cast<std::int64_t>(nc) * nc;
  double* x = NV_DATA_S(xVector);
  const double* b = NV_DATA_S(bVector);
  double* t = c.work.data();
  for (std::int32_t j = 0; j < c.cells; ++j) {
    const std::int64_t base = static_cast<std::int64_t>(j) * nc;
    for (std::int32_t r = 0; r < nc; ++r) {
      t[r] = j > 0 ? b[base + r] - c.lower[static_cast<std::size_t>(base + r)] * x[base - nc + r]
                   : b[base + r];
    }
    const double* inverse = c.inverses.data() + j * blockSize;
    for (std::int32_t r = 0; r < nc; ++r) {
      double sum = 0;
      for (std::int32_t q = 0; q < nc; ++q) sum += inverse[r * nc + q] * t[q];
      x[base + r] = sum;
    }
  }
  if (c.coupledForward) {
    for (std::int32_t j = c.cells - 2; j >= 0; --j) {
      const std::int64_t base = static_cast<std::int64_t>(j) * nc;
      const double* coupling = c.couplings.data() + j * blockSize;
      for (std::int32_t r = 0; r < nc; ++r) {
        double sum = 0;
        for (std::int32_t q = 0; q < nc; ++q) sum += coupling[r * nc + q] * x[base + nc + q];
        x[base + r] -= sum;
      }
    }
  }
  c.lastFlag = 0;
  return SUNLS_SUCCESS;
}

sunindextype LastFlag(SUNLinearSolver s) noexcept { return ContentOf(s).lastFlag; }

int Free(SUNLinearSolver s) noexcept {
  if (s == nullptr) return SUNLS_SUCCESS;
  std::unique_ptr<Content> owned(static_cast<Content*>(s->content));
  s->content = nullptr;
  SUNLinSolFreeEmpty(s);
  return SUNLS_SUCCESS;
}

}  // namespace

SUNLinearSolver NewCellBlockSolver(std::int32_t components, std::int32_t cells,
                                   SUNContext context) {
  std::unique_ptr<Content> content;
  try {
    content = std::make_unique<Content>(components, cells);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  SUNLinearSolver s = SUNLinSolNewEmpty(context);
  if (s == nullptr) return nullptr;
  s->ops->gettype = GetType;
  s->ops->getid = GetId;
  s->ops->initialize = Initialize;
  s->ops->setup = Setup;
  s->ops->solve = Solve;
  s->ops->lastflag = LastFlag;
  s->ops->free = Free;
  s->content = content.release();
  return s;
}

}  // namespace morvel::adaptive
