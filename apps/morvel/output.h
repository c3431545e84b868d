// Writing results: JSON, CSV and a short summary. Every number is written in the shortest
// form that reads back to the same double.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "table.h"

namespace morvel::cli {

// The shortest decimal form that reads back to `value`; NaN and the infinities as "NaN",
// "Infinity" and "-Infinity".
std::string RoundTripText(double value);
// `digits` significant digits, for text that people read (NaN and the infinities as above).
std::string SignificantText(double value, int digits);
// Three significant digits: diagnostics are read, not read back.
std::string Brief(double value);
// names[i] when given, else "component i".
std::string ComponentName(const std::vector<std::string>& names, std::size_t i);

// A JSON number, or a JSON string ("NaN", "Infinity") for the values JSON has no number for.
std::string JsonNumber(double value);
// A JSON string literal.
std::string JsonString(const std::string& text);
void WriteJsonList(std::ostream& out, std::span<const double> values);

// {"traces": [[...], ...]}, with `moreMembers` (such as "\"warnings\": []") after the traces.
void WriteTracesJson(std::ostream& out, const Matrix& traces, const std::string& moreMembers = {});
// {"profile": [...]}, with `moreMembers` after the profile.
void WriteProfileJson(std::ostream& out, const std::vector<double>& profile,
                      const std::string& moreMembers = {});
// A header line (the abscissa, then the series labels), then one line per abscissa value.
void WriteCsv(std::ostream& out, const Table& table);
// For every series: its peak (PeakIndex: never a NaN or an infinity), where the peak lies, and
// its last value.
void WriteSummary(std::ostream& out, const Table& table);

}  // namespace morvel::cli
