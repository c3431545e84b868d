// The cell grids of the components and the interpolation between them.
#include <cstdint>

#include "common/exact_ratio.h"
#include "migration/cell_count.h"
#include "migration/grid_parts.h"
#include "migration/migration_kernels.h"
#include "morvel/error.h"
#include "migration/building_blocks.h"

namespace morvel {
namespace {

// Splits a position into the cell at or below it and the fraction past that cell. For example,
// 2.75 gives index 2 and fraction 0.75.
void SetSlot(ivect& indexRow, vect& fractionRow, std::int32_t k, double position) {
  const std::int32_t index = PositionIndex(position);
  indexRow[k] = index;
  fractionRow[k] = position - static_cast<double>(index);
}

}  // namespace

// grids and increments must already hold a row for each speed. Each speed is replaced by its
// adjusted value as its component is sized.
void SizeGrids(matr& grids, matr& increments, vect& speeds, double timeStep, double trackLength) {
  for (std::int32_t i = 0; i < speeds.Length(); ++i) {
    ComponentCells chosen{};
    // RunMigration refuses such speeds beforehand; a direct call fails as the overflowing
    // truncation would.
    if (!ChooseCells(speeds[i], timeStep, trackLength, chosen)) {
      // When this throws, the speeds and rows of the earlier components are already adjusted and
      // resized.
      throw Error(kInvalidFloatingPointOperation);
    }
    speeds[i] = chosen.adjustedSpeed;
    grids[i].SetLength(chosen.cells);
    increments[i].SetLength(chosen.cells);
  }
}

void StartPositions(double* positions, std::int32_t cellsI, std::int32_t cellsJ) {
  // The spans and the product k x spanJ are computed in 64 bits, so large cell counts cannot
  // overflow 32 bits. ChooseCells gives at least 2 cells, so spanI is at least 1.
  const std::int64_t spanI = std::int64_t{cellsI} - 1;
  const std::int64_t spanJ = std::int64_t{cellsJ} - 1;
  for (std::int32_t k = 0; k < cellsI; ++k) {
    // With cellsI = 5 and cellsJ = 9, the positions are 0, 2, 4, 6, 8. With cellsI = 9 and cellsJ
    // = 5, they are 0, 0.5, ..., 4.
    positions[k] = RatioToDouble(std::int64_t{k} * spanJ, spanI);
  }
}

void BuildGrids(keydim& indexTable, dkeydim& fractionTable, matr& grids, matr& increments,
                vect& speeds, double timeStep, double trackLength) {
  SizeGrids(grids, increments, speeds, timeStep, trackLength);
  const std::int32_t components = speeds.Length();
  vect positions;
  for (std::int32_t i = 0; i < components; ++i) {
    const std::int32_t cellsI = grids[i].Length();
    positions.SetLength(cellsI);
    for (std::int32_t j = 0; j < components; ++j) {
      const std::int32_t cellsJ = grids[j].Length();
      // With cellsI = 5 and cellsJ = 9, the shift is (8/4 - 1) / 2 = 0.5. When i == j, it is 0 and
      // every slot sits on cell k.
      const double shift = HalfStepShift(std::int64_t{cellsI} - 1, std::int64_t{cellsJ} - 1);
      // Tables are filled for every pair, including i == j, although InterpolateOnto copies a
      // component's own grid instead of reading them.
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
      // The positions buffer is sized once per i and overwritten for each j.
      StartPositions(positions.data(), cellsI, cellsJ);
      for (std::int32_t k = 0; k < cellsI; ++k) {
        const double f = positions[k];
        SetSlot(index0, fraction0, k, f);
        // Slot 2 is built from the clamped slot 1, not from f + 2 x shift. For cellsJ = 9, f = 8
        // and shift 0.5: slot 1 is 8.5, which is kept because it lies below 9, and slot 2 is 9,
        // clamped to 8.
        const double p1 = NextSlotPosition(f, shift, cellsJ);
        SetSlot(index1, fraction1, k, p1);
        SetSlot(index2, fraction2, k, NextSlotPosition(p1, shift, cellsJ));
      }
    }
  }
}

MORVEL_VECTOR_CLONES
void InterpolateCells(double* out, const double* x, std::int32_t cells, const std::int32_t* index,
                      const double* fraction, std::int32_t count) noexcept {
  // Interpolate treats index last as the final cell and reads nothing beyond it.
  const std::int32_t last = cells - 1;
#pragma omp simd
  // Each lane depends only on its own index and fraction, which lets the loop vectorize.
  for (std::int32_t b = 0; b < count; ++b) out[b] = Interpolate(x, last, index[b], fraction[b]);
}

MORVEL_VECTOR_CLONES
void InterpolateSlots(double* slot0, double* slot1, double* slot2, const double* x,
                      std::int32_t cells, const double* positions, double shift,
                      std::int32_t count) noexcept {
  const std::int32_t last = cells - 1;
#pragma omp simd
  // Slots 1 and 2 are chained through NextSlotPosition exactly as in BuildGrids, so the
  // position-driven sweep gives the same values as the table-driven one.
  for (std::int32_t b = 0; b < count; ++b) {
    const double p0 = positions[b];
    const double p1 = NextSlotPosition(p0, shift, cells);
    const double p2 = NextSlotPosition(p1, shift, cells);
    const std::int32_t i0 = PositionIndex(p0);
    const std::int32_t i1 = PositionIndex(p1);
    const std::int32_t i2 = PositionIndex(p2);
    slot0[b] = Interpolate(x, last, i0, p0 - static_cast<double>(i0));
    slot1[b] = Interpolate(x, last, i1, p1 - static_cast<double>(i1));
    slot2[b] = Interpolate(x, last, i2, p2 - static_cast<double>(i2));
  }
}

// slotValues is laid out [cell][component][slot]. A component's own grid is copied unchanged into
// all three slots.
void InterpolateOnto(tenz& slotValues, const matr& grids, std::int32_t target,
                     const keydim& indexTable, const dkeydim& fractionTable) {
  const vect& own = grids[target];
  const std::int32_t cells = own.Length();
  const std::int32_t components = grids.Length();
  // InterpolateCells writes contiguous values, so each block is gathered here first and then
  // scattered into the [cell][component][slot] layout.
  double block[kBlockCells];
  for (std::int32_t i = 0; i < components; ++i) {
    for (std::int32_t slot = 0; slot < 3; ++slot) {
      if (i == target) {
        for (std::int32_t k = 0; k < cells; ++k) slotValues[k][i][slot] = own[k];
        continue;
      }
      const std::int32_t* indices = indexTable[slot][target][i].data();
      const double* fractions = fractionTable[slot][target][i].data();
      for (std::int32_t first = 0; first < cells; first += kBlockCells) {
        // The last block may be partial. For example, 150 cells give blocks of 64, 64 and 22.
        const std::int32_t count = cells - first < kBlockCells ? cells - first : kBlockCells;
        InterpolateCells(block, grids[i].data(), grids[i].Length(), indices + first,
                         fractions + first, count);
        for (std::int32_t b = 0; b < count; ++b) slotValues[first + b][i][slot] = block[b];
      }
    }
  }
}

}  // namespace morvel
