#include "diagnostics/warning_text.h"

#include <cmath>
#include <cstdio>

namespace morvel {

std::string SignificantDigits(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string Brief(double value) { return SignificantDigits(value, 3); }

std::string SignedPercent(double fraction) {
  if (!std::isfinite(fraction * 100)) return "an amount that is not finite";
  char text[32];
  std::snprintf(text, sizeof text, "%+.3g %%", fraction * 100);
  return text;
}

std::string UseAtLeast(double count, const std::string& unit) {
  if (std::isnan(count)) return "no count of " + unit + " can be advised";
  if (!(count < 2147483647.0)) {
    return "even 2147483647 " + unit + ", the most there can be, would not be enough";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", count);
  return "use at least " + std::string(text) + " " + unit;
}

std::string ComponentName(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? names[i] : "component " + std::to_string(i);
}

}  // namespace morvel
