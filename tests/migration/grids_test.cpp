#include <gtest/gtest.h>

#include <utility>

#include "migration_test_support.h"
#include "migration/building_blocks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

using test::Matr;
using test::Vect;

struct Built {
  keydim index;
  dkeydim fraction;
  matr grids;
  matr increments;
  vect speeds;
};

Built Build(const std::vector<double>& speeds, double timeStep, double trackLength) {
  Built b;
  const auto n = static_cast<std::int64_t>(speeds.size());
  b.speeds = Vect(speeds);
  b.grids.SetLength(n);
  b.increments.SetLength(n);
  b.index.SetLength(3, n, n);
  b.fraction.SetLength(3, n, n);
  BuildGrids(b.index, b.fraction, b.grids, b.increments, b.speeds, timeStep, trackLength);
  return b;
}

// (index, fraction) of cell k of grid i in grid j, at the given slot.
std::pair<std::int32_t, double> At(const Built& b, int slot, int i, int j, int k) {
  return {b.index[slot][i][j][k], b.fraction[slot][i][j][k]};
}

using Slot = std::pair<std::int32_t, double>;

// Track 1 and time step 10 / 100, the double nearest to 0.1.
TEST(BuildGrids, CellCountsAndAdjustedSpeeds) {
  const double timeStep = 10.0 / 100;
  ASSERT_EQ(timeStep, 0.1);
  const Built b = Build({1, 0.2, 0.1, 11, -1}, timeStep, 1);
  const double adjusted[] = {1, 0.2040816326530612, 0.10101010101010101, 10, 10};
  const std::int32_t cells[] = {11, 50, 99, 2, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(b.speeds[i], adjusted[i]) << i;
    EXPECT_EQ(b.grids[i].Length(), cells[i]) << i;
    EXPECT_EQ(b.increments[i].Length(), cells[i]) << i;
    for (double cell : b.grids[i]) EXPECT_EQ(cell, 0);
  }
}

// The quotients behind the counts: 0.2 gives c = 49 (not 50), 0.1 gives c = 99 and n = 99.
TEST(BuildGrids, QuotientsBehindTheCounts) {
  EXPECT_EQ(1 / (0.1 * 0.2), 49.99999999999999);
  EXPECT_EQ(1 / (0.1 * 0.1), 99.99999999999999);
  EXPECT_EQ(1 / (0.10101010101010101 * 0.1), 98.99999999999999);
}

// trackLength / (c x timeStep), not trackLength / c / timeStep: for speed 0.03 (c = 333) the
// two differ in the last bit.
TEST(BuildGrids, AdjustedSpeedInTheWrittenOrder) {
  const Built b = Build({0.03}, 0.1, 1);
  EXPECT_EQ(b.speeds[0], 0.030030030030030026);
  EXPECT_NE(1.0 / 333 / 0.1, 0.030030030030030026);
  EXPECT_EQ(b.grids[0].Length(), 334);
}

TEST(BuildGrids, ElevenOntoTwentyOneCells) {
  const Built b = Build({1, 0.5}, 0.1, 1);
  ASSERT_EQ(b.grids[0].Length(), 11);
  ASSERT_EQ(b.grids[1].Length(), 21);
  EXPECT_EQ(At(b, 0, 0, 1, 3), Slot(6, 0));
  EXPECT_EQ(At(b, 1, 0, 1, 3), Slot(6, 0.5));
  EXPECT_EQ(At(b, 2, 0, 1, 3), Slot(7, 0));
  EXPECT_EQ(At(b, 0, 0, 1, 10), Slot(20, 0));
  EXPECT_EQ(At(b, 1, 0, 1, 10), Slot(20, 0.5));
  EXPECT_EQ(At(b, 2, 0, 1, 10), Slot(20, 0));
}

TEST(BuildGrids, TwentyOneOntoElevenCells) {
  const Built b = Build({0.5, 1}, 0.1, 1);
  ASSERT_EQ(b.grids[0].Length(), 21);
  ASSERT_EQ(b.grids[1].Length(), 11);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(At(b, slot, 0, 1, 0), Slot(0, 0));
  EXPECT_EQ(At(b, 0, 0, 1, 1), Slot(0, 0.5));
  EXPECT_EQ(At(b, 1, 0, 1, 1), Slot(0, 0.25));
  EXPECT_EQ(At(b, 2, 0, 1, 1), Slot(0, 0));
  EXPECT_EQ(At(b, 0, 0, 1, 2), Slot(1, 0));
  EXPECT_EQ(At(b, 1, 0, 1, 2), Slot(0, 0.75));
  EXPECT_EQ(At(b, 2, 0, 1, 2), Slot(0, 0.5));
}

TEST(BuildGrids, TwoOntoNineCells) {
  const Built b = Build({8, 1}, 1, 8);
  ASSERT_EQ(b.grids[0].Length(), 2);
  ASSERT_EQ(b.grids[1].Length(), 9);
  EXPECT_EQ(At(b, 0, 0, 1, 0), Slot(0, 0));
  EXPECT_EQ(At(b, 1, 0, 1, 0), Slot(3, 0.5));
  EXPECT_EQ(At(b, 2, 0, 1, 0), Slot(7, 0));
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(At(b, slot, 0, 1, 1), Slot(8, 0));
}

TEST(BuildGrids, EqualCountsAndOwnGridGiveWholeCells) {
  const Built b = Build({1, 1}, 0.1, 1);
  for (int slot = 0; slot < 3; ++slot) {
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(b.index[slot][i][j].Length(), 11);
        for (int k = 0; k < 11; ++k) EXPECT_EQ(At(b, slot, i, j, k), Slot(k, 0));
      }
    }
  }
}

TEST(BuildGrids, EveryTableRowHasTheCellsOfItsGrid) {
  const Built b = Build({1, 0.5, 8}, 0.1, 1);
  for (int slot = 0; slot < 3; ++slot) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(b.index[slot][i][j].Length(), b.grids[i].Length());
        EXPECT_EQ(b.fraction[slot][i][j].Length(), b.grids[i].Length());
        for (int k = 0; k < b.grids[i].Length(); ++k) {
          const auto [index, fraction] = At(b, slot, i, j, k);
          EXPECT_GE(index, 0);
          EXPECT_LT(index, b.grids[j].Length());
          EXPECT_GE(fraction, 0);
          EXPECT_LT(fraction, 1);
        }
      }
    }
  }
}

// Grids of 4 and 5 cells (track 12, time step 1, speeds 4 and 3). The half-step shift is
// ((4 / 3) - 1) / 2 = 0.16666666666666663, not 1/6, and the slot-2 position of cell 2 is
// (f + s) + s = 2.9999999999999996 (index 2), where f + 2s would be 3 (index 3).
TEST(BuildGrids, ShiftAndSlotTwoInTheWrittenOrder) {
  const Built b = Build({4, 3}, 1, 12);
  ASSERT_EQ(b.grids[0].Length(), 4);
  ASSERT_EQ(b.grids[1].Length(), 5);
  EXPECT_EQ(At(b, 1, 0, 1, 0), Slot(0, 0.16666666666666663));
  const double f = 8.0 / 3;
  const double s = 0.16666666666666663;
  EXPECT_EQ(f + 2 * s, 3.0);
  EXPECT_EQ(At(b, 2, 0, 1, 2), Slot(2, 0.9999999999999996));
}

// Grids of 6 and 3 cells: f = (3 x 2) / 5 = 1.2 for cell 3, where 3 x (2 / 5) would be
// 1.2000000000000002.
TEST(BuildGrids, PositionFromTheExactProduct) {
  const Built b = Build({2, 5}, 1, 10);
  ASSERT_EQ(b.grids[0].Length(), 6);
  ASSERT_EQ(b.grids[1].Length(), 3);
  EXPECT_EQ(At(b, 0, 0, 1, 3), Slot(1, 0.19999999999999996));
  EXPECT_NE(3 * (2.0 / 5), 1.2);
}

// Index and fraction tables for two grids, filled by hand: target grid 0 (2 cells) reads
// grid 1 at the given positions at every slot.
struct HandTables {
  keydim index;
  dkeydim fraction;
};

HandTables Tables(const std::vector<std::int32_t>& indices, const std::vector<double>& fractions,
                  std::int32_t cellsOfGrid1) {
  HandTables t;
  t.index.SetLength(3, 2, 2);
  t.fraction.SetLength(3, 2, 2);
  for (int slot = 0; slot < 3; ++slot) {
    t.index[slot][0][1].SetLength(static_cast<std::int64_t>(indices.size()));
    t.fraction[slot][0][1] = Vect(fractions);
    for (std::size_t k = 0; k < indices.size(); ++k) t.index[slot][0][1][k] = indices[k];
    t.index[slot][1][0].SetLength(cellsOfGrid1);
    t.fraction[slot][1][0].SetLength(cellsOfGrid1);
  }
  return t;
}

tenz SlotValues(std::int32_t cells, std::int32_t components) {
  tenz t;
  t.SetLength(cells, components, 3);
  return t;
}

TEST(InterpolateOnto, LinearBetweenCellsAndTheLastCellAlone) {
  const matr grids = Matr({{7, 8}, {0, 10, 20, 30}});
  const HandTables t = Tables({1, 3}, {0.25, 0.75}, 4);
  tenz values = SlotValues(2, 2);
  InterpolateOnto(values, grids, 0, t.index, t.fraction);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(values[0][1][slot], 12.5);
    EXPECT_EQ(values[1][1][slot], 30);  // no cell beyond the end is read
    EXPECT_EQ(values[0][0][slot], 7);   // a component meets its own cell at every slot
    EXPECT_EQ(values[1][0][slot], 8);
  }
}

// (x[idx + 1] - x[idx]) x fr + x[idx]: between 0.1 and 0.7 at 2/3 that is 0.5, where
// x[idx] x (1 - fr) + x[idx + 1] x fr would be 0.49999999999999994.
TEST(InterpolateOnto, InTheWrittenOrder) {
  const matr grids = Matr({{0, 0}, {0.1, 0.7}});
  const double fr = 2.0 / 3;
  const HandTables t = Tables({0, 1}, {fr, 0}, 2);
  tenz values = SlotValues(2, 2);
  InterpolateOnto(values, grids, 0, t.index, t.fraction);
  EXPECT_EQ(values[0][1][0], 0.5);
  EXPECT_EQ(0.1 * (1 - fr) + 0.7 * fr, 0.49999999999999994);
}

TEST(InterpolateOnto, SingleComponentCopiesItsCells) {
  Built b = Build({1}, 0.1, 1);
  for (int k = 0; k < 11; ++k) b.grids[0][k] = k * 1.5;
  tenz values = SlotValues(11, 1);
  InterpolateOnto(values, b.grids, 0, b.index, b.fraction);
  for (int k = 0; k < 11; ++k) {
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(values[k][0][slot], k * 1.5);
  }
}

TEST(InterpolateOnto, EqualCountsReturnTheOtherGridUnchanged) {
  Built b = Build({1, 1}, 0.1, 1);
  for (int k = 0; k < 11; ++k) b.grids[1][k] = 0.1 * k;
  tenz values = SlotValues(11, 2);
  InterpolateOnto(values, b.grids, 0, b.index, b.fraction);
  for (int k = 0; k < 11; ++k) {
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(values[k][1][slot], 0.1 * k);
  }
}

// The grids of 11 and 21 cells: cells 6 and 7 of grid 1 hold 1 and 3, so cell 3 of grid 0
// meets 1, 2 and 3 at the three slots.
TEST(InterpolateOnto, ShiftedSlotsOfTheBuiltTables) {
  Built b = Build({1, 0.5}, 0.1, 1);
  b.grids[1][6] = 1;
  b.grids[1][7] = 3;
  tenz values = SlotValues(11, 2);
  InterpolateOnto(values, b.grids, 0, b.index, b.fraction);
  EXPECT_EQ(values[3][1][0], 1);
  EXPECT_EQ(values[3][1][1], 2);
  EXPECT_EQ(values[3][1][2], 3);
  // The last cell of grid 0 meets the last cell of grid 1 at every slot.
  b.grids[1][20] = 4;
  InterpolateOnto(values, b.grids, 0, b.index, b.fraction);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(values[10][1][slot], 4);
}

}  // namespace
}  // namespace morvel
