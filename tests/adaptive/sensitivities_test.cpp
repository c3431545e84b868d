// The adaptive engine's forward sensitivities: against central differences of the engine itself
// at the same cells, for every kind of parameter they follow; two identities that hold in the
// scheme itself; the same bits at every thread count; and the names refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "adaptive/adaptive_models.h"

namespace morvel::testing_adaptive {
namespace {

constexpr double kSensitivityTolerance = 1e-7;

// A + B <=> C at kon, koff; A starts with height hA.
Model Binding() {
  Model m = AdaptiveModel(
      {{"A", 0.5, 0, Gaussian{0.15, 0.04}}, {"B", 0.2, 0, Gaussian{0.15, 0.04}}, {"C", 0.3}}, 1.0,
      3.0, 61, kSensitivityTolerance);
  m.reactions.push_back(
      {"A + B <=> C", std::nullopt, ModelNumber::Named("kon"), ModelNumber::Named("koff")});
  m.initial["A"] = GaussianShape{0.15, 0.04, ModelNumber::Named("hA")};
  m.parameters = {{"kon", 200.0}, {"koff", 15.0}, {"hA", 1.0}};
  m.solver.cells = 128;
  return m;
}

// A -> B at rate k, A fed at the inlet by a Gaussian pulse of height q.
Model FedDecay() {
  Model m = AdaptiveModel({{"A", 1.0, 1e-3}, {"B", 0.5, 1e-3}}, 1.0, 3.0, 61, kSensitivityTolerance);
  m.reactions.push_back({"A -> B", ModelNumber::Named("k"), std::nullopt, std::nullopt});
  m.inlet["A"] = GaussianShape{0.4, 0.1, ModelNumber::Named("q")};
  m.parameters = {{"k", 2.0}, {"q", 0.5}};
  m.solver.cells = 128;
  return m;
}

// A Gaussian spreading as it moves, at dispersion D.
Model Spreading() {
  Model m = AdaptiveModel({{"A", 1.0, 0, Gaussian{0.2, 0.05}}}, 1.0, 1.5, 61, kSensitivityTolerance);
  m.components[0].dispersion = ModelNumber::Named("D");
  m.parameters = {{"D", 2e-3}};
  m.solver.cells = 128;
  return m;
}

// The largest difference of `a` from `b` relative to b's largest value.
double Disagreement(const Matrix& a, const Matrix& b) {
  double difference = 0;
  double size = 0;
  for (std::size_t k = 0; k < b.values.size(); ++k) {
    difference = std::max(difference, std::fabs(a.values[k] - b.values[k]));
    size = std::max(size, std::fabs(b.values[k]));
  }
  return difference / size;
}

// (traces at value (1 + step) - traces at value (1 - step)) / (2 step value).
Matrix CentralDifference(const Model& model, const std::string& name, double step) {
  const double value = model.parameters.at(name);
  Model up = model;
  up.parameters[name] = value * (1 + step);
  Model down = model;
  down.parameters[name] = value * (1 - step);
  const Matrix above = RunAdaptiveModel(CompileModel(up)).traces;
  const Matrix below = RunAdaptiveModel(CompileModel(down)).traces;
  Matrix d = above;
  for (std::size_t k = 0; k < d.values.size(); ++k) {
    d.values[k] =
        (above.values[k] - below.values[k]) / (up.parameters[name] - down.parameters[name]);
  }
  return d;
}

struct DifferenceCase {
  const char* what;
  Model (*model)();
  std::vector<std::string> parameters;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.what; }

class SensitivityAgainstDifferences : public testing::TestWithParam<DifferenceCase> {};

// At tolerance 1e-7 the traces of two runs differ by about 1e-7 of their peak from step choices
// alone; over a difference step of 1e-3 of the value that is 1e-4 of the derivative, and the
// step's own error is of order 1e-6.
TEST_P(SensitivityAgainstDifferences, AgreeWithinTheSolversAccuracy) {
  const Model model = GetParam().model();
  AdaptiveOptions options;
  options.sensitivities = GetParam().parameters;
  const AdaptiveResult r = RunAdaptiveModel(model, {}, options);
  ASSERT_EQ(r.sensitivities.size(), options.sensitivities.size());
  for (std::size_t k = 0; k < options.sensitivities.size(); ++k) {
    const std::string& name = options.sensitivities[k];
    const Matrix difference = CentralDifference(model, name, 1e-3);
    ASSERT_EQ(r.sensitivities[k].rows, difference.rows);
    ASSERT_EQ(r.sensitivities[k].cols, difference.cols);
    EXPECT_LT(Disagreement(r.sensitivities[k], difference), 2e-3) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adaptive, SensitivityAgainstDifferences,
    testing::Values(
        DifferenceCase{"binding: rate constants and a height", Binding, {"kon", "koff", "hA"}},
        DifferenceCase{"decay: rate constant and inlet height", FedDecay, {"k", "q"}},
        DifferenceCase{"dispersion", Spreading, {"D"}}));

// Two identities that hold in the scheme itself, whose transport is positively homogeneous
// (T(c u) = c T(u) for c > 0: the limiter sees ratios only). A decaying from its initial
// profile, du/dt = T(u) - k u, is u = e^(-k t) w with dw/dt = T(w), so d trace_A / dk =
// -t trace_A; and the traces of a linear model scale with the inlet's height, so d trace / dq =
// trace / q.
struct Identity {
  const char* what;
  Model (*model)();
  std::string parameter;
  double (*expected)(const Model& model, double time, double trace);
};

void PrintTo(const Identity& c, std::ostream* os) { *os << c.what; }

Model Decay() {
  Model m = AdaptiveModel({{"A", 1.0, 1e-3, Gaussian{0.3, 0.05}}, {"B", 0.5, 1e-3}}, 1.0, 1.5, 61,
                          kSensitivityTolerance);
  m.reactions.push_back({"A -> B", ModelNumber::Named("k"), std::nullopt, std::nullopt});
  m.parameters = {{"k", 2.0}};
  m.solver.cells = 128;
  return m;
}

class SensitivityIdentity : public testing::TestWithParam<Identity> {};

TEST_P(SensitivityIdentity, HoldsForTheTraceOfA) {
  const Model model = GetParam().model();
  AdaptiveOptions options;
  options.sensitivities = {GetParam().parameter};
  const AdaptiveResult r = RunAdaptiveModel(model, {}, options);
  // Row 0, A's trace: B's sensitivity to k has no such form.
  Matrix expected{1, r.traces.cols, std::vector<double>(static_cast<std::size_t>(r.traces.cols))};
  Matrix sensitivity = expected;
  for (std::int32_t k = 0; k < r.traces.cols; ++k) {
    expected(0, k) = GetParam().expected(model, OutputTime(model, k), r.traces(0, k));
    sensitivity(0, k) = r.sensitivities[0](0, k);
  }
  EXPECT_LT(Disagreement(sensitivity, expected), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Adaptive, SensitivityIdentity,
                         testing::Values(Identity{"decay", Decay, "k",
                                                  [](const Model&, double time, double trace) {
                                                    return -time * trace;
                                                  }},
                                         Identity{"inlet height", FedDecay, "q",
                                                  [](const Model& m, double, double trace) {
                                                    return trace / m.parameters.at("q");
                                                  }}));

// A parameter at 0 (its size for the error test is then 1) giving a plug's value at the inlet,
// whose jumps the plain run, fed nothing, does not restart at: the model is linear in it, so the
// sensitivity is the traces at value 1.
TEST(SensitivityIdentity, AnInletPlugAtZeroGivesTheTracesAtOne) {
  Model model = AdaptiveModel({{"A", 1.0, 1e-3}}, 1.0, 2.0, 61, kSensitivityTolerance);
  model.inlet["A"] = PlugShape{0.2, 0.5, ModelNumber::Named("q")};
  model.parameters = {{"q", 0.0}};
  model.solver.cells = 128;
  AdaptiveOptions options;
  options.sensitivities = {"q"};
  const AdaptiveResult r = RunAdaptiveModel(model, {}, options);
  Model atOne = model;
  atOne.parameters["q"] = 1.0;
  EXPECT_LT(Disagreement(r.sensitivities[0], RunAdaptiveModel(atOne).traces), 1e-6);
}

TEST(SensitivityRuns, SameBitsAtEveryThreadCountAndTheRefinementOfThePlainRun) {
  Model model = Binding();
  model.solver.cells = 0;
  model.solver.tolerance = 1e-3;
  AdaptiveOptions options;
  options.sensitivities = {"kon", "koff"};
  RunOptions one;
  one.threads = 1;
  RunOptions eight;
  eight.threads = 8;
  const AdaptiveResult a = RunAdaptiveModel(model, one, options);
  const AdaptiveResult b = RunAdaptiveModel(model, eight, options);
  ASSERT_EQ(a.sensitivities.size(), 2U);
  EXPECT_EQ(a.traces.values, b.traces.values);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(a.sensitivities[k].values, b.sensitivities[k].values);
  }
  // The refinement is the plain run's, and the plain run's bits do not depend on the form of the
  // model it was given.
  const AdaptiveResult plain = RunAdaptiveModel(CompileModel(model));
  EXPECT_EQ(a.diagnostics.cellsTried, plain.diagnostics.cellsTried);
  EXPECT_EQ(a.diagnostics.estimatedError, plain.diagnostics.estimatedError);
  EXPECT_EQ(a.diagnostics.cells, plain.diagnostics.cells);
  EXPECT_EQ(RunAdaptiveModel(model).traces.values, plain.traces.values);
  EXPECT_TRUE(plain.sensitivities.empty());
  // The two runs take different time steps (the sensitivities share the error test): their
  // traces differ by a few tolerances (measured: 2.7e-3, the plain run's own error against a run
  // at 1e-6 on the same cells being 2.8e-3).
  EXPECT_LT(Disagreement(a.traces, plain.traces), 5e-3);
}

std::string Refusal(const Model& model, const std::vector<std::string>& names) {
  AdaptiveOptions options;
  options.sensitivities = names;
  try {
    RunAdaptiveModel(model, {}, options);
  } catch (const Error& e) {
    return e.what();
  }
  return "accepted";
}

struct BadName {
  const char* fault;
  std::vector<std::string> names;
  std::string message;
};

void PrintTo(const BadName& c, std::ostream* os) { *os << c.fault; }

class SensitivityRefusal : public testing::TestWithParam<BadName> {};

// A model whose parameters give every kind of number.
Model EveryKindOfNumber() {
  Model m = FedDecay();
  m.components[0].speed = ModelNumber::Named("v");
  m.initial["B"] = PlugShape{ModelNumber::Named("from"), 0.5, 1.0};
  m.inlet["A"] = GaussianShape{ModelNumber::Named("t0"), 0.1, ModelNumber::Named("q")};
  m.runTime = ModelNumber::Named("T");
  m.parameters.insert({{"v", 1.0}, {"from", 0.2}, {"t0", 0.4}, {"T", 3.0}, {"unused", 1.0}});
  return m;
}

TEST_P(SensitivityRefusal, NamesTheParameter) {
  EXPECT_EQ(Refusal(EveryKindOfNumber(), GetParam().names), GetParam().message);
}

const std::string kFollowed =
    "; sensitivities are to rate constants, dispersions and the heights of initial and inlet "
    "shapes (a constant, a plug's value, a Gaussian's height)";

INSTANTIATE_TEST_SUITE_P(
    Adaptive, SensitivityRefusal,
    testing::Values(
        BadName{"unknown", {"k", "kx"}, "sensitivities: the model has no parameter \"kx\""},
        BadName{"unused",
                {"unused"},
                "sensitivities: no number of the model uses the parameter \"unused\""},
        BadName{"twice", {"k", "q", "k"}, "sensitivities: the parameter \"k\" is named twice"},
        BadName{"a speed",
                {"v"},
                "sensitivities: the parameter \"v\" is components[0].speed" + kFollowed},
        BadName{"a plug's end",
                {"from"},
                "sensitivities: the parameter \"from\" is initial.B.plug.from" + kFollowed},
        BadName{"a Gaussian's centre",
                {"t0"},
                "sensitivities: the parameter \"t0\" is inlet.A.gaussian.center" + kFollowed},
        BadName{
            "the run time", {"T"}, "sensitivities: the parameter \"T\" is runTime" + kFollowed}));

TEST(SensitivityRefusal, TheCompiledModelTakesNone) {
  AdaptiveOptions options;
  options.sensitivities = {"k"};
  try {
    RunAdaptiveModel(CompileModel(FedDecay()), {}, options);
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "sensitivities need the model's parameters: run the Model, not its compiled "
                 "form");
  }
}

}  // namespace
}  // namespace morvel::testing_adaptive
