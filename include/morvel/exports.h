// The four exports of the library, with C linkage. Failures leave them as morvel::Error.
//
// Automation hosts pass Variants and receive every result as a two-dimensional array of
// doubles with lower bounds 0, stored in *result as the last step of a call (a failed call
// leaves *result as it was). Pforez takes counted arrays (see counted_array.h) and leaves the
// traces in the caller's own matrix.
#pragma once

#include <cstdint>

#include "morvel/export.h"
#include "morvel/variant.h"

extern "C" {

// The mean axial profile of a plug train: `cells` rows, one column.
MORVEL_API void Plugs(morvel::Variant* result, const morvel::Variant& lengths,
                      const morvel::Variant& values, double diffusion, std::int32_t cells,
                      std::int32_t layers);

}  // extern "C"
