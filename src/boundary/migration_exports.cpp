// The bodies of forez (host values in, a host array of traces out) and Pforez (the
// caller's own counted arrays).
#include "boundary/export_bodies.h"
#include "boundary/host_values.h"
#include "migration/run_checks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

// `row` gets the elements (i, 0 ... ) of `source`, the argument `name`, read as doubles.
void ReadRow(vect& row, const host::Value& source, const char* name, std::int32_t i) {
  ReadArgument(name, i, [&] {
    const std::int32_t count = ElementCount(source, 2);
    RequireFirstElement(source, count, {i, 0});
    row.SetLength(count);
    for (std::int32_t j = 0; j < count; ++j) row[j] = ElementAsDouble(source, {i, j});
  });
}

// A term table of `width` entries a row and its coefficients, read term by term: the row's
// entries in order, then its coefficient, so that the first failing read decides the message.
void ReadTerms(Imat& terms, vect& coefficients, const host::Value& termsArgument,
               const host::Value& coefficientsArgument, std::int32_t width, const char* termsName,
               const char* coefficientsName) {
  const std::int32_t count = ReadArgument(termsName, -1, [&] {
    const std::int32_t n = ElementCount(termsArgument, 1);
    RequireFirstElement(termsArgument, n, {0, 0});
    return n;
  });
  terms.SetLength(count, width);
  coefficients.SetLength(count);
  for (std::int32_t i = 0; i < count; ++i) {
    ReadArgument(termsName, i, [&] {
      for (std::int32_t k = 0; k < width; ++k) {
        terms[i][k] = ElementAsInteger(termsArgument, {i, k});
      }
    });
    coefficients[i] =
        ReadArgument(coefficientsName, i, [&] { return ElementAsDouble(coefficientsArgument, {i}); });
  }
}

}  // namespace

void PforezExport(matr& traces, vect& speeds, vect& firstCoefficients, vect& secondCoefficients,
                  const matr& initialProfiles, matr& inletSeries, const Imat& firstTerms,
                  const Imat& secondTerms, double runTime, double trackLength,
                  std::int32_t stepCount) {
  const std::int32_t components = speeds.Length();
  // A negative or too large length fails here, before the caller's matrix changes.
  CheckTraceMatrix(components, stepCount);
  traces.SetLength(components, stepCount);
  RunMigration(speeds, firstCoefficients, secondCoefficients, traces, initialProfiles, inletSeries,
               firstTerms, secondTerms, runTime, trackLength, stepCount);
}

MigrationArguments ReadMigrationArguments(const host::Value& speedsArgument,
                                          const host::Value& firstCoefficientsArgument,
                                          const host::Value& secondCoefficientsArgument,
                                          const host::Value& initialProfilesArgument,
                                          const host::Value& inletSeriesArgument,
                                          const host::Value& firstTermsArgument,
                                          const host::Value& secondTermsArgument) {
  // Own copies of the host values, cleared on the way out.
  const OwnedValue speedsCopy(speedsArgument);
  const OwnedValue firstCoefficientsCopy(firstCoefficientsArgument);
  const OwnedValue secondCoefficientsCopy(secondCoefficientsArgument);
  const OwnedValue initialProfilesCopy(initialProfilesArgument);
  const OwnedValue inletSeriesCopy(inletSeriesArgument);
  const OwnedValue firstTermsCopy(firstTermsArgument);
  const OwnedValue secondTermsCopy(secondTermsArgument);

  // Speeds, initial profiles and inlet series, one component after the other.
  MigrationArguments a;
  const std::int32_t components = ReadArgument("speeds", -1, [&] {
    const std::int32_t n = ElementCount(speedsCopy.get(), 1);
    RequireFirstElement(speedsCopy.get(), n, {0});
    return n;
  });
  a.speeds.SetLength(components);
  a.initialProfiles.SetLength(components);
  a.inletSeries.SetLength(components);
  for (std::int32_t i = 0; i < components; ++i) {
    a.speeds[i] = ReadArgument("speeds", i, [&] { return ElementAsDouble(speedsCopy.get(), {i}); });
    ReadRow(a.initialProfiles[i], initialProfilesCopy.get(), "initialProfiles", i);
    ReadRow(a.inletSeries[i], inletSeriesCopy.get(), "inletSeries", i);
  }
  // The first-order terms (2 entries a row), then the second-order terms (3).
  ReadTerms(a.firstTerms, a.firstCoefficients, firstTermsCopy.get(), firstCoefficientsCopy.get(),
            2, "firstTerms", "firstCoefficients");
  ReadTerms(a.secondTerms, a.secondCoefficients, secondTermsCopy.get(),
            secondCoefficientsCopy.get(), 3, "secondTerms", "secondCoefficients");
  return a;
}

void ForezExport(host::Value& result, const host::Value& speeds,
                 const host::Value& firstCoefficients, const host::Value& secondCoefficients,
                 const host::Value& initialProfiles, const host::Value& inletSeries,
                 const host::Value& firstTerms, const host::Value& secondTerms, double runTime,
                 double trackLength, std::int32_t stepCount) {
  MigrationArguments a =
      ReadMigrationArguments(speeds, firstCoefficients, secondCoefficients, initialProfiles,
                             inletSeries, firstTerms, secondTerms);
  // A step count below 2 becomes 2.
  const std::int32_t steps = stepCount <= 1 ? 2 : stepCount;
  // The run on the call's own arrays; the result is stored as the very last step.
  matr traces;
  traces.SetLength(a.speeds.Length());
  RunMigration(a.speeds, a.firstCoefficients, a.secondCoefficients, traces, a.initialProfiles,
               a.inletSeries, a.firstTerms, a.secondTerms, runTime, trackLength, steps);
  MatrToVariant(traces, result, steps);
}

}  // namespace morvel
