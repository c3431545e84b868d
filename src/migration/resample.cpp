/*
 * Linearly resamples ls source values onto ld equally spaced points. Target j maps to source
 * position j(ls-1)/(ld-1).
 */
#include "migration/resample.h"

#include "common/numeric.h"

namespace morvel {

void Resample(double* target, std::int32_t ld, const double* source, std::int32_t ls) {
  const double r =
      static_cast<double>(std::int64_t{ls} - 1) / static_cast<double>(std::int64_t{ld} - 1);
  for (std::int32_t j = 0; j < ld; ++j) {
    const double x = static_cast<double>(j) * r;
    const std::int32_t k = TruncToInt32(x);
    const double f = x - static_cast<double>(k);
    target[j] = source[k];
    // At the final point, f is 0 or k + 1 reaches ls, so source[k] is used alone.
    if (f > 0 && k + 1 < ls) target[j] = (source[k + 1] - source[k]) * f + source[k];
  }
}

}  // namespace morvel
