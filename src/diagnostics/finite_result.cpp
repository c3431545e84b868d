// A run whose traces hold Infinity or NaN has failed, whatever the exports return for it: the
// command, Python, fits and sweeps all refuse it through this one check, with one message.
#include <cmath>
#include <string>

#include "common/shortest_text.h"
#include "diagnostics/warning_text.h"
#include "morvel/diagnostics.h"

namespace morvel {
namespace {

std::string ValueName(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "Infinity" : "-Infinity";
}

}  // namespace

void CheckFiniteResult(const MigrationCase& c, const MigrationResult& result,
                       const std::vector<std::string>& names, const std::string& timeUnit) {
  const Matrix& traces = result.traces;
  // The earliest time first: that is where the run went wrong; later values only follow.
  for (std::int32_t t = 0; t < traces.cols; ++t) {
    for (std::int32_t i = 0; i < traces.rows; ++i) {
      const double x = traces(i, t);
      if (std::isfinite(x)) continue;
      const double time =
          traces.cols > 1 ? static_cast<double>(t) * c.runTime / static_cast<double>(traces.cols - 1)
                          : 0;
      throw Error(ComponentName(names, static_cast<std::size_t>(i)) + ": the trace is " +
                  ValueName(x) + " from time " + Brief(time) +
                  (timeUnit.empty() ? "" : " " + timeUnit) + " on (step " + std::to_string(t) +
                  " of " + std::to_string(traces.cols) +
                  "), so the run failed: a reaction step too large for the time step (see the "
                  "stiff-step warning) or a value out of range; use more steps or check the "
                  "rate constants and amounts");
    }
  }
}

}  // namespace morvel
