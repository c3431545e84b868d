// The four exports, written once over the host value backend; the platform files only give
// them their calling convention and their way of raising a failure.
#pragma once

#include <cstdint>

#include "boundary/host/backend.h"
#include <string>

#include "morvel/counted_array.h"
#include "morvel/migration.h"
#include "morvel/plugs.h"

namespace morvel {

// The hooks and the snapshot directory serve our own hosts (the command-line tool); the
// exports pass none.
void PlugsExport(host::Value& result, const host::Value& lengths, const host::Value& values,
                 double diffusion, std::int32_t cells, std::int32_t layers,
                 const PlugTrainHooks& hooks = {});
void PlugsPictExport(host::Value& result, const host::Value& lengths, const host::Value& values,
                     double diffusion, std::int32_t cells, std::int32_t layers,
                     const std::string& snapshotDirectory = {}, const PlugTrainHooks& hooks = {});

// `traces` is the caller's trace matrix variable; the input arrays are the caller's own.
void PforezExport(matr& traces, vect& speeds, vect& firstCoefficients, vect& secondCoefficients,
                  const matr& initialProfiles, matr& inletSeries, const Imat& firstTerms,
                  const Imat& secondTerms,
                  double runTime, double trackLength, std::int32_t stepCount);
void ForezExport(host::Value& result, const host::Value& speeds,
                 const host::Value& firstCoefficients, const host::Value& secondCoefficients,
                 const host::Value& initialProfiles, const host::Value& inletSeries,
                 const host::Value& firstTerms, const host::Value& secondTerms, double runTime,
                 double trackLength, std::int32_t stepCount, const MigrationHooks& hooks = {});

}  // namespace morvel
