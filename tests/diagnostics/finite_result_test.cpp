// A run whose traces hold Infinity or NaN has failed: the check names the component and the
// first time, and leaves finite results alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "morvel/diagnostics.h"
#include "morvel/model.h"
#include "support/binding_models.h"
#include "support/failure.h"

namespace morvel {
namespace {

MigrationCase TwoComponents() {
  MigrationCase c;
  c.speeds = {1, 1};
  c.runTime = 8;
  c.stepCount = 5;
  return c;
}

MigrationResult Traces(std::initializer_list<double> row0, std::initializer_list<double> row1) {
  MigrationResult r;
  r.traces.rows = 2;
  r.traces.cols = static_cast<std::int32_t>(row0.size());
  r.traces.values.assign(row0);
  r.traces.values.insert(r.traces.values.end(), row1);
  return r;
}

TEST(CheckFiniteResult, NamesTheEarliestValueThatIsNotFinite) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    MigrationResult result;
    std::string start;
  } cases[] = {
      // The later component goes wrong first: it is the one named.
      {Traces({0, 1, 2, INFINITY, 4}, {0, 1, kNaN, 3, 4}), "B: the trace is NaN from time 4 min on"},
      {Traces({0, -INFINITY, 2, 3, 4}, {0, 1, 2, 3, INFINITY}),
       "A: the trace is -Infinity from time 2 min on"},
      {Traces({0, 1, 2, 3, 4}, {0, 1, 2, 3, INFINITY}), "B: the trace is Infinity from time 8 min on"},
  };
  for (const auto& c : cases) {
    const std::string message =
        test::FailureOf([&] { CheckFiniteResult(TwoComponents(), c.result, {"A", "B"}, "min"); });
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << message;
    EXPECT_NE(message.find("use more steps"), std::string::npos) << message;
  }
  EXPECT_NO_THROW(CheckFiniteResult(TwoComponents(), Traces({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0})));
  EXPECT_EQ(test::FailureOf([&] {
              CheckFiniteResult(TwoComponents(), Traces({kNaN, 1, 2, 3, 4}, {0, 0, 0, 0, 0}));
            }).rfind("component 0: the trace is NaN from time 0 on (step 0 of 5)", 0),
            0u);
}

// kon = 200 at 201 steps: |k| c_max dt is 6, and the run overflows.
TEST(CheckFiniteResult, RefusesTheOverflowingBinding) {
  const CompiledModel model = CompileModel(ParseModel(test::BindingModelText(200, 15, 201)));
  const MigrationResult run = RunMigrationCase(model.migrationCase);
  const std::string message = test::FailureOf(
      [&] { CheckFiniteResult(model.migrationCase, run, model.names, model.units.time); });
  EXPECT_NE(message.find(": the trace is "), std::string::npos) << message;
  EXPECT_NE(message.find(" min on (step "), std::string::npos) << message;
}

}  // namespace
}  // namespace morvel
