// The memory of a plug train run, planned before anything is allocated.
#pragma once

#include <cstdint>

namespace morvel {

// The bytes that a run of `cells` axial cells by `layers` layers allocates: the tube (each
// layer in a buffer of twice its length, the spare row, the mean, the caller's profile), the
// diffusion factors and their system, the shift schedule with its working rows, and, with
// `snapshots`, the tube matrix and the text buffer of the snapshot files. Saturates rather than
// wraps; counts below 0 give 0.
std::uint64_t PlugTrainBytes(std::int32_t cells, std::int32_t layers, bool snapshots) noexcept;

}  // namespace morvel
