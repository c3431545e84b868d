// Implicit (backward Euler) diffusion across the layers: a tridiagonal system per axial cell,
// eliminated once per run (Thomas algorithm) so that each solve is two sweeps.
#include <cmath>

#include "morvel/plugs.h"

namespace morvel {
namespace {

enum SystemColumn { kUpper, kDiagonal, kLower };
enum FactorColumn { kBack, kPivot, kForward };

}  // namespace

void BuildDiffusion(matr& tube, std::int32_t cells, std::int32_t layers, double diffusion) {
  const std::int32_t q = layers;
  matr system;
  matr factors;
  system.SetLength(q, 3);
  factors.SetLength(q, 3);

  const double layerSpan = static_cast<double>(static_cast<std::int64_t>(layers) - 1);
  const double cellSpan = static_cast<double>(static_cast<std::int64_t>(cells) - 1);
  const double x = ((4 * diffusion) * layerSpan) / cellSpan;

  system[0][kUpper] = -x / 2;
  system[0][kDiagonal] = x / 2 + 1;
  for (std::int32_t i = 1; i <= q - 2; ++i) {
    system[i][kUpper] = -x * (i + 0.5);
    system[i][kDiagonal] = (2 * x) * i + 1;
    system[i][kLower] = -x * (i - 0.5);
  }
  system[q - 1][kDiagonal] = (q - 1.5) * x + 1;
  system[q - 1][kLower] = -x * (q - 1.5);

  factors[0][kPivot] = 1 / system[0][kDiagonal];
  factors[0][kBack] = -system[0][kUpper] * factors[0][kPivot];
  for (std::int32_t j = 1; j < q; ++j) {
    const vect& row = system[j];
    const double pivot = row[kLower] * factors[j - 1][kBack] + row[kDiagonal];
    factors[j][kPivot] = 1 / pivot;
    factors[j][kBack] = -row[kUpper] * factors[j][kPivot];
    factors[j][kForward] = -row[kLower] * factors[j][kPivot];
  }

  const std::int32_t c = cells;
  for (std::int32_t i = 0; i < q; ++i) {
    if (i < q - 1) tube[i][c + 1] = factors[i][kBack];
    tube[i][c + 2] = factors[i][kPivot];
    if (i > 0) tube[i][c + 3] = factors[i][kForward];
  }
}

void SolveDiffusion(matr& tube, std::int64_t step) {
  const std::int32_t q = tube.Length() - 1;
  const std::int32_t c = tube[0].Length() - 4;
  const double firstPivot = tube[0][c + 2];
  if (firstPivot == 0 || std::isnan(firstPivot)) return;

  vect sweep;
  sweep.SetLength(q);
  const std::int64_t lastCell = step < c - 1 ? step : c - 1;
  for (std::int64_t k = 0; k <= lastCell; ++k) {
    sweep[0] = firstPivot * tube[0][k];
    for (std::int32_t i = 1; i < q; ++i) {
      const vect& layer = tube[i];
      sweep[i] = layer[c + 2] * layer[k] + layer[c + 3] * sweep[i - 1];
    }
    tube[q - 1][k] = sweep[q - 1];
    for (std::int32_t i = q - 2; i >= 0; --i) {
      tube[i][k] = tube[i][c + 1] * tube[i + 1][k] + sweep[i];
    }
  }
}

}  // namespace morvel
