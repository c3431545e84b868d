// The diagnostics of a run as the command shows them: JSON members beside the result, lines of
// the summary, and warnings on standard error.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "morvel/diagnostics.h"

namespace morvel::cli {

// "\"diagnostics\": {...},\n\"warnings\": [...]", for WriteTracesJson's moreMembers.
std::string MigrationDiagnosticsJson(const MigrationDiagnostics& d,
                                     const std::vector<std::string>& names,
                                     const std::optional<RefinedMigration>& refined);
std::string PlugTrainDiagnosticsJson(const PlugTrainDiagnostics& d);

// The result as `morvel migration --format json` writes it: the traces, then the diagnostics and
// the warnings. Every front end that shows a run's JSON calls this.
void WriteMigrationJson(std::ostream& out, const Matrix& traces, const MigrationDiagnostics& d,
                        const std::vector<std::string>& names,
                        const std::optional<RefinedMigration>& refined);
// The result as `morvel plugs --format json` writes it.
void WritePlugTrainJson(std::ostream& out, const std::vector<double>& profile,
                        const PlugTrainDiagnostics& d);

void WriteMigrationDiagnostics(std::ostream& out, const MigrationDiagnostics& d,
                               const std::vector<std::string>& names,
                               const std::optional<RefinedMigration>& refined);
void WritePlugTrainDiagnostics(std::ostream& out, const PlugTrainDiagnostics& d);

// One "morvel: warning: ..." line per warning.
void WriteWarnings(std::ostream& out, const std::vector<Warning>& warnings);

}  // namespace morvel::cli
