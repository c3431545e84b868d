// The Newton matrix of the adaptive engine, as a SUNDIALS band matrix.
#pragma once

#include <sundials/sundials_matrix.h>

#include "adaptive/transport.h"

namespace morvel::adaptive {

// An approximate Jacobian d(du/dt)/du at the state u: the transport part of first-order upwind
// advection with the dispersion, exact for the mass-action terms. The exact derivative of the
// limited scheme changes whenever a face's limiter changes branch, which made Newton's
// iterations fail at every other step with a reused matrix; the upwind part is the limited
// scheme's own derivative on its most dissipative branch, constant in time, and Newton converges
// with it (the error test, not the matrix, decides the accuracy). Band widths: LowerBandwidth(p)
// and UpperBandwidth(p), nc each. The linear solver (cell_block_solver.h) relies on its structure:
// any coupling within a cell, and between neighbouring cells only of a component with itself.
void FillJacobian(const Transport& p, const double* u, SUNMatrix jacobian);

}  // namespace morvel::adaptive
