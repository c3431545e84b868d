// The reaction increment of every cell over one time step, with the weights of the
// classical fourth-order Runge-Kutta method.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "migration/grid_parts.h"
#include "migration/rk4_cell.h"
#include "migration/rk4_sweep.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

// The work of a step is about cells x (components + terms) nanoseconds on one thread. A thread
// joins a step when it gets at least this much of it: starting and joining the threads of a
// step costs about 2 microseconds with 8 of them.
constexpr std::int64_t kWorkPerThread = 5000;

// The threads for a sweep: what OpenMP offers (OMP_NUM_THREADS), fewer when the work or the
// blocks run short.
int SweepThreads(std::int64_t work, std::size_t blocks) {
  const std::int64_t threads = std::min<std::int64_t>(
      {RK4Sweep::MostThreads(), work / kWorkPerThread, static_cast<std::int64_t>(blocks)});
  return threads < 1 ? 1 : static_cast<int>(threads);
}

// Row of the pair (grid p, component j) in the sweep's per-pair tables.
std::size_t PairRow(std::int32_t p, std::int32_t j, std::int32_t components) {
  return static_cast<std::size_t>(p) * static_cast<std::size_t>(components) +
         static_cast<std::size_t>(j);
}

double* CacheLineStart(double* p) {
  constexpr std::uintptr_t kLine = 64;
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((kLine - address % kLine) % kLine) / sizeof(double);
}

// The body of StageIncrements, for a stride and lane count known at compile time (a full
// block) or not. Always inlined, so that each vector-width clone gets its own copy.
template <class Stride, class Lanes>
[[gnu::always_inline]] inline void RunStages(const StageRows& rows, Stride stride,
                                             const double* const* slotRows, std::int32_t components,
                                             Lanes lanes, std::int32_t p, const RateTerms& terms,
                                             double* increments) noexcept {
  const std::int32_t c = components;
  const auto rates = [&](double* k) {
    for (std::int32_t j = 0; j < c; ++j) {
      double* const rate = k + j * stride;
#pragma omp simd
      for (std::int32_t b = 0; b < lanes; ++b) rate[b] = 0;
    }
    AddRates(k, rows.input, stride, lanes, terms);
  };
  // Stage 1 reads the slot-0 values as they are; the later stages add a part of the previous
  // stage to a slot's values and clamp.
  const auto startInput = [&] {
    for (std::int32_t j = 0; j < c; ++j) {
      double* const in = rows.input + j * stride;
      const double* const value = slotRows[j];
#pragma omp simd
      for (std::int32_t b = 0; b < lanes; ++b) in[b] = value[b];
    }
  };
  const auto nextInput = [&](std::int32_t slot, const double* previous, bool half) {
    for (std::int32_t j = 0; j < c; ++j) {
      double* const in = rows.input + j * stride;
      const double* const value = slotRows[slot * c + j];
      const double* const k = previous + j * stride;
      if (half) {
#pragma omp simd
        for (std::int32_t b = 0; b < lanes; ++b) in[b] = ClampedSum(value[b], k[b] / 2);
      } else {
#pragma omp simd
        for (std::int32_t b = 0; b < lanes; ++b) in[b] = ClampedSum(value[b], k[b]);
      }
    }
  };
  // Stage 1 at the start of the step; stages 2 and 3 at its middle, from half the previous
  // stage; stage 4 at its end, from the whole of stage 3.
  startInput();
  rates(rows.k1);
  nextInput(1, rows.k1, true);
  rates(rows.k2);
  nextInput(1, rows.k2, true);
  rates(rows.k3);
  nextInput(2, rows.k3, false);
  rates(rows.k4);
  const double* const k1 = rows.k1 + p * stride;
  const double* const k2 = rows.k2 + p * stride;
  const double* const k3 = rows.k3 + p * stride;
  const double* const k4 = rows.k4 + p * stride;
#pragma omp simd
  for (std::int32_t b = 0; b < lanes; ++b) {
    increments[b] = ((k2[b] + k3[b]) * 2 + k1[b] + k4[b]) / 6;
  }
}

}  // namespace

MORVEL_VECTOR_CLONES
void StageIncrements(const StageRows& rows, std::ptrdiff_t stride, const double* const* slotRows,
                     std::int32_t components, std::int32_t lanes, std::int32_t p,
                     const RateTerms& terms, double* increments) noexcept {
  if (stride == kBlockCells && lanes == kBlockCells) {
    constexpr std::integral_constant<std::int32_t, kBlockCells> kFull;
    RunStages(rows, kFull, slotRows, components, kFull, p, terms, increments);
  } else {
    RunStages(rows, stride, slotRows, components, lanes, p, terms, increments);
  }
}

MORVEL_VECTOR_CLONES
void ShiftCells(double* next, const double* cells, const double* increments,
                std::int32_t count) noexcept {
#pragma omp simd
  for (std::int32_t k = 0; k < count; ++k) next[k + 1] = ClampedSum(cells[k], increments[k]);
}

double RK4CellIncrement(RK4Stages& stages, const matr& slots, std::int32_t p,
                        const vect& firstCoefficients, const vect& secondCoefficients,
                        const Imat& firstTerms, const Imat& secondTerms) {
  const std::int32_t components = stages.input.Length();
  std::vector<const double*> slotRows(static_cast<std::size_t>(3 * components));
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    for (std::int32_t j = 0; j < components; ++j) {
      slotRows[static_cast<std::size_t>(slot * components + j)] = &slots[j][slot];
    }
  }
  // One lane: the stage vectors are rows one value apart.
  const StageRows rows{stages.input.data(), stages.k1.data(), stages.k2.data(), stages.k3.data(),
                       stages.k4.data()};
  double increment = 0;
  StageIncrements(rows, 1, slotRows.data(), components, 1, p,
                  {firstCoefficients, secondCoefficients, firstTerms, secondTerms}, &increment);
  return increment;
}

RK4Sweep::RK4Sweep(const matr& grids, const keydim& indexTable, const dkeydim& fractionTable,
                   const RateTerms& terms)
    : components_(grids.Length()), terms_(terms), fromTables_(true) {
  const std::int32_t c = components_;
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
  Plan(grids);
}

RK4Sweep::RK4Sweep(const matr& grids, const RateTerms& terms)
    : components_(grids.Length()), terms_(terms), fromTables_(false) {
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
  Plan(grids);
}

void RK4Sweep::Plan(const matr& grids) {
  const std::int32_t c = components_;
  std::int64_t cells = 0;
  for (std::int32_t p = 0; p < c; ++p) {
    const std::int32_t n = grids[p].Length();
    for (std::int32_t first = 0; first < n; first += kBlockCells) {
      blocks_.push_back({p, first, n - first < kBlockCells ? n - first : kBlockCells});
    }
    cells += n;
  }
  const std::int64_t termCount = terms_.firstTerms.Length() + terms_.secondTerms.Length();
  threads_ = SweepThreads(cells * (c + termCount), blocks_.size());

  const std::int64_t rowLength = kBlockCells;
  workspaces_.resize(static_cast<std::size_t>(threads_));
  for (Workspace& w : workspaces_) {
    // 3 slot rows and 5 stage rows per component, and a cache line to align them.
    w.storage.SetLength(8 * c * rowLength + 8);
    double* const start = CacheLineStart(w.storage.data());
    const std::int64_t part = c * rowLength;
    w.slots = start;
    w.stages = {start + 3 * part, start + 4 * part, start + 5 * part, start + 6 * part,
                start + 7 * part};
    w.slotRows.resize(static_cast<std::size_t>(3 * c));
  }
}

void RK4Sweep::RunBlock(Workspace& w, const Block& block, matr& increments, const matr& grids,
                        matr* shifted) const noexcept {
  const std::int32_t c = components_;
  const std::int32_t p = block.grid;
  const std::int32_t first = block.first;
  const std::int32_t count = block.count;
  const double* const own = grids[p].data();
  for (std::int32_t j = 0; j < c; ++j) {
    double* out[3];
    for (std::int32_t slot = 0; slot < 3; ++slot) {
      const auto row = static_cast<std::size_t>(slot * c + j);
      // A component meets its own grid's value at every slot.
      out[slot] = w.slots + static_cast<std::ptrdiff_t>(row) * kBlockCells;
      w.slotRows[row] = j == p ? own + first : out[slot];
    }
    if (j == p) continue;
    const double* const x = grids[j].data();
    const std::int32_t cellsJ = grids[j].Length();
    if (!fromTables_) {
      const std::size_t pair = PairRow(p, j, c);
      InterpolateSlots(out[0], out[1], out[2], x, cellsJ, positions_[pair].data() + first,
                       shifts_[pair], count);
      continue;
    }
    for (std::int32_t slot = 0; slot < 3; ++slot) {
      const std::size_t at = PairRow(p, j, c) * 3 + static_cast<std::size_t>(slot);
      InterpolateCells(out[slot], x, cellsJ, indexRows_[at] + first, fractionRows_[at] + first,
                       count);
    }
  }
  double* const increment = increments[p].data();
  StageIncrements(w.stages, kBlockCells, w.slotRows.data(), c, count, p, terms_, increment + first);
  if (shifted == nullptr) return;
  // The last cell's content leaves the grid.
  const std::int32_t last = grids[p].Length() - 1;
  const std::int32_t end = first + count < last ? first + count : last;
  ShiftCells((*shifted)[p].data() + first, own + first, increment + first, end - first);
}

int RK4Sweep::MostThreads() noexcept {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

void RK4Sweep::Run(matr& increments, const matr& grids, matr* shifted) {
  const auto blocks = static_cast<std::int64_t>(blocks_.size());
#ifdef _OPENMP
#pragma omp parallel num_threads(threads_) if (threads_ > 1)
  {
    Workspace& w = workspaces_[static_cast<std::size_t>(omp_get_thread_num())];
    // Shrinking chunks, so that a thread on a slower or busier core holds up the step little.
#pragma omp for schedule(guided)
    for (std::int64_t b = 0; b < blocks; ++b) {
      RunBlock(w, blocks_[static_cast<std::size_t>(b)], increments, grids, shifted);
    }
  }
#else
  for (std::int64_t b = 0; b < blocks; ++b) {
    RunBlock(workspaces_[0], blocks_[static_cast<std::size_t>(b)], increments, grids, shifted);
  }
#endif
}

void RK4Step(matr& increments, const matr& grids, const keydim& indexTable,
             const dkeydim& fractionTable, const vect& firstCoefficients,
             const vect& secondCoefficients, const Imat& firstTerms, const Imat& secondTerms) {
  RK4Sweep sweep(grids, indexTable, fractionTable,
                 {firstCoefficients, secondCoefficients, firstTerms, secondTerms});
  sweep.Run(increments, grids, nullptr);
}

}  // namespace morvel
