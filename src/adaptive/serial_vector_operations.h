// The vector operations CVODES calls at every step, compiled with the engine: the serial vector
// library the engine links takes several times longer for the same loops (measured: with them
// and its band solver, CVODES' own vector work was half of a run's time), and each step goes
// over the state a few dozen times.
#pragma once

#include <sundials/sundials_nvector.h>

namespace morvel::adaptive {

// Gives the serial vector `v` these operations; its clones take them too. The element-wise ones
// give SUNDIALS' own results, bit for bit; the weighted root mean square adds the squares in
// eight partial sums, grouped the same way on every run.
void UseCompiledOperations(N_Vector v);

}  // namespace morvel::adaptive
