#include "diagnostics/conserved_combinations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "diagnostics/warning_text.h"
#include "morvel/diagnostics.h"

namespace morvel {
namespace {

using Row = std::vector<double>;

// A pivot smaller than this, relative to its row's largest entry, counts as zero: the
// coefficients are data, and a reaction written with two rounded constants is still one reaction.
constexpr double kPivotTolerance = 1e-9;

double CleanWeight(double w) {
  const double nearest = std::nearbyint(w);
  return std::fabs(w - nearest) <= kPivotTolerance ? nearest : w;
}

// One row per product of sources (a first-order source, or an unordered pair of second-order
// sources): the coefficient that each target component receives from that product.
std::vector<Row> RateRows(const MigrationCase& c, std::size_t components) {
  std::map<std::pair<std::int32_t, std::int32_t>, Row> rows;
  const auto add = [&](std::pair<std::int32_t, std::int32_t> product, std::int32_t target,
                       double coefficient) {
    Row& row = rows.try_emplace(product, Row(components, 0.0)).first->second;
    row[static_cast<std::size_t>(target)] += coefficient;
  };
  for (std::size_t t = 0; t < c.firstTerms.size(); ++t) {
    add({c.firstTerms[t][1], -1}, c.firstTerms[t][0], c.firstCoefficients[t]);
  }
  for (std::size_t t = 0; t < c.secondTerms.size(); ++t) {
    const std::int32_t a = c.secondTerms[t][1];
    const std::int32_t b = c.secondTerms[t][2];
    add({std::min(a, b), std::max(a, b)}, c.secondTerms[t][0], c.secondCoefficients[t]);
  }
  std::vector<Row> result;
  for (auto& [product, row] : rows) {
    const double scale = std::ranges::max(row, {}, [](double x) { return std::fabs(x); });
    if (scale == 0 || !std::isfinite(scale)) continue;
    for (double& x : row) x /= std::fabs(scale);
    result.push_back(std::move(row));
  }
  return result;
}

}  // namespace

std::vector<std::vector<double>> ConservedCombinations(const MigrationCase& c) {
  const std::size_t components = c.speeds.size();
  std::vector<Row> rows = RateRows(c, components);

  // Reduced row echelon form, pivot columns taken from the last component down.
  std::vector<std::size_t> pivotColumns;
  std::size_t rank = 0;
  for (std::size_t k = components; k-- > 0 && rank < rows.size();) {
    std::size_t best = rank;
    for (std::size_t r = rank; r < rows.size(); ++r) {
      if (std::fabs(rows[r][k]) > std::fabs(rows[best][k])) best = r;
    }
    if (std::fabs(rows[best][k]) <= kPivotTolerance) continue;
    std::swap(rows[rank], rows[best]);
    const double pivot = rows[rank][k];
    for (double& x : rows[rank]) x /= pivot;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r == rank || rows[r][k] == 0) continue;
      const double factor = rows[r][k];
      for (std::size_t j = 0; j < components; ++j) rows[r][j] -= factor * rows[rank][j];
    }
    pivotColumns.push_back(k);
    ++rank;
  }

  // One combination per free component: weight 1 there, and the pivot weights that cancel it.
  std::vector<std::vector<double>> basis;
  for (std::size_t free = 0; free < components; ++free) {
    if (std::ranges::find(pivotColumns, free) != pivotColumns.end()) continue;
    Row w(components, 0.0);
    w[free] = 1;
    for (std::size_t r = 0; r < rank; ++r) w[pivotColumns[r]] = CleanWeight(-rows[r][free]);
    basis.push_back(std::move(w));
  }
  return basis;
}

std::string CombinationName(const std::vector<double>& weights,
                            const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const double w = weights[i];
    if (w == 0) continue;
    if (text.empty()) {
      text += w < 0 ? "-" : "";
    } else {
      text += w < 0 ? " - " : " + ";
    }
    if (std::fabs(w) != 1) text += Brief(std::fabs(w)) + " ";
    text += ComponentName(names, i);
  }
  return text.empty() ? "0" : text;
}

}  // namespace morvel
