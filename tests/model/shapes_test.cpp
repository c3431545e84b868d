// How shapes become the initial profiles and inlet series of the compiled case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "morvel/model.h"

namespace morvel {
namespace {

// Track 1, run time 1 over 11 steps (time step 0.1): a speed of 1 gives 11 cells, 0.5 gives 21.
Model ThreeComponents() {
  Model model;
  model.components = {{"A", 1.0}, {"B", 1.0}, {"C", 0.5}};
  model.trackLength = 1.0;
  model.runTime = 1.0;
  model.steps = 11;
  return model;
}

// The tables of the export form are rectangular: every profile is sampled on the finest grid
// (21 cells here), and the run resamples it for the others.
TEST(Shapes, PlugCoversBothEndsOnTheFinestGrid) {
  Model model = ThreeComponents();
  model.initial["A"] = PlugShape{0.2, 0.5, 3.0};
  const MigrationCase c = CompileModel(model).migrationCase;
  std::vector<double> plug(21, 0.0);
  for (int j = 4; j <= 10; ++j) plug[j] = 3;
  EXPECT_EQ(c.initialProfiles, (std::vector<std::vector<double>>{plug, std::vector<double>(21),
                                                                 std::vector<double>(21)}));
}

TEST(Shapes, TheFinestGridTakesItsProfileAsItIs) {
  Model model = ThreeComponents();
  model.components[1].speed = 0.37;
  model.runTime = 1.7;
  model.steps = 23;
  model.initial["A"] = GaussianShape{0.3, 0.2, 1.0};
  const MigrationCase c = CompileModel(model).migrationCase;
  const std::vector<std::int32_t> cells = RunMigrationCase(c).cellCounts;
  EXPECT_EQ(c.initialProfiles[0].size(),
            static_cast<std::size_t>(*std::max_element(cells.begin(), cells.end())));
}

TEST(Shapes, GaussianPeaksAtItsCenter) {
  Model model = ThreeComponents();
  model.initial["B"] = GaussianShape{0.5, 0.1, 2.0};
  const std::vector<double> profile = CompileModel(model).migrationCase.initialProfiles[1];
  ASSERT_EQ(profile.size(), 21u);
  EXPECT_EQ(profile[10], 2.0);
  EXPECT_NEAR(profile[8], 2.0 * std::exp(-0.5), 1e-15);
  EXPECT_NEAR(profile[6], 2.0 * std::exp(-2.0), 1e-15);
  EXPECT_NEAR(profile[0], 2.0 * std::exp(-12.5), 1e-18);
}

TEST(Shapes, RowsAreAsShortAsTheShapesAllow) {
  const auto initialOf = [](std::map<std::string, Shape> shapes) {
    Model model = ThreeComponents();
    model.initial = std::move(shapes);
    return CompileModel(model).migrationCase.initialProfiles;
  };
  using Rows = std::vector<std::vector<double>>;
  EXPECT_EQ(initialOf({{"A", ConstantShape{0.5}}}), (Rows{{0.5}, {0.0}, {0.0}}));
  EXPECT_EQ(initialOf({{"A", ConstantShape{0.5}}, {"C", SampledShape{{1, 2, 4}}}}),
            (Rows{{0.5, 0.5, 0.5}, {0, 0, 0}, {1, 2, 4}}));
  // Samples of two lengths meet on the finest grid, resampled as the run resamples.
  const Rows mixed = initialOf({{"A", SampledShape{{1, 2, 4}}}, {"B", SampledShape{{1, 3}}}});
  ASSERT_EQ(mixed[0].size(), 21u);
  EXPECT_EQ(mixed[0][0], 1);
  EXPECT_EQ(mixed[0][10], 2);
  EXPECT_EQ(mixed[0][15], 3);
  EXPECT_EQ(mixed[0][20], 4);
  EXPECT_EQ(mixed[1][10], 2);
  EXPECT_EQ(mixed[2], std::vector<double>(21));
}

TEST(Shapes, InletSeriesHasOneValuePerStepOverTheRunTime) {
  Model model = ThreeComponents();
  model.inlet["A"] = PlugShape{0.0, 0.1, 1.0};
  model.inlet["C"] = PlugShape{0.5, 2.0, 1.0};
  const MigrationCase c = CompileModel(model).migrationCase;
  EXPECT_EQ(c.inletSeries[0], (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.inletSeries[1], std::vector<double>(11));
  EXPECT_EQ(c.inletSeries[2], (std::vector<double>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(Shapes, RunAndLabelsPassThrough) {
  Model model = ThreeComponents();
  model.units = {"s", "cm", "nM"};
  const CompiledModel compiled = CompileModel(model);
  EXPECT_EQ(compiled.names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(compiled.units.concentration, "nM");
  EXPECT_EQ(compiled.migrationCase.speeds, (std::vector<double>{1.0, 1.0, 0.5}));
  EXPECT_EQ(compiled.migrationCase.stepCount, 11);
  EXPECT_EQ(compiled.migrationCase.runTime, 1.0);
  EXPECT_EQ(compiled.migrationCase.trackLength, 1.0);
}

}  // namespace
}  // namespace morvel
