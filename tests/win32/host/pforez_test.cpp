// Pforez with counted arrays that the host built on the process heap.
#include "check.h"
#include "heap_arrays.h"
#include "morvel_dll.h"

namespace wintest {
namespace {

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

}  // namespace
}  // namespace wintest
