/*
 * Builds counted arrays on the process heap in the layout a native Pforez caller uses, then reads,
 * retains and releases them. NewBlock allocates one Header plus the elements and hands out the
 * address of element 0; HeaderOf steps back one Header from that address, so every other function
 * works from the element-zero pointer alone. A matrix is a block of row pointers whose rows are
 * blocks of their own; releasing it drops the matrix's count, and only when that reaches 0 does
 * each row lose one reference. Counts change through the interlocked operations of the pointer's
 * width.
 */
#include "heap_arrays.h"

#include <windows.h>

#include <cstring>

namespace wintest {
namespace {

template <class T>
T* NewBlock(std::size_t count) {
  // An empty array is the null pointer and never a block of length 0, so Length and Read give 0
  // and an empty vector for it.
  if (count == 0) return nullptr;
  auto* header = static_cast<Header*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Header) + count * sizeof(T)));
  header->referenceCount = 1;
  header->length = static_cast<std::intptr_t>(count);
  return reinterpret_cast<T*>(header + 1);
}

// The interlocked operations of the pointer width, as a native caller of that width uses them.
#ifdef _WIN64
std::intptr_t AddToCount(const void* elementZero, std::intptr_t change) {
  return InterlockedAdd64(&HeaderOf(elementZero).referenceCount, change);
}
#else
std::intptr_t AddToCount(const void* elementZero, std::intptr_t change) {
  auto* count = reinterpret_cast<volatile LONG*>(&HeaderOf(elementZero).referenceCount);
  // InterlockedExchangeAdd returns the count before the change, so adding change gives the new
  // count as InterlockedAdd64 does: a count of 1 lowered by 1 yields 1 - 1 = 0.
  return InterlockedExchangeAdd(count, change) + change;
}
#endif

// Lowers the count; true when it reached 0 and the block is to be freed.
bool Drop(const void* elementZero) { return AddToCount(elementZero, -1) == 0; }

template <class Row>
void ReleaseRows(Row** m) {
  // A matrix still held elsewhere only loses one reference here, and its rows keep all of theirs.
  if (m == nullptr || !Drop(m)) return;
  for (std::intptr_t i = 0; i < Length(m); ++i) {
    if (m[i] != nullptr && Drop(m[i])) HeapFree(GetProcessHeap(), 0, &HeaderOf(m[i]));
  }
  HeapFree(GetProcessHeap(), 0, &HeaderOf(m));
}

}  // namespace

double* HeapVector(const std::vector<double>& values) {
  double* v = NewBlock<double>(values.size());
  if (v != nullptr) std::memcpy(v, values.data(), values.size() * sizeof(double));
  return v;
}

double** HeapMatrix(const morvel::comparison::Matrix& rows) {
  double** m = NewBlock<double*>(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) m[i] = HeapVector(rows[i]);
  return m;
}

std::int32_t** HeapIntegerMatrix(const morvel::comparison::IntegerMatrix& rows) {
  std::int32_t** m = NewBlock<std::int32_t*>(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    m[i] = NewBlock<std::int32_t>(rows[i].size());
    if (m[i] != nullptr) std::memcpy(m[i], rows[i].data(), rows[i].size() * sizeof(std::int32_t));
  }
  return m;
}

Header& HeaderOf(const void* elementZero) {
  // Index -1 of a Header pointer is the Header sitting just in front of element 0.
  return static_cast<Header*>(const_cast<void*>(elementZero))[-1];
}

std::intptr_t ReferenceCount(const void* elementZero) {
  return elementZero != nullptr ? HeaderOf(elementZero).referenceCount : 0;
}

std::intptr_t Length(const void* elementZero) {
  return elementZero != nullptr ? HeaderOf(elementZero).length : 0;
}

void Retain(const void* elementZero) { AddToCount(elementZero, 1); }

bool OnProcessHeap(const void* elementZero) {
  // HeapSize returns (SIZE_T)-1 for a block it cannot size, which is how a pointer from another
  // allocator shows.
  return HeapSize(GetProcessHeap(), 0, &HeaderOf(elementZero)) != static_cast<SIZE_T>(-1);
}

std::vector<double> Read(const double* v) { return std::vector<double>(v, v + Length(v)); }

morvel::comparison::Matrix Read(double* const* m) {
  morvel::comparison::Matrix rows;
  for (std::intptr_t i = 0; i < Length(m); ++i) rows.push_back(Read(m[i]));
  return rows;
}

void Release(double* v) {
  if (v != nullptr && Drop(v)) HeapFree(GetProcessHeap(), 0, &HeaderOf(v));
}
void Release(double** m) { ReleaseRows(m); }
void Release(std::int32_t** m) { ReleaseRows(m); }

}  // namespace wintest
