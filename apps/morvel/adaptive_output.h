// The adaptive engine's result as the command shows it: its diagnostics as JSON members and
// summary lines, and the profiles along the track (--profiles) as JSON or CSV.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "morvel/adaptive.h"
#include "table.h"

namespace morvel::cli {

// "\"diagnostics\": {...},\n\"warnings\": [...]", for WriteTracesJson's moreMembers.
std::string AdaptiveDiagnosticsJson(const AdaptiveDiagnostics& d,
                                    const std::vector<std::string>& names);

void WriteAdaptiveDiagnostics(std::ostream& out, const AdaptiveDiagnostics& d,
                              const std::vector<std::string>& names);

// {"times": [...], "positions": [cell centres], "profiles": {"A": [[one list per time]], ...}}.
std::string ProfilesJson(const AdaptiveProfiles& p, const std::vector<std::string>& names);

// The table of the CSV form: position, then one column per time and component ("A at t = 1").
Table ProfilesTable(const AdaptiveProfiles& p, const std::vector<std::string>& names,
                    const ModelUnits& units);

// "1,2.5" into times; refuses anything but numbers separated by commas.
std::vector<double> ParseTimes(const std::string& text);

}  // namespace morvel::cli
