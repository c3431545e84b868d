#include "common/numeric.h"
#include "morvel/plugs.h"

namespace morvel {

void BuildShiftSchedule(Imat& schedule, std::int32_t layers) {
  const std::int32_t q = layers;
  vect rates;
  vect remainders;
  rates.SetLength(q);
  remainders.SetLength(q);
  for (std::int32_t j = 0; j < q; ++j) {
    rates[j] = static_cast<double>(j + 1) / (static_cast<double>(q) + 1.0);
    remainders[j] = rates[j];
  }
  for (std::int32_t i = 0; i <= q; ++i) {
    for (std::int32_t j = 0; j < q; ++j) {
      schedule[i][j] = RoundToInt32(remainders[j]);
      // The sum is rounded before the subtraction; keeping it wider moves some moves.
      const double sum = rates[j] + remainders[j];
      remainders[j] = sum - schedule[i][j];
    }
  }
}

void ShiftLayers(matr& tube, const Imat& schedule, std::int64_t step, double value,
                 bool forward) {
  const std::int32_t rows = tube.Length();
  const std::int32_t cells = tube[0].Length() - 4;
  const ivect& moves = schedule[static_cast<std::size_t>(step % rows)];
  for (std::int32_t r = 0; r < rows - 1; ++r) {
    if (moves[r] != 1) continue;
    vect& layer = tube[r];
    if (forward) {
      for (std::int32_t c = cells - 1; c >= 1; --c) layer[c] = layer[c - 1];
      layer[0] = value;
    } else {
      for (std::int32_t c = 0; c <= cells - 2; ++c) layer[c] = layer[c + 1];
      layer[cells - 1] = value;
    }
  }
}

}  // namespace morvel
