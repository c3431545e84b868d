/*
 * Runs the block stage kernel StageIncrements on a single cell, writes the four stages into the
 * caller's RK4Stages and returns the increment of component p.
 */
#include "migration/rk4_cell.h"

#include <vector>

#include "migration/migration_kernels.h"

namespace morvel {

double RK4CellIncrement(RK4Stages& stages, const matr& slots, std::int32_t p,
                        const vect& firstCoefficients, const vect& secondCoefficients,
                        const Imat& firstTerms, const Imat& secondTerms) {
  const std::int32_t components = stages.input.Length();
  // Pointers are grouped by slot: entry slot x components + j points at slots[j][slot], so with 2
  // components, slot 1 of component 0 is entry 2. Each slots row needs at least 3 values.
  std::vector<const double*> slotRows(static_cast<std::size_t>(3 * components));
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    for (std::int32_t j = 0; j < components; ++j) {
      slotRows[static_cast<std::size_t>(slot * components + j)] = &slots[j][slot];
    }
  }
  // One lane: the stage vectors are rows one value apart.
  const StageRows rows{stages.input.data(), stages.k1.data(), stages.k2.data(), stages.k3.data(),
                       stages.k4.data()};
  double increment = 0;
  StageIncrements(rows, 1, slotRows.data(), components, 1, p,
                  {firstCoefficients, secondCoefficients, firstTerms, secondTerms}, &increment);
  return increment;
}

}  // namespace morvel
