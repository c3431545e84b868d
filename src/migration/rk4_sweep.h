// The Runge-Kutta step of every cell of every grid, cut into blocks of cells that threads
// share. A block reads only the grids and the tables and writes only its own cells, so no
// result depends on the number of threads or on which thread takes which block.
#pragma once

#include <cstdint>
#include <vector>

#include "migration/migration_kernels.h"
#include "morvel/counted_array.h"

namespace morvel {

class RK4Sweep {
 public:
  // A sweep is built for the cell counts of `grids`: every call of Run must pass grids of
  // those lengths. It keeps pointers to the terms (and the tables), which must outlive it.
  // Large sweeps run on the threads that OpenMP offers (omp_get_max_threads), small ones on
  // the calling thread alone.

  // Interpolates through the index and fraction tables of BuildGrids.
  RK4Sweep(const matr& grids, const keydim& indexTable, const dkeydim& fractionTable,
           const RateTerms& terms);
  // Interpolates from slot-0 positions of its own and derives the other slots as BuildGrids
  // does: 8 bytes to read per cell and other component in every step instead of the tables'
  // 36.
  RK4Sweep(const matr& grids, const RateTerms& terms);

  // increments[p][k] for every cell k of every grid p, from the grids as they are. With
  // `shifted`, also shifted[p][k + 1] = ClampAdd(grids[p][k], increments[p][k]) for
  // k < n_p - 1, the driver's shift into a second set of grids (cell 0 is left alone).
  void Run(matr& increments, const matr& grids, matr* shifted);

  int Threads() const noexcept { return threads_; }
  // The most threads a sweep may take.
  static int MostThreads() noexcept;

 private:
  struct Block {
    std::int32_t grid;
    std::int32_t first;
    std::int32_t count;
  };
  // One thread's block storage: the interpolated slot rows [slot][component] and the stage
  // rows, kBlockCells apart, on cache-line boundaries.
  struct Workspace {
    vect storage;
    double* slots;
    StageRows stages;
    std::vector<const double*> slotRows;
  };

  // Cuts the grids into blocks and gives every thread its storage.
  void Plan(const matr& grids);
  void RunBlock(Workspace& w, const Block& block, matr& increments, const matr& grids,
                matr* shifted) const noexcept;

  std::int32_t components_;
  RateTerms terms_;
  bool fromTables_;
  // Tables: [(grid x components + component) x 3 + slot].
  std::vector<const std::int32_t*> indexRows_;
  std::vector<const double*> fractionRows_;
  // Positions: the slot-0 positions and the half-step shift, [grid x components + component].
  matr positions_;
  vect shifts_;
  std::vector<Block> blocks_;
  std::vector<Workspace> workspaces_;
  int threads_;
};

}  // namespace morvel
