// Several threads calling the exports and WriteMatrix at once, each on its own arguments, get
// what serial calls get: the library shares nothing between calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/exports.h"
#include "morvel/plugs.h"
#include "support/files.h"

namespace morvel {
namespace {

using test::forez;
using test::Pforez;
using test::Plugs;

// Everything one RunAll call produces, so a threaded call can be compared field by field with a
// serial one.
struct Outcome {
  std::vector<double> forezTraces;
  std::vector<double> pforezTraces;
  std::vector<double> profile;
  std::string file;
};

// The result is flattened row by row, with both index loops running from 0 up to and including
// each dimension's upper bound.
void Append(std::vector<double>& out, const Variant& result) {
  const HostArray& a = *result.ArrayValue();
  for (std::int32_t i = 0; i <= a.DimensionBounds(1).upper; ++i) {
    for (std::int32_t j = 0; j <= a.DimensionBounds(2).upper; ++j) {
      out.push_back(a.At(std::array{i, j})->RealValue());
    }
  }
}

// A binding A + B <=> C and a plug train, both varied by `seed`.
Outcome RunAll(int seed, const std::string& fileName) {
  // k depends on seed (0.5, 0.6 … 1.0 for seeds 0 to 5), so the outcomes of different threads
  // differ and a mix-up between threads would show.
  const double k = 0.5 + 0.1 * seed;
  const std::vector<double> speeds = {1, 0.55, 0.8};
  const std::vector<std::vector<double>> profiles = {{0, 1, 0.5}, {0.2, 0.9, 0.1}, {0, 0, 0}};
  const std::vector<std::vector<double>> inlets = {{0.1}, {0.3}, {0}};
  const std::vector<std::vector<double>> firstTerms = {{2, 2}, {0, 2}, {1, 2}};
  const std::vector<double> firstCoefficients = {-0.3, 0.3, 0.3};
  const std::vector<std::vector<double>> secondTerms = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  const std::vector<double> secondCoefficients = {-k, -k, k};
  Outcome out;

  Variant traces;
  forez(&traces, DoubleVector(speeds), DoubleVector(firstCoefficients),
        DoubleVector(secondCoefficients), DoubleMatrix(profiles), DoubleMatrix(inlets),
        DoubleMatrix(firstTerms), DoubleMatrix(secondTerms), 4.0, 1.0, 120);
  Append(out.forezTraces, traces);

  // The same case is run again through Pforez, which takes raw handles of native vect, matr and
  // Imat containers. The handles are cast to the pointer types in its signature.
  vect nativeSpeeds{1, 0.55, 0.8};
  vect nativeFirst{-0.3, 0.3, 0.3};
  vect nativeSecond{-k, -k, k};
  matr nativeProfiles{{0, 1, 0.5}, {0.2, 0.9, 0.1}, {0, 0, 0}};
  matr nativeInlets{{0.1}, {0.3}, {0}};
  Imat nativeFirstTerms{{2, 2}, {0, 2}, {1, 2}};
  Imat nativeSecondTerms{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  double** tracesHandle = nullptr;
  Pforez(&tracesHandle, nativeSpeeds.Handle(), nativeFirst.Handle(), nativeSecond.Handle(),
         reinterpret_cast<double**>(nativeProfiles.Handle()),
         reinterpret_cast<double**>(nativeInlets.Handle()),
         reinterpret_cast<std::int32_t**>(nativeFirstTerms.Handle()),
         reinterpret_cast<std::int32_t**>(nativeSecondTerms.Handle()), 4.0, 1.0, 120);
  // nativeTraces is built from the rows Pforez returned through tracesHandle, then flattened row
  // by row into pforezTraces.
  const matr nativeTraces = matr::Adopt(reinterpret_cast<vect*>(tracesHandle));
  for (const vect& row : nativeTraces) out.pforezTraces.insert(out.pforezTraces.end(), row.begin(), row.end());

  Variant profile;
  // seed enters the second value list, so the plug profiles also differ from thread to thread.
  Plugs(&profile, DoubleVector({1, -0.4, 0.7}), DoubleVector({1, 2.0 + seed, 0.5}), 0.3, 60, 7);
  Append(out.profile, profile);

  // The file is written and then read back, so its exact text is compared as well. Each caller
  // passes its own file name, and one thread's rounds run one after another.
  WriteMatrix(fileName, matr{{k, 1.0 / 3}, {0.1 * seed}});
  out.file = test::ReadFile(fileName);
  return out;
}

TEST(ConcurrentCalls, ThreadsGetWhatSerialCallsGet) {
  const test::TemporaryDirectory directory;
  constexpr int kThreads = 6;
  std::vector<Outcome> expected;
  for (int i = 0; i < kThreads; ++i) {
    // Serial runs, one per seed, give the expected outcomes before any thread starts.
    expected.push_back(RunAll(i, directory / ("serial" + std::to_string(i))));
  }
  std::vector<std::vector<Outcome>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Only i is captured by value. Each thread writes only seen[i], and seen was sized before the
    // threads start, so the outer vector never changes while they run.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        // Three rounds per thread mean that later calls also run after the same thread's earlier
        // ones.
        seen[i].push_back(RunAll(i, directory / ("thread" + std::to_string(i))));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    for (const Outcome& o : seen[i]) {
      // memcmp compares forez traces bit for bit, so NaN values and the sign of zero must match
      // too; == on the other vectors counts NaN as unequal and -0 as equal to 0.
      EXPECT_EQ(std::memcmp(o.forezTraces.data(), expected[i].forezTraces.data(),
                            o.forezTraces.size() * sizeof(double)), 0);
      EXPECT_EQ(o.forezTraces.size(), expected[i].forezTraces.size());
      EXPECT_EQ(o.pforezTraces, expected[i].pforezTraces);
      EXPECT_EQ(o.profile, expected[i].profile);
      EXPECT_EQ(o.file, expected[i].file);
    }
  }
}

}  // namespace
}  // namespace morvel
