// Numbers that tell whether a run can be trusted, warnings that say what to do when it cannot,
// and a search for a step count that meets a tolerance. Everything here is computed from a
// case and the result of its run: diagnosing a run never changes one bit of the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morvel/export.h"
#include "morvel/model.h"
#include "morvel/run.h"

namespace morvel {

// One warning: a stable kind for programs ("speed-adjusted", "stiff-step",
// "conservation-drift", "clamped-updates", "nothing-out", "negative-diffusion",
// "diffusion-precision", "plug-without-step", "refinement-bound", and a fit's "optimum-shift")
// and a sentence for people that ends with what to do. A diagnosis gives each kind once.
struct Warning {
  std::string kind;
  std::string message;
};

// The bounds behind the warnings; docs/warnings.md derives each from what the result is used for.
inline constexpr double kSpeedChangeBound = 0.01;     // relative change of an adjusted speed
inline constexpr double kStiffStepBound = 0.5;        // |k| dt and |k| c_max dt per time step
// The accuracy a run is asked for by default, relative to a trace's peak (RefineOptions).
inline constexpr double kRefineTolerance = 1e-3;
// Drift relative to what entered: a smaller drift is within what a run refined to the default
// tolerance claims anyway.
inline constexpr double kConservationBound = kRefineTolerance;
inline constexpr double kSolvePrecisionBound = 1e-6;  // relative error the diffusion solve may add

struct ComponentDiagnostics {
  double requestedSpeed = 0;
  double adjustedSpeed = 0;
  double relativeSpeedChange = 0;  // (adjusted - requested) / requested
  std::int32_t cellCount = 0;
  // Amounts are value x track length: a cell holds adjustedSpeed x timeStep of track.
  double initialAmount = 0;  // on the grid at the start, but its last cell (already at the outlet)
  double inletAmount = 0;    // every inlet value of the run
  double amountIn = 0;       // initialAmount + inletAmount
  double amountOut = 0;      // the trace summed over the time steps
};

// A combination of components that no reaction term changes (weights[i] per component), for
// example A + C and B + C for A + B <=> C.
struct ConservedDiagnostics {
  std::vector<double> weights;
  double amountIn = 0;
  double amountOut = 0;
  double relativeDrift = 0;  // (out - in) / the weighted amounts in, taken positive
};

struct MigrationDiagnostics {
  double timeStep = 0;
  std::vector<ComponentDiagnostics> components;
  double largestFirstOrderStep = 0;   // largest |k| dt over the first-order terms
  double largestSecondOrderStep = 0;  // largest |k| c_max dt over the second-order terms
  std::vector<ConservedDiagnostics> conserved;
  // True when everything that entered had the time to reach the outlet within the run: only
  // then are the amounts out complete and the conservation judged.
  bool balanceClosed = false;
  // Cell updates that the clamp at zero changed, when the run counted them.
  std::optional<std::int64_t> clampedUpdates;
  std::vector<Warning> warnings;
};

// Diagnoses the run of `c` whose result is `result` (as RunMigrationCase returned it). The
// warnings name component i by names[i] when given, else "component i". Refuses a result
// that does not belong to the case.
MORVEL_API MigrationDiagnostics DiagnoseMigration(const MigrationCase& c,
                                                  const MigrationResult& result,
                                                  const std::vector<std::string>& names = {});

// Refuses a result whose traces hold Infinity or NaN, naming the component and the first time
// (in `timeUnit`, when given) where one appears and what to do: outside the exports such a run
// has failed. Every front end checks its runs with this, unless its caller asked for the raw
// result.
MORVEL_API void CheckFiniteResult(const MigrationCase& c, const MigrationResult& result,
                                  const std::vector<std::string>& names = {},
                                  const std::string& timeUnit = {});

// A conserved combination as text, "A + C" or "2 A - B", from one name per component.
MORVEL_API std::string CombinationName(const std::vector<double>& weights,
                                       const std::vector<std::string>& names);

// The largest step count at which a run of `c` on `threads` threads (0: the default) fits in the
// memory this process can still take, and passes the run's other checks; 0 when none does.
// Advice about step counts never asks for more.
MORVEL_API std::int32_t LargestAffordableStepCount(const MigrationCase& c, int threads = 0);

struct RefineOptions {
  double tolerance = kRefineTolerance;  // relative to each trace's peak; positive and finite
  // The largest step count to try; 0 takes 64 times the case's intervals plus one.
  std::int32_t maxStepCount = 0;
};

struct RefinedMigration {
  std::int32_t stepCount = 0;  // of the run chosen, whose result this is
  // Largest difference from the run before, relative to the peak; Infinity when either run
  // holds a value that is not finite (they cannot be compared).
  double estimatedError = 0;
  bool converged = false;  // the tolerance was met, by finite runs, before the bound
  // The case of the run chosen: for a model, the model compiled at that step count.
  MigrationCase refinedCase;
  std::vector<std::int32_t> stepCountsTried;
  // "refinement-bound" when the bound stopped the search short of the tolerance.
  std::vector<Warning> warnings;
  MigrationResult result;
};

// Runs `c` at N, 2N - 1, 4N - 3, ... steps (the time step halved each time) until two
// successive runs agree within the tolerance at the times of the coarser one, or the bound is
// reached; the finer of the last two is chosen. Refuses a bad tolerance or a bound whose run
// would need more memory than the machine has before the first run.
MORVEL_API RefinedMigration RefineMigrationCase(const MigrationCase& c,
                                                const RefineOptions& refine = {},
                                                const RunOptions& options = {});

// As RefineMigrationCase, from the model's step count on, compiling the model again at every
// step count: its shapes are then sampled on every run's own grid, as a direct run at that
// count samples them. Front ends that hold the model refine it rather than its compiled case.
MORVEL_API RefinedMigration RefineMigrationModel(const Model& model,
                                                 const RefineOptions& refine = {},
                                                 const RunOptions& options = {});

struct PlugTrainDiagnostics {
  std::vector<std::int32_t> displacementSteps;  // per plug
  std::vector<double> amountIn;                 // per plug, in units of the profile's sum
  double totalIn = 0;
  double totalOut = 0;  // the profile summed over the axial cells
  // True when no content can have been pushed past an end of the tube: then totalIn and
  // totalOut must agree.
  bool balanceClosed = false;
  std::vector<Warning> warnings;
};

MORVEL_API PlugTrainDiagnostics DiagnosePlugTrain(const PlugTrainCase& c,
                                                  const PlugTrainResult& result);

}  // namespace morvel
