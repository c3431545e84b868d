// The adaptive engine: advection, dispersion and mass-action reactions on the track, with a
// limited finite-volume scheme in space and SUNDIALS CVODES (BDF, Newton, banded Jacobian) in
// time. The user gives one tolerance; the engine chooses the time steps and, unless the model
// fixes "cells", the cell count. The fixed engine (run.h) stays the exact engine of the
// exports; docs/adaptive-engine.md says when to use which, and how this one works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvel/diagnostics.h"
#include "morvel/export.h"
#include "morvel/model.h"
#include "morvel/run.h"

namespace morvel {

// What a run of the adaptive engine is asked for besides the model.
struct AdaptiveOptions {
  // Times in [0, runTime] at which to keep the profiles along the track, in any order.
  std::vector<double> profileTimes;
  // The most time steps CVODES may take between two output times before the run fails.
  std::int64_t maxStepsBetweenOutputs = 100000;
  // The most cells the automatic refinement may try (a model's "cells" is not bounded by it);
  // when the tolerance is not met below it, the run warns "refinement-bound".
  std::int32_t maxCells = 1 << 16;
  // Names of the model's parameters (Model::parameters) to which the sensitivities of the traces
  // are computed: parameters of rate constants, dispersions, and the heights of initial and
  // inlet shapes (a constant, a plug's value, a Gaussian's height). Only RunAdaptiveModel of a
  // Model takes them. The refinement chooses the cells without them; one more run at those cells
  // (or at the model's "cells") integrates the traces with their sensitivities (CVODES' forward
  // sensitivities, in its error test), and its traces are the result's.
  std::vector<std::string> sensitivities;
};

// How the spatial error was measured: the largest difference relative to the largest peak for
// smooth profiles; for discontinuous ones (a plug, or an inlet that jumps at the start, in a
// component without dispersion), which cannot converge in that norm, the L1 error of the traces
// over time relative to the largest trace's integral.
enum class ErrorMeasure { kLargestDifference, kL1 };

// The profiles along the track: values are cell averages.
struct AdaptiveProfiles {
  std::vector<double> times;        // as asked, in the order asked
  std::vector<double> cellCentres;  // (j + 1/2) x cellWidth
  std::vector<Matrix> profiles;     // per time: components x cells
};

struct AdaptiveDiagnostics {
  // Layout of the run whose result this is.
  std::int32_t cells = 0;
  double cellWidth = 0;
  // The tolerance that, with "cells" fixed at `cells`, gives this run again: the refinement
  // tightens the time integration's from rung to rung; the model's own when the cells are fixed.
  double timeTolerance = 0;
  // Counters of CVODES for that run.
  std::int64_t timeSteps = 0;
  std::int64_t rhsEvaluations = 0;  // right-hand side, including those for the Jacobian
  std::int64_t newtonIterations = 0;
  std::int64_t newtonFailures = 0;  // nonlinear convergence failures
  std::int64_t jacobianEvaluations = 0;
  std::int64_t errorTestFailures = 0;
  // The error estimate of the traces (space and time): Richardson's, from the traces at `cells`
  // against those at half as many cells (docs/adaptive-engine.md, "Resolution"). NaN when the
  // model fixes the cells: then nothing was compared.
  double estimatedError = 0;
  ErrorMeasure errorMeasure = ErrorMeasure::kLargestDifference;
  bool converged = false;  // the estimate met the tolerance (false when cells were fixed)
  std::vector<std::int32_t> cellsTried;
  // Per component, in concentration x length: on the track at the start plus what the inlet
  // brought, what left at the outlet, and what is on the track at the end.
  std::vector<double> amountIn;
  std::vector<double> amountOut;
  std::vector<double> amountLeft;
  // Combinations that the reactions conserve: their drift is
  // (out + left - in) / |in| of the weighted amounts (amountOut here holds out + left).
  std::vector<ConservedDiagnostics> conserved;
  std::vector<Warning> warnings;  // "refinement-bound"
};

struct AdaptiveResult {
  Matrix traces;  // components x steps: c(trackLength, t_k), t_k = k x runTime / (steps - 1)
  AdaptiveDiagnostics diagnostics;
  AdaptiveProfiles profiles;  // at AdaptiveOptions::profileTimes
  // Per name of AdaptiveOptions::sensitivities, in that order: d traces / d parameter
  // (components x steps, in concentration per unit of the parameter). Empty when none are asked.
  std::vector<Matrix> sensitivities;
};

// Runs a compiled model with the adaptive engine, whatever its solver method says (the fixed
// method's model runs with the default tolerance 1e-6). Progress reports output times done of
// each run of the refinement; the cancel token is checked between output times; the thread
// count is checked but unused (the engine is serial, so its bits do not depend on it). Refuses
// before running a resolution whose working data exceed the memory available ("Out of memory:
// ..."), and fails with a morvel::Error naming the time reached and what to try when CVODES
// fails or a value is not finite.
// AdaptiveOptions::sensitivities must be empty here: the compiled model no longer says which
// numbers a parameter gave.
MORVEL_API AdaptiveResult RunAdaptiveModel(const CompiledModel& model,
                                           const RunOptions& options = {},
                                           const AdaptiveOptions& adaptive = {});

// The model compiled (CompileModel) and run as above, with the sensitivities of the traces to
// AdaptiveOptions::sensitivities. Without sensitivities the result is the compiled model's, bit
// for bit. Refuses, with a morvel::Error naming the parameter, a name that is not a parameter of
// the model, one that no number uses, one named twice, and one that also gives a number other
// than a rate constant, a dispersion or a shape's height (a speed, trackLength, runTime, a
// plug's ends, a Gaussian's centre or width). With sensitivities, the traces, counts and
// amounts are those of the run with them (within a few tolerances of the plain run's: the time
// steps differ), cellsTried and estimatedError those of the refinement, and progress counts the
// output times of that run too. The sensitivities are the derivatives of the engine's own traces
// (the limited scheme's, on the branches the state takes); their error falls with the tolerance
// (10 to 40 times it on the binding model, relative to their peak). For two parameters the run
// costs about 3 plain runs (docs/adaptive-engine.md).
MORVEL_API AdaptiveResult RunAdaptiveModel(const Model& model, const RunOptions& options = {},
                                           const AdaptiveOptions& adaptive = {});

// "largest difference" or "L1".
MORVEL_API const char* ErrorMeasureName(ErrorMeasure measure);

}  // namespace morvel
