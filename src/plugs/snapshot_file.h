// Snapshot files: a matr as text, one line per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvel/counted_array.h"

namespace morvel {

// Longer names are refused as an invalid file name on every platform (the Windows path limit).
inline constexpr std::size_t kMaxFileNameLength = 259;

// The text of a snapshot reaches its file in blocks of this size, through a buffer of two.
inline constexpr std::size_t kSnapshotBlockBytes = std::size_t{64} * 1024;

// WriteMatrix with the given decimal separator in place of the locale's.
void WriteMatrix(const std::string& fileName, const matr& matrix, char separator);

// The message of an I/O failure with a system error code.
std::string IoFailureMessage(std::int32_t code);

}  // namespace morvel
