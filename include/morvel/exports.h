// The four exports of the library, with C linkage. Failures leave them as morvel::Error.
//
// Automation hosts pass Variants and receive every result as a two-dimensional array of
// doubles with lower bounds 0, stored in *result as the last step of a call (a failed call
// leaves *result as it was). Pforez takes counted arrays (see counted_array.h: a handle is
// the address of element 0, blocks come from malloc) and leaves the traces in the caller's
// own matrix.
#pragma once

#include <cstdint>

#include "morvel/export.h"
#include "morvel/variant.h"

extern "C" {

// A snapshot-writing twin of Plugs: also writes distribution1 ... distribution2n into the
// current directory, the tube before and after the mixing of every plug.
MORVEL_API void PlugsPict(morvel::Variant* result, const morvel::Variant& lengths,
                          const morvel::Variant& values, double diffusion, std::int32_t cells,
                          std::int32_t layers);

// The mean axial profile of a plug train: `cells` rows, one column.
MORVEL_API void Plugs(morvel::Variant* result, const morvel::Variant& lengths,
                      const morvel::Variant& values, double diffusion, std::int32_t cells,
                      std::int32_t layers);

// Migration-reaction with native counted arrays. `traces` is the address of the caller's
// matrix variable (a matr handle); the run changes the caller's arrays in place.
MORVEL_API void Pforez(double*** traces, double* speeds, double* firstCoefficients,
                       double* secondCoefficients, double** initialProfiles, double** inletSeries,
                       std::int32_t** firstTerms, std::int32_t** secondTerms, double runTime,
                       double trackLength, std::int32_t stepCount);

// Migration-reaction for automation hosts: the traces, components x time steps.
MORVEL_API void forez(morvel::Variant* result, const morvel::Variant& speeds,
                      const morvel::Variant& firstCoefficients,
                      const morvel::Variant& secondCoefficients,
                      const morvel::Variant& initialProfiles, const morvel::Variant& inletSeries,
                      const morvel::Variant& firstTerms, const morvel::Variant& secondTerms,
                      double runTime, double trackLength, std::int32_t stepCount);

}  // extern "C"
