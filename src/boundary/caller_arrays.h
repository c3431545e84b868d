// Pforez on the caller's native handles, as both platforms' exports receive them.
#pragma once

#include <cstdint>

#include "boundary/export_bodies.h"
#include "morvel/counted_array.h"

namespace morvel {

// A caller's header is outside input: a negative count, or one beyond the 32 bits in which the
// library counts (possible with the 64-bit DLL's wider header), is refused before any element
// is read.
inline void CheckCallerLength(const void* handle) {
  const auto length = static_cast<std::int64_t>(detail::StoredLength(handle));
  if (length < 0 || length > INT32_MAX) detail::ThrowRangeCheckError();
}

// The array and, for an array of rows, each of its rows.
template <class Array>
void CheckCallerArray(const typename Array::value_type* handle) {
  CheckCallerLength(handle);
  if constexpr (kIsCountedArray<typename Array::value_type>) {
    for (std::int64_t i = 0; i < detail::StoredLength(handle); ++i) {
      CheckCallerLength(handle[i].Handle());
    }
  }
}

// One reference to the caller's array, given back on the way out (also by a failure).
template <class Array, class Handle>
Array HoldCallerArray(Handle handle) {
  auto* elements = reinterpret_cast<typename Array::value_type*>(handle);
  CheckCallerArray<Array>(elements);
  return Array::Share(elements);
}

// The caller's trace matrix variable itself: setting its length may give it another block, which
// the variable receives on the way out (also by a failure).
class CallerMatrixVariable {
 public:
  explicit CallerMatrixVariable(double*** variable)
      : variable_(variable), array_(AdoptChecked(*variable)) {}
  CallerMatrixVariable(const CallerMatrixVariable&) = delete;
  CallerMatrixVariable& operator=(const CallerMatrixVariable&) = delete;
  ~CallerMatrixVariable() { *variable_ = reinterpret_cast<double**>(array_.Detach()); }
  matr& array() noexcept { return array_; }

 private:
  static matr AdoptChecked(double** handle) {
    auto* rows = reinterpret_cast<vect*>(handle);
    CheckCallerArray<matr>(rows);
    return matr::Adopt(rows);
  }

  double*** variable_;
  matr array_;
};

inline void PforezOnHandles(double*** traces, double* speeds, double* firstCoefficients,
                            double* secondCoefficients, double** initialProfiles,
                            double** inletSeries, std::int32_t** firstTerms,
                            std::int32_t** secondTerms, double runTime, double trackLength,
                            std::int32_t stepCount) {
  Pointed(traces, "traces");
  vect heldSpeeds = HoldCallerArray<vect>(speeds);
  vect heldFirst = HoldCallerArray<vect>(firstCoefficients);
  vect heldSecond = HoldCallerArray<vect>(secondCoefficients);
  const matr heldProfiles = HoldCallerArray<matr>(initialProfiles);
  matr heldInlets = HoldCallerArray<matr>(inletSeries);
  const Imat heldFirstTerms = HoldCallerArray<Imat>(firstTerms);
  const Imat heldSecondTerms = HoldCallerArray<Imat>(secondTerms);
  CallerMatrixVariable heldTraces(traces);
  PforezExport(heldTraces.array(), heldSpeeds, heldFirst, heldSecond, heldProfiles, heldInlets,
               heldFirstTerms, heldSecondTerms, runTime, trackLength, stepCount);
}

}  // namespace morvel
