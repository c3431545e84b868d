// The C interface of the shared library: the four exports and the host values that C callers
// build for them. A C++ exception cannot cross into C (or ctypes) without ending the process, so
// every entry point catches everything and leaves with a status; the message waits in a
// per-thread buffer.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "boundary/caller_arrays.h"
#include "boundary/export_bodies.h"
#include "boundary/host_values.h"
#include "morvel/error.h"
#include "morvel/exports.h"

namespace {

// Longer messages are cut; the library's own are far shorter.
thread_local char lastError[1024];

// With an overlong text, strncpy leaves the last byte untouched, so the explicit terminator cuts
// the message to 1023 characters.
void KeepMessage(const char* text) noexcept {
  std::strncpy(lastError, text, sizeof lastError - 1);
  lastError[sizeof lastError - 1] = '\0';
}

// Any throw from the body becomes MORVEL_FAILED, with its message kept for MorvelLastError.
// bad_alloc is caught first so that a fixed out-of-memory text is kept instead of its what().
template <class Body>
int Run(const Body& body) noexcept {
  try {
    body();
    return MORVEL_OK;
  } catch (const std::bad_alloc&) {
    KeepMessage(morvel::kOutOfMemory);
  } catch (const std::exception& e) {
    KeepMessage(e.what());
  } catch (...) {
    KeepMessage("Unexpected failure");
  }
  return MORVEL_FAILED;
}

// A new host value for a C caller, or null with the message kept.
template <class Make>
MorvelVariant* New(const Make& make) noexcept {
  MorvelVariant* made = nullptr;
  // The unique_ptr owns the new value until release, so a failure in make() or in the allocation
  // leaves made null with nothing to free.
  Run([&] { made = std::make_unique<MorvelVariant>(make()).release(); });
  return made;
}

// Zero passes; only a negative count is refused, with the range-check message.
void RequireCount(std::int32_t count) {
  if (count < 0) throw morvel::Error(morvel::kRangeCheckError);
}

// Elements to read or write need a place; none to move may come with a null pointer.
template <class T>
void RequireElements(T* pointer, bool some, const char* argument) {
  // Only the null check matters; the reference that Pointed returns is dropped.
  if (some) morvel::Pointed(pointer, argument);
}

using morvel::Pointed;

}  // namespace

extern "C" {

// Each export runs its body inside Run. A null argument refused by Pointed, or any failure of the
// export, comes back as a status instead of crossing into C.
int PlugsPict(MorvelVariant* result, const MorvelVariant* lengths, const MorvelVariant* values,
              double diffusion, std::int32_t cells, std::int32_t layers) {
  return Run([&] {
    MorvelVariant& r = Pointed(result, "result");
    morvel::PlugsPictExport(r, Pointed(lengths, "lengths"), Pointed(values, "values"), diffusion,
                            cells, layers);
  });
}

int Plugs(MorvelVariant* result, const MorvelVariant* lengths, const MorvelVariant* values,
          double diffusion, std::int32_t cells, std::int32_t layers) {
  return Run([&] {
    MorvelVariant& r = Pointed(result, "result");
    morvel::PlugsExport(r, Pointed(lengths, "lengths"), Pointed(values, "values"), diffusion, cells,
                        layers);
  });
}

// The array handles are the caller's raw blocks. PforezOnHandles checks their stored counts before
// any element is read.
int Pforez(double*** traces, double* speeds, double* firstCoefficients, double* secondCoefficients,
           double** initialProfiles, double** inletSeries, std::int32_t** firstTerms,
           std::int32_t** secondTerms, double runTime, double trackLength, std::int32_t stepCount) {
  return Run([&] {
    morvel::PforezOnHandles(traces, speeds, firstCoefficients, secondCoefficients, initialProfiles,
                            inletSeries, firstTerms, secondTerms, runTime, trackLength, stepCount);
  });
}

int forez(MorvelVariant* result, const MorvelVariant* speeds,
          const MorvelVariant* firstCoefficients, const MorvelVariant* secondCoefficients,
          const MorvelVariant* initialProfiles, const MorvelVariant* inletSeries,
          const MorvelVariant* firstTerms, const MorvelVariant* secondTerms, double runTime,
          double trackLength, std::int32_t stepCount) {
  return Run([&] {
    MorvelVariant& r = Pointed(result, "result");
    morvel::ForezExport(r, Pointed(speeds, "speeds"),
                        Pointed(firstCoefficients, "firstCoefficients"),
                        Pointed(secondCoefficients, "secondCoefficients"),
                        Pointed(initialProfiles, "initialProfiles"),
                        Pointed(inletSeries, "inletSeries"), Pointed(firstTerms, "firstTerms"),
                        Pointed(secondTerms, "secondTerms"), runTime, trackLength, stepCount);
  });
}

// The buffer belongs to the calling thread. A successful call never clears it, so it shows that
// thread's last failure until the next one replaces it.
const char* MorvelLastError(void) { return lastError; }

MorvelVariant* MorvelNewEmpty(void) {
  return New([] { return morvel::Variant(); });
}

MorvelVariant* MorvelNewDoubleVector(const double* values, std::int32_t count) {
  return New([&] {
    RequireCount(count);
    RequireElements(values, count > 0, "values");
    // A count of 0 builds an empty vector and lets values be null.
    return morvel::DoubleVector(std::vector<double>(values, values + count));
  });
}

MorvelVariant* MorvelNewDoubleMatrix(const double* values, std::int32_t rows,
                                     std::int32_t columns) {
  return New([&] {
    RequireCount(rows);
    RequireCount(columns);
    // values is read row by row. Rows 2 and columns 3 take six doubles, with row 1 starting at
    // values[3]; the offset is computed in size_t.
    RequireElements(values, rows > 0 && columns > 0, "values");
    std::vector<std::vector<double>> matrix(static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < matrix.size(); ++i) {
      const double* row = values + i * static_cast<std::size_t>(columns);
      matrix[i].assign(row, row + columns);
    }
    return morvel::DoubleMatrix(matrix);
  });
}

// The temporary unique_ptr deletes the value at once. A null value does nothing, as with delete.
void MorvelFree(MorvelVariant* value) { std::unique_ptr<MorvelVariant>{value}; }

int MorvelArrayShape(const MorvelVariant* value, std::int32_t* rows, std::int32_t* columns) {
  return Run([&] {
    const MorvelVariant& array = Pointed(value, "value");
    // rows is written before the column count is asked for, so a failure there leaves rows already
    // set.
    Pointed(rows, "rows") = morvel::ElementCount(array, 1);
    Pointed(columns, "columns") = morvel::ElementCount(array, 2);
  });
}

int MorvelArrayDoubles(const MorvelVariant* value, double* values) {
  return Run([&] {
    const MorvelVariant& array = Pointed(value, "value");
    const std::int32_t rows = morvel::ElementCount(array, 1);
    const std::int32_t columns = morvel::ElementCount(array, 2);
    // The caller's buffer must hold rows*columns doubles, as MorvelArrayShape reports them; they
    // are written in the row-by-row order that MorvelNewDoubleMatrix reads.
    RequireElements(values, rows > 0 && columns > 0, "values");
    for (std::int32_t i = 0; i < rows; ++i) {
      // A failing element read ends the loop with the earlier doubles already written.
      for (std::int32_t j = 0; j < columns; ++j) *values++ = morvel::ElementAsDouble(array, {i, j});
    }
  });
}

}  // extern "C"
