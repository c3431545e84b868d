// Counted arrays as a native caller of Pforez builds them: each block on the process heap,
// starting with a header (reference count, element count, each as wide as a pointer: 8 bytes
// in all in a 32-bit host, 16 in a 64-bit one) in front of element 0, which is the address the
// caller holds. Null is the empty array.
#pragma once

#include <cstdint>
#include <vector>

#include "../comparison_cases.h"

namespace wintest {

double* HeapVector(const std::vector<double>& values);
double** HeapMatrix(const morvel::comparison::Matrix& rows);
std::int32_t** HeapIntegerMatrix(const morvel::comparison::IntegerMatrix& rows);

struct Header {
  std::intptr_t referenceCount;
  std::intptr_t length;
};
static_assert(sizeof(Header) == 2 * sizeof(void*));
Header& HeaderOf(const void* elementZero);

std::intptr_t ReferenceCount(const void* elementZero);
std::intptr_t Length(const void* elementZero);
// One more reference, as another holder of the caller takes it.
void Retain(const void* elementZero);
// Whether the block of `elementZero` is a live block of the process heap.
bool OnProcessHeap(const void* elementZero);

std::vector<double> Read(const double* v);
morvel::comparison::Matrix Read(double* const* m);

// Gives up one reference; at 0 the rows go, then the block.
void Release(double* v);
void Release(double** m);
void Release(std::int32_t** m);

}  // namespace wintest
