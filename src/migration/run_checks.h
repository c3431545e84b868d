// The checks of a migration run. RunMigration makes all of them before it changes anything,
// so a refused run leaves every argument as it was.
#pragma once

#include <cstdint>
#include <span>

#include "morvel/counted_array.h"

namespace morvel {

// dt = runTime / (stepCount - 1), the integer difference formed without overflow.
double TimeStep(double runTime, std::int32_t stepCount);

// The bytes that a run over grids of `cells` cells allocates for `stepCount` steps, `termCount`
// terms and `threads` threads; CheckRun refuses a run for which they exceed MemoryLimitBytes().
double RunBytes(std::span<const std::int32_t> cells, std::int32_t stepCount, std::int64_t termCount,
                int threads);

// Refuses, with a short message naming the argument, every input that would make the run
// read or write outside an array, divide the track into more cells than 32 bits can count
// or need more memory than the machine has, the storage of `threads` threads counted.
// Outcomes that are defined for them (a step
// count of 0, negative or very high speeds, non-finite values inside the arrays) pass.
void CheckRun(const vect& speeds, const vect& firstCoefficients, const vect& secondCoefficients,
              const matr& traces, const matr& initialProfiles, const matr& inletSeries,
              const Imat& firstTerms, const Imat& secondTerms, double runTime, double trackLength,
              std::int32_t stepCount, int threads);

// For Pforez, before it sets the caller's trace matrix to `components` rows of `stepCount`
// values: "Range check error" for a negative length, "Out of memory" for a matrix larger
// than memory.
void CheckTraceMatrix(std::int32_t components, std::int32_t stepCount);

}  // namespace morvel
