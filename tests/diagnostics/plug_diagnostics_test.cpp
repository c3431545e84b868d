// The amounts of a plug train and the warnings for the inputs that silently go wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morvel/diagnostics.h"
#include "morvel/run.h"

namespace morvel {
namespace {

PlugTrainCase Train(double diffusion) {
  PlugTrainCase c;
  c.lengths = {0.3, 0.4, 0.3};
  c.values = {1, 0.5, 1};
  c.diffusion = diffusion;
  c.cells = 61;
  c.layers = 12;
  return c;
}

double Total(const std::vector<double>& profile) {
  double total = 0;
  for (const double x : profile) total += x;
  return total;
}

// The train fills less than the tube, so every plug's amount is in the profile: a run in which
// only plug j carries a value leaves exactly plug j's amount, whatever phase it starts at.
TEST(DiagnosePlugTrain, AmountsInAreTheProfilesTotal) {
  const PlugTrainCase c = Train(0.02);
  const PlugTrainDiagnostics d = DiagnosePlugTrain(c, RunPlugTrainCase(c));
  EXPECT_EQ(d.displacementSteps, (std::vector<std::int32_t>{18, 24, 18}));
  ASSERT_EQ(d.amountIn.size(), 3u);
  EXPECT_TRUE(d.balanceClosed);
  EXPECT_NEAR(d.totalOut, d.totalIn, 1e-12 * d.totalIn);
  EXPECT_EQ(d.totalIn, d.amountIn[0] + d.amountIn[1] + d.amountIn[2]);
  EXPECT_TRUE(d.warnings.empty());
  for (std::size_t j = 0; j < c.lengths.size(); ++j) {
    SCOPED_TRACE(j);
    PlugTrainCase alone = c;
    alone.values = {0, 0, 0};
    alone.values[j] = c.values[j];
    EXPECT_NEAR(Total(RunPlugTrainCase(alone).profile), d.amountIn[j], 1e-12 * d.amountIn[j]);
  }
}

// A whole cycle of the shift schedule (layers + 1 steps) moves layer j j + 1 times: a plug of
// n cycles brings its value times n (layers + 1) / 2 tube widths, from any starting phase.
TEST(DiagnosePlugTrain, WholeCyclesBringHalfTheLayersPlusOnePerCycle) {
  PlugTrainCase c = Train(0.02);
  c.lengths = {13.0 / 60, 26.0 / 60, 13.0 / 60};  // 13, 26 and 13 steps on 61 cells, 12 layers
  c.values = {2, 1, 0.5};
  const PlugTrainDiagnostics d = DiagnosePlugTrain(c, RunPlugTrainCase(c));
  EXPECT_EQ(d.displacementSteps, (std::vector<std::int32_t>{13, 26, 13}));
  EXPECT_EQ(d.amountIn, (std::vector<double>{2 * 6.5, 1 * 13.0, 0.5 * 6.5}));
}

TEST(DiagnosePlugTrain, ATrainLongerThanTheTubeLeavesTheBalanceOpen) {
  PlugTrainCase c = Train(0.02);
  c.lengths = {1.5, -0.4};
  const PlugTrainResult r = RunPlugTrainCase(c);
  const PlugTrainDiagnostics d = DiagnosePlugTrain(c, r);
  EXPECT_FALSE(d.balanceClosed);
  EXPECT_GT(d.totalIn, d.totalOut);
}

struct PlugWarningCase {
  const char* name;
  PlugTrainCase c;
  std::string kind;
  std::string fragment;
};

TEST(DiagnosePlugTrain, InputsThatGoSilentlyWrongWarn) {
  PlugTrainCase shortPlug = Train(0.02);
  shortPlug.cells = 6;
  shortPlug.lengths = {0.05, 1};
  // No count of cells that 32 bits hold would give it a step.
  PlugTrainCase tinyPlug = shortPlug;
  tinyPlug.lengths = {1e-300, 1};
  const std::vector<PlugWarningCase> cases = {
      {"negative diffusion", Train(-0.1), "negative-diffusion", "diffusion = -0.1 is negative"},
      {"diffusion 1e16", Train(1e16), "diffusion-precision", "loses precision"},
      {"diffusion 1e308", Train(1e308), "diffusion-precision", "switched off"},
      {"a plug shorter than a step", shortPlug, "plug-without-step",
       "plug 0 (length 0.05) makes 0.25 of a displacement step on 6 cells, which rounds to none: "
       "use at least 12 cells"},
      {"a plug far shorter than any step", tinyPlug, "plug-without-step",
       "which rounds to none: even 2147483647 cells, the most there can be, would not be enough: "
       "use a longer plug"},
  };
  for (const PlugWarningCase& w : cases) {
    SCOPED_TRACE(w.name);
    const PlugTrainDiagnostics d = DiagnosePlugTrain(w.c, RunPlugTrainCase(w.c));
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_EQ(d.warnings[0].kind, w.kind);
    EXPECT_NE(d.warnings[0].message.find(w.fragment), std::string::npos) << d.warnings[0].message;
  }
  // Large enough to mix completely, not so large that the solve loses digits.
  EXPECT_TRUE(DiagnosePlugTrain(Train(1e6), RunPlugTrainCase(Train(1e6))).warnings.empty());
}

}  // namespace
}  // namespace morvel
