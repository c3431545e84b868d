#include "migration/run_checks.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/heap_bytes.h"
#include "common/memory_limit.h"
#include "common/shortest_text.h"
#include "migration/cell_count.h"
#include "migration/rk4_sweep.h"
#include "morvel/error.h"

namespace morvel {
namespace {

std::string Count(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Indexed(const char* name, std::int32_t i) {
  return std::string(name) + "[" + std::to_string(i) + "]";
}

[[noreturn]] void Refuse(const std::string& message) { throw Error(message); }

void CheckRows(const char* name, const matr& rows, std::int32_t components) {
  if (rows.Length() < components) {
    Refuse(std::string(name) + " has " + Count(rows.Length(), "row", "rows") + " for " +
           Count(components, "component", "components"));
  }
}

void CheckTerms(const char* name, const char* order, std::int32_t width, const Imat& terms,
                const char* coefficientName, const vect& coefficients, std::int32_t components) {
  for (std::int32_t i = 0; i < terms.Length(); ++i) {
    const ivect& term = terms[i];
    if (term.Length() < width) {
      Refuse(Indexed(name, i) + " has " + Count(term.Length(), "entry", "entries") + ", a " +
             order + " term needs " + std::to_string(width));
    }
    for (std::int32_t e = 0; e < width; ++e) {
      if (term[e] >= 0 && term[e] < components) continue;
      Refuse(Indexed(name, i) + "[" + std::to_string(e) + "] = " + std::to_string(term[e]) +
             " is not a component " +
             (components > 0 ? "(0 ... " + std::to_string(components - 1) + ")"
                             : std::string("(there are none)")));
    }
  }
  if (coefficients.Length() < terms.Length()) {
    Refuse(std::string(coefficientName) + " has " +
           Count(coefficients.Length(), "entry", "entries") + " for " +
           Count(terms.Length(), "term", "terms"));
  }
}

void CheckMemory(double bytes) {
  if (bytes > MemoryLimitBytes()) throw Error(kOutOfMemory);
}

}  // namespace

double TimeStep(double runTime, std::int32_t stepCount) {
  return runTime / static_cast<double>(std::int64_t{stepCount} - 1);
}

// Three sets of grids (the grids, their shifted copies and the increments), the sweep with its
// slot-0 positions, the trace rows and the inlet rows that are resampled; the row they are
// resampled into is freed before the trace rows are made. Counted in doubles, which cannot
// overflow here.
double RunBytes(std::span<const std::int32_t> cells, std::int32_t stepCount, std::int64_t termCount,
                int threads) {
  const double c = static_cast<double>(cells.size());
  const double steps = stepCount > 0 ? stepCount : 0;
  double grid = CountedArrayBytes(c, sizeof(vect));
  for (const std::int32_t n : cells) grid += CountedArrayBytes(n, sizeof(double));
  const double sweep = PositionSlots::Bytes(cells) + SweepLayout(cells, termCount, threads).bytes;
  const double series = 2 * c * CountedArrayBytes(steps, sizeof(double));
  return 3 * grid + sweep + series;
}

void CheckTraceMatrix(std::int32_t components, std::int32_t stepCount) {
  if (components <= 0) return;  // no row is given a length
  if (stepCount < 0) throw Error(kRangeCheckError);
  CheckMemory(components * CountedArrayBytes(stepCount, sizeof(double)));
}

void CheckRun(const vect& speeds, const vect& firstCoefficients, const vect& secondCoefficients,
              const matr& traces, const matr& initialProfiles, const matr& inletSeries,
              const Imat& firstTerms, const Imat& secondTerms, double runTime, double trackLength,
              std::int32_t stepCount, int threads) {
  const std::int32_t components = speeds.Length();
  if (stepCount == 1) Refuse("stepCount = 1 leaves no time step");
  // What the run would do itself when it gives a trace row the negative length.
  if (stepCount < 0 && components > 0) throw Error(kRangeCheckError);
  if (!(std::isfinite(runTime) && runTime > 0)) {
    Refuse("runTime = " + ShortestText(runTime) + " is not finite and positive");
  }
  if (!(std::isfinite(trackLength) && trackLength > 0)) {
    Refuse("trackLength = " + ShortestText(trackLength) + " is not finite and positive");
  }

  const double timeStep = TimeStep(runTime, stepCount);
  std::vector<std::int32_t> cells(static_cast<std::size_t>(components));
  for (std::int32_t i = 0; i < components; ++i) {
    const double speed = speeds[i];
    if (!(std::isfinite(speed) && speed != 0)) {
      Refuse(Indexed("speeds", i) + " = " + ShortestText(speed) + " is not finite and non-zero");
    }
    ComponentCells chosen{};
    if (!ChooseCells(speed, timeStep, trackLength, chosen)) {
      Refuse(Indexed("speeds", i) + " = " + ShortestText(speed) +
             " gives a cell count that does not fit 32 bits");
    }
    cells[static_cast<std::size_t>(i)] = chosen.cells;
  }
  CheckMemory(RunBytes(cells, stepCount, firstTerms.Length() + secondTerms.Length(), threads));

  CheckRows("traces", traces, components);
  CheckRows("initialProfiles", initialProfiles, components);
  for (std::int32_t i = 0; i < components; ++i) {
    if (initialProfiles[i].Empty()) Refuse(Indexed("initialProfiles", i) + " is empty");
  }
  CheckRows("inletSeries", inletSeries, components);
  // With no time step no inlet value is read, and an empty row already has the 0 values.
  for (std::int32_t i = 0; i < components && stepCount > 0; ++i) {
    if (inletSeries[i].Empty()) Refuse(Indexed("inletSeries", i) + " is empty");
  }
  CheckTerms("firstTerms", "first-order", 2, firstTerms, "firstCoefficients", firstCoefficients,
             components);
  CheckTerms("secondTerms", "second-order", 3, secondTerms, "secondCoefficients",
             secondCoefficients, components);
}

}  // namespace morvel
