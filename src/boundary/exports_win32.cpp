// The exports of Morvel.dll (names and ordinals in Morvel.def): stdcall entry points in the
// 32-bit DLL; in the 64-bit one, where stdcall means nothing, the Windows x64 convention, which
// passes each VARIANT argument as the address of the caller's copy.
// A failure leaves an export as a structured exception, since a C++ exception cannot cross into
// a host of another compiler: the body runs inside try/catch, every C++ object of the call is
// destroyed, and only then is the exception raised.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "boundary/caller_arrays.h"
#include "boundary/export_bodies.h"
#include "morvel/error.h"

namespace {

// "MRV" with the customer bit: a code of our own, as hosts see it.
constexpr DWORD kFailureCode = 0xE04D5256;

// The message text stays valid while the host handles the exception.
thread_local char failureMessage[512];

void KeepMessage(const char* text) {
  std::strncpy(failureMessage, text, sizeof failureMessage - 1);
  failureMessage[sizeof failureMessage - 1] = '\0';
}

template <class Body>
void RunExport(Body&& body) {
  bool failed = false;
  try {
    body();
  } catch (const std::bad_alloc&) {
    KeepMessage(morvel::kOutOfMemory);
    failed = true;
  } catch (const std::exception& e) {
    KeepMessage(e.what());
    failed = true;
  } catch (...) {
    KeepMessage("Unexpected failure");
    failed = true;
  }
  // The raise stays the last call, with no endless loop after it to say that it does not
  // return: Wine's x64 unwinder loops forever on such a frame.
  if (failed) {
    const ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(failureMessage);
    RaiseException(kFailureCode, EXCEPTION_NONCONTINUABLE, 1, &argument);
  }
}

}  // namespace

extern "C" {

void __stdcall PlugsPict(VARIANT* result, VARIANT lengths, VARIANT values, double diffusion,
                         std::int32_t cells, std::int32_t layers) {
  RunExport([&] {
    morvel::PlugsPictExport(morvel::Pointed(result, "result"), lengths, values, diffusion, cells,
                            layers);
  });
}

void __stdcall Plugs(VARIANT* result, VARIANT lengths, VARIANT values, double diffusion,
                     std::int32_t cells, std::int32_t layers) {
  RunExport([&] {
    morvel::PlugsExport(morvel::Pointed(result, "result"), lengths, values, diffusion, cells,
                        layers);
  });
}

void __stdcall Pforez(double*** traces, double* speeds, double* firstCoefficients,
                      double* secondCoefficients, double** initialProfiles, double** inletSeries,
                      std::int32_t** firstTerms, std::int32_t** secondTerms, double runTime,
                      double trackLength, std::int32_t stepCount) {
  RunExport([&] {
    morvel::PforezOnHandles(traces, speeds, firstCoefficients, secondCoefficients, initialProfiles,
                            inletSeries, firstTerms, secondTerms, runTime, trackLength, stepCount);
  });
}

void __stdcall forez(VARIANT* result, VARIANT speeds, VARIANT firstCoefficients,
                     VARIANT secondCoefficients, VARIANT initialProfiles, VARIANT inletSeries,
                     VARIANT firstTerms, VARIANT secondTerms, double runTime, double trackLength,
                     std::int32_t stepCount) {
  RunExport([&] {
    morvel::ForezExport(morvel::Pointed(result, "result"), speeds, firstCoefficients,
                        secondCoefficients, initialProfiles, inletSeries, firstTerms, secondTerms,
                        runTime, trackLength, stepCount);
  });
}

}  // extern "C"
