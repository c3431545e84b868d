// The library's plug train against a direct transcription of the written order of
// operations, bit for bit, on many random trains.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "morvel/plugs.h"
#include "reference/plug_reference.h"

namespace morvel {
namespace {

TEST(PlugTrainExactness, MatchesTheDirectTranscriptionBitForBit) {
  std::mt19937_64 random(20261214);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int trial = 0; trial < 300; ++trial) {
    const std::int32_t cells = integer(2, trial < 250 ? 40 : 700);
    const std::int32_t layers = integer(1, trial < 250 ? 12 : 60);
    const double diffusion = trial % 7 == 0 ? 0.0 : uniform(0, 3);
    std::vector<double> lengths(static_cast<std::size_t>(integer(0, 5)));
    std::vector<double> values(lengths.size());
    for (double& l : lengths) l = uniform(-1.6, 1.6);
    for (double& v : values) v = uniform(-2, 5);

    const std::vector<double> expected =
        reference::RunPlugTrain(lengths, values, diffusion, cells, layers);
    vect plugLengths;
    vect plugValues;
    plugLengths.SetLength(static_cast<std::int64_t>(lengths.size()));
    plugValues.SetLength(static_cast<std::int64_t>(values.size()));
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      plugLengths[i] = lengths[i];
      plugValues[i] = values[i];
    }
    vect result;
    result.SetLength(cells);
    RunPlugTrain(result, plugLengths, plugValues, diffusion, cells, layers);
    ASSERT_EQ(std::memcmp(result.data(), expected.data(), expected.size() * sizeof(double)), 0)
        << "trial " << trial << ": " << cells << " cells, " << layers << " layers";
  }
}

}  // namespace
}  // namespace morvel
