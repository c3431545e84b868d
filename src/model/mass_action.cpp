#include "model/mass_action.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace morvel {
namespace {

struct NetChange {
  std::int32_t component;
  std::int64_t nu;
};

// Species in the order of first appearance, with products minus reactants. Found through a map,
// so that an equation of many species costs no more than its length times a logarithm.
std::vector<NetChange> NetChanges(const Equation& equation, bool reverse) {
  std::vector<NetChange> changes;
  std::map<std::int32_t, std::size_t> places;
  const auto add = [&](const std::vector<SpeciesTerm>& side, std::int64_t sign) {
    for (const SpeciesTerm& term : side) {
      const auto [place, added] = places.emplace(term.component, changes.size());
      if (added) changes.push_back({term.component, 0});
      changes[place->second].nu += sign * term.count;
    }
  };
  add(equation.reactants, reverse ? 1 : -1);
  add(equation.products, reverse ? -1 : 1);
  return changes;
}

}  // namespace

void AppendDirectionTerms(const Equation& equation, bool reverse, double k, MigrationCase& c) {
  const std::vector<SpeciesTerm>& reactants = reverse ? equation.products : equation.reactants;
  const char* direction = reverse ? "reverse" : "forward";
  std::int64_t moleculeCount = 0;
  for (const SpeciesTerm& term : reactants) moleculeCount += term.count;
  std::vector<std::int32_t> molecules;
  for (const SpeciesTerm& term : reactants) {
    if (molecules.size() + static_cast<std::size_t>(term.count) > 2) {
      throw EquationError(term.column, "third-order reactions are not supported: the " +
                                           std::string(direction) + " direction has " +
                                           std::to_string(moleculeCount) +
                                           " reactant molecules (at most 2)");
    }
    molecules.insert(molecules.end(), static_cast<std::size_t>(term.count), term.component);
  }
  if (molecules.empty()) {
    throw EquationError(reverse ? equation.endColumn : equation.arrowColumn,
                        std::string("the ") + direction +
                            " direction has no reactant (zero-order reactions are not supported)");
  }
  for (const NetChange& change : NetChanges(equation, reverse)) {
    if (change.nu == 0) continue;
    const double coefficient = static_cast<double>(change.nu) * k;
    if (molecules.size() == 1) {
      c.firstTerms.push_back({change.component, molecules[0]});
      c.firstCoefficients.push_back(coefficient);
    } else {
      c.secondTerms.push_back({change.component, molecules[0], molecules[1]});
      c.secondCoefficients.push_back(coefficient);
    }
  }
}

}  // namespace morvel
