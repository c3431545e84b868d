// Models that are refused, and what the message says: for an equation, the reaction's index
// and text and the column of the fault.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "morvel/model.h"

namespace morvel {
namespace {

// A model of components A, B, C with `reactions` (a JSON list) and `more` keys.
std::string ModelText(const std::string& reactions, const std::string& more = "") {
  return R"({"components": [{"name": "A", "speed": 1.0}, {"name": "B", "speed": 0.5},
                            {"name": "C", "speed": 0.8}],
             "reactions": )" +
         reactions + R"(, "trackLength": 1.0, "runTime": 1.0, "steps": 11)" +
         (more.empty() ? "" : ", " + more) + "}";
}

std::string Rate(const std::string& equation) {
  return R"([{"equation": ")" + equation + R"(", "rate": 1.0}])";
}

std::string Refusal(const Model& model) {
  try {
    CompileModel(model);
  } catch (const Error& e) {
    return e.what();
  }
  return "accepted";
}

std::string Refusal(const std::string& text) {
  try {
    return Refusal(ParseModel(text));
  } catch (const Error& e) {
    return e.what();
  }
}

struct RefusalCase {
  const char* fault;
  std::string text;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.fault; }

class ModelRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ModelRefusal, NamesWhereTheFaultIs) {
  EXPECT_EQ(Refusal(GetParam().text), GetParam().message);
}

const RefusalCase kEquationCases[] = {
    {"unknown species", ModelText(Rate("A + X -> C")),
     R"(reactions[0] "A + X -> C", column 5: unknown species "X")"},
    {"unknown product", ModelText(Rate("A -> B + Cx")),
     R"(reactions[0] "A -> B + Cx", column 10: unknown species "Cx")"},
    {"no arrow", ModelText(Rate("A + B")),
     R"(reactions[0] "A + B", column 6: no arrow: write '->' or '<=>' between reactants and products)"},
    {"empty equation", ModelText(Rate("")),
     R"(reactions[0] "", column 1: no arrow: write '->' or '<=>' between reactants and products)"},
    {"two arrows", ModelText(Rate("A -> B -> C")),
     R"(reactions[0] "A -> B -> C", column 8: a second arrow: a reaction has one '->' or '<=>')"},
    {"missing plus", ModelText(Rate("A B -> C")),
     R"(reactions[0] "A B -> C", column 3: expected '+' or an arrow ('->' or '<=>'), found 'B')"},
    {"other arrow", ModelText(Rate("A = B")),
     R"(reactions[0] "A = B", column 3: expected '+' or an arrow ('->' or '<=>'), found '=')"},
    {"plus before the arrow", ModelText(Rate("A + -> C")),
     R"(reactions[0] "A + -> C", column 5: a species must follow '+')"},
    {"plus at the end", ModelText(Rate("A -> C +")),
     R"(reactions[0] "A -> C +", column 9: a species must follow '+')"},
    {"not a name", ModelText(Rate("A -> _C")),
     R"(reactions[0] "A -> _C", column 6: expected a species name (a letter, then letters, digits or '_'), found '_')"},
    {"column in characters", ModelText(Rate("A → B")),
     R"(reactions[0] "A → B", column 3: expected '+' or an arrow ('->' or '<=>'), found '→')"},
    {"third order", ModelText(Rate("A + B + C -> A")),
     R"(reactions[0] "A + B + C -> A", column 9: third-order reactions are not supported: the forward direction has 3 reactant molecules (at most 2))"},
    {"third order by a factor", ModelText(Rate("A + 2 B -> C")),
     R"(reactions[0] "A + 2 B -> C", column 5: third-order reactions are not supported: the forward direction has 3 reactant molecules (at most 2))"},
    {"third order in reverse",
     ModelText(R"([{"equation": "C <=> 3 A", "forward": 1.0, "reverse": 1.0}])"),
     R"(reactions[0] "C <=> 3 A", column 7: third-order reactions are not supported: the reverse direction has 3 reactant molecules (at most 2))"},
    {"zero factor", ModelText(Rate("0 A -> B")),
     R"(reactions[0] "0 A -> B", column 1: stoichiometric factor 0 is not positive)"},
    {"negative factor", ModelText(Rate("A -> -2 B")),
     R"(reactions[0] "A -> -2 B", column 6: stoichiometric factor -2 is not positive)"},
    {"fractional factor", ModelText(Rate("1.5 A -> B")),
     R"(reactions[0] "1.5 A -> B", column 1: stoichiometric factor 1.5 is not a whole number)"},
    {"huge factor", ModelText(Rate("A -> 12345678901 B")),
     R"(reactions[0] "A -> 12345678901 B", column 6: stoichiometric factor 12345678901 is too large)"},
    {"zero order", ModelText(Rate("-> A")),
     R"(reactions[0] "-> A", column 1: the forward direction has no reactant (zero-order reactions are not supported))"},
    {"reversible without products",
     ModelText(R"([{"equation": "A <=>", "forward": 1.0, "reverse": 1.0}])"),
     R"(reactions[0] "A <=>", column 6: the reverse direction has no reactant (zero-order reactions are not supported))"},
    {"second reaction",
     ModelText(R"([{"equation": "A -> B", "rate": 1.0}, {"equation": "B -> D", "rate": 1.0}])"),
     R"(reactions[1] "B -> D", column 6: unknown species "D")"},
};
INSTANTIATE_TEST_SUITE_P(Equations, ModelRefusal, testing::ValuesIn(kEquationCases));

const RefusalCase kConstantCases[] = {
    {"missing rate", ModelText(R"([{"equation": "A -> B"}])"),
     R"(reactions[0] "A -> B": missing "rate")"},
    {"missing reverse", ModelText(R"([{"equation": "A <=> B", "forward": 1.0}])"),
     R"(reactions[0] "A <=> B": missing "reverse")"},
    {"rate of a reversible reaction",
     ModelText(R"([{"equation": "A <=> B", "rate": 1.0, "forward": 1.0, "reverse": 1.0}])"),
     R"(reactions[0] "A <=> B": "rate" is a constant of '->' reactions)"},
    {"forward of an irreversible reaction",
     ModelText(R"([{"equation": "A -> B", "rate": 1.0, "forward": 1.0}])"),
     R"(reactions[0] "A -> B": "forward" is a constant of '<=>' reactions)"},
    {"negative rate", ModelText(R"([{"equation": "A -> B", "rate": -0.5}])"),
     R"(reactions[0] "A -> B": "rate" = -0.5 is negative (write the equation the other way round))"},
    {"rate not a number", ModelText(R"([{"equation": "A -> B", "rate": true}])"),
     R"(reactions[0] "A -> B": "rate" must be a number or a parameter name)"},
    {"unknown reaction key", ModelText(R"([{"equation": "A -> B", "rate": 1.0, "k": 1.0}])"),
     R"(reactions[0] "A -> B": unknown key "k")"},
    {"no equation", ModelText(R"([{"rate": 1.0}])"), R"(reactions[0]: missing key "equation")"},
};
INSTANTIATE_TEST_SUITE_P(Constants, ModelRefusal, testing::ValuesIn(kConstantCases));

const std::string kNoReactions = "[]";
const RefusalCase kModelCases[] = {
    {"component named twice",
     R"({"components": [{"name": "A", "speed": 1.0}, {"name": "B", "speed": 1.0},
                        {"name": "A", "speed": 2.0}], "trackLength": 1, "runTime": 1, "steps": 11})",
     R"(components[2] "A": the name is given twice (also components[0]))"},
    {"component name",
     R"({"components": [{"name": "2B", "speed": 1.0}], "trackLength": 1, "runTime": 1, "steps": 11})",
     R"(components[0] "2B": a name is letters, digits and '_', starting with a letter)"},
    {"zero speed",
     R"({"components": [{"name": "A", "speed": 0}], "trackLength": 1, "runTime": 1, "steps": 11})",
     R"(components[0] "A": speed = 0 is not finite and non-zero)"},
    {"unknown component key",
     R"({"components": [{"name": "A", "sped": 1}], "trackLength": 1, "runTime": 1, "steps": 11})",
     R"(components[0]: unknown key "sped")"},
    {"no components", R"({"components": [], "trackLength": 1, "runTime": 1, "steps": 11})",
     "components is empty"},
    {"one step",
     R"({"components": [{"name": "A", "speed": 1}], "trackLength": 1, "runTime": 1, "steps": 1})",
     "steps = 1 is below 2"},
    {"steps not whole",
     R"({"components": [{"name": "A", "speed": 1}], "trackLength": 1, "runTime": 1, "steps": 2.5})",
     R"("steps" must be a whole number from -2147483648 to 2147483647)"},
    {"no track",
     R"({"components": [{"name": "A", "speed": 1}], "trackLength": 0, "runTime": 1, "steps": 3})",
     "trackLength = 0 is not finite and positive"},
    {"malformed JSON", "{\"components\": [}",
     "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 17: syntax "
     "error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
    {"unknown key", ModelText(kNoReactions, R"("stepCount": 3)"), R"(unknown key "stepCount")"},
    {"unknown unit", ModelText(kNoReactions, R"("units": {"time": "s", "mass": "g"})"),
     R"(units: unknown key "mass")"},
    {"another kind", ModelText(kNoReactions, R"("kind": "plugs")"),
     R"(a model (a case with "components") is a migration case: "kind" must be "migration")"},
    {"shape of no component", ModelText(kNoReactions, R"("initial": {"D": {"constant": 1}})"),
     R"(initial.D: "D" is not a component)"},
    {"plug backwards",
     ModelText(kNoReactions, R"("inlet": {"B": {"plug": {"from": 0.5, "to": 0.25, "value": 1}}})"),
     R"(inlet.B: plug "to" = 0.25 is below "from" = 0.5)"},
    {"plug key",
     ModelText(kNoReactions, R"("initial": {"A": {"plug": {"from": 0, "upto": 1, "value": 1}}})"),
     R"(initial.A.plug: unknown key "upto")"},
    {"plug value missing",
     ModelText(kNoReactions, R"("initial": {"A": {"plug": {"from": 0, "to": 1}}})"),
     R"(initial.A.plug: missing key "value")"},
    {"flat gaussian",
     ModelText(kNoReactions,
               R"("initial": {"A": {"gaussian": {"center": 0.5, "width": 0, "height": 1}}})"),
     R"(initial.A: gaussian "width" = 0 is not positive)"},
    {"unknown shape", ModelText(kNoReactions, R"("initial": {"A": {"square": 1}})"),
     R"(initial.A: unknown shape "square" (the shapes are "constant", "plug", "gaussian" and "samples"))"},
    {"two shapes", ModelText(kNoReactions, R"("initial": {"A": {"constant": 1, "samples": [1]}})"),
     R"(initial.A: give exactly one shape: "constant", "plug", "gaussian" or "samples")"},
    {"no samples", ModelText(kNoReactions, R"("inlet": {"A": {"samples": []}})"),
     R"(inlet.A: "samples" is empty)"},
    {"samples not numbers", ModelText(kNoReactions, R"("inlet": {"A": {"samples": [1, "x"]}})"),
     R"(inlet.A: "samples" must be a list of numbers)"},
};
INSTANTIATE_TEST_SUITE_P(Model, ModelRefusal, testing::ValuesIn(kModelCases));

// Numbers that JSON cannot carry but a program can.
TEST(ModelRefusal, NonFiniteNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Model base = ParseModel(ModelText(Rate("A -> B")));
  const struct {
    std::function<void(Model&)> change;
    std::string message;
  } cases[] = {
      {[&](Model& m) { m.reactions[0].rate = nan; },
       R"(reactions[0] "A -> B": "rate" = nan is not finite)"},
      {[&](Model& m) { m.reactions[0].rate = inf; },
       R"(reactions[0] "A -> B": "rate" = inf is not finite)"},
      {[&](Model& m) { m.components[1].speed = -inf; },
       R"(components[1] "B": speed = -inf is not finite and non-zero)"},
      {[&](Model& m) { m.runTime = nan; }, "runTime = nan is not finite and positive"},
      {[&](Model& m) {
         m.initial["A"] = PlugShape{0.0, inf, 1.0};
       },
       R"(initial.A: "to" = inf is not finite)"},
      {[&](Model& m) {
         m.inlet["C"] = GaussianShape{0.5, 0.1, nan};
       },
       R"(inlet.C: "height" = nan is not finite)"},
      {[&](Model& m) {
         m.inlet["C"] = SampledShape{{1.0, inf}};
       },
       R"(inlet.C: "samples"[1] = inf is not finite)"},
      {[&](Model& m) { m.initial["B"] = ConstantShape{nan}; },
       R"(initial.B: "constant" = nan is not finite)"},
  };
  for (const auto& c : cases) {
    Model model = base;
    c.change(model);
    EXPECT_EQ(Refusal(model), c.message);
  }
}

// Reading an equation is linear in its length: a million terms compile, and a fault at the far
// end is placed and quoted briefly. (Quadratic reading took minutes at a fifth of this.)
TEST(ModelRefusal, AnEquationOfAMillionTermsIsReadWhole) {
  std::string equation = "A ->";
  for (int k = 0; k < 1000000; ++k) equation += k == 0 ? " C" : " + C";
  const CompiledModel compiled = CompileModel(ParseModel(ModelText(Rate(equation))));
  EXPECT_EQ(compiled.migrationCase.firstTerms,
            (std::vector<std::vector<std::int32_t>>{{0, 0}, {2, 0}}));
  EXPECT_EQ(compiled.migrationCase.firstCoefficients, (std::vector<double>{-1, 1000000}));

  EXPECT_EQ(Refusal(ModelText(Rate(equation + " + D"))),
            "reactions[0] \"A -> C + C + C + C + C + C + C + C + C +...\", column 4000006: "
            "unknown species \"D\"");
}

}  // namespace
}  // namespace morvel
