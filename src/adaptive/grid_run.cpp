#include "adaptive/grid_run.h"

#include <algorithm>
#include <cmath>

#include "adaptive/cvodes_session.h"
#include "adaptive/sensitivity_rhs.h"
#include "adaptive/shape_values.h"
#include "adaptive/transport.h"
#include "common/memory_limit.h"
#include "common/shortest_text.h"
#include "morvel/cancel.h"
#include "morvel/error.h"

namespace morvel::adaptive {
namespace {

constexpr double kStepsAddUp = 30;

// The cell averages of one shape per component, cell after cell.
std::vector<double> InitialState(const std::vector<Shape>& shapes, double trackLength,
                                 std::int32_t cells) {
  const auto nc = static_cast<std::int64_t>(shapes.size());
  std::vector<double> state(static_cast<std::size_t>(nc * cells));
  for (std::int64_t i = 0; i < nc; ++i) {
    const std::vector<double> averages =
        CellAverages(shapes[static_cast<std::size_t>(i)], trackLength, cells);
    for (std::int32_t j = 0; j < cells; ++j) state[static_cast<std::size_t>(j * nc + i)] = averages[j];
  }
  return state;
}

// The times where an inlet series or its derivative to a parameter jumps, in (0, runTime),
// sorted, each once (a plug of height 0 does not jump, its derivative does).
std::vector<double> InletJumps(const CompiledModel& model,
                               const std::vector<ParameterDerivative>& derivatives) {
  std::vector<double> jumps;
  const auto add = [&](const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
      const std::vector<double> more = Jumps(shape, model.migrationCase.runTime);
      jumps.insert(jumps.end(), more.begin(), more.end());
    }
  };
  add(model.inletShapes);
  for (const ParameterDerivative& d : derivatives) add(d.inletShapes);
  std::sort(jumps.begin(), jumps.end());
  jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
  return jumps;
}

// Every component of `state` on the track, as concentration x length.
std::vector<double> AmountsOnTrack(const double* state, std::int32_t components,
                                   std::int32_t cells, double cellWidth) {
  std::vector<double> amounts(static_cast<std::size_t>(components), 0.0);
  for (std::int32_t j = 0; j < cells; ++j) {
    for (std::int32_t i = 0; i < components; ++i) {
      amounts[static_cast<std::size_t>(i)] += state[static_cast<std::int64_t>(j) * components + i];
    }
  }
  for (double& a : amounts) a *= cellWidth;
  return amounts;
}

Matrix ProfileOf(const double* state, std::int32_t components, std::int32_t cells) {
  Matrix m{components, cells, std::vector<double>(static_cast<std::size_t>(components) * cells)};
  for (std::int32_t j = 0; j < cells; ++j) {
    for (std::int32_t i = 0; i < components; ++i) m(i, j) = state[static_cast<std::int64_t>(j) * components + i];
  }
  return m;
}

}  // namespace

std::uint64_t GridRunBytes(const CompiledModel& model, std::int32_t cells, std::size_t profileCount,
                           std::size_t sensitivityCount) {
  const std::uint64_t nc = model.names.size();
  const std::uint64_t unknowns = SaturatingProduct(nc, static_cast<std::uint64_t>(cells));
  // CVODES keeps two band matrices (the Jacobian and the Newton matrix) of 2 nc + 1 values per
  // column, and the cell block solver 2 nc + 1 values per unknown (cell_block_solver.cpp); CVODES
  // keeps about 20 vectors (the Nordsieck history of order 5 and its work vectors); the initial
  // state, and the profiles kept. Each sensitivity keeps about as many vectors again (its
  // history, corrections and the corrector's work vectors).
  const std::uint64_t perUnknown = SaturatingSum(SaturatingSum(6 * nc + 3 + 24, profileCount),
                                                 SaturatingProduct(24, sensitivityCount));
  const std::uint64_t traces =
      SaturatingProduct(SaturatingProduct(nc, sensitivityCount + 1),
                        static_cast<std::uint64_t>(model.migrationCase.stepCount));
  return SaturatingProduct(8, SaturatingSum(SaturatingProduct(unknowns, perUnknown), traces));
}

GridRun RunOnGrid(const CompiledModel& model, std::int32_t cells, const GridRunSetup& setup,
                  const RunOptions& options) {
  const MigrationCase& c = model.migrationCase;
  const Transport p = MakeTransport(model, cells);
  const std::int32_t nc = p.components;
  const std::int32_t steps = std::max(c.stepCount, 2);
  const std::vector<double> initial = InitialState(model.initialShapes, c.trackLength, cells);
  const std::vector<ParameterDerivative>& derivatives = setup.derivatives;
  std::vector<std::vector<double>> initialSensitivities;
  initialSensitivities.reserve(derivatives.size());
  for (const ParameterDerivative& d : derivatives) {
    initialSensitivities.push_back(InitialState(d.initialShapes, c.trackLength, cells));
  }

  GridRun run;
  run.cells = cells;
  run.cellWidth = p.cellWidth;
  run.traces = Matrix{nc, steps, std::vector<double>(static_cast<std::size_t>(nc) * steps)};
  run.profiles.resize(setup.profileTimes.size());
  run.amountIn = AmountsOnTrack(initial.data(), nc, cells, p.cellWidth);
  run.sensitivities.assign(derivatives.size(), run.traces);

  // The output times, the profile times and the inlet's jumps in one ordered walk.
  struct Stop {
    double time;
    std::int32_t trace;    // output index, or -1
    std::int32_t profile;  // profile index, or -1
  };
  std::vector<Stop> stops;
  stops.reserve(static_cast<std::size_t>(steps) + setup.profileTimes.size());
  for (std::int32_t k = 0; k < steps; ++k) {
    stops.push_back({static_cast<double>(k) * c.runTime / static_cast<double>(steps - 1), k, -1});
  }
  for (std::size_t q = 0; q < setup.profileTimes.size(); ++q) {
    stops.push_back({setup.profileTimes[q], -1, static_cast<std::int32_t>(q)});
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Stop& a, const Stop& b) { return a.time < b.time; });
  const std::vector<double> jumps = InletJumps(model, derivatives);
  auto nextJump = jumps.begin();

  // CVODES controls the local error of each step, in the root mean square over all unknowns.
  // The errors of the steps add up over a run (measured: to about 30 times the local tolerance
  // for a pulse crossing the track), and the root mean square dilutes the error of a peak by the
  // empty cells around it, the more the finer the grid. Both tolerances are therefore divided by
  // 30 x sqrt(cells / 32) (beyond 32 cells).
  const double dilution = kStepsAddUp * std::sqrt(std::max(1.0, static_cast<double>(cells) / 32));
  CvodesSession session(p, initial, setup.relativeTolerance / dilution,
                        setup.absoluteTolerance / dilution, setup.maxStepsBetweenOutputs,
                        derivatives, initialSensitivities);
  std::vector<double> outlet(static_cast<std::size_t>(nc));
  for (const Stop& stop : stops) {
    // Up to every jump before the stop, restarting there.
    while (nextJump != jumps.end() && *nextJump <= stop.time) {
      if (*nextJump > session.Time()) {
        session.AdvanceTo(*nextJump, *nextJump);
        session.Restart();
      }
      ++nextJump;
    }
    if (stop.time > session.Time()) {
      session.AdvanceTo(stop.time, nextJump != jumps.end() ? *nextJump : c.runTime);
    }
    if (stop.profile >= 0) run.profiles[static_cast<std::size_t>(stop.profile)] = ProfileOf(session.State(), nc, cells);
    if (stop.trace < 0) continue;
    const double* state = session.State();
    if (!std::all_of(state, state + p.Unknowns(), [](double x) { return std::isfinite(x); })) {
      throw Error("the adaptive engine failed at t = " + ShortestText(stop.time) + " of runTime " +
                  ShortestText(c.runTime) + " (" + std::to_string(cells) +
                  " cells): a value on the track is not finite; check the rate constants and "
                  "shapes, or try a smaller tolerance");
    }
    OutletValues(p, state, outlet.data());
    for (std::int32_t i = 0; i < nc; ++i) run.traces(i, stop.trace) = outlet[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < derivatives.size(); ++k) {
      OutletSensitivities(p, state, session.Sensitivity(k), outlet.data());
      for (std::int32_t i = 0; i < nc; ++i) {
        const double value = outlet[static_cast<std::size_t>(i)];
        if (!std::isfinite(value)) {
          throw Error("the adaptive engine failed at t = " + ShortestText(stop.time) +
                      " of runTime " + ShortestText(c.runTime) + " (" + std::to_string(cells) +
                      " cells): the sensitivity of " + model.names[static_cast<std::size_t>(i)] +
                      " to \"" + derivatives[k].name +
                      "\" is not finite; check the rate constants and shapes");
        }
        run.sensitivities[k](i, stop.trace) = value;
      }
    }
    if (options.progress) options.progress(stop.trace, steps - 1);
    if (options.cancel != nullptr && options.cancel->IsCancelled()) throw Cancelled();
  }

  run.counts = session.Counts();
  const double* amounts = session.Quadratures();
  run.amountOut.assign(amounts, amounts + nc);
  for (std::int32_t i = 0; i < nc; ++i) run.amountIn[static_cast<std::size_t>(i)] += amounts[nc + i];
  run.amountLeft = AmountsOnTrack(session.State(), nc, cells, p.cellWidth);
  return run;
}

}  // namespace morvel::adaptive
