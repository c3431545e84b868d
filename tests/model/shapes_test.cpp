// How shapes become the initial profiles and inlet series of the compiled case.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "morvel/model.h"

namespace morvel {
namespace {

// Track 1, run time 1 in 10 steps (11 step counts): a speed of 1 gives 11 cells, 0.5 gives 21.
Model ThreeComponents() {
  Model model;
  model.components = {{"A", 1.0}, {"B", 1.0}, {"C", 0.5}};
  model.trackLength = 1.0;
  model.runTime = 1.0;
  model.steps = 11;
  return model;
}

TEST(Shapes, PlugCoversBothEndsOnTheCellsOfItsComponent) {
  Model model = ThreeComponents();
  model.initial["A"] = PlugShape{0.2, 0.5, 3.0};
  model.initial["C"] = PlugShape{0.2, 0.5, 3.0};
  const MigrationCase c = CompileModel(model).migrationCase;
  EXPECT_EQ(c.initialProfiles[0], (std::vector<double>{0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0}));
  std::vector<double> slow(21, 0.0);
  for (int j = 4; j <= 10; ++j) slow[j] = 3;
  EXPECT_EQ(c.initialProfiles[2], slow);
}

TEST(Shapes, ProfilesHaveOneSamplePerCellOfTheRun) {
  Model model = ThreeComponents();
  model.components[1].speed = 0.37;
  model.runTime = 1.7;
  model.steps = 23;
  for (const char* name : {"A", "B", "C"}) model.initial[name] = GaussianShape{0.3, 0.2, 1.0};
  const MigrationCase c = CompileModel(model).migrationCase;
  const std::vector<std::int32_t> cells = RunMigrationCase(c).cellCounts;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(c.initialProfiles[i].size(), static_cast<std::size_t>(cells[i])) << i;
  }
}

TEST(Shapes, GaussianPeaksAtItsCenter) {
  Model model = ThreeComponents();
  model.initial["B"] = GaussianShape{0.5, 0.1, 2.0};
  const std::vector<double> profile = CompileModel(model).migrationCase.initialProfiles[1];
  ASSERT_EQ(profile.size(), 11u);
  EXPECT_EQ(profile[5], 2.0);
  EXPECT_NEAR(profile[4], 2.0 * std::exp(-0.5), 1e-15);
  EXPECT_NEAR(profile[7], 2.0 * std::exp(-2.0), 1e-15);
  EXPECT_NEAR(profile[0], 2.0 * std::exp(-12.5), 1e-18);
}

TEST(Shapes, ConstantsSamplesAndUnnamedComponentsKeepTheirValues) {
  Model model = ThreeComponents();
  model.initial["A"] = ConstantShape{0.5};
  model.initial["B"] = SampledShape{{1.0, 2.0, 4.0}};
  model.inlet["C"] = ConstantShape{0.25};
  const MigrationCase c = CompileModel(model).migrationCase;
  EXPECT_EQ(c.initialProfiles, (std::vector<std::vector<double>>{{0.5}, {1.0, 2.0, 4.0}, {0.0}}));
  EXPECT_EQ(c.inletSeries, (std::vector<std::vector<double>>{{0.0}, {0.0}, {0.25}}));
}

TEST(Shapes, InletSeriesHasOneValuePerStepOverTheRunTime) {
  Model model = ThreeComponents();
  model.inlet["A"] = PlugShape{0.0, 0.1, 1.0};
  model.inlet["C"] = PlugShape{0.5, 2.0, 1.0};
  const MigrationCase c = CompileModel(model).migrationCase;
  EXPECT_EQ(c.inletSeries[0], (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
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
