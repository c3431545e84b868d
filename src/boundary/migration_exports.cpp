// The bodies of forez (host values in, a host array of traces out) and Pforez (the
// caller's own counted arrays).
#include "boundary/export_bodies.h"
#include "boundary/host_values.h"
#include "migration/run_checks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

// `row` gets `count` values: the elements (i, 0 ... count - 1) of `source`, read as doubles.
void ReadRow(vect& row, const host::Value& source, std::int32_t i, std::int32_t count) {
  RequireFirstElement(source, count, {i, 0});
  row.SetLength(count);
  for (std::int32_t j = 0; j < count; ++j) row[j] = ElementAsDouble(source, {i, j});
}

// A term table of `width` entries a row and its coefficients, read term by term: the row's
// entries in order, then its coefficient, so that the first failing read decides the message.
void ReadTerms(Imat& terms, vect& coefficients, const host::Value& termsArgument,
               const host::Value& coefficientsArgument, std::int32_t width) {
  const std::int32_t count = ElementCount(termsArgument, 1);
  RequireFirstElement(termsArgument, count, {0, 0});
  terms.SetLength(count, width);
  coefficients.SetLength(count);
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t k = 0; k < width; ++k) terms[i][k] = ElementAsInteger(termsArgument, {i, k});
    coefficients[i] = ElementAsDouble(coefficientsArgument, {i});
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

void ForezExport(host::Value& result, const host::Value& speedsArgument,
                 const host::Value& firstCoefficientsArgument,
                 const host::Value& secondCoefficientsArgument,
                 const host::Value& initialProfilesArgument, const host::Value& inletSeriesArgument,
                 const host::Value& firstTermsArgument, const host::Value& secondTermsArgument,
                 double runTime, double trackLength, std::int32_t stepCount,
                 const MigrationHooks& hooks) {
  // 1. Own copies of the seven host values, cleared on the way out.
  const OwnedValue speedsCopy(speedsArgument);
  const OwnedValue firstCoefficientsCopy(firstCoefficientsArgument);
  const OwnedValue secondCoefficientsCopy(secondCoefficientsArgument);
  const OwnedValue initialProfilesCopy(initialProfilesArgument);
  const OwnedValue inletSeriesCopy(inletSeriesArgument);
  const OwnedValue firstTermsCopy(firstTermsArgument);
  const OwnedValue secondTermsCopy(secondTermsArgument);

  // 2. A step count below 2 becomes 2.
  const std::int32_t steps = stepCount <= 1 ? 2 : stepCount;

  // 3. and 4. Speeds, initial profiles and inlet series, one component after the other.
  const std::int32_t components = ElementCount(speedsCopy.get(), 1);
  vect speeds;
  matr initialProfiles;
  matr inletSeries;
  RequireFirstElement(speedsCopy.get(), components, {0});
  speeds.SetLength(components);
  initialProfiles.SetLength(components);
  inletSeries.SetLength(components);
  for (std::int32_t i = 0; i < components; ++i) {
    speeds[i] = ElementAsDouble(speedsCopy.get(), {i});
    ReadRow(initialProfiles[i], initialProfilesCopy.get(), i,
            ElementCount(initialProfilesCopy.get(), 2));
    ReadRow(inletSeries[i], inletSeriesCopy.get(), i, ElementCount(inletSeriesCopy.get(), 2));
  }

  // 5. and 6. The first-order terms (2 entries a row), then the second-order terms (3).
  Imat firstTerms;
  vect firstCoefficients;
  ReadTerms(firstTerms, firstCoefficients, firstTermsCopy.get(), firstCoefficientsCopy.get(), 2);
  Imat secondTerms;
  vect secondCoefficients;
  ReadTerms(secondTerms, secondCoefficients, secondTermsCopy.get(), secondCoefficientsCopy.get(),
            3);

  // 7. to 9. The run on the call's own arrays, then the result as the very last step.
  matr traces;
  traces.SetLength(components);
  RunMigration(speeds, firstCoefficients, secondCoefficients, traces, initialProfiles, inletSeries,
               firstTerms, secondTerms, runTime, trackLength, steps, hooks);
  MatrToVariant(traces, result, steps);
}

}  // namespace morvel
