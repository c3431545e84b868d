// The combinations of components that the reaction terms of a case leave unchanged.
#pragma once

#include <vector>

#include "morvel/run.h"

namespace morvel {

// A basis of the weight vectors w for which sum_i w_i x rate_i is 0 in every state. Terms are
// grouped by the product of sources they multiply; a combination is conserved when its weights
// cancel the coefficients of every group. The basis prefers the later components as the ones
// that are expressed through the others, so A + B <=> C gives A + C and B + C. Weights within
// 1e-9 of an integer are made that integer.
std::vector<std::vector<double>> ConservedCombinations(const MigrationCase& c);

}  // namespace morvel
