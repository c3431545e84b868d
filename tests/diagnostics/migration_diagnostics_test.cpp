// What the diagnostics of a migration run report, and the warnings of the runs that look
// plausible but are wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "morvel/diagnostics.h"
#include "morvel/model.h"
#include "morvel/run.h"
#include "support/binding_models.h"

namespace morvel {
namespace {

// A + B <=> C: two pulses on the track meet and bind; the complex falls apart at first order.
MigrationCase Binding(double bindingRate, std::int32_t steps) {
  MigrationCase c;
  c.speeds = {0.5, 0.2, 0.3};
  const std::vector<double> pulse = {0, 0.1, 0.5, 1.0, 0.5, 0.1, 0, 0, 0, 0,
                                     0, 0,   0,   0,   0,   0,   0, 0, 0, 0};
  c.initialProfiles = {pulse, pulse, std::vector<double>(20, 0.0)};
  c.inletSeries = {{0}, {0}, {0}};
  c.secondTerms = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  c.secondCoefficients = {-bindingRate, -bindingRate, bindingRate};
  c.firstTerms = {{2, 2}, {0, 2}, {1, 2}};
  c.firstCoefficients = {-0.5, 0.5, 0.5};
  c.runTime = 6;
  c.trackLength = 1;
  c.stepCount = steps;
  return c;
}

// A -> B at 0.4 per unit time.
MigrationCase Conversion(std::int32_t steps) {
  MigrationCase c;
  c.speeds = {0.5, 0.25};
  c.initialProfiles = {{0, 0.1, 0.5, 1.0, 0.5, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                       std::vector<double>(20, 0.0)};
  c.inletSeries = {{0}, {0}};
  c.firstTerms = {{0, 0}, {1, 0}};
  c.firstCoefficients = {-0.4, 0.4};
  c.runTime = 5;
  c.trackLength = 1;
  c.stepCount = steps;
  return c;
}

std::vector<std::string> Kinds(const MigrationDiagnostics& d) {
  std::vector<std::string> kinds;
  for (const Warning& w : d.warnings) kinds.push_back(w.kind);
  return kinds;
}

std::string Messages(const MigrationDiagnostics& d) {
  std::string text;
  for (const Warning& w : d.warnings) text += w.message + "\n";
  return text;
}

// Without reactions every amount that entered leaves, initial content and inlet alike, on grids
// of different cell counts.
TEST(DiagnoseMigration, PureMigrationGivesOutWhatWentIn) {
  MigrationCase c;
  c.speeds = {1, 0.7};
  c.initialProfiles = {{0, 0.2, 1.5, 0.3, 0}, {0.4, 0.9, 0.1}};
  c.inletSeries = {{0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  c.runTime = 2;
  c.trackLength = 1;
  c.stepCount = 201;
  const MigrationResult r = RunMigrationCase(c);
  const MigrationDiagnostics d = DiagnoseMigration(c, r);
  EXPECT_TRUE(d.balanceClosed);
  ASSERT_EQ(d.components.size(), 2u);
  for (const ComponentDiagnostics& s : d.components) {
    EXPECT_GT(s.initialAmount, 0);
    EXPECT_GT(s.inletAmount, 0);
    EXPECT_NEAR(s.amountOut, s.amountIn, 1e-12 * s.amountIn);
  }
  EXPECT_EQ(d.components[0].cellCount, 101);
  EXPECT_EQ(d.timeStep, 0.01);
  // No term: each component is conserved on its own.
  ASSERT_EQ(d.conserved.size(), 2u);
  for (const ConservedDiagnostics& k : d.conserved) EXPECT_LE(std::fabs(k.relativeDrift), 1e-12);
  EXPECT_TRUE(d.warnings.empty()) << Messages(d);
}

TEST(DiagnoseMigration, ContentStillOnTheTrackLeavesTheBalanceOpen) {
  MigrationCase c = Conversion(501);
  c.runTime = 3;  // B needs 4 to cross the track
  const MigrationDiagnostics d = DiagnoseMigration(c, RunMigrationCase(c));
  EXPECT_FALSE(d.balanceClosed);
  for (const Warning& w : d.warnings) EXPECT_NE(w.kind, "conservation-drift");
}

TEST(DiagnoseMigration, ConservedCombinationsComeFromTheTerms) {
  const MigrationDiagnostics binding =
      DiagnoseMigration(Binding(5, 601), RunMigrationCase(Binding(5, 601)));
  ASSERT_EQ(binding.conserved.size(), 2u);
  EXPECT_EQ(binding.conserved[0].weights, (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(binding.conserved[1].weights, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(CombinationName(binding.conserved[0].weights, {"A", "B", "C"}), "A + C");
  EXPECT_EQ(CombinationName({2, -1, 0}, {}), "2 component 0 - component 1");

  const MigrationDiagnostics conversion =
      DiagnoseMigration(Conversion(501), RunMigrationCase(Conversion(501)));
  ASSERT_EQ(conversion.conserved.size(), 1u);
  EXPECT_EQ(conversion.conserved[0].weights, (std::vector<double>{1, 1}));
  EXPECT_LT(std::fabs(conversion.conserved[0].relativeDrift), 1e-5);
}

struct WarningCase {
  const char* name;
  MigrationCase c;
  std::vector<std::string> kinds;
  std::vector<std::string> fragments;
};

// The runs that return plausible numbers with no word of warning unless diagnosed.
TEST(DiagnoseMigration, WrongRunsWarnAndSayWhatToDo) {
  MigrationCase slow = Conversion(41);
  slow.speeds = {0.6, 0.25};
  slow.runTime = 4;  // dt = 0.1: 0.6 becomes 1 / 16 cells per 0.1
  const std::vector<WarningCase> cases = {
      {"speed 0.6 at 41 steps",
       slow,
       // A drift of 1.8e-5 is within the accuracy a run is asked for: no warning.
       {"speed-adjusted"},
       {"A: the speed 0.6 became 0.625 (+4.17 %)", "use at least 242 steps"}},
      // One warning per kind: the components' sentences are joined.
      {"the conversion at 5 steps",
       Conversion(5),
       {"speed-adjusted"},
       {"A: the speed 0.5 became 0.8 (+60 %)", "; B: the speed 0.25 became 0.267 (+6.67 %)"}},
      // A binding rate 10 times the example's at a tenth of its step count.
      {"fast binding at 201 steps",
       Binding(20, 201),
       {"speed-adjusted", "stiff-step"},
       {"|k| c_max dt reaches 0.6, above 0.5", "use at least 241 steps"}},
  };
  for (const WarningCase& w : cases) {
    SCOPED_TRACE(w.name);
    const MigrationDiagnostics d = DiagnoseMigration(w.c, RunMigrationCase(w.c), {"A", "B", "C"});
    EXPECT_EQ(Kinds(d), w.kinds) << Messages(d);
    for (const std::string& fragment : w.fragments) {
      EXPECT_NE(Messages(d).find(fragment), std::string::npos) << fragment << "\n" << Messages(d);
    }
  }
}

// Advice beyond what memory affords names the most a run can take instead: here 2e9 steps,
// a count of 32 bits whose grids would take some 100 GB. The memory left moves with what else
// runs, so the count named is checked against the largest affordable one read before and after
// the diagnosis, not against one of them.
TEST(DiagnoseMigration, AdviceBeyondMemoryNamesTheLargestAffordableCount) {
  MigrationCase fast = Conversion(41);
  fast.firstCoefficients = {-2e8, 2e8};
  const MigrationResult run = RunMigrationCase(fast);
  const std::int64_t before = LargestAffordableStepCount(fast);
  const MigrationDiagnostics d = DiagnoseMigration(fast, run, {"A", "B"});
  const std::int64_t after = LargestAffordableStepCount(fast);
  const std::string messages = Messages(d);
  const std::string opening = "no step count a run can afford on this machine (";
  const std::size_t at = messages.find(opening);
  ASSERT_NE(at, std::string::npos) << messages;
  const std::size_t digits = at + opening.size();
  const std::size_t end = messages.find(" at most)", digits);
  ASSERT_NE(end, std::string::npos) << messages;
  const std::int64_t most = std::stoll(messages.substr(digits, end - digits));
  EXPECT_GE(most, std::min(before, after)) << messages;
  EXPECT_LE(most, std::max(before, after)) << messages;
}

TEST(DiagnoseMigration, StepSizesOfTheTerms) {
  const MigrationCase c = Binding(20, 201);
  const MigrationDiagnostics d = DiagnoseMigration(c, RunMigrationCase(c));
  EXPECT_DOUBLE_EQ(d.largestFirstOrderStep, 0.5 * 0.03);
  EXPECT_DOUBLE_EQ(d.largestSecondOrderStep, 20 * 1.0 * 0.03);
}

bool SameBits(const Matrix& a, const Matrix& b) {
  if (a.rows != b.rows || a.cols != b.cols) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a.values[i]) != std::bit_cast<std::uint64_t>(b.values[i])) {
      return false;
    }
  }
  return true;
}

// At |k| dt = 5 the step overshoots below zero; counting those clamps changes no bit.
TEST(DiagnoseMigration, CountsClampedUpdatesWithoutChangingTheResult) {
  MigrationCase fast = Conversion(41);
  fast.firstCoefficients = {-40, 40};
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    RunOptions options;
    options.threads = threads;
    const MigrationResult plain = RunMigrationCase(fast, options);
    options.countClampedUpdates = true;
    const MigrationResult counted = RunMigrationCase(fast, options);
    EXPECT_TRUE(SameBits(plain.traces, counted.traces));
    EXPECT_FALSE(plain.clampedUpdates.has_value());
    ASSERT_TRUE(counted.clampedUpdates.has_value());
    EXPECT_GT(*counted.clampedUpdates, 0);

    const MigrationDiagnostics d = DiagnoseMigration(fast, counted, {"A", "B"});
    EXPECT_EQ(d.clampedUpdates, counted.clampedUpdates);
    EXPECT_NE(Messages(d).find("the clamp at zero changed " +
                               std::to_string(*counted.clampedUpdates) + " cell updates"),
              std::string::npos)
        << Messages(d);
    EXPECT_NE(Messages(d).find("use at least 81 steps"), std::string::npos) << Messages(d);
  }
  RunOptions counting;
  counting.countClampedUpdates = true;
  EXPECT_EQ(RunMigrationCase(Conversion(501), counting).clampedUpdates, 0);
}

TEST(DiagnoseMigration, RefusesAResultOfAnotherCase) {
  const MigrationResult r = RunMigrationCase(Conversion(11));
  MigrationCase other = Binding(5, 11);
  EXPECT_THROW(DiagnoseMigration(other, r), Error);
  MigrationCase badTerm = Conversion(11);
  badTerm.firstTerms[1][0] = 2;
  EXPECT_THROW(DiagnoseMigration(badTerm, r), Error);
}

// kon = 200 at 401 steps: finite, but the conserved amounts drift by 8 % and 23 %, far beyond
// the refinement tolerance; a model whose speeds are far too slow for its run shows only zeros.
TEST(DiagnoseMigration, DriftBeyondTheToleranceAndAnEmptyOutletWarn) {
  const CompiledModel drifting = CompileModel(ParseModel(test::BindingModelText(200, 15, 401)));
  const MigrationDiagnostics d = DiagnoseMigration(
      drifting.migrationCase, RunMigrationCase(drifting.migrationCase), drifting.names);
  ASSERT_EQ(std::ranges::count(Kinds(d), std::string("conservation-drift")), 1) << Messages(d);
  EXPECT_NE(Messages(d).find("is conserved by the reactions, yet what left differs from what "
                             "entered by +"),
            std::string::npos)
      << Messages(d);
  EXPECT_EQ(Messages(d).find("nan"), std::string::npos) << Messages(d);

  Model slow = ParseModel(test::BindingModelText(5, 0.5, 201));
  for (ModelComponent& component : slow.components) component.speed.value /= 60;  // per hour
  const CompiledModel hours = CompileModel(slow);
  const MigrationDiagnostics empty =
      DiagnoseMigration(hours.migrationCase, RunMigrationCase(hours.migrationCase), hours.names);
  EXPECT_EQ(std::ranges::count(Kinds(empty), std::string("nothing-out")), 1) << Messages(empty);
}

}  // namespace
}  // namespace morvel
