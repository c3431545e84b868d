// The bindings that sweeps and multi-start fits call on their workers: one model run with its
// diagnostics, and one fit of a fit file from given starts.
#pragma once

#include <pybind11/pybind11.h>

namespace morvel::python {

void DefineRunsAndFits(pybind11::module_& module);

}  // namespace morvel::python
