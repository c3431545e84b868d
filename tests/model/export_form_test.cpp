// The export form that a compiled model prints: exactly the case that runs the model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "morvel/case_file.h"
#include "morvel/model.h"

namespace morvel {
namespace {

using nlohmann::json;

TEST(ExportForm, ReadsAsTheArgumentsOfTheExportWithNames) {
  Model model;
  model.components = {{"A", 1.0}, {"B", 1.0}};
  ModelReaction conversion;
  conversion.equation = "A -> B";
  conversion.rate = 0.4;
  model.reactions = {conversion};
  model.initial["A"] = ConstantShape{1.0};
  model.trackLength = 1.0;
  model.runTime = 1.0;
  model.steps = 3;
  const CompiledModel compiled = CompileModel(model);
  EXPECT_EQ(MigrationCaseJson(compiled.migrationCase, compiled.names), R"({
  "kind": "migration",
  "names": ["A", "B"],
  "speeds": [1.0, 1.0],
  "firstCoefficients": [-0.4, 0.4],
  "secondCoefficients": [],
  "initialProfiles": [
    [1.0],
    [0.0]
  ],
  "inletSeries": [
    [0.0],
    [0.0]
  ],
  "firstTerms": [
    [0, 0],
    [1, 0]
  ],
  "secondTerms": [],
  "runTime": 1.0,
  "trackLength": 1.0,
  "stepCount": 3
}
)");
}

// Random models of up to five components, with reactions of every kind and every shape.
class RandomModels {
 public:
  explicit RandomModels(std::uint32_t seed) : random_(seed) {}

  Model Next() {
    Model model;
    const int components = Whole(1, 5);
    for (int i = 0; i < components; ++i) {
      model.components.push_back({"S" + std::to_string(i), Real(0.05, 2.0)});
    }
    const int reactions = Whole(0, 6);
    for (int r = 0; r < reactions; ++r) model.reactions.push_back(Reaction(components));
    for (int i = 0; i < components; ++i) {
      const std::string name = "S" + std::to_string(i);
      if (Whole(0, 2) > 0) model.initial[name] = AnyShape(1.0);
      if (Whole(0, 2) == 0) model.inlet[name] = AnyShape(1.0);
    }
    model.trackLength = Real(0.5, 1.5);
    model.runTime = Real(0.5, 3.0);
    model.steps = Whole(2, 60);
    return model;
  }

 private:
  int Whole(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double Real(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }

  std::string Species(int components) { return "S" + std::to_string(Whole(0, components - 1)); }

  // One or two molecules, or with `products` any side that no direction reads as reactants.
  std::string Side(int components, bool products) {
    switch (Whole(0, products ? 4 : 2)) {
      case 0:
        return Species(components);
      case 1:
        return "2 " + Species(components);
      case 2:
        return Species(components) + " + " + Species(components);
      case 3:
        return Species(components) + " + 3 " + Species(components);
      default:
        return "";
    }
  }

  ModelReaction Reaction(int components) {
    ModelReaction r;
    if (Whole(0, 1) == 1) {
      r.equation = Side(components, false) + " <=> " + Side(components, false);
      r.forward = Real(0.0, 3.0);
      r.reverse = Real(0.0, 3.0);
    } else {
      r.equation = Side(components, false) + " -> " + Side(components, true);
      r.rate = Real(0.0, 3.0);
    }
    return r;
  }

  Shape AnyShape(double extent) {
    switch (Whole(0, 3)) {
      case 0:
        return ConstantShape{Real(0.0, 2.0)};
      case 1: {
        const double from = Real(0.0, extent);
        return PlugShape{from, from + Real(0.0, extent), Real(0.0, 2.0)};
      }
      case 2:
        return GaussianShape{Real(0.0, extent), Real(0.01, extent), Real(0.0, 2.0)};
      default: {
        SampledShape s;
        for (int j = Whole(1, 9); j > 0; --j) s.values.push_back(Real(0.0, 2.0));
        return s;
      }
    }
  }

  std::mt19937 random_;
};

// Bit patterns, so that -0.0 and 0.0 differ.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

// Through a case file and its reader, as `morvel compile` and `morvel migration` pass it on.
TEST(ExportForm, RandomModelsReadBackAndRunBitForBit) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("morvel_compiled_" + std::to_string(getpid()));
  RandomModels models(20240611);
  RunOptions oneThread;
  oneThread.threads = 1;
  for (int n = 0; n < 100; ++n) {
    const Model model = models.Next();
    SCOPED_TRACE(testing::Message() << "model " << n);
    const CompiledModel compiled = CompileModel(model);
    const MigrationCase& c = compiled.migrationCase;
    std::ofstream(file, std::ios::binary) << MigrationCaseJson(c, compiled.names);
    const CaseFile read = ReadCaseFile(file, CaseKind::kMigration);
    const MigrationCase& r = std::get<MigrationCase>(read.simulation);
    EXPECT_EQ(read.names, compiled.names);
    EXPECT_EQ(Bits(r.speeds), Bits(c.speeds));
    EXPECT_EQ(Bits(r.firstCoefficients), Bits(c.firstCoefficients));
    EXPECT_EQ(Bits(r.secondCoefficients), Bits(c.secondCoefficients));
    EXPECT_EQ(r.firstTerms, c.firstTerms);
    EXPECT_EQ(r.secondTerms, c.secondTerms);
    EXPECT_EQ(Bits(std::vector<double>{r.runTime, r.trackLength}),
              Bits(std::vector<double>{c.runTime, c.trackLength}));
    EXPECT_EQ(r.stepCount, c.stepCount);
    // The reader makes a table of rows of one length, as a host array is: only the runs agree.
    EXPECT_EQ(Bits(RunMigrationCase(r, oneThread).traces.values),
              Bits(RunMigrationCase(c, oneThread).traces.values));
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace morvel
