// Numbers of a model given by the names of parameters.
#pragma once

#include "morvel/model.h"

namespace morvel {

// The model with every number given by name replaced by its value from model.parameters.
// Refuses a name without a value, naming the number that uses it.
Model ResolveParameters(const Model& model);

}  // namespace morvel
