// Reaction equations as written: "A + B <=> C", "2 A -> B", "A ->".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// One species on one side, as written: `2 A` has count 2. Columns count characters from 1.
struct SpeciesTerm {
  std::string name;
  std::int64_t count = 1;
  std::int32_t column = 0;      // of the term's first character
  std::int32_t component = -1;  // its component number, once the names are resolved
};

struct Equation {
  std::vector<SpeciesTerm> reactants;
  std::vector<SpeciesTerm> products;
  bool reversible = false;
  std::int32_t arrowColumn = 0;
  std::int32_t endColumn = 0;  // one past the last character
};

// A fault in an equation, at a column of its text.
class EquationError : public std::runtime_error {
 public:
  EquationError(std::int32_t column, const std::string& message)
      : std::runtime_error(message), column_(column) {}
  std::int32_t Column() const { return column_; }

 private:
  std::int32_t column_;
};

// Reads the syntax only: species names, whole positive factors, '+' and exactly one arrow.
// Either side may be empty here; what a direction of a reaction needs is checked where the
// terms are made.
Equation ParseEquation(std::string_view text);

// Whether `name` can name a species: letters, digits and '_', starting with a letter.
bool IsSpeciesName(std::string_view name);

}  // namespace morvel
