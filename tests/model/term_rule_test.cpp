// The terms that reaction equations compile into, on a table of equations.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "morvel/model.h"

namespace morvel {
namespace {

struct Term {
  std::vector<std::int32_t> components;  // target, then the one or two sources
  double coefficient;
  bool operator==(const Term&) const = default;
};

void PrintTo(const Term& t, std::ostream* os) {
  *os << "(";
  for (const std::int32_t c : t.components) *os << c << ", ";
  *os << t.coefficient << ")";
}

struct TermCase {
  const char* equation;
  double k;                       // rate, or forward for '<=>'
  std::optional<double> reverse;  // given for '<=>'
  std::vector<Term> first;
  std::vector<Term> second;
};

// Components A, B, C, D, E are numbers 0 ... 4.
constexpr std::int32_t A = 0, B = 1, C = 2, D = 3, E = 4;

Model FiveComponents() {
  Model model;
  for (const char* name : {"A", "B", "C", "D", "E"}) model.components.push_back({name, 1.0});
  model.trackLength = 1.0;
  model.runTime = 1.0;
  model.steps = 11;
  return model;
}

ModelReaction Irreversible(const char* equation, double rate) {
  ModelReaction r;
  r.equation = equation;
  r.rate = rate;
  return r;
}

ModelReaction ReactionOf(const TermCase& t) {
  if (!t.reverse) return Irreversible(t.equation, t.k);
  ModelReaction r;
  r.equation = t.equation;
  r.forward = t.k;
  r.reverse = *t.reverse;
  return r;
}

std::vector<Term> TermsOf(const std::vector<std::vector<std::int32_t>>& terms,
                          const std::vector<double>& coefficients) {
  std::vector<Term> out;
  for (std::size_t i = 0; i < terms.size(); ++i) out.push_back({terms[i], coefficients[i]});
  return out;
}

class TermRule : public testing::TestWithParam<TermCase> {};

TEST_P(TermRule, CompilesIntoTheseTermsInThisOrder) {
  const TermCase& t = GetParam();
  Model model = FiveComponents();
  model.reactions.push_back(ReactionOf(t));
  const MigrationCase c = CompileModel(model).migrationCase;
  EXPECT_EQ(TermsOf(c.firstTerms, c.firstCoefficients), t.first);
  EXPECT_EQ(TermsOf(c.secondTerms, c.secondCoefficients), t.second);
}

INSTANTIATE_TEST_SUITE_P(
    Equations, TermRule,
    testing::Values(
        TermCase{
            "A + B -> C", 2.0, {}, {}, {{{A, A, B}, -2.0}, {{B, A, B}, -2.0}, {{C, A, B}, 2.0}}},
        TermCase{"2 A -> B", 2.0, {}, {}, {{{A, A, A}, -4.0}, {{B, A, A}, 2.0}}},
        TermCase{"A + A -> B", 2.0, {}, {}, {{{A, A, A}, -4.0}, {{B, A, A}, 2.0}}},
        TermCase{"A + E -> B + E", 3.0, {}, {}, {{{A, A, E}, -3.0}, {{B, A, E}, 3.0}}},
        TermCase{"A -> B", 0.5, {}, {{{A, A}, -0.5}, {{B, A}, 0.5}}, {}},
        TermCase{"A->B", 0.5, {}, {{{A, A}, -0.5}, {{B, A}, 0.5}}, {}},
        TermCase{"A ->", 0.5, {}, {{{A, A}, -0.5}}, {}},
        // The sources keep the order written; the targets follow first appearance.
        TermCase{
            "B + A -> C", 1.0, {}, {}, {{{B, B, A}, -1.0}, {{A, B, A}, -1.0}, {{C, B, A}, 1.0}}},
        TermCase{"D -> C + A", 1.0, {}, {{{D, D}, -1.0}, {{C, D}, 1.0}, {{A, D}, 1.0}}, {}},
        // nu x k as one double product: 3 x 0.1 is 0.30000000000000004, not 0.3.
        TermCase{"C -> A + 3 B", 0.1, {}, {{{C, C}, -0.1}, {{A, C}, 0.1}, {{B, C}, 3 * 0.1}}, {}},
        TermCase{"2A -> A + B", 1.5, {}, {}, {{{A, A, A}, -1.5}, {{B, A, A}, 1.5}}},
        TermCase{"A -> A", 1.0, {}, {}, {}},
        // Forward, then reverse; the reverse keeps the order of the equation as written.
        TermCase{"A + B <=> C",
                 2.0,
                 0.05,
                 {{{A, C}, 0.05}, {{B, C}, 0.05}, {{C, C}, -0.05}},
                 {{{A, A, B}, -2.0}, {{B, A, B}, -2.0}, {{C, A, B}, 2.0}}},
        TermCase{"A <=> 2 B",
                 1.0,
                 3.0,
                 {{{A, A}, -1.0}, {{B, A}, 2.0}},
                 {{{A, B, B}, 3.0}, {{B, B, B}, -6.0}}},
        TermCase{"A + E <=> B + E",
                 1.0,
                 2.0,
                 {},
                 {{{A, A, E}, -1.0}, {{B, A, E}, 1.0}, {{A, B, E}, 2.0}, {{B, B, E}, -2.0}}}));

TEST(TermRule, ReactionsKeepTheirOrderAndEachTableItsOwn) {
  Model model = FiveComponents();
  model.reactions = {Irreversible("A -> B", 1.0), Irreversible("B + C -> D", 2.0),
                     Irreversible("D -> E", 3.0)};
  const MigrationCase c = CompileModel(model).migrationCase;
  EXPECT_EQ(TermsOf(c.firstTerms, c.firstCoefficients),
            (std::vector<Term>{{{A, A}, -1.0}, {{B, A}, 1.0}, {{D, D}, -3.0}, {{E, D}, 3.0}}));
  EXPECT_EQ(TermsOf(c.secondTerms, c.secondCoefficients),
            (std::vector<Term>{{{B, B, C}, -2.0}, {{C, B, C}, -2.0}, {{D, B, C}, 2.0}}));
}

}  // namespace
}  // namespace morvel
