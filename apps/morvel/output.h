// Writing results: JSON, CSV and a short summary. Every number is written in the shortest
// form that reads back to the same double.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "table.h"

namespace morvel::cli {

// The shortest decimal form that reads back to `value`; NaN and the infinities as "NaN",
// "Infinity" and "-Infinity".
std::string RoundTripText(double value);

// {"traces": [[...], ...]}
void WriteTracesJson(std::ostream& out, const Matrix& traces);
// {"profile": [...]}
void WriteProfileJson(std::ostream& out, const std::vector<double>& profile);
// A header line (the abscissa, then the series labels), then one line per abscissa value.
void WriteCsv(std::ostream& out, const Table& table);
// For every series: its peak, where the peak lies, and its last value.
void WriteSummary(std::ostream& out, const Table& table);

}  // namespace morvel::cli
