// Runs a case through the export bodies, exactly as the exports run it, and brings the
// result into plain series for output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "case_file.h"

namespace morvel::cli {

using ProgressReport = std::function<void(std::int64_t done, std::int64_t total)>;

struct Series {
  std::string label;
  std::vector<double> values;
};

// Series that share one abscissa: time for migration traces, the axial cell for a profile.
struct Table {
  std::string xTitle;
  std::vector<double> x;
  std::string yTitle;
  std::vector<Series> series;
};

// One row of values per component, one value per time step.
std::vector<std::vector<double>> RunMigrationCase(const MigrationCase& c,
                                                  const ProgressReport& progress);
// The mean profile, one value per axial cell. With a snapshot directory the run goes through
// PlugsPict and leaves its snapshot files there.
std::vector<double> RunPlugsCase(const PlugsCase& c, const std::string& snapshotDirectory,
                                 const ProgressReport& progress);

// Time of step t is t x runTime / (N - 1), N being the number of values per trace.
Table MigrationTable(const std::vector<std::vector<double>>& traces, double runTime,
                     const std::vector<std::string>& names);
Table PlugsTable(const std::vector<double>& profile, const std::vector<std::string>& names);

}  // namespace morvel::cli
