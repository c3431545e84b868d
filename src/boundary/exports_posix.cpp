// The exports of the shared library: plain C++ calls, failures leave as morvel::Error.
#include "boundary/export_bodies.h"
#include "morvel/exports.h"

extern "C" {

void Plugs(morvel::Variant* result, const morvel::Variant& lengths, const morvel::Variant& values,
           double diffusion, std::int32_t cells, std::int32_t layers) {
  morvel::PlugsExport(*result, lengths, values, diffusion, cells, layers);
}

}  // extern "C"
