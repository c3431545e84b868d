// A plug train through the C++ interface: two reagents pushed into a tube in turn, then the
// mean axial profile.
#include <cstdio>

#include "morvel/plugs.h"

int main() {
  const morvel::vect lengths{0.4, 0.2, 0.4};  // fractions of the tube, all pushed forward
  const morvel::vect values{1.0, 0.0, 2.0};   // reagent A, a spacer, reagent B
  const std::int32_t cells = 21;
  const std::int32_t layers = 8;
  morvel::vect profile;
  profile.SetLength(cells);
  morvel::RunPlugTrain(profile, lengths, values, 0.05, cells, layers);
  std::printf("cell  mean\n");
  for (std::int32_t c = 0; c < cells; ++c) std::printf("%4d  %.6f\n", c, profile[c]);
}
