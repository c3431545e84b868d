/* The four exports of the library on Linux, callable from C, C++ and foreign function
 * interfaces such as Python's ctypes.
 *
 * Automation hosts pass host values and receive every result as a two-dimensional array of
 * doubles with lower bounds 0, stored in *result as the last step of a call. Pforez takes
 * counted arrays (see counted_array.h: a handle is the address of element 0, blocks come from
 * malloc) and leaves the traces in the caller's own matrix.
 *
 * Every export returns MORVEL_OK, or MORVEL_FAILED with *result as it was; MorvelLastError()
 * then gives the message ("Out of memory", "Range check error", ...). A null pointer where a
 * value or a place for one is needed fails with "<argument> is a null pointer" ("result is a
 * null pointer"). No C++ exception leaves these functions.
 *
 * From C, host values are opaque: build them with the Morvel...New functions, read results with
 * MorvelArrayShape and MorvelArrayDoubles, and free each with MorvelFree. From C++,
 * MorvelVariant is morvel::Variant. */
#ifndef MORVEL_EXPORTS_H
#define MORVEL_EXPORTS_H

#include <stdint.h>

#include "morvel/export.h"

#ifdef __cplusplus
#include "morvel/variant.h"
typedef morvel::Variant MorvelVariant;
extern "C" {
#else
typedef struct MorvelVariant MorvelVariant;
#endif

#define MORVEL_OK 0
#define MORVEL_FAILED 1

/* A snapshot-writing twin of Plugs: also writes distribution1 ... distribution2n into the
 * current directory, the tube before and after the mixing of every plug. */
MORVEL_API int PlugsPict(MorvelVariant* result, const MorvelVariant* lengths,
                         const MorvelVariant* values, double diffusion, int32_t cells,
                         int32_t layers);

/* The mean axial profile of a plug train: `cells` rows, one column. */
MORVEL_API int Plugs(MorvelVariant* result, const MorvelVariant* lengths,
                     const MorvelVariant* values, double diffusion, int32_t cells, int32_t layers);

/* Migration-reaction with native counted arrays. `traces` is the address of the caller's
 * matrix variable (a matr handle); the run changes the caller's arrays in place. */
MORVEL_API int Pforez(double*** traces, double* speeds, double* firstCoefficients,
                      double* secondCoefficients, double** initialProfiles, double** inletSeries,
                      int32_t** firstTerms, int32_t** secondTerms, double runTime,
                      double trackLength, int32_t stepCount);

/* Migration-reaction for automation hosts: the traces, components x time steps. */
MORVEL_API int forez(MorvelVariant* result, const MorvelVariant* speeds,
                     const MorvelVariant* firstCoefficients,
                     const MorvelVariant* secondCoefficients, const MorvelVariant* initialProfiles,
                     const MorvelVariant* inletSeries, const MorvelVariant* firstTerms,
                     const MorvelVariant* secondTerms, double runTime, double trackLength,
                     int32_t stepCount);

/* The message of the calling thread's last failed call, valid until its next call; "" when
 * none has failed. */
MORVEL_API const char* MorvelLastError(void);

/* Host values for C callers; each returns null (with MorvelLastError set) when memory runs out
 * or a count is negative. */
MORVEL_API MorvelVariant* MorvelNewEmpty(void);
/* A zero-based one-dimensional array of `count` doubles. */
MORVEL_API MorvelVariant* MorvelNewDoubleVector(const double* values, int32_t count);
/* A zero-based rows x columns array of doubles, from `values` in row order. */
MORVEL_API MorvelVariant* MorvelNewDoubleMatrix(const double* values, int32_t rows,
                                                int32_t columns);
MORVEL_API void MorvelFree(MorvelVariant* value);

/* The element counts of a two-dimensional array of doubles (a result). */
MORVEL_API int MorvelArrayShape(const MorvelVariant* value, int32_t* rows, int32_t* columns);
/* Copies its elements in row order into `values`, which has room for rows x columns. */
MORVEL_API int MorvelArrayDoubles(const MorvelVariant* value, double* values);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MORVEL_EXPORTS_H
