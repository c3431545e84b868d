// Bad input is refused before any simulation, with the file, line and column or the key at fault.
#include <gtest/gtest.h>

#include <functional>

#include "fit/synthetic_data.h"
#include "morvel/fit.h"
#include "support/failure.h"
#include "support/files.h"

namespace morvel {
namespace {

using test::FailureOf;

TEST(ReadMeasuredData, ReadsTimesAndSignalsInAnyColumnOrder) {
  test::TemporaryDirectory directory;
  test::WriteFile(directory / "data.csv",
                  "# made by hand\n\"A\", time ,C\r\n1.5,0,2\n\n2.5e-1,0.5,-3\n");
  const MeasuredData data = ReadMeasuredData(directory / "data.csv");
  EXPECT_EQ(data.source, directory / "data.csv");
  EXPECT_EQ(data.times, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(data.columns, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(data.values, (std::vector<std::vector<double>>{{1.5, 0.25}, {2, -3}}));
}

TEST(ReadMeasuredData, RefusesWithFileLineAndColumn) {
  const struct {
    std::string content;
    std::string message;
  } cases[] = {
      {"", ": the data file is empty"},
      {"time,A\n", ": the data file holds no measurements"},
      {"\x89PNG\x01\x02\n", ":1:1: the header has no \"time\" column"},
      {"\xEF\xBB\xBFA,B\n0,1\n", ":1:1: the header has no \"time\" column"},
      {"time,A,A\n0,1,2\n", ":1:3: column \"A\" twice"},
      {"time,,B\n", ":1:2: the header has an empty column name"},
      {"time,A\n0,1\n1,x\n", ":3:2: \"x\" is not a finite number"},
      {"time,A\n0,1\n1,\n", ":3:2: \"\" is not a finite number"},
      {"time,A\n0,1\n1,nan\n", ":3:2: \"nan\" is not a finite number"},
      {"time,A\n0,1\n1,2,3\n", ":3:3: expected 2 columns, found 3"},
      {"time,A\n0,1\n1\n", ":3:2: expected 2 columns, found 1"},
      {"A,time\n0,1\n1,1\n", ":3:2: time 1 appears twice"},
      {"time,A\n1,0\n0.5,1\n", ":3:1: the times are not in increasing order"},
      // A bad field is quoted by its beginning only.
      {"time,A\n0," + std::string(1000000, '7') + "x\n",
       ":2:2: \"" + std::string(40, '7') + "...\" is not a finite number"},
  };
  test::TemporaryDirectory directory;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    test::WriteFile(directory / "data.csv", c.content);
    EXPECT_EQ(FailureOf([&] { ReadMeasuredData(directory / "data.csv"); }),
              (directory / "data.csv") + c.message);
  }
  EXPECT_EQ(FailureOf([&] { ReadMeasuredData(directory / "missing.csv"); }),
            (directory / "missing.csv") + ": cannot read the data file: No such file or directory");
  // A device never ends: the data file is a regular file or nothing.
  EXPECT_EQ(FailureOf([&] { ReadMeasuredData("/dev/zero"); }),
            "/dev/zero: the data file is not a regular file");
}

// Spreadsheets write a byte-order mark before UTF-8 text, and some end lines with a lone CR.
TEST(ReadMeasuredData, ReadsEveryLineEndAndAByteOrderMark) {
  test::TemporaryDirectory directory;
  for (const std::string text : {"time,A\n0,1\n2,3\n", "\xEF\xBB\xBFtime,A\r\n0,1\r\n2,3",
                                 "time,A\r0,1\r2,3\r", "\xEF\xBB\xBFtime,A\r0,1\n\n2,3\r\n"}) {
    SCOPED_TRACE(text);
    test::WriteFile(directory / "data.csv", text);
    const MeasuredData data = ReadMeasuredData(directory / "data.csv");
    EXPECT_EQ(data.times, (std::vector<double>{0, 2}));
    EXPECT_EQ(data.columns, (std::vector<std::string>{"A"}));
    EXPECT_EQ(data.values, (std::vector<std::vector<double>>{{1, 3}}));
  }
}

TEST(CheckFitProblem, RefusesWhatCannotBeFitted) {
  const auto valid = [] {
    FitProblem problem;
    FitExperiment e = test::BindingExperiment();
    e.name = "binding";
    e.data = {"data.csv", {0, 3, 6}, {"A", "C"}, {{1, 2, 3}, {4, 5, 6}}};
    problem.experiments.push_back(std::move(e));
    problem.free = {{"kon", 2, 0, 10}};
    problem.fixed = {{"koff", 0.5}};
    return problem;
  };
  const struct {
    std::function<void(FitProblem&)> spoil;
    const char* message;
  } cases[] = {
      {[](FitProblem& p) { p.free[0].start = 11; },
       "free parameter \"kon\": the start 11 lies outside its bounds"},
      {[](FitProblem& p) { p.free[0].lower = 20; },
       "free parameter \"kon\": min is greater than max"},
      {[](FitProblem& p) { p.free[0].lower = 10; },
       "free parameter \"kon\": min equals max; give it as a fixed value"},
      {[](FitProblem& p) {
         p.free.push_back({"kon", 1});
       },
       "free parameter \"kon\" is given twice"},
      {[](FitProblem& p) {
         p.free.push_back({"gain", 1});
       },
       "free parameter \"gain\" is used by no experiment"},
      {[](FitProblem& p) { p.free.clear(); }, "the fit has no free parameters"},
      {[](FitProblem& p) { p.fixed.clear(); }, "binding: parameter \"koff\" has no value"},
      {[](FitProblem& p) { p.experiments[0].signals[0].weights[0].component = "D"; },
       "binding: signal \"A\" weighs unknown component \"D\""},
      {[](FitProblem& p) { p.experiments[0].signals[1].weights[0].weight.parameter = "gain"; },
       "binding: the weight parameter \"gain\" has no value"},
      {[](FitProblem& p) { p.experiments[0].signals[1].signal = "B"; },
       "data.csv: no column \"B\""},
      {[](FitProblem& p) { p.experiments[0].data.times[2] = 6.5; },
       "data.csv: time 6.5 lies outside the run, which ends at 6"},
      {[](FitProblem& p) { p.experiments[0].data.times[0] = -1; },
       "data.csv: time -1 lies outside the run, which ends at 6"},
      {[](FitProblem& p) { p.experiments[0].data.times[1] = 0; },
       "data.csv: time 2 repeats the one before"},
      {[](FitProblem& p) { p.experiments[0].data.values[1].pop_back(); },
       "data.csv: column \"C\" has 2 values for 3 times"},
      {[](FitProblem& p) {
         p.free = {{"kon", 2}, {"koff", 1}};
         p.experiments[0].data = {"data.csv", {0}, {"A", "C"}, {{1}, {2}}};
       },
       "the fit has 2 measured values for 2 free parameters"},
  };
  EXPECT_NO_THROW(CheckFitProblem(valid()));
  for (const auto& c : cases) {
    FitProblem problem = valid();
    c.spoil(problem);
    EXPECT_EQ(FailureOf([&] { FitParameters(problem); }), c.message);
  }
}

}  // namespace
}  // namespace morvel
