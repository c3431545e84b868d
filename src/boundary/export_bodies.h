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

// `traces` is the caller's trace matrix variable; the input arrays are the caller's own.
void PforezExport(matr& traces, vect& speeds, vect& firstCoefficients, vect& secondCoefficients,
                  const matr& initialProfiles, matr& inletSeries, const Imat& firstTerms,
                  const Imat& secondTerms, double runTime, double trackLength,
                  std::int32_t stepCount);
void ForezExport(host::Value& result, const host::Value& speeds,
                 const host::Value& firstCoefficients, const host::Value& secondCoefficients,
                 const host::Value& initialProfiles, const host::Value& inletSeries,
                 const host::Value& firstTerms, const host::Value& secondTerms, double runTime,
                 double trackLength, std::int32_t stepCount);

// The arrays of a plug train, read from host values as Plugs and PlugsPict read them.
struct PlugArguments {
  vect lengths;
  vect values;
};
PlugArguments ReadPlugArguments(const host::Value& lengths, const host::Value& values);

// The arrays of a migration run, read from host values as forez reads them: the first failing
// read decides the message.
struct MigrationArguments {
  vect speeds;
  vect firstCoefficients;
  vect secondCoefficients;
  matr initialProfiles;
  matr inletSeries;
  Imat firstTerms;
  Imat secondTerms;
};
MigrationArguments ReadMigrationArguments(
    const host::Value& speeds, const host::Value& firstCoefficients,
    const host::Value& secondCoefficients, const host::Value& initialProfiles,
    const host::Value& inletSeries, const host::Value& firstTerms, const host::Value& secondTerms);

}  // namespace morvel
