// The rate of every component from the two term tables.
#include "migration/migration_kernels.h"
#include "migration/building_blocks.h"

namespace morvel {

void ReactionRates(vect& rates, const vect& values, const vect& firstCoefficients,
                   const vect& secondCoefficients, const Imat& firstTerms,
                   const Imat& secondTerms) {
  for (double& rate : rates) rate = 0;
  // One cell: one lane, rows one value apart.
  AddRates(rates.data(), values.data(), 1, 1,
           {firstCoefficients, secondCoefficients, firstTerms, secondTerms});
}

}  // namespace morvel
