// The C exports as C++ calls: a failed status becomes the morvel::Error of its message, so that
// tests state failures as they state those of the library's C++ functions.
#pragma once

#include <cstdint>

#include "morvel/error.h"
#include "morvel/exports.h"

namespace morvel::test {

// Any status but MORVEL_OK throws an Error carrying the message of MorvelLastError, read straight
// after the call.
inline void ThrowIfFailed(int status) {
  if (status != MORVEL_OK) throw Error(MorvelLastError());
}

// Passes the addresses of the Variant arguments to the C export, which writes into `result`.
inline void Plugs(Variant* result, const Variant& lengths, const Variant& values,
                  double diffusion, std::int32_t cells, std::int32_t layers) {
  ThrowIfFailed(::Plugs(result, &lengths, &values, diffusion, cells, layers));
}

// Same arguments as Plugs, passed to the PlugsPict export.
inline void PlugsPict(Variant* result, const Variant& lengths, const Variant& values,
                      double diffusion, std::int32_t cells, std::int32_t layers) {
  ThrowIfFailed(::PlugsPict(result, &lengths, &values, diffusion, cells, layers));
}

// The raw arrays go to the export as given; the export receives `traces` as a pointer to the
// caller's pointer.
inline void Pforez(double*** traces, double* speeds, double* firstCoefficients,
                   double* secondCoefficients, double** initialProfiles, double** inletSeries,
                   std::int32_t** firstTerms, std::int32_t** secondTerms, double runTime,
                   double trackLength, std::int32_t stepCount) {
  ThrowIfFailed(::Pforez(traces, speeds, firstCoefficients, secondCoefficients, initialProfiles,
                         inletSeries, firstTerms, secondTerms, runTime, trackLength, stepCount));
}

// Variant arguments go by address, the scalars by value, in the export's order.
inline void forez(Variant* result, const Variant& speeds, const Variant& firstCoefficients,
                  const Variant& secondCoefficients, const Variant& initialProfiles,
                  const Variant& inletSeries, const Variant& firstTerms,
                  const Variant& secondTerms, double runTime, double trackLength,
                  std::int32_t stepCount) {
  ThrowIfFailed(::forez(result, &speeds, &firstCoefficients, &secondCoefficients,
                        &initialProfiles, &inletSeries, &firstTerms, &secondTerms, runTime,
                        trackLength, stepCount));
}

}  // namespace morvel::test
