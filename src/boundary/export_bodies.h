// The four exports, written once over the host value backend; the platform files only give
// them their calling convention and their way of raising a failure.
#pragma once

#include <cstdint>

#include "boundary/host/backend.h"
#include "morvel/counted_array.h"

namespace morvel {

void PlugsExport(host::Value& result, const host::Value& lengths, const host::Value& values,
                 double diffusion, std::int32_t cells, std::int32_t layers);
void PlugsPictExport(host::Value& result, const host::Value& lengths, const host::Value& values,
                     double diffusion, std::int32_t cells, std::int32_t layers);

}  // namespace morvel
