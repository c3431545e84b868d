// Every input that RunMigration refuses, and that a refused run changes nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

#include "migration_test_support.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

using test::FailureOf;
using test::Matr;
using test::Rows;
using test::Terms;
using test::Values;
using test::Vect;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three components, two first-order terms, one second-order term and stepCount 5, so dt = 1 / (5 -
// 1) = 0.25; each test below breaks one of these values. Traces start empty because the run sizes
// them itself.
struct ValidArguments {
  vect speeds = Vect({1, 0.5, 2});
  vect first = Vect({-0.2, 0.2});
  vect second = Vect({0.1});
  matr traces = Matr({{}, {}, {}});
  matr profiles = Matr({{1}, {0}, {0}});
  matr inlets = Matr({{1, 2}, {0}, {0}});
  Imat firstTerms = Terms({{0, 0}, {1, 0}});
  Imat secondTerms = Terms({{2, 0, 1}});
  double runTime = 1;
  double trackLength = 1;
  std::int32_t stepCount = 5;
};

// Bit patterns, so that a not-a-number compares equal to itself.
std::vector<std::uint64_t> Bits(const vect& v) {
  std::vector<std::uint64_t> bits;
  for (const double x : v) bits.push_back(std::bit_cast<std::uint64_t>(x));
  return bits;
}

// Applies one change to the valid arguments, snapshots the arrays the run may write, runs the call
// through FailureOf and returns its message. FailureOf gives "(no failure)" when the call
// completes, as TheBaseArgumentsRun expects.
std::string Refusal(const std::function<void(ValidArguments&)>& change) {
  ValidArguments a;
  change(a);
  // Speeds are kept as bit patterns because one test sets a speed to not-a-number, which never
  // compares equal as a double.
  const std::vector<std::uint64_t> speeds = Bits(a.speeds);
  const std::vector<double> first = Values(a.first);
  const std::vector<double> second = Values(a.second);
  const auto traces = Rows(a.traces);
  const auto inlets = Rows(a.inlets);
  const std::string message = FailureOf([&] {
    RunMigration(a.speeds, a.first, a.second, a.traces, a.profiles, a.inlets, a.firstTerms,
                 a.secondTerms, a.runTime, a.trackLength, a.stepCount);
  });
  // A refused run changes nothing.
  EXPECT_EQ(Bits(a.speeds), speeds) << message;
  EXPECT_EQ(Values(a.first), first) << message;
  EXPECT_EQ(Values(a.second), second) << message;
  EXPECT_EQ(Rows(a.traces), traces) << message;
  EXPECT_EQ(Rows(a.inlets), inlets) << message;
  return message;
}

TEST(RunMigrationChecks, TheBaseArgumentsRun) {
  EXPECT_EQ(FailureOf([] {
              ValidArguments a;
              RunMigration(a.speeds, a.first, a.second, a.traces, a.profiles, a.inlets,
                           a.firstTerms, a.secondTerms, a.runTime, a.trackLength, a.stepCount);
            }),
            "(no failure)");
}

// Each index in a term row must lie in 0 ... components - 1, each first-order row needs 2 entries
// and each second-order row 3, and each coefficient vector needs at least one entry per row of its
// table; the message names the table, row and column.
TEST(RunMigrationChecks, TermTables) {
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.firstTerms = Terms({{0, 0}, {3, 0}});
            }),
            "firstTerms[1][0] = 3 is not a component (0 ... 2)");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.firstTerms = Terms({{0, -1}, {1, 0}});
            }),
            "firstTerms[0][1] = -1 is not a component (0 ... 2)");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              // The messages agree in number with their counts: "1 entry" but "0 entries".
              a.firstTerms = Terms({{0, 0}, {1}});
            }),
            "firstTerms[1] has 1 entry, a first-order term needs 2");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.firstTerms = Terms({{0, 0}, {}});
            }),
            "firstTerms[1] has 0 entries, a first-order term needs 2");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.secondTerms = Terms({{2, 0}});
            }),
            "secondTerms[0] has 2 entries, a second-order term needs 3");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.secondTerms = Terms({{2, 0, 7}});
            }),
            "secondTerms[0][2] = 7 is not a component (0 ... 2)");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.first = Vect({1}); }),
            "firstCoefficients has 1 entry for 2 terms");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.second = {}; }),
            "secondCoefficients has 0 entries for 1 term");
}

TEST(RunMigrationChecks, ATermWithoutComponents) {
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              // With no speeds there are no components, so every index is out of range, and the
              // message says there are none instead of giving a range.
              a.speeds = {};
              a.firstTerms = Terms({{0, 0}});
            }),
            "firstTerms[0][0] = 0 is not a component (there are none)");
}

TEST(RunMigrationChecks, RowsOfTheMatrices) {
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              // Profiles need one non-empty row per component, and here an empty inlet row is
              // refused as well. Traces need one row per component, whatever those rows hold.
              a.profiles = Matr({{1}, {0}});
            }),
            "initialProfiles has 2 rows for 3 components");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.profiles = Matr({{1}, {}, {0}});
            }),
            "initialProfiles[1] is empty");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.inlets = Matr({{1}}); }),
            "inletSeries has 1 row for 3 components");
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.inlets = Matr({{1}, {}, {0}});
            }),
            "inletSeries[1] is empty");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.traces = Matr({{5}}); }),
            "traces has 1 row for 3 components");
}

TEST(RunMigrationChecks, OneComponentAndOneRow) {
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.speeds = Vect({1});
              a.profiles = {};
              a.firstTerms = {};
              a.secondTerms = {};
            }),
            "initialProfiles has 0 rows for 1 component");
}

// Each speed must be finite and non-zero. The sign of -0 is kept in the message, and negative
// finite speeds pass (see the last test).
TEST(RunMigrationChecks, Speeds) {
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[0] = 0; }),
            "speeds[0] = 0 is not finite and non-zero");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[1] = -0.0; }),
            "speeds[1] = -0 is not finite and non-zero");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[2] = kInf; }),
            "speeds[2] = inf is not finite and non-zero");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[2] = -kInf; }),
            "speeds[2] = -inf is not finite and non-zero");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[0] = kNaN; }),
            "speeds[0] = nan is not finite and non-zero");
}

TEST(RunMigrationChecks, CellCountsBeyondThirtyTwoBits) {
  // dt = 0.25: 1 / (0.25 x 1e-12) = 4e12 whole cells.
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[1] = 1e-12; }),
            "speeds[1] = 1e-12 gives a cell count that does not fit 32 bits");
  // A speed so small that timeStep x speed becomes 0 gives an infinite quotient.
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.speeds[0] = 5e-324; }),
            "speeds[0] = 5e-324 gives a cell count that does not fit 32 bits");
}

// A count of 2e9 + 1 is below 2^31 - 1 = 2147483647, so the count check passes and the refusal
// comes from the size of the tables.
TEST(RunMigrationChecks, TablesLargerThanMemory) {
  // 64 components of 2e9 + 1 cells each: the tables alone would need 3 x 64 x 1.28e11
  // entries of 12 bytes.
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              a.speeds.SetLength(64);
              for (double& s : a.speeds) s = 2e-9;
              a.traces.SetLength(64);
              a.profiles.SetLength(64, 1);
              a.inlets.SetLength(64, 1);
            }),
            "Out of memory");
}

// At 1e300 each grid has 2 cells; the refusal comes from 64 trace rows of 2147483647 doubles,
// about 1.1e12 bytes.
TEST(RunMigrationChecks, TracesLargerThanMemory) {
  EXPECT_EQ(Refusal([](ValidArguments& a) {
              // Grids of 2 cells, but 64 trace rows of 2^31 - 1 values.
              a.speeds.SetLength(64);
              for (double& s : a.speeds) s = 1e300;
              a.traces.SetLength(64);
              a.profiles.SetLength(64, 1);
              a.inlets.SetLength(64, 1);
              a.stepCount = 2147483647;
            }),
            "Out of memory");
}

// runTime and trackLength must be finite and positive. A stepCount of 1 would make dt = runTime /
// (1 - 1) a division by zero.
TEST(RunMigrationChecks, ScalarArguments) {
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.trackLength = -1; }),
            "trackLength = -1 is not finite and positive");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.trackLength = 0; }),
            "trackLength = 0 is not finite and positive");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.trackLength = kNaN; }),
            "trackLength = nan is not finite and positive");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.runTime = kInf; }),
            "runTime = inf is not finite and positive");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.runTime = -0.5; }),
            "runTime = -0.5 is not finite and positive");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.stepCount = 1; }), "stepCount = 1 leaves no time step");
}

// Negative step counts fail with a generic message instead of a named one. The smallest int32 is
// written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
TEST(RunMigrationChecks, NegativeStepCountIsARangeError) {
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.stepCount = -1; }), "Range check error");
  EXPECT_EQ(Refusal([](ValidArguments& a) { a.stepCount = -2147483647 - 1; }), "Range check error");
}

// With no components, the same step count of -1 is accepted, and the run still scales the
// coefficients by dt = -0.5, turning (-0.2, 0.2) into (0.1, -0.1).
TEST(RunMigrationChecks, NegativeStepCountWithoutComponentsRuns) {
  ValidArguments a;
  a.speeds = {};
  a.firstTerms = {};
  a.secondTerms = {};
  a.stepCount = -1;
  RunMigration(a.speeds, a.first, a.second, a.traces, a.profiles, a.inlets, a.firstTerms,
               a.secondTerms, a.runTime, a.trackLength, a.stepCount);
  // dt = 1 / (-1 - 1).
  EXPECT_EQ(Values(a.first), (std::vector<double>{0.1, -0.1}));
}

// Negative speeds and speeds that cross the track within one step are defined: c = 1.
TEST(RunMigrationChecks, NegativeAndVeryHighSpeedsRun) {
  ValidArguments a;
  // -1e-300 gives a negative quotient of about 4e300 in size, yet it is accepted, unlike the
  // positive 1e-12 refused in CellCountsBeyondThirtyTwoBits.
  a.speeds = Vect({-1, 1e300, -1e-300});
  RunMigration(a.speeds, a.first, a.second, a.traces, a.profiles, a.inlets, a.firstTerms,
               a.secondTerms, a.runTime, a.trackLength, a.stepCount);
  // dt = 0.25, c = 1, adjusted speed 1 / 0.25.
  EXPECT_EQ(Values(a.speeds), (std::vector<double>{4, 4, 4}));
  // Every trace row gets stepCount entries, whatever its speed.
  for (const vect& row : a.traces) EXPECT_EQ(row.Length(), 5);
}

}  // namespace
}  // namespace morvel
