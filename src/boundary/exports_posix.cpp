// The exports of the shared library: plain C++ calls, failures leave as morvel::Error.
#include <new>

#include "boundary/export_bodies.h"
#include "morvel/error.h"
#include "morvel/exports.h"

namespace {

// The caller's counted arrays, held for the call: one reference each, given back on the way
// out (also by a failure).
template <class Array, class Handle>
Array Hold(Handle handle) {
  return Array::Share(reinterpret_cast<typename Array::value_type*>(handle));
}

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
    using morvel::Imat;
    using morvel::matr;
    using morvel::vect;
    vect heldSpeeds = Hold<vect>(speeds);
    vect heldFirst = Hold<vect>(firstCoefficients);
    vect heldSecond = Hold<vect>(secondCoefficients);
    const matr heldProfiles = Hold<matr>(initialProfiles);
    matr heldInlets = Hold<matr>(inletSeries);
    const Imat heldFirstTerms = Hold<Imat>(firstTerms);
    const Imat heldSecondTerms = Hold<Imat>(secondTerms);
    // The caller's variable itself: it may receive another block when its length is set.
    struct CallerVariable {
      double*** variable;
      matr array;
      ~CallerVariable() { *variable = reinterpret_cast<double**>(array.Detach()); }
    } tracesVariable{traces, matr::Adopt(reinterpret_cast<vect*>(*traces))};
    morvel::PforezExport(tracesVariable.array, heldSpeeds, heldFirst, heldSecond, heldProfiles,
                         heldInlets, heldFirstTerms, heldSecondTerms, runTime, trackLength,
                         stepCount);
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
