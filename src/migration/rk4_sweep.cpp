#include "migration/rk4_sweep.h"

#include <algorithm>

#include "common/heap_bytes.h"
#include "common/thread_count.h"
#include "migration/grid_parts.h"
#include "migration/building_blocks.h"

namespace morvel {
namespace {

// The work of a step is about cells x (components + terms) nanoseconds on one thread. A thread
// joins a step only when it gets at least this much of it: waking a thread and waiting for its
// last block cost a few microseconds.
constexpr std::int64_t kWorkPerThread = 5000;

// Row of the pair (grid p, component j) in the per-pair tables.
std::size_t PairRow(std::int32_t p, std::int32_t j, std::int32_t components) {
  return static_cast<std::size_t>(p) * static_cast<std::size_t>(components) +
         static_cast<std::size_t>(j);
}

double* CacheLineStart(double* p) {
  constexpr std::uintptr_t kLine = 64;
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((kLine - address % kLine) % kLine) / sizeof(double);
}

std::vector<std::int32_t> CellCounts(const matr& grids) {
  std::vector<std::int32_t> cells;
  for (const vect& grid : grids) cells.push_back(grid.Length());
  return cells;
}

}  // namespace

TableSlots::TableSlots(std::int32_t components, const keydim& indexTable,
                       const dkeydim& fractionTable)
    : components_(components) {
  const std::int32_t c = components;
  const auto rows = static_cast<std::size_t>(c) * static_cast<std::size_t>(c) * 3;
  indexRows_.resize(rows);
  fractionRows_.resize(rows);
  for (std::int32_t p = 0; p < c; ++p) {
    for (std::int32_t j = 0; j < c; ++j) {
      for (std::int32_t slot = 0; slot < 3; ++slot) {
        const std::size_t at = PairRow(p, j, c) * 3 + static_cast<std::size_t>(slot);
        indexRows_[at] = indexTable[slot][p][j].data();
        fractionRows_[at] = fractionTable[slot][p][j].data();
      }
    }
  }
}

void TableSlots::Fill(double* const slots[3], std::int32_t p, std::int32_t j, const double* x,
                      std::int32_t cellsJ, std::int32_t first, std::int32_t count) const noexcept {
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    const std::size_t at = PairRow(p, j, components_) * 3 + static_cast<std::size_t>(slot);
    InterpolateCells(slots[slot], x, cellsJ, indexRows_[at] + first, fractionRows_[at] + first,
                     count);
  }
}

PositionSlots::PositionSlots(const matr& grids) : components_(grids.Length()) {
  const std::int32_t c = components_;
  positions_.SetLength(std::int64_t{c} * c);
  shifts_.SetLength(std::int64_t{c} * c);
  for (std::int32_t p = 0; p < c; ++p) {
    const std::int32_t cellsP = grids[p].Length();
    for (std::int32_t j = 0; j < c; ++j) {
      if (j == p) continue;
      const std::int32_t cellsJ = grids[j].Length();
      vect& positions = positions_[PairRow(p, j, c)];
      positions.SetLength(cellsP);
      StartPositions(positions.data(), cellsP, cellsJ);
      shifts_[PairRow(p, j, c)] = HalfStepShift(std::int64_t{cellsP} - 1, std::int64_t{cellsJ} - 1);
    }
  }
}

void PositionSlots::Fill(double* const slots[3], std::int32_t p, std::int32_t j, const double* x,
                         std::int32_t cellsJ, std::int32_t first,
                         std::int32_t count) const noexcept {
  const std::size_t pair = PairRow(p, j, components_);
  InterpolateSlots(slots[0], slots[1], slots[2], x, cellsJ, positions_[pair].data() + first,
                   shifts_[pair], count);
}

double PositionSlots::Bytes(std::span<const std::int32_t> cells) {
  const double c = static_cast<double>(cells.size());
  double bytes = CountedArrayBytes(c * c, sizeof(vect)) + CountedArrayBytes(c * c, sizeof(double));
  // A row for every other grid; a grid's row for itself stays empty.
  for (const std::int32_t n : cells) bytes += (c - 1) * CountedArrayBytes(n, sizeof(double));
  return bytes;
}

SweepLayout::SweepLayout(std::span<const std::int32_t> cells, std::int64_t termCount,
                         int mostThreads) {
  const auto c = static_cast<std::int64_t>(cells.size());
  std::int64_t allCells = 0;
  blocks = 0;
  for (const std::int32_t n : cells) {
    allCells += n;
    blocks += (std::int64_t{n} + kBlockCells - 1) / kBlockCells;
  }
  const std::int64_t work = allCells * (c + termCount);
  threads = static_cast<int>(std::max<std::int64_t>(
      1, std::min<std::int64_t>({mostThreads, work / kWorkPerThread, blocks})));
  storageDoubles = 8 * c * kBlockCells + 8;
  const double perThread = sizeof(BlockWorkspace) +
                           CountedArrayBytes(static_cast<double>(storageDoubles), sizeof(double)) +
                           HeapBytes(3 * static_cast<double>(c) * sizeof(const double*));
  // The cell counts, the blocks and the workspaces.
  bytes = HeapBytes(static_cast<double>(c) * sizeof(std::int32_t)) +
          HeapBytes(static_cast<double>(blocks) * sizeof(SweepBlock)) +
          HeapBytes(threads * perThread);
}

template <class Slots>
RK4Sweep<Slots>::RK4Sweep(const matr& grids, Slots slots, const RateTerms& terms, int mostThreads)
    : components_(grids.Length()), slots_(std::move(slots)), terms_(terms), sharing_(1) {
  const std::int32_t c = components_;
  const std::vector<std::int32_t> cells = CellCounts(grids);
  const SweepLayout layout(cells, terms.firstTerms.Length() + terms.secondTerms.Length(),
                           mostThreads);
  sharing_ = StepSharing(layout.threads);
  blocks_.reserve(static_cast<std::size_t>(layout.blocks));
  for (std::int32_t p = 0; p < c; ++p) {
    const std::int32_t n = cells[static_cast<std::size_t>(p)];
    for (std::int32_t first = 0; first < n; first += kBlockCells) {
      blocks_.push_back({p, first, n - first < kBlockCells ? n - first : kBlockCells});
    }
  }
  workspaces_.resize(static_cast<std::size_t>(layout.threads));
  for (BlockWorkspace& w : workspaces_) {
    w.storage.SetLength(layout.storageDoubles);
    double* const start = CacheLineStart(w.storage.data());
    const std::int64_t part = c * std::int64_t{kBlockCells};
    w.slots = start;
    w.stages = {start + 3 * part, start + 4 * part, start + 5 * part, start + 6 * part,
                start + 7 * part};
    w.slotRows.resize(3 * static_cast<std::size_t>(c));
  }
}

template <class Slots>
void RK4Sweep<Slots>::RunBlock(BlockWorkspace& w, const SweepBlock& block, matr& increments,
                               const matr& grids, matr* shifted) const noexcept {
  const std::int32_t c = components_;
  const std::int32_t p = block.grid;
  const std::int32_t first = block.first;
  const std::int32_t count = block.count;
  const double* const own = grids[p].data();
  for (std::int32_t j = 0; j < c; ++j) {
    double* out[3];
    for (std::int32_t slot = 0; slot < 3; ++slot) {
      const std::size_t row = static_cast<std::size_t>(slot) * static_cast<std::size_t>(c) +
                              static_cast<std::size_t>(j);
      // A component meets its own grid's value at every slot.
      out[slot] = w.slots + static_cast<std::ptrdiff_t>(row) * kBlockCells;
      w.slotRows[row] = j == p ? own + first : out[slot];
    }
    if (j != p) slots_.Fill(out, p, j, grids[j].data(), grids[j].Length(), first, count);
  }
  double* const increment = increments[p].data();
  StageIncrements(w.stages, kBlockCells, w.slotRows.data(), c, count, p, terms_, increment + first);
  if (shifted == nullptr) return;
  // The last cell's content leaves the grid.
  const std::int32_t last = grids[p].Length() - 1;
  const std::int32_t end = first + count < last ? first + count : last;
  ShiftCells((*shifted)[p].data() + first, own + first, increment + first, end - first);
}

template <class Slots>
void RK4Sweep<Slots>::Run(matr& increments, const matr& grids, matr* shifted) {
  auto work = [&](int slot, std::int64_t b) noexcept {
    RunBlock(workspaces_[static_cast<std::size_t>(slot)], blocks_[static_cast<std::size_t>(b)],
             increments, grids, shifted);
  };
  sharing_.Run(static_cast<std::int64_t>(blocks_.size()), WorkItems(work));
}

template class RK4Sweep<TableSlots>;
template class RK4Sweep<PositionSlots>;

void RK4Step(matr& increments, const matr& grids, const keydim& indexTable,
             const dkeydim& fractionTable, const vect& firstCoefficients,
             const vect& secondCoefficients, const Imat& firstTerms, const Imat& secondTerms) {
  RK4Sweep sweep(grids, TableSlots(grids.Length(), indexTable, fractionTable),
                 {firstCoefficients, secondCoefficients, firstTerms, secondTerms}, RunThreads(0));
  sweep.Run(increments, grids, nullptr);
}

}  // namespace morvel
