// A fit's look at itself once it has converged: how much its values depend on the engine's
// setting, and what the diagnostics say of the runs at the optimum.
#pragma once

#include <cstdint>
#include <vector>

#include "morvel/fit.h"

namespace morvel {

// The Gauss-Newton step from the optimum that the finer runs' residuals ask for, in standard
// errors. `jacobian` is residuals x parameters (row after row), `simulated` and `finer` the
// simulated values at the optimum at the two settings, `covariance` s²(JᵀJ)⁻¹ with variance s².
OptimumCheck CheckOptimum(const std::vector<double>& jacobian, const Matrix& covariance,
                          double variance, const std::vector<double>& simulated,
                          const std::vector<double>& finer,
                          const std::vector<FittedParameter>& parameters);

// The warning of a check whose largest shift exceeds kOptimumShiftBound, with the advice of the
// experiments' finer settings; none otherwise.
std::vector<Warning> OptimumWarnings(const FitProblem& problem, const OptimumCheck& check);

// The diagnostics' warnings of every experiment run at `values`, each kind once, named by the
// experiment when there are several.
std::vector<Warning> DiagnosticWarningsAt(const FitProblem& problem, const ParameterValues& values,
                                          const RunOptions& options);

}  // namespace morvel
