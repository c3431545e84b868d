// forez on arbitrary but small runs: traces of C x max(N, 2), or a failed status with the
// caller's result untouched.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arbitrary_values.h"
#include "morvel/exports.h"

namespace {

using morvel::Variant;

// A component index, now and then one that does not exist.
Variant ArbitraryIndex(FuzzedDataProvider& data, int components) {
  // The index runs from -1 to components inclusive, so -1 and components name no component; with
  // components 0 every index is out of range.
  const int index = data.ConsumeIntegralInRange(-1, components);
  // Cases 2 and 3 both fall to the default, so half the indices come as integers, a quarter as
  // doubles (half of those with a .5 fraction) and a quarter as text.
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return Variant::Double(index + (data.ConsumeBool() ? 0.0 : 0.5));
    case 1:
      return Variant::OleStr(std::to_string(index));
    default:
      return Variant::Integer(index);
  }
}

Variant ArbitraryTable(FuzzedDataProvider& data, int rows, int columns, int components) {
  // Zero rows give an empty table; each row gets exactly `columns` entries.
  std::vector<std::vector<Variant>> table(static_cast<std::size_t>(rows));
  for (auto& row : table) {
    for (int c = 0; c < columns; ++c) row.push_back(ArbitraryIndex(data, components));
  }
  return morvel::VariantMatrix(std::move(table));
}

Variant ArbitraryProfiles(FuzzedDataProvider& data, int rows) {
  // The column count is drawn apart from any grid size, so profiles may be empty, shorter or
  // longer than their grid.
  const int columns = data.ConsumeIntegralInRange(0, 9);
  std::vector<std::vector<double>> profiles(static_cast<std::size_t>(rows));
  for (auto& row : profiles) {
    for (int c = 0; c < columns; ++c) {
      // One value in sixteen is any double; the rest lie in [0, 4].
      row.push_back(data.ConsumeIntegralInRange(0, 15) == 0
                        ? morvel::fuzz::ArbitraryDouble(data)
                        : data.ConsumeFloatingPointInRange(0.0, 4.0));
    }
  }
  return morvel::DoubleMatrix(profiles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int components = data.ConsumeIntegralInRange(0, 4);
  // The range reaches below 2, so step counts that forez must either reject or raise are tried.
  const std::int32_t stepCount = data.ConsumeIntegralInRange(-3, 40);
  const double runTime = data.ConsumeIntegralInRange(0, 15) == 0
                             ? morvel::fuzz::ArbitraryDouble(data)
                             : data.ConsumeFloatingPointInRange(0.1, 10.0);
  const double trackLength = data.ConsumeIntegralInRange(0, 15) == 0
                                 ? morvel::fuzz::ArbitraryDouble(data)
                                 : data.ConsumeFloatingPointInRange(0.1, 10.0);
  // Speeds that give grids of at most a few hundred cells, and now and then any double.
  const double timeStep = runTime / (std::max(stepCount, 2) - 1);
  const Variant speeds =
      morvel::fuzz::ArbitraryVector(data, static_cast<std::size_t>(components), [&] {
        if (data.ConsumeIntegralInRange(0, 15) == 0) return morvel::fuzz::ArbitraryDouble(data);
        const double cells = data.ConsumeFloatingPointInRange(0.3, 300.0);
        // A speed of trackLength / (timeStep x cells) crosses the track in about `cells` steps:
        // track 1, time step 0.1 and cells 10 give speed 1, with a random sign.
        return (data.ConsumeBool() ? 1 : -1) * trackLength / (timeStep * cells);
      });
  const int firstTermCount = data.ConsumeIntegralInRange(0, 4);
  const int secondTermCount = data.ConsumeIntegralInRange(0, 4);
  const Variant firstTerms =
      ArbitraryTable(data, firstTermCount, data.ConsumeIntegralInRange(1, 3), components);
  const Variant secondTerms =
      ArbitraryTable(data, secondTermCount, data.ConsumeIntegralInRange(2, 4), components);
  const auto coefficient = [&] { return data.ConsumeFloatingPointInRange(-3.0, 3.0); };
  // Now and then one coefficient fewer or more than there are terms.
  const auto coefficientCount = [&](int terms) {
    // For example 3 terms give 2, 3 or 4 coefficients, and 0 terms give 0 or 1.
    return static_cast<std::size_t>(std::max(0, terms + data.ConsumeIntegralInRange(-1, 1)));
  };
  const Variant firstCoefficients =
      morvel::fuzz::ArbitraryVector(data, coefficientCount(firstTermCount), coefficient);
  const Variant secondCoefficients =
      morvel::fuzz::ArbitraryVector(data, coefficientCount(secondTermCount), coefficient);
  const Variant initialProfiles =
      ArbitraryProfiles(data, std::max(0, components + data.ConsumeIntegralInRange(-1, 1)));
  const Variant inletSeries =
      ArbitraryProfiles(data, std::max(0, components + data.ConsumeIntegralInRange(-1, 1)));

  // The sentinel text shows afterwards whether a failing call wrote the result.
  Variant result = Variant::OleStr("before");
  if (forez(&result, &speeds, &firstCoefficients, &secondCoefficients, &initialProfiles,
            &inletSeries, &firstTerms, &secondTerms, runTime, trackLength,
            stepCount) != MORVEL_OK) {
    // A failed status must leave the result as it was.
    if (result.Text() != "before") std::abort();
    return 0;
  }
  const morvel::HostArray* traces = result.ArrayValue();
  // On success the result must be an array of components rows and max(stepCount, 2) columns, so a
  // step count below 2 still yields two columns.
  if (traces == nullptr || traces->DimensionBounds(1).upper != components - 1 ||
      traces->DimensionBounds(2).upper != std::max(stepCount, 2) - 1) {
    std::abort();
  }
  return 0;
}
