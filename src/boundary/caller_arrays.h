// Pforez on the caller's native handles, as both platforms' exports receive them.
#pragma once

#include <cstdint>

#include "boundary/export_bodies.h"
#include "morvel/counted_array.h"

namespace morvel {

// One reference to the caller's array, given back on the way out (also by a failure).
template <class Array, class Handle>
Array HoldCallerArray(Handle handle) {
  return Array::Share(reinterpret_cast<typename Array::value_type*>(handle));
}

// The caller's trace matrix variable itself: setting its length may give it another block, which
// the variable receives on the way out (also by a failure).
class CallerMatrixVariable {
 public:
  explicit CallerMatrixVariable(double*** variable)
      : variable_(variable), array_(matr::Adopt(reinterpret_cast<vect*>(*variable))) {}
  CallerMatrixVariable(const CallerMatrixVariable&) = delete;
  CallerMatrixVariable& operator=(const CallerMatrixVariable&) = delete;
  ~CallerMatrixVariable() { *variable_ = reinterpret_cast<double**>(array_.Detach()); }
  matr& array() noexcept { return array_; }

 private:
  double*** variable_;
  matr array_;
};

inline void PforezOnHandles(double*** traces, double* speeds, double* firstCoefficients,
                            double* secondCoefficients, double** initialProfiles,
                            double** inletSeries, std::int32_t** firstTerms,
                            std::int32_t** secondTerms, double runTime, double trackLength,
                            std::int32_t stepCount) {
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
