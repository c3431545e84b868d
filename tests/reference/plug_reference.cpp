/*
 * Moves a train of plugs through a tube of layers of cells and lets them diffuse across the
 * layers. Each of the layers + 1 rows of the tube holds `cells` values, with elimination factors
 * of a tridiagonal system across layers kept in columns cells + 1 to cells + 3. BuildDiffusion
 * computes those factors once, and BuildShiftSchedule decides which layers shift at each step.
 * RunPlugTrain then repeats shift and solve for each plug and afterwards overwrites every row with
 * the mean over the layers.
 */
#include "plug_reference.h"

#include <cmath>

namespace morvel::reference {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Fills the upper, diagonal and lower coefficients of each layer row, then stores the elimination
// factors: 1/pivot, −upper/pivot and −lower/pivot for the layers 0 to q − 1.
void BuildDiffusion(Matrix& tube, std::int32_t cells, std::int32_t q, double diffusion) {
  Matrix a(q, std::vector<double>(3, 0.0));  // u, d, l
  Matrix f(q, std::vector<double>(3, 0.0));  // b, g, h
  const double x = ((4 * diffusion) * (q - 1.0)) / (cells - 1.0);
  a[0][0] = -x / 2;
  a[0][1] = x / 2 + 1;
  for (int i = 1; i <= q - 2; ++i) {
    a[i][0] = -x * (i + 0.5);
    a[i][1] = (2 * x) * i + 1;
    a[i][2] = -x * (i - 0.5);
  }
  a[q - 1][1] = (q - 1.5) * x + 1;
  a[q - 1][2] = -x * (q - 1.5);
  f[0][1] = 1 / a[0][1];
  f[0][0] = -a[0][0] * f[0][1];
  for (int j = 1; j < q; ++j) {
    f[j][1] = 1 / (a[j][2] * f[j - 1][0] + a[j][1]);
    f[j][0] = -a[j][0] * f[j][1];
    f[j][2] = -a[j][2] * f[j][1];
  }
  tube[0][cells + 1] = f[0][0];
  tube[0][cells + 2] = f[0][1];
  for (int i = 1; i <= q - 2; ++i) {
    tube[i][cells + 1] = f[i][0];
    tube[i][cells + 2] = f[i][1];
    tube[i][cells + 3] = f[i][2];
  }
  if (q > 1) {
    tube[q - 1][cells + 2] = f[q - 1][1];
    tube[q - 1][cells + 3] = f[q - 1][2];
  }
}

// Error-carrying rounding of the fraction (j + 1)/(q + 1) over q + 1 phases; for q = 1, nearbyint
// rounds 0.5 to 0 in the default mode, so the layer shifts only at phase 1.
std::vector<std::vector<int>> BuildShiftSchedule(int q) {
  std::vector<std::vector<int>> s(q + 1, std::vector<int>(q, 0));
  std::vector<double> f(q), r(q);
  for (int j = 0; j < q; ++j) {
    f[j] = (j + 1.0) / (q + 1.0);
    r[j] = f[j];
  }
  for (int i = 0; i <= q; ++i) {
    for (int j = 0; j < q; ++j) {
      s[i][j] = static_cast<int>(std::nearbyint(r[j]));
      const double sum = f[j] + r[j];
      r[j] = sum - s[i][j];
    }
  }
  return s;
}

void ShiftLayers(Matrix& tube, const std::vector<std::vector<int>>& schedule, std::int64_t step,
                 double value, bool forward) {
  const int rows = static_cast<int>(tube.size());
  const int w = static_cast<int>(tube[0].size()) - 4;
  // The phase cycles through the q + 1 schedule rows; only layers whose entry is 1 move, forward
  // inserting `value` at column 0, backward at column cells − 1.
  const int phase = static_cast<int>(step % rows);
  for (int r = 0; r <= rows - 2; ++r) {
    if (schedule[phase][r] != 1) continue;
    if (forward) {
      for (int c = w - 1; c >= 1; --c) tube[r][c] = tube[r][c - 1];
      tube[r][0] = value;
    } else {
      for (int c = 0; c <= w - 2; ++c) tube[r][c] = tube[r][c + 1];
      tube[r][w - 1] = value;
    }
  }
}

void SolveDiffusion(Matrix& tube, std::int64_t step) {
  const int q = static_cast<int>(tube.size()) - 1;
  const int c = static_cast<int>(tube[0].size()) - 4;
  // The solve is skipped when the stored first pivot inverse is zero or NaN.
  if (tube[0][c + 2] == 0 || std::isnan(tube[0][c + 2])) return;
  std::vector<double> t(q);
  // Only columns 0 to min(step, cells − 1) are solved, each by a forward sweep over the layers and
  // a back substitution.
  const std::int64_t last = step < c - 1 ? step : c - 1;
  for (std::int64_t k = 0; k <= last; ++k) {
    t[0] = tube[0][c + 2] * tube[0][k];
    for (int i = 1; i <= q - 1; ++i) t[i] = tube[i][c + 2] * tube[i][k] + tube[i][c + 3] * t[i - 1];
    tube[q - 1][k] = t[q - 1];
    for (int i = q - 2; i >= 0; --i) tube[i][k] = tube[i][c + 1] * tube[i + 1][k] + t[i];
  }
}

std::vector<double> MeanProfile(const Matrix& tube, int columns) {
  const int rows = static_cast<int>(tube.size());
  // Averages the first rows − 1 rows, the layers, leaving out the last row.
  const double factor = 1 / (rows - 1.0);
  std::vector<double> profile(columns);
  for (int c = 0; c < columns; ++c) {
    double s = 0;
    for (int r = 0; r <= rows - 2; ++r) s = s + tube[r][c];
    profile[c] = s * factor;
  }
  return profile;
}

}  // namespace

std::vector<double> RunPlugTrain(const std::vector<double>& lengths,
                                 const std::vector<double>& values, double diffusion,
                                 std::int32_t cells, std::int32_t layers) {
  Matrix tube(layers + 1, std::vector<double>(cells + 4, 0.0));
  BuildDiffusion(tube, cells, layers, diffusion);
  const auto schedule = BuildShiftSchedule(layers);
  std::int64_t step = 0;
  for (std::size_t j = 0; j < lengths.size(); ++j) {
    const bool forward = lengths[j] > 0;
    // The shift count is |length| × (cells − 1) rounded to nearest; length 0.5 with 6 cells gives
    // 2.5 and so 2. `values` needs an entry for each length.
    const auto k = static_cast<std::int64_t>(std::nearbyint(std::fabs(lengths[j]) * (cells - 1.0)));
    for (std::int64_t i = 0; i < k; ++i) {
      ShiftLayers(tube, schedule, step, values[j], forward);
      SolveDiffusion(tube, step);
      step = step + 1;
    }
    const auto mean = MeanProfile(tube, cells);
    // Every row, the last one included, restarts from the mean profile, while `step` carries on
    // across plugs.
    for (auto& row : tube) {
      for (int c = 0; c < cells; ++c) row[c] = mean[c];
    }
  }
  return MeanProfile(tube, cells);
}

}  // namespace morvel::reference
