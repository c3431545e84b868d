/*
 * Turns doubles, strings and Tables into JSON, CSV and summary text. Every number in JSON and CSV
 * passes through RoundTripText, so a program reading them back gets the same doubles, while
 * summaries go through SignificantText with fewer digits for people. WriteTracesJson and
 * WriteProfileJson paste the caller's `moreMembers` verbatim after their array with a ",\n" in
 * front, so that text must already be JSON members with no leading comma. JsonNumber, JsonString
 * and WriteJsonList are the pieces the other writers in the program build their JSON from.
 */
#include "output.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "morvel/trace.h"

namespace morvel::cli {
namespace {

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
  // Returned unchanged when nothing needs quoting. Otherwise quotes are doubled and the field
  // wrapped, e.g. a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Four significant digits: a summary is read, not read back.
std::string SummaryText(double value) { return SignificantText(value, 4); }

}  // namespace

std::string JsonNumber(double value) {
  const std::string text = RoundTripText(value);
  // JSON has no literal for NaN or the infinities, so they become strings, e.g. NaN gives "NaN" in
  // quotes while 2.5 stays bare.
  return std::isfinite(value) ? text : "\"" + text + "\"";
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void WriteJsonList(std::ostream& out, std::span<const double> values) {
  out << '[';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << JsonNumber(values[i]);
  out << ']';
}

std::string RoundTripText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[32];
  // With no format or precision given, std::to_chars writes the shortest text that parses back to
  // the same double, e.g. 0.1 gives "0.1".
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

std::string SignificantText(double value, int digits) {
  if (!std::isfinite(value)) return RoundTripText(value);
  char text[40];
  // %g drops trailing zeros and switches to an exponent for large values, e.g. 1234567 with 4
  // digits gives "1.235e+06".
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string Brief(double value) { return SignificantText(value, 3); }

std::string ComponentName(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? names[i] : "component " + std::to_string(i);
}

void WriteTracesJson(std::ostream& out, const Matrix& traces, const std::string& moreMembers) {
  out << "{\"traces\": [";
  for (std::int32_t i = 0; i < traces.rows; ++i) {
    out << (i ? ",\n  " : "\n  ");
    WriteJsonList(out, traces.Row(i));
  }
  // An empty matrix gives {"traces": []} rather than an open bracket followed by a line break.
  out << (traces.rows == 0 ? "]" : "\n]");
  if (!moreMembers.empty()) out << ",\n" << moreMembers;
  out << "}\n";
}

void WriteProfileJson(std::ostream& out, const std::vector<double>& profile,
                      const std::string& moreMembers) {
  out << "{\"profile\": ";
  WriteJsonList(out, profile);
  if (!moreMembers.empty()) out << ",\n" << moreMembers;
  out << "}\n";
}

void WriteCsv(std::ostream& out, const Table& table) {
  out << CsvField(WithUnit(table.xTitle, table.xUnit));
  for (const Series& s : table.series) out << ',' << CsvField(WithUnit(s.label, table.yUnit));
  out << '\n';
  // Rows follow the abscissa, and each series is read at the same row index.
  for (std::size_t row = 0; row < table.x.size(); ++row) {
    out << RoundTripText(table.x[row]);
    for (const Series& s : table.series) out << ',' << RoundTripText(s.values[row]);
    out << '\n';
  }
}

void WriteSummary(std::ostream& out, const Table& table) {
  out << table.series.size() << " series over " << table.x.size() << " values of " << table.xTitle
      << '\n';
  for (const Series& s : table.series) {
    out << "  " << s.label << ": ";
    if (s.values.empty()) {
      out << "no values\n";
      continue;
    }
    const std::string xUnit = table.xUnit.empty() ? "" : " " + table.xUnit;
    const std::string yUnit = table.yUnit.empty() ? "" : " " + table.yUnit;
    // An empty optional from PeakIndex means no finite value, so the peak and its position are
    // replaced by "no finite value".
    if (const std::optional<std::size_t> peak = PeakIndex(s.values)) {
      out << "peak " << SummaryText(s.values[*peak]) << yUnit << " at " << table.xTitle << ' '
          << SummaryText(table.x[*peak]) << xUnit << ", ";
    } else {
      out << "no finite value, ";
    }
    out << "last " << SummaryText(s.values.back()) << yUnit << '\n';
  }
}

}  // namespace morvel::cli
