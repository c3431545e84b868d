// The exports of the shared library: plain C++ calls, failures leave as morvel::Error.
#include <new>

#include "boundary/caller_arrays.h"
#include "boundary/export_bodies.h"
#include "morvel/error.h"
#include "morvel/exports.h"

namespace {

// Exhausted memory in a standard container leaves as the library's own failure too.
template <class Body>
void Run(const Body& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    throw morvel::Error(morvel::kOutOfMemory);
  }
}

}  // namespace

extern "C" {

void PlugsPict(morvel::Variant* result, const morvel::Variant& lengths,
               const morvel::Variant& values, double diffusion, std::int32_t cells,
               std::int32_t layers) {
  Run([&] { morvel::PlugsPictExport(*result, lengths, values, diffusion, cells, layers); });
}

void Plugs(morvel::Variant* result, const morvel::Variant& lengths, const morvel::Variant& values,
           double diffusion, std::int32_t cells, std::int32_t layers) {
  Run([&] { morvel::PlugsExport(*result, lengths, values, diffusion, cells, layers); });
}

void Pforez(double*** traces, double* speeds, double* firstCoefficients, double* secondCoefficients,
            double** initialProfiles, double** inletSeries, std::int32_t** firstTerms,
            std::int32_t** secondTerms, double runTime, double trackLength,
            std::int32_t stepCount) {
  Run([&] {
    morvel::PforezOnHandles(traces, speeds, firstCoefficients, secondCoefficients, initialProfiles,
                            inletSeries, firstTerms, secondTerms, runTime, trackLength, stepCount);
  });
}

void forez(morvel::Variant* result, const morvel::Variant& speeds,
           const morvel::Variant& firstCoefficients, const morvel::Variant& secondCoefficients,
           const morvel::Variant& initialProfiles, const morvel::Variant& inletSeries,
           const morvel::Variant& firstTerms, const morvel::Variant& secondTerms, double runTime,
           double trackLength, std::int32_t stepCount) {
  Run([&] {
    morvel::ForezExport(*result, speeds, firstCoefficients, secondCoefficients, initialProfiles,
                        inletSeries, firstTerms, secondTerms, runTime, trackLength, stepCount);
  });
}

}  // extern "C"
