/*
 * Checks the command's output helpers: RoundTripText's text for a double, JSON writers that put
 * non-finite values into strings, the time column and unit labels that MigrationTable builds,
 * WriteCsv's header quoting, and WriteSummary's choice of peak. Each test builds a small Matrix or
 * a list of values and compares the whole written text, so a change in spacing or number format
 * fails here.
 */
#include "output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace morvel::cli {
namespace {

TEST(RoundTripText, ShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e21, "1e+21"},
      {123456789012.0, "123456789012"},
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTripText(c.value), c.text) << c.text;
}

TEST(JsonOutput, NonFiniteValuesAreStrings) {
  std::ostringstream out;
  // JSON has no non-finite numbers, so NaN and -Infinity go out as strings, while finite values
  // stay numbers.
  WriteProfileJson(out, {0.5, std::nan(""), -std::numeric_limits<double>::infinity()});
  EXPECT_EQ(out.str(), "{\"profile\": [0.5, \"NaN\", \"-Infinity\"]}\n");
  std::ostringstream traces;
  // The matrix's four values fill it row by row: [1, 2], then [3, 0.25].
  WriteTracesJson(traces, Matrix{2, 2, {1, 2, 3, 0.25}});
  EXPECT_EQ(traces.str(), "{\"traces\": [\n  [1, 2],\n  [3, 0.25]\n]}\n");
}

TEST(CsvOutput, TimeColumnIsStepTimesRunTimeOverIntervals) {
  // With runTime 0.7 and 8 steps, (3 x 0.7) / 7 is 0.29999999999999993 while 3 x (0.7 / 7)
  // would give 0.3.
  const Table table = MigrationTable(Matrix{1, 8, std::vector<double>(8)}, 0.7, {}, {});
  ASSERT_EQ(table.x.size(), 8u);
  EXPECT_EQ(table.x[0], 0);
  EXPECT_EQ(table.x[3], 0.29999999999999993);
  EXPECT_EQ(table.x[7], 0.7);
  EXPECT_EQ(table.series[0].label, "component 0");
}

TEST(CsvOutput, HeaderNamesEverySeriesAndQuotesWhatNeedsIt) {
  std::ostringstream out;
  // Each matrix row is a series, A = {1, 2} and B = {0.5, NaN}; the two times run from 0 to the
  // run time 4. Labels with a comma or a quote are quoted, and inner quotes are doubled.
  WriteCsv(out, MigrationTable(Matrix{2, 2, {1, 2, 0.5, std::nan("")}}, 4,
                               {"A, free", "the \"complex\""}, {}));
  EXPECT_EQ(out.str(),
            "time,\"A, free\",\"the \"\"complex\"\"\"\n"
            "0,1,0.5\n"
            "4,2,NaN\n");
}

TEST(CsvOutput, UnitsOfAModelLabelTheHeaderAndTheSummary) {
  // The first unit labels time and the last labels the values; times 0, 2 and 4 split the run time
  // 4 over three values.
  const Table table = MigrationTable(Matrix{1, 3, {0.5, 2, 1}}, 4, {"A"}, {"s", "cm", "nM"});
  std::ostringstream csv;
  WriteCsv(csv, table);
  EXPECT_EQ(csv.str(), "time (s),A (nM)\n0,0.5\n2,2\n4,1\n");
  std::ostringstream summary;
  WriteSummary(summary, table);
  EXPECT_EQ(summary.str(), "1 series over 3 values of time\n  A: peak 2 nM at time 2 s, last 1 nM\n");
}

// A NaN or an infinity is never the peak; a series without a finite value has none.
TEST(Summary, ThePeakIsTheLargestFiniteValue) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // A's finite values are 3 and 2, so its peak is 3, at index 1, which is time 1 on a run of 3
  // over four values.
  const Table table =
      MigrationTable(Matrix{2, 4, {nan, 3, inf, 2, nan, nan, -inf, nan}}, 3, {"A", "B"}, {});
  std::ostringstream summary;
  WriteSummary(summary, table);
  EXPECT_EQ(summary.str(),
            "2 series over 4 values of time\n"
            "  A: peak 3 at time 1, last 2\n"
            "  B: no finite value, last NaN\n");
}

}  // namespace
}  // namespace morvel::cli
