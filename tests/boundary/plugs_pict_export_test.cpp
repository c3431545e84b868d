/*
 * Checks PlugsPict, which returns the same column as Plugs and also writes snapshot text files
 * into the current directory, two per plug, with \r\n line ends and the process's decimal
 * separator. Each test runs inside a fresh TemporaryDirectory made current by a CurrentDirectory
 * declared after it, so the CurrentDirectory is destroyed before the directory it entered. Column
 * and WithLocaleSeparator reduce the returned array and the expected file text to values that
 * compare directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "boundary/export_bodies.h"
#include "common/decimal_text.h"
#include "morvel/error.h"
#include "support/exports.h"
#include "support/files.h"

namespace morvel {
namespace {

using test::Plugs;
using test::PlugsPict;

using test::CurrentDirectory;
using test::FailureOf;
using test::FileNames;
using test::ReadFile;
using test::TemporaryDirectory;
namespace fs = std::filesystem;

std::vector<double> Column(const Variant& v) {
  const HostArray& a = *v.ArrayValue();
  std::vector<double> column;
  // Rows are read from index 0 up to the first dimension's upper bound, in column 0 only.
  for (std::int32_t i = 0; i <= a.DimensionBounds(1).upper; ++i) {
    column.push_back(a.At(std::array{i, 0})->RealValue());
  }
  return column;
}

// The text as written with "." as the separator, in the separator of this process.
std::string WithLocaleSeparator(std::string text) {
  for (char& c : text) {
    // For example "0.9375" becomes "0,9375" where the separator is a comma.
    if (c == '.') c = DecimalSeparator();
  }
  return text;
}

TEST(PlugsPictExport, WritesTheTubeBeforeAndAfterTheMixing) {
  const TemporaryDirectory directory;
  const CurrentDirectory inside(directory.path());
  Variant result;
  PlugsPict(&result, DoubleVector({1}), DoubleVector({1}), 0.5, 3, 2);
  EXPECT_EQ(Column(result), (std::vector<double>{0.875, 0.125, 0}));
  EXPECT_EQ(FileNames("."), (std::set<std::string>{"distribution1", "distribution2"}));
  // Numbers are written with at most 15 significant digits, as 0.333333333333333 shows, and the
  // last line of distribution1 is all zeros.
  EXPECT_EQ(ReadFile("distribution1"),
            WithLocaleSeparator("0.9375 0.1875 0 0 0.333333333333333 0.666666666666667 0\r\n"
                                "0.8125 0.0625 0 0 0 0.75 0.375\r\n"
                                "0 0 0 0 0 0 0\r\n"));
  // The first three numbers on each line of distribution2 are the returned column 0.875, 0.125, 0.
  EXPECT_EQ(ReadFile("distribution2"),
            WithLocaleSeparator("0.875 0.125 0 0 0.333333333333333 0.666666666666667 0\r\n"
                                "0.875 0.125 0 0 0 0.75 0.375\r\n"
                                "0.875 0.125 0 0 0 0 0\r\n"));
}

// A snapshot name that links elsewhere ends the call; the file linked to stays as it was.
TEST(PlugsPictExport, NeverWritesThroughALink) {
  const TemporaryDirectory directory;
  const CurrentDirectory inside(directory.path());
  test::WriteFile("precious", "kept\r\n");
  fs::create_symlink("precious", "distribution2");
  Variant result = Variant::OleStr("before");
  // The call fails on distribution2 after distribution1 was written, yet the result keeps its text
  // "before".
  EXPECT_EQ(FailureOf([&] { PlugsPict(&result, DoubleVector({1}), DoubleVector({1}), 0.5, 3, 2); }),
            "distribution2 is not a regular file");
  EXPECT_EQ(ReadFile("precious"), "kept\r\n");
  EXPECT_EQ(FileNames("."), (std::set<std::string>{"distribution1", "distribution2", "precious"}));
  EXPECT_EQ(result.Text(), "before");
}

TEST(PlugsPictExport, EmptyTrainWritesNothing) {
  const TemporaryDirectory directory;
  const CurrentDirectory inside(directory.path());
  Variant result;
  PlugsPict(&result, DoubleVector({}), DoubleVector({}), 0.5, 4, 2);
  EXPECT_EQ(Column(result), (std::vector<double>{0, 0, 0, 0}));
  // No plug means no snapshot file at all, not even an empty one.
  EXPECT_TRUE(FileNames(".").empty());
}

TEST(PlugsPictExport, FailuresLeaveTheResultAsItWas) {
  struct Case {
    Variant lengths;
    std::int32_t layers;
    std::string message;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {Variant::Double(1), 2, "Invalid argument", {}},
      {VariantVector({Variant::Null()}),
       2,
       "Could not convert variant of type (Null) into type (Double)",
       {}},
      {DoubleVector({1, 1}), -1, "Range check error", {}},
      // distribution2 is a directory here: the first snapshot stays.
      {DoubleVector({1, 1}), 2, "File access denied", {"distribution1", "distribution2"}},
  };
  for (const Case& c : cases) {
    const TemporaryDirectory directory;
    const CurrentDirectory inside(directory.path());
    // The directory stands in every case, so each expected file set has distribution2 added below;
    // in the last case, writing to it fails after distribution1 was written.
    fs::create_directory("distribution2");
    Variant result = Variant::OleStr("untouched");
    // The checks before the run (argument shape, element conversion, layers) fail with nothing
    // written, so only the directory is found afterwards.
    EXPECT_EQ(FailureOf([&] {
                PlugsPict(&result, c.lengths, DoubleVector({1, 2}), 0.5, 3, c.layers);
              }),
              c.message);
    EXPECT_EQ(result.Text(), "untouched") << c.message;
    std::set<std::string> files = c.files;
    files.insert("distribution2");
    EXPECT_EQ(FileNames("."), files) << c.message;
  }
}

// One driver serves both exports: the same bits for the same train.
TEST(PlugsPictExport, AgreesWithPlugsBitForBit) {
  // A fixed seed makes the 40 random trains the same on every run: 0 to 7 plugs, about one length
  // in five exactly 0, cells 2 to 31, and layers 1 to 7.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> length(-2, 2);
  std::uniform_real_distribution<double> value(-10, 10);
  std::uniform_real_distribution<double> diffusion(0, 3);
  for (int train = 0; train < 40; ++train) {
    const auto plugs = static_cast<std::size_t>(random() % 8);
    std::vector<double> lengths(plugs);
    std::vector<double> values(plugs);
    for (std::size_t j = 0; j < plugs; ++j) {
      lengths[j] = random() % 5 == 0 ? 0 : length(random);
      values[j] = value(random);
    }
    const double d = diffusion(random);
    const auto cells = static_cast<std::int32_t>(2 + random() % 30);
    const auto layers = static_cast<std::int32_t>(1 + random() % 7);

    const TemporaryDirectory directory;
    const CurrentDirectory inside(directory.path());
    Variant plain;
    Variant pict;
    Plugs(&plain, DoubleVector(lengths), DoubleVector(values), d, cells, layers);
    PlugsPict(&pict, DoubleVector(lengths), DoubleVector(values), d, cells, layers);
    const std::vector<double> a = Column(plain);
    const std::vector<double> b = Column(pict);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Comparing bit patterns, unlike ==, passes on identical NaNs and fails on 0 against -0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
          << "train " << train << ", cell " << i;
    }
    // Each plug yields two files whatever its length, including 0 and negative lengths; the fresh
    // directory for each train keeps the counts from adding up.
    EXPECT_EQ(FileNames(".").size(), 2 * plugs);
  }
}

}  // namespace
}  // namespace morvel
