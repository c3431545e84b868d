#include "model/equation.h"

#include "common/ascii.h"
#include "common/excerpt.h"
#include "model/utf8_text.h"

namespace morvel {
namespace {

bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// Larger factors serve no chemistry and could overflow the sums of a side.
constexpr std::size_t kMostFactorDigits = 6;

class EquationReader {
 public:
  explicit EquationReader(std::string_view text) : text_(text) {}

  Equation Read() {
    Equation equation;
    std::vector<SpeciesTerm>* side = &equation.reactants;
    bool afterPlus = false;
    bool arrowSeen = false;
    for (SkipSpaces(); pos_ < text_.size(); SkipSpaces()) {
      if (const std::size_t arrow = ArrowLength(); arrow > 0) {
        if (arrowSeen) Fail("a second arrow: a reaction has one '->' or '<=>'");
        if (afterPlus) Fail("a species must follow '+'");
        arrowSeen = true;
        equation.reversible = arrow == 3;
        equation.arrowColumn = Column(pos_);
        pos_ += arrow;
        side = &equation.products;
        continue;
      }
      const bool expectTerm = side->empty() || afterPlus;
      if (expectTerm) {
        side->push_back(ReadTerm());
        afterPlus = false;
      } else if (text_[pos_] == '+') {
        afterPlus = true;
        ++pos_;
      } else {
        Fail("expected '+' or an arrow ('->' or '<=>'), found " + QuotedCharacterAt(text_, pos_));
      }
    }
    if (afterPlus) Fail("a species must follow '+'");
    if (!arrowSeen) Fail("no arrow: write '->' or '<=>' between reactants and products");
    equation.endColumn = Column(pos_);
    return equation;
  }

 private:
  void SkipSpaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::size_t ArrowLength() const {
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("->")) return 2;
    if (rest.starts_with("<=>")) return 3;
    return 0;
  }

  SpeciesTerm ReadTerm() {
    SpeciesTerm term;
    term.column = Column(pos_);
    if (IsDigit(text_[pos_]) || text_[pos_] == '-' || text_[pos_] == '.') {
      term.count = ReadFactor();
      SkipSpaces();
    }
    if (pos_ >= text_.size() || !IsLetter(text_[pos_])) {
      Fail("expected a species name (a letter, then letters, digits or '_'), found " +
           QuotedCharacterAt(text_, pos_));
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    term.name = std::string(text_.substr(start, pos_ - start));
    return term;
  }

  std::int64_t ReadFactor() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
    const std::string factor(text_.substr(start, pos_ - start));
    const std::string_view digits = std::string_view(factor).substr(factor[0] == '-' ? 1 : 0);
    pos_ = start;  // faults below point at the factor
    if (digits.empty() || digits.find('.') != std::string_view::npos) {
      Fail("stoichiometric factor " + Excerpt(factor) + " is not a whole number");
    }
    if (factor[0] == '-' || digits.find_first_not_of('0') == std::string_view::npos) {
      Fail("stoichiometric factor " + Excerpt(factor) + " is not positive");
    }
    if (digits.size() > kMostFactorDigits) {
      Fail("stoichiometric factor " + Excerpt(factor) + " is too large");
    }
    pos_ = start + factor.size();
    return std::stoll(std::string(digits));
  }

  // Counted on from the last position asked for, so that reading an equation stays linear in
  // its length: positions only move forward, but for a failure pointing back at a factor.
  std::int32_t Column(std::size_t pos) const {
    if (pos < countedTo_) {
      countedTo_ = 0;
      column_ = 1;
    }
    for (; countedTo_ < pos; ++countedTo_) {
      if (!IsContinuationByte(text_[countedTo_])) ++column_;
    }
    return column_;
  }

  [[noreturn]] void Fail(const std::string& message) const {
    throw EquationError(Column(pos_), message);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  mutable std::size_t countedTo_ = 0;
  mutable std::int32_t column_ = 1;
};

}  // namespace

Equation ParseEquation(std::string_view text) { return EquationReader(text).Read(); }

bool IsSpeciesName(std::string_view name) {
  if (name.empty() || !IsLetter(name[0])) return false;
  for (const char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

}  // namespace morvel
