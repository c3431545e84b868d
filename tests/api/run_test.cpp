// The public interface against the exports and the direct transcription of the written order:
// the same results to the last bit, the same refusals, and runs that can be stopped.
#include "morvel/run.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reference/migration_reference.h"
#include "reference/plug_reference.h"
#include "support/exports.h"
#include "support/failure.h"
#include "support/files.h"

namespace morvel {
namespace {

using test::FailureOf;
using test::forez;
using test::Plugs;
using test::PlugsPict;
using Rows = std::vector<std::vector<double>>;

// Two doubles count as the same only when their bit patterns match, so 0 and −0 differ even though
// == calls them equal. Any two NaNs count as the same, whatever their sign or payload bits.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult SameRows(const Rows& expected, const Matrix& actual) {
  // The row count is checked first and then the width of each row, so a shape mismatch is reported
  // before any value. The first entry that differs ends the check and names its row and column.
  if (static_cast<std::size_t>(actual.rows) != expected.size()) {
    return ::testing::AssertionFailure() << actual.rows << " rows for " << expected.size();
  }
  for (std::int32_t r = 0; r < actual.rows; ++r) {
    const auto& row = expected[static_cast<std::size_t>(r)];
    if (static_cast<std::size_t>(actual.cols) != row.size()) {
      return ::testing::AssertionFailure() << actual.cols << " columns for " << row.size();
    }
    for (std::int32_t k = 0; k < actual.cols; ++k) {
      if (!SameBits(row[static_cast<std::size_t>(k)], actual(r, k))) {
        return ::testing::AssertionFailure() << "[" << r << "][" << k << "] is " << actual(r, k)
                                             << " for " << row[static_cast<std::size_t>(k)];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The rows of the two-dimensional array of doubles that an export leaves in its result.
Rows RowsOf(const Variant& result) {
  // Each size is the upper bound plus one, so entries are read from index 0. For example, upper
  // bounds of 2 and 1 give 3 rows of 2.
  const HostArray& array = *result.ArrayValue();
  Rows rows(static_cast<std::size_t>(array.DimensionBounds(1).upper + 1),
            std::vector<double>(static_cast<std::size_t>(array.DimensionBounds(2).upper + 1)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      // At takes the indices in row, column order.
      const std::array at{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)};
      rows[i][j] = array.At(at)->RealValue();
    }
  }
  return rows;
}

// Takes the first entry of each row; at() throws on an empty row.
std::vector<double> Column(const Rows& rows) {
  std::vector<double> column;
  for (const auto& row : rows) column.push_back(row.at(0));
  return column;
}

// forez takes its index terms as a matrix of doubles, so each integer term becomes a row of
// doubles.
Variant TermMatrix(const std::vector<std::vector<std::int32_t>>& terms) {
  Rows rows;
  for (const auto& term : terms) rows.emplace_back(term.begin(), term.end());
  return DoubleMatrix(rows);
}

// Passes the case's fields in the export's order and returns whatever forez leaves in its result.
Variant Forez(const MigrationCase& c) {
  Variant result;
  forez(&result, DoubleVector(c.speeds), DoubleVector(c.firstCoefficients),
        DoubleVector(c.secondCoefficients), DoubleMatrix(c.initialProfiles),
        DoubleMatrix(c.inletSeries), TermMatrix(c.firstTerms), TermMatrix(c.secondTerms), c.runTime,
        c.trackLength, c.stepCount);
  return result;
}

// A fixed seed makes every test draw the same cases on every run. Integer includes both bounds;
// Uniform draws from [low, high).
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  double Uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(engine_);
  }
  int Integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

 private:
  std::mt19937_64 engine_;
};

// Random cases whose rows are rectangular, so that forez can take them as host arrays.
MigrationCase RandomMigrationCase(Random& random) {
  MigrationCase c;
  const int components = random.Integer(1, 5);
  c.runTime = random.Uniform(0.5, 3);
  c.trackLength = random.Uniform(0.5, 2);
  // A step count of 0 or 1 is drawn on purpose; the test below expects the run to use 2 steps in
  // that case.
  c.stepCount = random.Integer(0, 40);
  const int profileLength = random.Integer(1, 30);
  const int inletLength = random.Integer(1, 50);
  for (int i = 0; i < components; ++i) {
    // About one speed in ten (Integer(0, 9) == 0) is negative.
    c.speeds.push_back(random.Uniform(0.2, 3) * (random.Integer(0, 9) == 0 ? -1 : 1));
    c.initialProfiles.emplace_back();
    for (int k = 0; k < profileLength; ++k)
      c.initialProfiles.back().push_back(random.Uniform(0, 3));
    c.inletSeries.emplace_back();
    for (int k = 0; k < inletLength; ++k) c.inletSeries.back().push_back(random.Uniform(0, 3));
  }
  // Between 0 and 5 terms, each index within the components, with one coefficient pushed per term
  // so the counts match.
  for (int t = random.Integer(0, 5); t > 0; --t) {
    c.firstTerms.push_back({random.Integer(0, components - 1), random.Integer(0, components - 1)});
    c.firstCoefficients.push_back(random.Uniform(-3, 3));
  }
  for (int t = random.Integer(0, 5); t > 0; --t) {
    c.secondTerms.push_back({random.Integer(0, components - 1), random.Integer(0, components - 1),
                             random.Integer(0, components - 1)});
    c.secondCoefficients.push_back(random.Uniform(-3, 3));
  }
  return c;
}

TEST(RunMigrationCase, MatchesForezAndTheWrittenOrderBitForBit) {
  Random random(20270114);
  for (int trial = 0; trial < 60; ++trial) {
    const MigrationCase c = RandomMigrationCase(random);
    // The reference gets the step count the run is expected to use. For example, stepCount 0
    // becomes 2, which gives a time step of runTime / 1.
    const std::int32_t steps = c.stepCount <= 1 ? 2 : c.stepCount;
    // Copies are made because the reference writes into its arguments. After it runs, speeds is
    // what adjustedSpeeds must equal, and traces, one row per component, is what the run's traces
    // must equal.
    reference::Vector speeds = c.speeds;
    reference::Vector first = c.firstCoefficients;
    reference::Vector second = c.secondCoefficients;
    reference::Matrix inlets = c.inletSeries;
    reference::Matrix traces(c.speeds.size());
    reference::RunMigration(speeds, first, second, traces, c.initialProfiles, inlets, c.firstTerms,
                            c.secondTerms, c.runTime, c.trackLength, steps);

    RunOptions options;
    // Threads cycle through 1, 2 and 3, so the bit-for-bit checks also show that the thread count
    // does not change the result.
    options.threads = trial % 3 + 1;
    const MigrationResult result = RunMigrationCase(c, options);
    EXPECT_TRUE(SameRows(traces, result.traces)) << "trial " << trial;
    EXPECT_TRUE(SameRows(RowsOf(Forez(c)), result.traces)) << "trial " << trial;
    EXPECT_EQ(result.adjustedSpeeds, speeds) << "trial " << trial;
    // For example, runTime 2 with 5 steps gives a time step of 2 / 4 = 0.5.
    EXPECT_EQ(result.timeStep, c.runTime / (steps - 1));
    ASSERT_EQ(result.cellCounts.size(), c.speeds.size());
    for (std::size_t i = 0; i < c.speeds.size(); ++i) {
      // Every component crosses its grid one cell per step.
      const double cells = std::trunc(c.trackLength / (speeds[i] * result.timeStep)) + 1;
      EXPECT_EQ(result.cellCounts[i], std::max(2.0, cells)) << "trial " << trial;
    }
    // Stops at the first failing trial so that one fault does not repeat across 60 trials.
    if (HasFailure()) return;
  }
}

PlugTrainCase RandomPlugTrain(Random& random) {
  PlugTrainCase c;
  // The fewest cells is 2 because a single cell is refused, as the refusal test shows.
  c.cells = random.Integer(2, 30);
  c.layers = random.Integer(1, 8);
  // About one case in six (Integer(0, 5) == 0) has a diffusion of exactly zero.
  c.diffusion = random.Integer(0, 5) == 0 ? 0.0 : random.Uniform(0, 3);
  // From zero to four plugs, with lengths that may be negative.
  for (int j = random.Integer(0, 4); j > 0; --j) {
    c.lengths.push_back(random.Uniform(-1.6, 1.6));
    c.values.push_back(random.Uniform(-2, 5));
  }
  return c;
}

TEST(RunPlugTrainCase, MatchesPlugsAndTheWrittenOrderBitForBit) {
  Random random(20270115);
  for (int trial = 0; trial < 60; ++trial) {
    const PlugTrainCase c = RandomPlugTrain(random);
    Variant plugs;
    Plugs(&plugs, DoubleVector(c.lengths), DoubleVector(c.values), c.diffusion, c.cells, c.layers);
    const std::vector<double> profile = RunPlugTrainCase(c).profile;
    // The first column of Plugs' result, taken as one row, is compared with the profile wrapped as
    // a 1-by-cells matrix.
    EXPECT_TRUE(SameRows({Column(RowsOf(plugs))}, Matrix{1, c.cells, profile}));
    EXPECT_TRUE(
        SameRows({reference::RunPlugTrain(c.lengths, c.values, c.diffusion, c.cells, c.layers)},
                 Matrix{1, c.cells, profile}))
        << "trial " << trial;
    if (HasFailure()) return;
  }
}

// An empty directory is the current one, in the case's run as in RunPlugTrain (it was refused
// as a directory that cannot be made).
TEST(RunPlugTrainCase, AnEmptySnapshotDirectoryIsTheCurrentOne) {
  // The fields are lengths, values, diffusion, then 7 cells and 3 layers.
  const PlugTrainCase c{{0.5, -1.25, 1}, {1, 2, 0.5}, 0.75, 7, 3};
  test::TemporaryDirectory named;
  RunOptions inNamed;
  inNamed.snapshotDirectory = named.path();
  const PlugTrainResult expected = RunPlugTrainCase(c, inNamed);

  test::TemporaryDirectory current;
  RunOptions inCurrent;
  // emplace() holds an empty path, which differs from leaving the optional unset.
  inCurrent.snapshotDirectory.emplace();
  PlugTrainResult result;
  {
    // The run happens with current as the working directory, so that is where an empty path must
    // put the files.
    const test::CurrentDirectory inside(current.path());
    result = RunPlugTrainCase(c, inCurrent);
  }
  EXPECT_EQ(result.profile, expected.profile);
  // Only the names are compared here; the file contents are compared in the next test.
  EXPECT_EQ(test::FileNames(current.path()), test::FileNames(named.path()));
}

TEST(RunPlugTrainCase, WritesTheSnapshotFilesOfPlugsPictAndHandsOverTheSameMatrices) {
  const PlugTrainCase c{{0.5, -1.25, 1}, {1, 2, 0.5}, 0.75, 7, 3};
  test::TemporaryDirectory pict;
  Variant pictResult;
  {
    // PlugsPict takes no directory, so it runs inside pict, and the files it leaves there are what
    // the run's files must match.
    const test::CurrentDirectory inside(pict.path());
    PlugsPict(&pictResult, DoubleVector(c.lengths), DoubleVector(c.values), c.diffusion, c.cells,
              c.layers);
  }

  test::TemporaryDirectory work;
  RunOptions options;
  // This nested directory does not exist yet, so the run has to create both levels.
  options.snapshotDirectory = work.path() / "made" / "here";
  // keepSnapshots is what fills result.snapshots, which must hold 6 entries below.
  options.keepSnapshots = true;
  std::vector<std::int32_t> indices;
  std::vector<Matrix> sunk;
  // Records every index and a copy of every tube, in the order the sink is called.
  options.snapshotSink = [&](std::int32_t index, const Matrix& tube) {
    indices.push_back(index);
    sunk.push_back(tube);
  };
  const PlugTrainResult result = RunPlugTrainCase(c, options);

  EXPECT_EQ(result.profile, Column(RowsOf(pictResult)));
  EXPECT_EQ(test::FileNames(pict.path()), test::FileNames(*options.snapshotDirectory));
  for (const std::string& name : test::FileNames(pict.path())) {
    EXPECT_EQ(test::ReadFile(pict.path() / name), test::ReadFile(*options.snapshotDirectory / name))
        << name;
  }
  EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(result.snapshots.size(), 6u);
  for (std::size_t s = 0; s < result.snapshots.size(); ++s) {
    EXPECT_EQ(result.snapshots[s].rows, c.layers + 1);
    // For this case a snapshot is 4 by 11: layers + 1 rows and cells + 4 columns.
    EXPECT_EQ(result.snapshots[s].cols, c.cells + 4);
    EXPECT_EQ(result.snapshots[s].values, sunk[s].values);
  }
  // After the mixing of the last plug every layer holds the mean profile.
  for (std::int32_t k = 0; k < c.cells; ++k)
    EXPECT_EQ(result.snapshots[5](0, k), result.profile[k]);
}

// Both the public interface and the export, on the same bad input, fail with one message.
TEST(RunMigrationCase, RefusesBadInputAsForezDoes) {
  // The fields are speeds, firstCoefficients, secondCoefficients, initialProfiles, inletSeries,
  // firstTerms, secondTerms, runTime, trackLength and stepCount, the order in which Forez passes
  // them.
  const MigrationCase good{{1, 2}, {0.5}, {}, {{1, 0}, {0, 0}}, {{1}, {0}}, {{1, 0}}, {}, 1, 1, 5};
  struct BadCase {
    const char* what;
    void (*spoil)(MigrationCase&);
  };
  // The "huge speed" case sets a speed of 1e-300; with a track of 1 and a time step of 1/4 that
  // asks for about 4e300 cells.
  const BadCase cases[] = {
      {"zero speed", [](MigrationCase& c) { c.speeds[1] = 0; }},
      {"non-finite run time", [](MigrationCase& c) { c.runTime = NAN; }},
      {"negative track", [](MigrationCase& c) { c.trackLength = -1; }},
      {"term outside the components", [](MigrationCase& c) { c.firstTerms[0][1] = 2; }},
      {"negative term entry", [](MigrationCase& c) { c.firstTerms[0][0] = -1; }},
      {"huge speed", [](MigrationCase& c) { c.speeds[0] = 1e-300; }},
  };
  for (const BadCase& bad : cases) {
    // Each case spoils a fresh copy of good, so only one fault is present at a time.
    MigrationCase c = good;
    bad.spoil(c);
    const std::string expected = FailureOf([&] { Forez(c); });
    // Checks that the export really refuses, so two silent successes cannot pass as matching
    // messages.
    EXPECT_NE(expected, "(no failure)") << bad.what;
    EXPECT_EQ(FailureOf([&] { RunMigrationCase(c); }), expected) << bad.what;
  }
  // Negative threads has no export counterpart, so its message is checked as written.
  RunOptions negativeThreads;
  negativeThreads.threads = -1;
  EXPECT_EQ(FailureOf([&] { RunMigrationCase(good, negativeThreads); }),
            "threads = -1 is negative (0 takes the default)");
}

// The engine clamps a value that is not a number to zero; outside the exports such an input is
// refused by its place instead of becoming 0 unseen.
TEST(RunMigrationCase, RefusesInputsThatAreNotFinite) {
  const MigrationCase good{{1, 2}, {0.5}, {}, {{1, 0}, {0, 0}}, {{1}, {0}}, {{1, 0}}, {}, 1, 1, 5};
  const struct {
    void (*spoil)(MigrationCase&);
    const char* message;
  } cases[] = {
      {[](MigrationCase& c) {
         // Row 1 becomes two entries with NaN at index 1; the message names that exact place.
         c.inletSeries[1] = {0, NAN};
       },
       "inletSeries[1][1] = nan is not finite"},
      {[](MigrationCase& c) { c.initialProfiles[0][1] = NAN; },
       "initialProfiles[0][1] = nan is not finite"},
      {[](MigrationCase& c) { c.firstCoefficients[0] = -INFINITY; },
       "firstCoefficients[0] = -inf is not finite"},
      {[](MigrationCase& c) {
         // A second coefficient is only read when a second term uses it, so one term is added
         // first.
         c.secondTerms = {{0, 0, 1}};
         c.secondCoefficients = {NAN};
       },
       "secondCoefficients[0] = nan is not finite"},
  };
  for (const auto& bad : cases) {
    MigrationCase c = good;
    bad.spoil(c);
    EXPECT_EQ(FailureOf([&] { RunMigrationCase(c); }), bad.message);
  }
  // Rows and entries that the run does not read are not judged.
  MigrationCase extra = good;
  // A third inlet row for two components and a second coefficient for one term are not read by the
  // run, so their NaNs must not cause a refusal.
  extra.inletSeries.push_back({NAN});
  extra.firstCoefficients.push_back(NAN);
  EXPECT_NO_THROW(RunMigrationCase(extra));
}

TEST(RunPlugTrainCase, RefusesBadInputAsPlugsDoes) {
  // Two plugs, 5 cells and 2 layers.
  const PlugTrainCase good{{1, -0.5}, {1, 2}, 0.5, 5, 2};
  struct BadCase {
    const char* what;
    void (*spoil)(PlugTrainCase&);
  };
  const BadCase cases[] = {
      {"too few values", [](PlugTrainCase& c) { c.values.pop_back(); }},
      {"one cell", [](PlugTrainCase& c) { c.cells = 1; }},
      {"negative cells", [](PlugTrainCase& c) { c.cells = -3; }},
      {"no layer", [](PlugTrainCase& c) { c.layers = 0; }},
      {"non-finite length", [](PlugTrainCase& c) { c.lengths[1] = INFINITY; }},
  };
  for (const BadCase& bad : cases) {
    PlugTrainCase c = good;
    bad.spoil(c);
    Variant result;
    const std::string expected = FailureOf([&] {
      Plugs(&result, DoubleVector(c.lengths), DoubleVector(c.values), c.diffusion, c.cells,
            c.layers);
    });
    EXPECT_NE(expected, "(no failure)") << bad.what;
    EXPECT_EQ(FailureOf([&] { RunPlugTrainCase(c); }), expected) << bad.what;
  }
}

TEST(Cancellation, StopsARunAtTheNextStep) {
  const MigrationCase migration{{1, 2}, {0.5}, {}, {{1, 0}, {0, 0}}, {{1}, {0}}, {{1, 0}}, {},
                                1,      1,     50};
  CancelToken token;
  std::int64_t lastProgress = 0;
  RunOptions options;
  options.cancel = &token;
  // Cancelling at step 10 must make the run throw before it reports another step, so lastProgress
  // stays 10.
  options.progress = [&](std::int64_t done, std::int64_t) {
    lastProgress = done;
    if (done == 10) token.Cancel();
  };
  EXPECT_THROW(RunMigrationCase(migration, options), Cancelled);
  EXPECT_EQ(lastProgress, 10);

  // Already cancelled: not a single step.
  lastProgress = 0;
  // The same options are reused with the token still cancelled, so the plug run throws before its
  // first progress report.
  EXPECT_THROW(RunPlugTrainCase({{1, 1}, {1, 2}, 0.5, 20, 3}, options), Cancelled);
  EXPECT_EQ(lastProgress, 0);
}

TEST(Cancellation, LeavesOnlyWholeSnapshotFiles) {
  // Three plugs give six snapshot files in a complete run.
  const PlugTrainCase c{{1, 1, 1}, {1, 2, 3}, 0.5, 20, 3};
  test::TemporaryDirectory whole;
  RunOptions complete;
  complete.snapshotDirectory = whole.path();
  // This uncancelled run gives the contents each file must have.
  RunPlugTrainCase(c, complete);

  test::TemporaryDirectory cancelled;
  CancelToken token;
  RunOptions options;
  options.snapshotDirectory = cancelled.path();
  options.cancel = &token;
  options.snapshotSink = [&](std::int32_t index, const Matrix&) {
    // Cancelling in the sink for index 4 still leaves file 4 written, and whole: the next loop
    // compares it with the complete run's file byte for byte.
    if (index == 4) token.Cancel();  // after the mixing of the second plug
  };
  EXPECT_THROW(RunPlugTrainCase(c, options), Cancelled);
  EXPECT_EQ(
      test::FileNames(cancelled.path()),
      (std::set<std::string>{"distribution1", "distribution2", "distribution3", "distribution4"}));
  for (const std::string& name : test::FileNames(cancelled.path())) {
    EXPECT_EQ(test::ReadFile(cancelled.path() / name), test::ReadFile(whole.path() / name));
  }
}

}  // namespace
}  // namespace morvel
