// What an allocation costs the heap, for memory checks made before a run allocates anything.
#pragma once

namespace morvel {

// glibc's malloc adds 8 bytes to a request and rounds it up to 16; 24 covers both.
inline constexpr double kAllocationOverhead = 24;

inline double HeapBytes(double bytes) noexcept { return bytes + kAllocationOverhead; }

// A counted array of `length` elements of `elementBytes`: its 8-byte header, then the elements.
inline double CountedArrayBytes(double length, double elementBytes) noexcept {
  return HeapBytes(8 + length * elementBytes);
}

}  // namespace morvel
