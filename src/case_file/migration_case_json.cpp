#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/shortest_text.h"
#include "morvel/case_file.h"

namespace morvel {
namespace {

// A real keeps a '.' or an exponent, so that it reads back as a real (and -0.0 keeps its sign).
std::string RealText(double x) {
  std::string text = ShortestText(x);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string QuotedText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Element(double x) { return RealText(x); }
std::string Element(std::int32_t x) { return std::to_string(x); }
std::string Element(const std::string& x) { return QuotedText(x); }

template <class T>
std::string ListText(const std::vector<T>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? ", " : "") + Element(values[i]);
  return text + "]";
}

// One row per line, so that a table pastes into a spreadsheet row by row.
template <class T>
std::string RowsText(const std::vector<std::vector<T>>& rows) {
  if (rows.empty()) return "[]";
  std::string text = "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += "    " + ListText(rows[i]) + (i + 1 < rows.size() ? ",\n" : "\n");
  }
  return text + "  ]";
}

}  // namespace

std::string MigrationCaseJson(const MigrationCase& c, const std::vector<std::string>& names) {
  std::vector<std::pair<const char*, std::string>> entries = {
      {"kind", QuotedText("migration")},
      {"names", ListText(names)},
      {"speeds", ListText(c.speeds)},
      {"firstCoefficients", ListText(c.firstCoefficients)},
      {"secondCoefficients", ListText(c.secondCoefficients)},
      {"initialProfiles", RowsText(c.initialProfiles)},
      {"inletSeries", RowsText(c.inletSeries)},
      {"firstTerms", RowsText(c.firstTerms)},
      {"secondTerms", RowsText(c.secondTerms)},
      {"runTime", RealText(c.runTime)},
      {"trackLength", RealText(c.trackLength)},
      {"stepCount", std::to_string(c.stepCount)},
  };
  if (names.empty()) entries.erase(entries.begin() + 1);
  std::string text = "{\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    text += std::string("  \"") + entries[i].first + "\": " + entries[i].second +
            (i + 1 < entries.size() ? ",\n" : "\n");
  }
  return text + "}\n";
}

}  // namespace morvel
