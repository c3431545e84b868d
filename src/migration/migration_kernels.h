// The arithmetic of the migration-reaction step over blocks of cells laid out as rows (one row
// per component, one lane per cell). Every lane goes through exactly the operations of one
// cell in the written order, so a block gives the bits of the cells taken one at a time, at
// any vector width. The public operations and the driver's sweep are all built on these.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/vector_clones.h"
#include "morvel/counted_array.h"
#include "migration/building_blocks.h"

namespace morvel {

// The cells of one block: as many as fill a few vector registers per row and still keep a
// block's stage rows in the first-level cache.
inline constexpr std::int32_t kBlockCells = 64;

// The two term tables and their coefficients, as the run holds them.
struct RateTerms {
  const vect& firstCoefficients;
  const vect& secondCoefficients;
  const Imat& firstTerms;
  const Imat& secondTerms;
};

// Adds every term to its target's row for `lanes` cells at once: first-order rows, then
// second-order rows, each in row order, rates[t] = c x v[s] + rates[t] and
// rates[t] = (c x v[s1]) x v[s2] + rates[t]. Row j of `rates` and `values` starts at
// j x stride.
// Stride and Lanes are integers, or compile-time constants for a full block.
template <class Stride, class Lanes>
inline void AddRates(double* rates, const double* values, Stride stride, Lanes lanes,
                     const RateTerms& terms) noexcept {
  const std::int32_t firstCount = terms.firstTerms.Length();
  for (std::int32_t i = 0; i < firstCount; ++i) {
    const std::int32_t* term = terms.firstTerms[i].data();
    double* const rate = rates + std::ptrdiff_t{term[0]} * stride;
    const double* const source = values + std::ptrdiff_t{term[1]} * stride;
    const double c = terms.firstCoefficients[i];
#pragma omp simd
    for (std::int32_t b = 0; b < lanes; ++b) rate[b] = c * source[b] + rate[b];
  }
  const std::int32_t secondCount = terms.secondTerms.Length();
  for (std::int32_t i = 0; i < secondCount; ++i) {
    const std::int32_t* term = terms.secondTerms[i].data();
    double* const rate = rates + std::ptrdiff_t{term[0]} * stride;
    const double* const source1 = values + std::ptrdiff_t{term[1]} * stride;
    const double* const source2 = values + std::ptrdiff_t{term[2]} * stride;
    const double c = terms.secondCoefficients[i];
#pragma omp simd
    for (std::int32_t b = 0; b < lanes; ++b) rate[b] = (c * source1[b]) * source2[b] + rate[b];
  }
}

// Where a cell of grid i meets the content of grid j (`cells` cells). At the start of a step
// it lies at f = (k x (n_j - 1)) / (n_i - 1); each half step moves it by the shift
// s = ((n_j - 1) / (n_i - 1) - 1) / 2, from the previous, clamped position.
inline double HalfStepShift(std::int64_t spanI, std::int64_t spanJ) noexcept {
  return (static_cast<double>(spanJ) / static_cast<double>(spanI) - 1) / 2;
}

// Below 0 (or not a number) becomes 0, at or beyond `cells` the last cell; a position between
// the last cell and `cells` is kept.
inline double ClampPosition(double position, std::int32_t cells) noexcept {
  if (!(position >= 0)) position = 0;
  if (!(cells > position)) position = static_cast<double>(cells) - 1;
  return position;
}

inline double NextSlotPosition(double position, double shift, std::int32_t cells) noexcept {
  return ClampPosition(position + shift, cells);
}

// The cell at or below a position, which lies in 0 ... cells, so truncation fits.
inline std::int32_t PositionIndex(double position) noexcept {
  return static_cast<std::int32_t>(position);
}

// `value` where `mask` is all ones, +0 where it is 0. Bitwise, so that vector code selects
// without branches and without arithmetic.
inline double Masked(double value, std::uint64_t mask) noexcept {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) & mask);
}

// The value of grid x at cell `index` plus `fraction`: (x[i + 1] - x[i]) x fraction + x[i],
// in that order, or x[i] alone at the last cell (`last`). At the last cell the arithmetic runs
// on zeros and is dropped, so that a vector lane raises no floating-point exception that the
// cell's own operations would not; nothing beyond the last cell is read.
inline double Interpolate(const double* x, std::int32_t last, std::int32_t index,
                          double fraction) noexcept {
  const std::int32_t inner = index < last;
  const std::uint64_t between = -static_cast<std::uint64_t>(inner);
  const double low = x[index];
  const double from = Masked(low, between);
  const double value = (Masked(x[index + inner], between) - from) * fraction + from;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(Masked(value, between)) |
                               std::bit_cast<std::uint64_t>(Masked(low, ~between)));
}

// out[b] = the value of grid x (`cells` cells) at index[b] + fraction[b], for b < count.
void InterpolateCells(double* out, const double* x, std::int32_t cells, const std::int32_t* index,
                      const double* fraction, std::int32_t count) noexcept;

// The values of grid x (`cells` cells) at the three slots of `count` cells whose slot-0
// positions are `positions`, with the half-step `shift` between slots.
void InterpolateSlots(double* slot0, double* slot1, double* slot2, const double* x,
                      std::int32_t cells, const double* positions, double shift,
                      std::int32_t count) noexcept;

// The stage input and the four stage results of a block, each `components` rows `stride`
// apart.
struct StageRows {
  double* input;
  double* k1;
  double* k2;
  double* k3;
  double* k4;
};

// The four Runge-Kutta stages of `lanes` cells of grid p. slotRows[slot x components + j]
// points at the lanes' values of component j at that slot. Writes
// increments[b] = ((K2[p] + K3[p]) x 2 + K1[p] + K4[p]) / 6 and leaves the stage rows filled.
void StageIncrements(const StageRows& rows, std::ptrdiff_t stride, const double* const* slotRows,
                     std::int32_t components, std::int32_t lanes, std::int32_t p,
                     const RateTerms& terms, double* increments) noexcept;

// The driver's shift of `count` cells into a second grid: next[k + 1] = ClampAdd(cells[k],
// increments[k]).
void ShiftCells(double* next, const double* cells, const double* increments,
                std::int32_t count) noexcept;

}  // namespace morvel
