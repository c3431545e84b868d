#include "diagnostics/warning_text.h"

#include <cmath>
#include <cstdio>

namespace morvel {

std::string Brief(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

std::string SignedPercent(double fraction) {
  if (!std::isfinite(fraction)) return "a quantity that is not finite";
  char text[32];
  std::snprintf(text, sizeof text, "%+.3g %%", fraction * 100);
  return text;
}

std::string StepCount(double count) {
  if (!(count <= 2147483647.0)) return "more than 2147483647";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", count);
  return text;
}

std::string ComponentName(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? names[i] : "component " + std::to_string(i);
}

}  // namespace morvel
