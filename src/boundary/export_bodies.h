// The four exports, written once over the host value backend; the platform files only give
// them their calling convention and their way of raising a failure.
#pragma once

#include <cstdint>
#include <string>

#include "boundary/host/backend.h"
#include "morvel/counted_array.h"
#include "morvel/error.h"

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

// What a pointer argument points at; a null one is refused with the argument's name, as callers
// through foreign function interfaces pass one easily.
template <class T>
T& Pointed(T* pointer, const char* argument) {
  if (pointer == nullptr) throw Error(std::string(argument) + " is a null pointer");
  return *pointer;
}

// A failed read of an export's argument. what() is the export's own message, unchanged; the
// argument's name and the row read (-1 for none) travel beside it for callers that name them.
class ArgumentError : public Error {
 public:
  ArgumentError(const char* message, const char* argument, std::int32_t row)
      : Error(message), argument_(argument), row_(row) {}
  const char* argument() const noexcept { return argument_; }
  std::int32_t row() const noexcept { return row_; }

 private:
  const char* argument_;
  std::int32_t row_;
};

// `read` of `argument` (its row `row`, or -1), with a failure that names them.
template <class Read>
decltype(auto) ReadArgument(const char* argument, std::int32_t row, Read&& read) {
  try {
    return read();
  } catch (const ArgumentError&) {
    throw;
  } catch (const Error& e) {
    throw ArgumentError(e.what(), argument, row);
  }
}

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
