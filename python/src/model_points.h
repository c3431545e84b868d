// A batch of a sweep's runs in one call: one model at many points (parameter values and step
// counts), run one after another on one thread with the GIL released, returned as one table.
#pragma once

#include <pybind11/pybind11.h>

namespace morvel::python {

void DefineModelPoints(pybind11::module_& module);

}  // namespace morvel::python
