/*
 * Builds the Table that output formats and plots read. Migration traces, one Matrix row per
 * component, are placed over a time axis from TimeAxis and labelled with the model's units. A plug
 * profile is placed over its cell indices. WithUnit joins a title and unit for axis labels.
 */
#include "table.h"

#include "morvel/trace.h"

namespace morvel::cli {

std::string WithUnit(const std::string& title, const std::string& unit) {
  // For example, ("time", "s") gives "time (s)", and an empty unit leaves "time".
  return unit.empty() ? title : title + " (" + unit + ")";
}

Table MigrationTable(const Matrix& traces, double runTime, const std::vector<std::string>& names,
                     const ModelUnits& units) {
  Table table;
  table.xTitle = "time";
  table.xUnit = units.time;
  table.yTitle = "value at the end of the track";
  table.yUnit = units.concentration;
  // The axis has one time per column, so it lines up with every row copied below.
  table.x = TimeAxis(runTime, traces.cols);
  for (std::int32_t i = 0; i < traces.rows; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const std::span<const double> row = traces.Row(i);
    table.series.push_back({n < names.size() ? names[n] : "component " + std::to_string(i),
                            std::vector<double>(row.begin(), row.end())});
  }
  return table;
}

Table PlugsTable(const std::vector<double>& profile, const std::vector<std::string>& names) {
  Table table;
  table.xTitle = "cell";
  table.yTitle = "mean value over the layers";
  for (std::size_t c = 0; c < profile.size(); ++c) table.x.push_back(static_cast<double>(c));
  // With no names, the single series is labelled "mean"; otherwise only the first name is used.
  table.series.push_back({names.empty() ? "mean" : names[0], profile});
  return table;
}

}  // namespace morvel::cli
