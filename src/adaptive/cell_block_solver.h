// The linear solver of the adaptive engine's Newton iterations, for the matrix I - gamma J of the
// Newton matrix of jacobian.h: with the unknowns stored cell after cell, it is block tridiagonal
// (one block of the components per cell), and the blocks beside the diagonal are diagonal, since
// transport moves each component along its own row. Block elimination cell by cell takes a few
// operations per unknown where a band LU solve of the same matrix takes a chain of divisions and
// fill-in across 2 x components + 1 diagonals (a quarter of a run's time went there).
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>

#include <cstdint>

namespace morvel::adaptive {

// A SUNDIALS direct linear solver for band matrices of `components` x `cells` unknowns in that
// structure. It reads the blocks from the matrix given to its setup and ignores every other entry
// of the band, which the Newton matrix leaves at zero. A singular block is a recoverable failure
// (CVODES retries with a smaller step). Null when out of memory; SUNLinSolFree frees it.
SUNLinearSolver NewCellBlockSolver(std::int32_t components, std::int32_t cells, SUNContext context);

}  // namespace morvel::adaptive
