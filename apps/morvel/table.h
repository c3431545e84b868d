// A run's result as series that share one abscissa, for the output formats and the plot.
#pragma once

#include <string>
#include <vector>

#include "morvel/run.h"

namespace morvel::cli {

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

// Time of step t is t x runTime / (N - 1), N being the number of values per trace.
Table MigrationTable(const Matrix& traces, double runTime, const std::vector<std::string>& names);
Table PlugsTable(const std::vector<double>& profile, const std::vector<std::string>& names);

}  // namespace morvel::cli
