// The arithmetic of a time step on a block of cells: the four stages with the weights of the
// classical fourth-order Runge-Kutta method, and the shift into the next grids.
#include <cstdint>
#include <type_traits>

#include "migration/migration_kernels.h"

namespace morvel {
namespace {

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
      // The branches differ (k / 2 against k); the check does not see through the pragmas.
      if (half) {  // NOLINT(bugprone-branch-clone)
#pragma omp simd
        for (std::int32_t b = 0; b < lanes; ++b) in[b] = ClampAdd(value[b], k[b] / 2);
      } else {
#pragma omp simd
        for (std::int32_t b = 0; b < lanes; ++b) in[b] = ClampAdd(value[b], k[b]);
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
  for (std::int32_t k = 0; k < count; ++k) next[k + 1] = ClampAdd(cells[k], increments[k]);
}

}  // namespace morvel
