// The term rule that turns reaction equations into the term tables of a migration case.
#pragma once

#include "model/equation.h"
#include "morvel/run.h"

namespace morvel {

// Appends to `c` the terms of one direction of `equation` at rate constant `k`: the forward
// direction reads the left side as reactants, the reverse direction the right side. The rate
// is k[X] or k[X][Y] over the one or two reactant molecules X, Y in the order written; every
// species whose net change nu is not 0 gets one term with coefficient nu x k, in the order of
// first appearance in the equation as written (left side, then right side). The species must
// have their component numbers. Throws EquationError for a direction with no reactant or with
// more than two reactant molecules.
void AppendDirectionTerms(const Equation& equation, bool reverse, double k, MigrationCase& c);

}  // namespace morvel
