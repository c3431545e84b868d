// The arithmetic of the plug train over plain rows of axial cells. The operations on a tube
// matrix and the driver's own faster tube both call these, so each step is written once.
#pragma once

#include <cstdint>

#include "common/vector_clones.h"
#include "morvel/counted_array.h"

namespace morvel {

// One layer's axial cells: `cells` values from buffer[start], inside a buffer of `capacity`.
// A shift moves the window when the buffer has room on that side and the values otherwise.
struct LayerWindow {
  double* buffer;
  std::int64_t capacity;
  std::int64_t start;
  double* Cells() const noexcept { return buffer + start; }
};

// Moves the layer one cell forward (value enters at cell 0) or backward (at cell cells - 1).
void ShiftWindow(LayerWindow& layer, std::int32_t cells, double value, bool forward) noexcept;

// x' = ((4 x diffusion) x (layers - 1)) / (cells - 1): the coupling of neighbouring layers in
// one displacement step.
double DiffusionStepCoefficient(std::int32_t cells, std::int32_t layers, double diffusion);

// Elimination factors of the diffusion system, per layer: back-substitution b, pivot g and
// forward-sweep h (b of the last layer and h of the first are 0).
struct DiffusionFactors {
  vect back;
  vect pivot;
  vect forward;
};
DiffusionFactors EliminateDiffusion(std::int32_t cells, std::int32_t layers, double diffusion);

// Whether the solve does anything: a first pivot of 0 or NaN turns it off.
bool DiffusionActive(const DiffusionFactors& factors) noexcept;

// One implicit diffusion solve, in place, of the axial cells [firstCell, endCell) of the
// layers `rows`: the forward sweep leaves its intermediate in the rows, then the back
// substitution. Every cell is independent of the others.
void SolveCells(double* const* rows, const DiffusionFactors& factors, std::int64_t firstCell,
                std::int64_t endCell) noexcept;

// profile[c] = (0 + rows[0][c] + rows[1][c] + ...) x (1 / rowCount), for c < columns.
void MeanOfRows(double* profile, const double* const* rows, std::int32_t rowCount,
                std::int32_t columns) noexcept;

}  // namespace morvel
