// The bindings that multi-start fits call on their workers (one fit of a fit file from given
// starts), the fits of measured data, and runs of the adaptive engine.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "morvel/model.h"

namespace morvel::python {

// A compiled model run with the adaptive engine on `threads`, `progress` (or None) called as the
// run's progress is: the traces as "values" (components x steps), "names", "units", "run_time",
// "diagnostics" (with their warnings) and the profiles at `profileTimes` ("profile_times" as
// asked, "positions": the cell centres, "profiles": times x components x cells). The engine
// itself fails on a value that is not finite. With `sensitivities`, the model `source` (whose
// compiled form `model` is) runs instead, and "sensitivities" maps each name to d traces /
// d parameter (components x steps); without, it is empty.
pybind11::dict AdaptiveRunDict(const CompiledModel& model, int threads,
                               const pybind11::object& progress,
                               const std::vector<double>& profileTimes,
                               const Model* source = nullptr,
                               const std::vector<std::string>& sensitivities = {});

void DefineRunsAndFits(pybind11::module_& module);

}  // namespace morvel::python
