#include "diagnostics_dicts.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace morvel::python {
namespace {

py::list WarningList(const std::vector<Warning>& warnings) {
  py::list list;
  for (const Warning& w : warnings) {
    list.append(py::dict(py::arg("kind") = w.kind, py::arg("message") = w.message));
  }
  return list;
}

std::string NameOf(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? names[i] : "component " + std::to_string(i);
}

py::list ConservedList(const std::vector<ConservedDiagnostics>& combinations,
                       const std::vector<std::string>& names) {
  py::list conserved;
  for (const ConservedDiagnostics& k : combinations) {
    conserved.append(py::dict(py::arg("name") = CombinationName(k.weights, names),
                              py::arg("weights") = k.weights, py::arg("amount_in") = k.amountIn,
                              py::arg("amount_out") = k.amountOut,
                              py::arg("relative_drift") = k.relativeDrift));
  }
  return conserved;
}

}  // namespace

py::dict MigrationDiagnosticsDict(const MigrationDiagnostics& d,
                                  const std::vector<std::string>& names,
                                  const RefinedMigration* refined) {
  py::list components;
  for (std::size_t i = 0; i < d.components.size(); ++i) {
    const ComponentDiagnostics& s = d.components[i];
    components.append(
        py::dict(py::arg("name") = NameOf(names, i), py::arg("requested_speed") = s.requestedSpeed,
                 py::arg("adjusted_speed") = s.adjustedSpeed,
                 py::arg("relative_speed_change") = s.relativeSpeedChange,
                 py::arg("cell_count") = s.cellCount, py::arg("initial_amount") = s.initialAmount,
                 py::arg("inlet_amount") = s.inletAmount, py::arg("amount_in") = s.amountIn,
                 py::arg("amount_out") = s.amountOut));
  }
  const py::list conserved = ConservedList(d.conserved, names);
  std::vector<Warning> warnings = d.warnings;
  py::dict fields(py::arg("engine") = "fixed", py::arg("time_step") = d.timeStep,
                  py::arg("components") = components,
                  py::arg("largest_first_order_step") = d.largestFirstOrderStep,
                  py::arg("largest_second_order_step") = d.largestSecondOrderStep,
                  py::arg("conserved") = conserved, py::arg("balance_closed") = d.balanceClosed,
                  py::arg("clamped_updates") = d.clampedUpdates);
  if (refined) {
    fields["refinement"] = py::dict(py::arg("step_count") = refined->stepCount,
                                    py::arg("estimated_error") = refined->estimatedError,
                                    py::arg("converged") = refined->converged,
                                    py::arg("step_counts_tried") = refined->stepCountsTried);
    warnings.insert(warnings.end(), refined->warnings.begin(), refined->warnings.end());
  }
  fields["warnings"] = WarningList(warnings);
  return fields;
}

py::dict AdaptiveDiagnosticsDict(const AdaptiveDiagnostics& d,
                                 const std::vector<std::string>& names, double tolerance) {
  py::list components;
  for (std::size_t i = 0; i < d.amountIn.size(); ++i) {
    components.append(
        py::dict(py::arg("name") = NameOf(names, i), py::arg("amount_in") = d.amountIn[i],
                 py::arg("amount_out") = d.amountOut[i], py::arg("amount_left") = d.amountLeft[i]));
  }
  return py::dict(
      py::arg("engine") = "adaptive", py::arg("tolerance") = tolerance, py::arg("cells") = d.cells,
      py::arg("cell_width") = d.cellWidth, py::arg("time_tolerance") = d.timeTolerance,
      py::arg("time_steps") = d.timeSteps, py::arg("rhs_evaluations") = d.rhsEvaluations,
      py::arg("newton_iterations") = d.newtonIterations,
      py::arg("newton_failures") = d.newtonFailures,
      py::arg("jacobian_evaluations") = d.jacobianEvaluations,
      py::arg("error_test_failures") = d.errorTestFailures,
      py::arg("estimated_error") = d.estimatedError,
      py::arg("error_measure") = ErrorMeasureName(d.errorMeasure),
      py::arg("converged") = d.converged, py::arg("cells_tried") = d.cellsTried,
      py::arg("components") = components, py::arg("conserved") = ConservedList(d.conserved, names),
      py::arg("warnings") = WarningList(d.warnings));
}

py::dict PlugTrainDiagnosticsDict(const PlugTrainDiagnostics& d) {
  return py::dict(py::arg("displacement_steps") = d.displacementSteps,
                  py::arg("amount_in") = d.amountIn, py::arg("total_in") = d.totalIn,
                  py::arg("total_out") = d.totalOut, py::arg("balance_closed") = d.balanceClosed,
                  py::arg("warnings") = WarningList(d.warnings));
}

}  // namespace morvel::python
