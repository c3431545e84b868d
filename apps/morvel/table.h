// A run's result as series that share one abscissa, for the output formats and the plot.
#pragma once

#include <string>
#include <vector>

#include "morvel/model.h"
#include "morvel/run.h"

namespace morvel::cli {

struct Series {
  std::string label;
  std::vector<double> values;
};

// Series that share one abscissa: time for migration traces, the axial cell for a profile.
struct Table {
  std::string xTitle;
  std::string xUnit;  // a label, or empty
  std::vector<double> x;
  std::string yTitle;
  std::string yUnit;
  std::vector<Series> series;
};

// "title (unit)", or the title alone when there is no unit.
std::string WithUnit(const std::string& title, const std::string& unit);

// The traces over their time axis (TimeAxis); the units label time and the traces.
Table MigrationTable(const Matrix& traces, double runTime, const std::vector<std::string>& names,
                     const ModelUnits& units);
Table PlugsTable(const std::vector<double>& profile, const std::vector<std::string>& names);

}  // namespace morvel::cli
