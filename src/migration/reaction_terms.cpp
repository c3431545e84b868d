// The rate of every component from the two term tables, and the clamped sum.
#include "morvel/migration.h"

namespace morvel {

void ReactionRates(vect& rates, const vect& values, const vect& firstCoefficients,
                   const vect& secondCoefficients, const Imat& firstTerms,
                   const Imat& secondTerms) {
  double* rate = rates.data();
  const double* value = values.data();
  for (std::int32_t i = 0; i < rates.Length(); ++i) rate[i] = 0;
  const std::int32_t firstCount = firstTerms.Length();
  for (std::int32_t i = 0; i < firstCount; ++i) {
    const ivect& term = firstTerms[i];
    const std::int32_t target = term[0];
    rate[target] = firstCoefficients[i] * value[term[1]] + rate[target];
  }
  const std::int32_t secondCount = secondTerms.Length();
  for (std::int32_t i = 0; i < secondCount; ++i) {
    const ivect& term = secondTerms[i];
    const std::int32_t target = term[0];
    rate[target] = (secondCoefficients[i] * value[term[1]]) * value[term[2]] + rate[target];
  }
}

double ClampAdd(double base, double increment) noexcept {
  const double sum = base + increment;
  return sum > 0 ? sum : 0.0;
}

}  // namespace morvel
