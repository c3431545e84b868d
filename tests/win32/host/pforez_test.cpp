// Pforez with counted arrays that the host built on the process heap.
#include <windows.h>

#include <cstdint>
#include <string>

#include "check.h"
#include "heap_arrays.h"
#include "morvel_dll.h"

namespace wintest {
namespace {

using morvel::comparison::Matrix;

// The caller's arrays for one Pforez call, released when it goes.
struct CallerArrays {
  double** traces = nullptr;
  double* speeds = nullptr;
  double* firstCoefficients = nullptr;
  double* secondCoefficients = nullptr;
  double** initialProfiles = nullptr;
  double** inletSeries = nullptr;
  std::int32_t** firstTerms = nullptr;
  std::int32_t** secondTerms = nullptr;

  CallerArrays() = default;
  CallerArrays(const CallerArrays&) = delete;
  CallerArrays& operator=(const CallerArrays&) = delete;
  ~CallerArrays() {
    Release(traces);
    Release(speeds);
    Release(firstCoefficients);
    Release(secondCoefficients);
    Release(initialProfiles);
    Release(inletSeries);
    Release(firstTerms);
    Release(secondTerms);
  }

  Arguments ArgumentsFor(double runTime, double trackLength, std::int32_t stepCount) {
    Arguments arguments;
    arguments.Add(&traces).Add(speeds).Add(firstCoefficients).Add(secondCoefficients);
    arguments.Add(initialProfiles).Add(inletSeries).Add(firstTerms).Add(secondTerms);
    arguments.Add(runTime).Add(trackLength).Add(stepCount);
    return arguments;
  }
};

// The blocks the DLL allocated for the caller live on the process heap, held once.
void CheckCallerOwns(double** m) {
  if (!CHECK(OnProcessHeap(m))) return;
  CHECK_EQ(ReferenceCount(m), 1);
  for (std::intptr_t i = 0; i < Length(m); ++i) {
    CHECK(OnProcessHeap(m[i]));
    CHECK_EQ(ReferenceCount(m[i]), 1);
  }
}

WIN_TEST(PforezSizesTheCallerTraceMatrixOnTheProcessHeap) {
  CallerArrays arrays;
  arrays.traces = HeapMatrix(Matrix(5, std::vector<double>(7, 9.0)));
  arrays.speeds = HeapVector({0.5, 1.5});
  arrays.initialProfiles = HeapMatrix({{1}, {2}});
  arrays.inletSeries = HeapMatrix({{3}, {4}});
  CHECK(Succeeds(Export::kPforez, arrays.ArgumentsFor(1, 1, 4)));
  CHECK_EQ(Length(arrays.traces), 2);
  for (std::intptr_t i = 0; i < Length(arrays.traces); ++i) {
    CHECK_EQ(Length(arrays.traces[i]), 4);
  }
  CheckCallerOwns(arrays.traces);
  CheckCallerOwns(arrays.inletSeries);
}

// The in-place changes reach the caller: adjusted speeds, scaled coefficients, resampled inlets.
WIN_TEST(PforezChangesTheCallerArraysInPlace) {
  CallerArrays arrays;
  arrays.speeds = HeapVector({0.9});
  arrays.firstCoefficients = HeapVector({0.2, -0.4});
  arrays.initialProfiles = HeapMatrix({{1}});
  arrays.inletSeries = HeapMatrix({{5}});
  arrays.firstTerms = HeapIntegerMatrix({{0, 0}, {0, 0}});
  CHECK(Succeeds(Export::kPforez, arrays.ArgumentsFor(1, 1, 3)));
  CHECK(Read(arrays.speeds) == (std::vector<double>{1.0}));
  CHECK(Read(arrays.firstCoefficients) == (std::vector<double>{0.1, -0.2}));
  CHECK(Read(arrays.inletSeries) == (Matrix{{5, 5, 5}}));
  CheckCallerOwns(arrays.traces);
}

// A trace row that the caller also holds elsewhere is copied before it is resized: the caller's
// other holder keeps the old row, and its count drops back.
WIN_TEST(PforezCopiesATraceRowThatTheCallerShares) {
  CallerArrays arrays;
  arrays.traces = HeapMatrix({{7, 8}});
  double* const sharedRow = arrays.traces[0];
  Retain(sharedRow);
  arrays.speeds = HeapVector({1});
  arrays.initialProfiles = HeapMatrix({{0, 1}});
  arrays.inletSeries = HeapMatrix({{5}});
  CHECK(Succeeds(Export::kPforez, arrays.ArgumentsFor(1, 1, 3)));
  CHECK(arrays.traces[0] != sharedRow);
  CHECK(Read(arrays.traces) == (Matrix{{0.5, 0, 5}}));
  CHECK_EQ(ReferenceCount(sharedRow), 1);
  CHECK(Read(sharedRow) == (std::vector<double>{7, 8}));
  Release(sharedRow);
}

// A failure gives back every reference the export took and leaves the variable as it was.
WIN_TEST(PforezFailureGivesBackTheCallerReferences) {
  CallerArrays arrays;
  arrays.traces = HeapMatrix({{1, 2}});
  double** const tracesBefore = arrays.traces;
  arrays.speeds = HeapVector({1});
  arrays.firstCoefficients = HeapVector({0.5});
  arrays.initialProfiles = HeapMatrix({{1}});
  arrays.inletSeries = HeapMatrix({{1}});
  arrays.firstTerms = HeapIntegerMatrix({{0, 0}});
  CHECK_EQ(FailureMessage(Export::kPforez, arrays.ArgumentsFor(1, 1, -1)),
           std::string("Range check error"));
  CHECK_EQ(ReferenceCount(arrays.speeds), 1);
  CHECK_EQ(ReferenceCount(arrays.firstCoefficients), 1);
  CHECK_EQ(ReferenceCount(arrays.initialProfiles), 1);
  CHECK_EQ(ReferenceCount(arrays.inletSeries), 1);
  CHECK_EQ(ReferenceCount(arrays.firstTerms), 1);
  CHECK(arrays.traces == tracesBefore);
  CHECK_EQ(ReferenceCount(arrays.traces), 1);
}

// A caller's header that claims more elements than the library counts in 32 bits (the 64-bit
// header has room for it), or fewer than none, is refused before anything behind it is read;
// the claims point far beyond the caller's real block.
WIN_TEST(PforezRefusesAHeaderThatClaimsTooManyElements) {
  const std::intptr_t claims[] = {
      -1,
#ifdef _WIN64
      std::intptr_t{INT32_MAX} + 1,
      INTPTR_MAX,
#endif
  };
  for (const std::intptr_t claim : claims) {
    const Context context("element count " + std::to_string(claim));
    for (int where = 0; where < 3; ++where) {
      CallerArrays arrays;
      arrays.traces = HeapMatrix({{1, 2}});
      arrays.speeds = HeapVector({1});
      arrays.initialProfiles = HeapMatrix({{1}});
      arrays.inletSeries = HeapMatrix({{1}});
      // The top of an array, a row of an array of rows, a row of the trace matrix.
      void* const targets[] = {arrays.speeds, arrays.inletSeries[0], arrays.traces[0]};
      Header& header = HeaderOf(targets[where]);
      const std::intptr_t length = header.length;
      header.length = claim;
      CHECK_EQ(FailureMessage(Export::kPforez, arrays.ArgumentsFor(1, 1, 2)),
               std::string("Range check error"));
      header.length = length;
      CHECK_EQ(ReferenceCount(arrays.speeds), 1);
      CHECK_EQ(ReferenceCount(arrays.inletSeries), 1);
      CHECK_EQ(ReferenceCount(arrays.traces), 1);
    }
  }
}

}  // namespace
}  // namespace wintest
