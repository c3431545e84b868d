// The cell grids of the components and the interpolation between them.
#include "common/exact_ratio.h"
#include "common/numeric.h"
#include "migration/cell_count.h"
#include "morvel/error.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

// A position in cells of a grid of `cells` cells: below 0 becomes 0 (so does not-a-number),
// at or beyond `cells` becomes the last cell. A position between the last cell and `cells`
// is kept.
double ClampPosition(double position, std::int32_t cells) {
  if (!(position >= 0)) position = 0;
  if (!(cells > position)) position = static_cast<double>(cells) - 1;
  return position;
}

void SetSlot(ivect& indexRow, vect& fractionRow, std::int32_t k, double position) {
  const std::int32_t index = TruncToInt32(position);
  indexRow[k] = index;
  fractionRow[k] = position - static_cast<double>(index);
}

}  // namespace

void BuildGrids(keydim& indexTable, dkeydim& fractionTable, matr& grids, matr& increments,
                vect& speeds, double timeStep, double trackLength) {
  const std::int32_t components = speeds.Length();
  for (std::int32_t i = 0; i < components; ++i) {
    ComponentCells chosen{};
    // RunMigration refuses such speeds beforehand; a direct call fails as the overflowing
    // truncation would.
    if (!ChooseCells(speeds[i], timeStep, trackLength, chosen)) {
      throw Error(kInvalidFloatingPointOperation);
    }
    speeds[i] = chosen.adjustedSpeed;
    grids[i].SetLength(chosen.cells);
    increments[i].SetLength(chosen.cells);
  }

  for (std::int32_t i = 0; i < components; ++i) {
    const std::int32_t cellsI = grids[i].Length();
    const std::int64_t spanI = std::int64_t{cellsI} - 1;
    for (std::int32_t j = 0; j < components; ++j) {
      const std::int32_t cellsJ = grids[j].Length();
      const std::int64_t spanJ = std::int64_t{cellsJ} - 1;
      const double shift = (static_cast<double>(spanJ) / static_cast<double>(spanI) - 1) / 2;
      for (std::int32_t slot = 0; slot < 3; ++slot) {
        indexTable[slot][i][j].SetLength(cellsI);
        fractionTable[slot][i][j].SetLength(cellsI);
      }
      ivect& index0 = indexTable[0][i][j];
      ivect& index1 = indexTable[1][i][j];
      ivect& index2 = indexTable[2][i][j];
      vect& fraction0 = fractionTable[0][i][j];
      vect& fraction1 = fractionTable[1][i][j];
      vect& fraction2 = fractionTable[2][i][j];
      for (std::int32_t k = 0; k < cellsI; ++k) {
        const double f = RatioToDouble(std::int64_t{k} * spanJ, spanI);
        SetSlot(index0, fraction0, k, f);
        const double p1 = ClampPosition(f + shift, cellsJ);
        SetSlot(index1, fraction1, k, p1);
        const double p2 = ClampPosition(p1 + shift, cellsJ);
        SetSlot(index2, fraction2, k, p2);
      }
    }
  }
}

void InterpolateOnto(tenz& slotValues, const matr& grids, std::int32_t target,
                     const keydim& indexTable, const dkeydim& fractionTable) {
  const vect& own = grids[target];
  const std::int32_t cells = own.Length();
  const std::int32_t components = grids.Length();
  for (std::int32_t i = 0; i < components; ++i) {
    for (std::int32_t slot = 0; slot < 3; ++slot) {
      if (i == target) {
        for (std::int32_t k = 0; k < cells; ++k) slotValues[k][i][slot] = own[k];
        continue;
      }
      const ivect& indices = indexTable[slot][target][i];
      const vect& fractions = fractionTable[slot][target][i];
      const double* x = grids[i].data();
      const std::int32_t last = grids[i].Length() - 1;
      for (std::int32_t k = 0; k < cells; ++k) {
        const std::int32_t idx = indices[k];
        slotValues[k][i][slot] =
            idx < last ? (x[idx + 1] - x[idx]) * fractions[k] + x[idx] : x[idx];
      }
    }
  }
}

}  // namespace morvel
