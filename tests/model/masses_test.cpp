// Masses and formulas of components: every reaction between components with a mass balances,
// and a formula is weighed with the standard atomic weights or refused at its column.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "morvel/model.h"

namespace morvel {
namespace {

// Components Lig, Prot and Cplx with the given JSON members after their speeds.
std::string NamedBindingText(const std::string& lig, const std::string& prot, const std::string& cplx,
                        const std::string& equation = "Lig + Prot <=> Cplx") {
  return R"({"components": [{"name": "Lig", "speed": 1.0)" + lig +
         R"(}, {"name": "Prot", "speed": 0.5)" + prot + R"(}, {"name": "Cplx", "speed": 0.8)" +
         cplx + R"(}], "reactions": [{"equation": ")" + equation +
         R"(", "forward": 200, "reverse": 15}], "trackLength": 1, "runTime": 1, "steps": 11})";
}

std::string Verdict(const std::string& text) {
  try {
    CompileModel(ParseModel(text));
  } catch (const Error& e) {
    return e.what();
  }
  return "accepted";
}

struct BalanceCase {
  const char* what;
  std::string text;
  std::string verdict;
};

void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.what; }

class MassBalance : public testing::TestWithParam<BalanceCase> {};

TEST_P(MassBalance, RefusesAReactionWhoseSidesWeighDifferently) {
  EXPECT_EQ(Verdict(GetParam().text), GetParam().verdict);
}

const BalanceCase kBalanceCases[] = {
    {"balanced", NamedBindingText(R"(, "mass": 30000)", R"(, "mass": 50000)", R"(, "mass": 80000)"),
     "accepted"},
    {"a factor too many",
     NamedBindingText(R"(, "mass": 30000)", R"(, "mass": 50000)", R"(, "mass": 50000)",
                 "Lig + Prot <=> 2 Cplx"),
     R"(reactions[0] "Lig + Prot <=> 2 Cplx": the left side weighs 80 000, the right 100 000)"},
    {"within the tolerance",
     NamedBindingText(R"(, "mass": 30000)", R"(, "mass": 50000)", R"(, "mass": 80000.05)"), "accepted"},
    {"beyond the tolerance",
     NamedBindingText(R"(, "mass": 30000)", R"(, "mass": 50000)", R"(, "mass": 80000.1)"),
     R"(reactions[0] "Lig + Prot <=> Cplx": the left side weighs 80 000, the right 80 000.1)"},
    {"four digits are not grouped",
     NamedBindingText(R"(, "mass": 300)", R"(, "mass": 5000)", R"(, "mass": 530)"),
     R"(reactions[0] "Lig + Prot <=> Cplx": the left side weighs 5300, the right 530)"},
    {"formulas",
     NamedBindingText(R"(, "formula": "H2O")", R"(, "formula": "CO2")", R"(, "formula": "H2CO3")"),
     "accepted"},
    {"a formula and a mass",
     NamedBindingText(R"(, "formula": "C6H12O6")", R"(, "mass": 1)", R"(, "mass": 181.156)"),
     "accepted"},
    {"a component without a mass is not weighed",
     NamedBindingText(R"(, "mass": 30000)", R"(, "mass": 50000)", ""), "accepted"},
    {"negative mass", NamedBindingText(R"(, "mass": -1)", "", ""),
     R"(components[0] "Lig": "mass" = -1 is not finite and positive)"},
    {"zero mass", NamedBindingText("", R"(, "mass": 0)", ""),
     R"(components[1] "Prot": "mass" = 0 is not finite and positive)"},
    {"mass as text", NamedBindingText(R"(, "mass": "heavy")", "", ""),
     R"(components[0]: "mass" must be a number)"},
    {"mass and formula", NamedBindingText(R"(, "mass": 18, "formula": "H2O")", "", ""),
     R"(components[0] "Lig": give "mass" or "formula", not both)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, MassBalance, testing::ValuesIn(kBalanceCases));

// A decay removes matter by design; a model built in code can hold a mass JSON cannot.
TEST(MassBalance, DecaysAreNotWeighedAndInfiniteMassesAreRefused) {
  Model model = ParseModel(NamedBindingText(R"(, "mass": 30000)", "", ""));
  model.reactions[0] = {"Lig -> ", ModelNumber(1.0), std::nullopt, std::nullopt};
  EXPECT_NO_THROW(CompileModel(model));
  model.components[1].mass = std::numeric_limits<double>::infinity();
  try {
    CompileModel(model);
    ADD_FAILURE() << "accepted";
  } catch (const FieldError& e) {
    EXPECT_STREQ(e.what(), R"(components[1] "Prot": "mass" = inf is not finite and positive)");
    EXPECT_EQ(e.Field(), "components[1].mass");
  }
}

// What a formula weighs, shown by a reaction from a component of that formula to one of mass 1.
std::string Weighed(const std::string& formula) {
  const std::string text =
      R"({"components": [{"name": "A", "speed": 1, "formula": ")" + formula +
      R"("}, {"name": "B", "speed": 1, "mass": 1}], "reactions": [{"equation": "A -> B",
          "rate": 1}], "trackLength": 1, "runTime": 1, "steps": 11})";
  const std::string verdict = Verdict(text);
  const std::string balance = R"(reactions[0] "A -> B": the left side weighs )";
  const std::string component = R"(components[0] "A": "formula" ")" + formula + "\", ";
  if (verdict.starts_with(balance)) {
    return verdict.substr(balance.size(), verdict.find(", the right") - balance.size());
  }
  if (verdict.starts_with(component)) return verdict.substr(component.size());
  return verdict;
}

struct FormulaCase {
  const char* formula;
  const char* weighs;  // or the fault
};

class Formula : public testing::TestWithParam<FormulaCase> {};

TEST_P(Formula, WeighsWithTheStandardAtomicWeightsOrNamesTheColumn) {
  EXPECT_EQ(Weighed(GetParam().formula), GetParam().weighs);
}

const FormulaCase kFormulaCases[] = {
    {"C6H12O6", "180.156"},
    {"(CH3)2CO", "58.08"},
    {"Na+", "22.99"},
    {"Cl-", "35.45"},
    {"Fe+++", "55.845"},
    {"Ca^2+", "40.078"},
    {"SO4^2-", "96.056"},
    {"NH4^+", "18.039"},
    {"CuSO4·5H2O", "249.677"},
    {"MgCl2.6H2O", "203.295"},
    {"[Fe(CN)6]^4-", "211.953"},
    {"C6H12Q6", R"(column 6: unknown element "Q")"},
    {"Xx2", R"(column 1: unknown element "Xx")"},
    {"h2o",
     "column 1: expected an element (an upper-case letter, then maybe a lower-case one), "
     "found 'h'"},
    {"", R"(column 1: no element: a formula names one or more elements ("C6H12O6"))"},
    {"+", R"(column 1: no element: a formula names one or more elements ("C6H12O6"))"},
    {"C6H12O6)", "column 8: ')' closes no group"},
    {"(CH3]2", "column 5: ']' closes no group"},
    {"((CH3)2", "column 1: '(' is not closed"},
    {"H()", "column 3: an empty group"},
    {"H0", "column 2: a count of 0"},
    {"H1234567", "column 2: the count 1234567 is too large"},
    {"Ca2+",
     R"(column 3: a count before a charge is ambiguous: write the charge after '^' ("Ca^2+", "NH4^+"))"},
    {"Na+2", "column 4: the charge ends the formula, found '2'"},
    {"Ca^2", R"(column 5: a charge is '^', a whole number and '+' or '-' ("^2+"))"},
    {"H2O·", "column 5: a formula must follow the separator"},
    {"H2O··H2O", "column 5: no element before '·'"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Formula, testing::ValuesIn(kFormulaCases));

}  // namespace
}  // namespace morvel
