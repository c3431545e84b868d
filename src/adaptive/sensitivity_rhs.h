// The forward sensitivity equations of the adaptive engine: for a parameter p, s = du/dp obeys
// ds/dt = J(u) s + df/dp, with J the derivative of the right-hand side of transport.h and df/dp
// from the parameter's derivatives (a rate constant's terms, a dispersion's fluxes, an inlet's
// height). The reactions' part is exact; the transport's is a forward difference of
// TransportRates along s (its limited faces have no derivative at their switches), so that it
// follows whatever scheme the faces use.
#pragma once

#include <vector>

#include "adaptive/parameter_derivatives.h"
#include "adaptive/transport.h"

namespace morvel::adaptive {

// ds/dt at time t, state u, its rates `rates` (RightHandSide at t and u) and sensitivity s
// (p.Unknowns() values each).
void SensitivityRightHandSide(const Transport& p, const ParameterDerivative& d, double t,
                              const double* u, const double* rates, const double* s, double* ds);

// The derivative of OutletValues (the traces) along s.
void OutletSensitivities(const Transport& p, const double* u, const double* s, double* values);

}  // namespace morvel::adaptive
