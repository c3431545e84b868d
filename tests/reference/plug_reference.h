// A direct transcription of the plug train, operation by operation in the written order, on
// plain vectors: the oracle that the library's faster paths must match bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace morvel::reference {

std::vector<double> RunPlugTrain(const std::vector<double>& lengths,
                                 const std::vector<double>& values, double diffusion,
                                 std::int32_t cells, std::int32_t layers);

}  // namespace morvel::reference
