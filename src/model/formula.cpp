#include "model/formula.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/ascii.h"
#include "common/excerpt.h"
#include "model/utf8_text.h"

namespace morvel {
namespace {

struct Element {
  std::string_view symbol;
  double weight;
};

// IUPAC abridged standard atomic weights (five significant figures, fewer where the natural
// variation allows no more), for the elements of biochemistry, buffers and common salts.
// Sorted by symbol.
// clang-format off
constexpr std::array kElements = std::to_array<Element>({
    {"Ag", 107.87}, {"Al", 26.982}, {"Ar", 39.95},   {"As", 74.922}, {"Au", 196.97},
    {"B", 10.81},   {"Ba", 137.33}, {"Be", 9.0122},  {"Bi", 208.98}, {"Br", 79.904},
    {"C", 12.011},  {"Ca", 40.078}, {"Cd", 112.41},  {"Cl", 35.45},  {"Co", 58.933},
    {"Cr", 51.996}, {"Cs", 132.91}, {"Cu", 63.546},  {"Eu", 151.96}, {"F", 18.998},
    {"Fe", 55.845}, {"Ga", 69.723}, {"Gd", 157.25},  {"Ge", 72.630}, {"H", 1.0080},
    {"He", 4.0026}, {"Hg", 200.59}, {"I", 126.90},   {"K", 39.098},  {"Kr", 83.798},
    {"La", 138.91}, {"Li", 6.94},   {"Mg", 24.305},  {"Mn", 54.938}, {"Mo", 95.95},
    {"N", 14.007},  {"Na", 22.990}, {"Ne", 20.180},  {"Ni", 58.693}, {"O", 15.999},
    {"P", 30.974},  {"Pb", 207.2},  {"Pd", 106.42},  {"Pt", 195.08}, {"Rb", 85.468},
    {"Rh", 102.91}, {"Ru", 101.07}, {"S", 32.06},    {"Sb", 121.76}, {"Se", 78.971},
    {"Si", 28.085}, {"Sn", 118.71}, {"Sr", 87.62},   {"Tb", 158.93}, {"Ti", 47.867},
    {"Tl", 204.38}, {"U", 238.03},  {"V", 50.942},   {"W", 183.84},  {"Xe", 131.29},
    {"Zn", 65.38},
});
// clang-format on
static_assert(std::is_sorted(kElements.begin(), kElements.end(),
                             [](const Element& a, const Element& b) {
                               return a.symbol < b.symbol;
                             }));


// Larger counts serve no chemistry.
constexpr std::size_t kMostCountDigits = 6;
constexpr std::string_view kMiddleDot = "\xC2\xB7";

class FormulaReader {
 public:
  explicit FormulaReader(std::string_view text) : text_(text) {}

  double Read() {
    double total = 0;
    while (pos_ < text_.size() && !AtCharge()) {
      // A part of a hydrate or adduct: "5H2O" in "CuSO4·5H2O".
      const double count = IsDigit(text_[pos_]) ? ReadCount() : 1;
      total += count * ReadPart();
      if (pos_ < text_.size() && SeparatorLength() > 0) {
        pos_ += SeparatorLength();
        if (pos_ >= text_.size() || AtCharge()) Fail("a formula must follow the separator");
      }
    }
    if (total == 0) Fail("no element: a formula names one or more elements (\"C6H12O6\")");
    if (pos_ < text_.size()) ReadCharge();
    if (!std::isfinite(total)) Fail("the mass of the formula is not finite");
    return total;
  }

 private:
  struct Group {
    double mass;
    char close;
    std::size_t open;
  };

  // Elements and groups up to a separator, a charge or the end.
  double ReadPart() {
    std::vector<Group> groups{{0, 0, pos_}};
    bool any = false;
    while (pos_ < text_.size() && SeparatorLength() == 0 && !AtCharge()) {
      const char c = text_[pos_];
      if (IsUpper(c)) {
        const double weight = ReadElement();
        groups.back().mass += weight * OptionalCount();
        any = true;
      } else if (c == '(' || c == '[') {
        groups.push_back({0, c == '(' ? ')' : ']', pos_++});
      } else if (c == ')' || c == ']') {
        if (groups.size() == 1 || c != groups.back().close) {
          Fail(std::string("'") + c + "' closes no group");
        }
        if (groups.back().mass == 0) Fail("an empty group");
        const double mass = groups.back().mass;
        groups.pop_back();
        ++pos_;
        groups.back().mass += mass * OptionalCount();
      } else if (IsDigit(c)) {
        Fail("a count follows an element or a group");
      } else {
        Fail("expected an element (an upper-case letter, then maybe a lower-case one), found " +
             QuotedCharacterAt(text_, pos_));
      }
    }
    if (groups.size() > 1) {
      pos_ = groups.back().open;
      Fail(std::string("'") + text_[pos_] + "' is not closed");
    }
    if (!any) Fail("no element before " + QuotedCharacterAt(text_, pos_));
    return groups.back().mass;
  }

  double ReadElement() {
    const std::size_t start = pos_;
    ++pos_;
    if (pos_ < text_.size() && IsLower(text_[pos_])) ++pos_;
    const std::string_view symbol = text_.substr(start, pos_ - start);
    const auto found =
        std::lower_bound(kElements.begin(), kElements.end(), symbol,
                         [](const Element& e, std::string_view s) { return e.symbol < s; });
    if (found == kElements.end() || found->symbol != symbol) {
      pos_ = start;
      Fail("unknown element \"" + std::string(symbol) + "\"");
    }
    return found->weight;
  }

  double OptionalCount() {
    if (pos_ >= text_.size() || !IsDigit(text_[pos_])) return 1;
    const std::size_t start = pos_;
    const double count = ReadCount();
    // "Ca2+" reads as Ca with charge 2+ and as Ca2 with charge +: the mass differs.
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      pos_ = start;
      Fail(
          "a count before a charge is ambiguous: write the charge after '^' (\"Ca^2+\", "
          "\"NH4^+\")");
    }
    return count;
  }

  double ReadCount() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.find_first_not_of('0') == std::string_view::npos) {
      pos_ = start;
      Fail("a count of 0");
    }
    if (digits.size() > kMostCountDigits) {
      pos_ = start;
      Fail("the count " + Excerpt(digits) + " is too large");
    }
    double count = 0;
    for (const char d : digits) count = count * 10 + (d - '0');
    return count;
  }

  // "+", "-", "+++" or '^' then an optional whole number and one sign, at the very end.
  void ReadCharge() {
    if (text_[pos_] == '^') {
      ++pos_;
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) {
        Fail("a charge is '^', a whole number and '+' or '-' (\"^2+\")");
      }
      ++pos_;
    } else {
      const char sign = text_[pos_];
      while (pos_ < text_.size() && text_[pos_] == sign) ++pos_;
    }
    if (pos_ < text_.size())
      Fail("the charge ends the formula, found " + QuotedCharacterAt(text_, pos_));
  }

  bool AtCharge() const {
    const char c = text_[pos_];
    return c == '+' || c == '-' || c == '^';
  }

  std::size_t SeparatorLength() const {
    if (text_[pos_] == '.' || text_[pos_] == '*') return 1;
    return text_.substr(pos_).starts_with(kMiddleDot) ? kMiddleDot.size() : 0;
  }

  std::int32_t Column(std::size_t pos) const {
    std::int32_t column = 1;
    for (std::size_t i = 0; i < pos && i < text_.size(); ++i) {
      if (!IsContinuationByte(text_[i])) ++column;
    }
    return column;
  }

  [[noreturn]] void Fail(const std::string& message) const {
    throw FormulaError(Column(pos_), message);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

double FormulaMass(std::string_view formula) { return FormulaReader(formula).Read(); }

}  // namespace morvel
