// What an allocation costs the heap, for memory checks made before a run allocates anything.
#pragma once

namespace morvel {

// glibc's malloc adds 8 bytes to a request and rounds it up to 16; from 128 KiB on it maps
// whole pages of their own for it.
inline double HeapBytes(double bytes) noexcept {
  constexpr double kMappedFrom = 128 * 1024;
  constexpr double kPage = 4096;
  return bytes + (bytes >= kMappedFrom ? kPage : 24);
}

// A counted array of `length` elements of `elementBytes`: its 8-byte header, then the elements.
inline double CountedArrayBytes(double length, double elementBytes) noexcept {
  return HeapBytes(8 + length * elementBytes);
}

}  // namespace morvel
