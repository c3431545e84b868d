// The Runge-Kutta step of every cell of every grid, cut into blocks of cells that threads
// share. A block reads only the grids and the tables and writes only its own cells, so no
// result depends on the number of threads or on which thread takes which block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/step_sharing.h"
#include "migration/migration_kernels.h"
#include "morvel/counted_array.h"

namespace morvel {

// The values of another grid at the three slots of a block's cells, through the index and
// fraction tables of BuildGrids (which must outlive it).
class TableSlots {
 public:
  TableSlots(std::int32_t components, const keydim& indexTable, const dkeydim& fractionTable);
  // slots[0 ... 2][b] = grid j (x, cellsJ cells) at cell first + b of grid p, b < count.
  void Fill(double* const slots[3], std::int32_t p, std::int32_t j, const double* x,
            std::int32_t cellsJ, std::int32_t first, std::int32_t count) const noexcept;

 private:
  std::int32_t components_;
  // [(grid x components + component) x 3 + slot].
  std::vector<const std::int32_t*> indexRows_;
  std::vector<const double*> fractionRows_;
};

// The same values from slot-0 positions of its own, deriving the other slots as BuildGrids
// does: 8 bytes to read per cell and other component in every step instead of the tables' 36.
class PositionSlots {
 public:
  explicit PositionSlots(const matr& grids);
  void Fill(double* const slots[3], std::int32_t p, std::int32_t j, const double* x,
            std::int32_t cellsJ, std::int32_t first, std::int32_t count) const noexcept;
  // The bytes it allocates for grids of `cells` cells.
  static double Bytes(std::span<const std::int32_t> cells);

 private:
  std::int32_t components_;
  // The slot-0 positions and the half-step shift, [grid x components + component].
  matr positions_;
  vect shifts_;
};

// A block of cells of one grid, the unit of work that threads take.
struct SweepBlock {
  std::int32_t grid;
  std::int32_t first;
  std::int32_t count;
};

// One thread's block storage: the interpolated slot rows [slot][component] and the stage rows,
// kBlockCells apart, on cache-line boundaries.
struct BlockWorkspace {
  vect storage;
  double* slots;
  StageRows stages;
  std::vector<const double*> slotRows;
};

// How a sweep over grids of `cells` cells with `termCount` terms is laid out, on at most
// `mostThreads` threads. The sweep allocates by it and a run's memory check counts by it.
struct SweepLayout {
  SweepLayout(std::span<const std::int32_t> cells, std::int64_t termCount, int mostThreads);

  std::int64_t blocks;
  // Small sweeps stay on fewer threads, down to the caller's alone.
  int threads;
  // One thread's block storage: 3 slot rows and 5 stage rows per component, and a cache line
  // to align them.
  std::int64_t storageDoubles;
  // Everything the sweep itself allocates, the slots' own data aside.
  double bytes;
};

template <class Slots>
class RK4Sweep {
 public:
  // A sweep is built for the cell counts of `grids`: every call of Run must pass grids of
  // those lengths. It keeps pointers to the terms, which must outlive it. It runs on at most
  // `mostThreads` threads (see SweepLayout).
  RK4Sweep(const matr& grids, Slots slots, const RateTerms& terms, int mostThreads);

  // increments[p][k] for every cell k of every grid p, from the grids as they are. With
  // `shifted`, also shifted[p][k + 1] = ClampAdd(grids[p][k], increments[p][k]) for
  // k < n_p - 1, the driver's shift into a second set of grids (cell 0 is left alone).
  void Run(matr& increments, const matr& grids, matr* shifted);

  int Threads() const noexcept { return sharing_.Threads(); }

 private:
  void RunBlock(BlockWorkspace& w, const SweepBlock& block, matr& increments, const matr& grids,
                matr* shifted) const noexcept;

  std::int32_t components_;
  Slots slots_;
  RateTerms terms_;
  std::vector<SweepBlock> blocks_;
  std::vector<BlockWorkspace> workspaces_;
  StepSharing sharing_;
};

extern template class RK4Sweep<TableSlots>;
extern template class RK4Sweep<PositionSlots>;

}  // namespace morvel
