/*
 * Runs migration and plug cases through the export functions. Each export fills a Variant with a
 * two-dimensional array of doubles, and RowsOf turns that array into nested vectors.
 * RunMigrationCase keeps every row as one component's trace. RunPlugsCase keeps the first column
 * of each row as the profile. MigrationTable and PlugsTable then put the series over a shared
 * abscissa for output.
 */
#include "simulation.h"

#include <array>
#include <filesystem>

#include "boundary/export_bodies.h"
#include "morvel/error.h"

namespace morvel::cli {
namespace {

// The rows of the two-dimensional array of doubles that an export leaves in its result.
std::vector<std::vector<double>> RowsOf(const Variant& result) {
  const HostArray* array = result.ArrayValue();
  // The kind is checked first, and `||` short-circuits, so `array` is dereferenced only once the
  // result is known to be an array of doubles.
  if (result.Kind() != (kind::Array | kind::Double) || array->DimensionCount() != 2) {
    throw Error("the export returned no array of doubles");
  }
  // Sizes come from the upper bounds plus one, with indices read from 0. For example, upper bounds
  // 2 and 600 give 3 rows of 601 values.
  std::vector<std::vector<double>> rows(
      static_cast<std::size_t>(array->DimensionBounds(1).upper + 1),
      std::vector<double>(static_cast<std::size_t>(array->DimensionBounds(2).upper + 1)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      const std::array at{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)};
      rows[i][j] = array->At(at)->RealValue();
    }
  }
  return rows;
}

}  // namespace

std::vector<std::vector<double>> RunMigrationCase(const MigrationCase& c,
                                                  const ProgressReport& progress) {
  Variant result;
  ForezExport(result, c.speeds, c.firstCoefficients, c.secondCoefficients, c.initialProfiles,
              c.inletSeries, c.firstTerms, c.secondTerms, c.runTime, c.trackLength, c.stepCount,
              MigrationHooks{progress});
  return RowsOf(result);
}

std::vector<double> RunPlugsCase(const PlugsCase& c, const std::string& snapshotDirectory,
                                 const ProgressReport& progress) {
  Variant result;
  PlugTrainHooks hooks;
  hooks.progress = progress;
  if (snapshotDirectory.empty()) {
    PlugsExport(result, c.lengths, c.values, c.diffusion, c.cells, c.layers, hooks);
  } else {
    std::error_code error;
    // create_directories does not fail on a directory that already exists. Any other failure is
    // reported with the path.
    std::filesystem::create_directories(snapshotDirectory, error);
    if (error) throw Error(snapshotDirectory + ": cannot create the directory: " + error.message());
    PlugsPictExport(result, c.lengths, c.values, c.diffusion, c.cells, c.layers, snapshotDirectory,
                    hooks);
  }
  std::vector<double> profile;
  // at(0) keeps the first column of each row; a row without columns throws std::out_of_range.
  for (const std::vector<double>& row : RowsOf(result)) profile.push_back(row.at(0));
  return profile;
}

Table MigrationTable(const std::vector<std::vector<double>>& traces, double runTime,
                     const std::vector<std::string>& names) {
  Table table;
  table.xTitle = "time";
  table.yTitle = "value at the end of the track";
  const std::size_t steps = traces.empty() ? 0 : traces[0].size();
  for (std::size_t t = 0; t < steps; ++t) {
    // The trace's values are spread evenly from 0 to runTime. For example, 3 values with runTime 6
    // give the times 0, 3 and 6.
    table.x.push_back(static_cast<double>(t) * runTime / static_cast<double>(steps - 1));
  }
  for (std::size_t i = 0; i < traces.size(); ++i) {
    // Traces beyond the given names are labelled "component i", counted from 0.
    table.series.push_back(
        {i < names.size() ? names[i] : "component " + std::to_string(i), traces[i]});
  }
  return table;
}

Table PlugsTable(const std::vector<double>& profile, const std::vector<std::string>& names) {
  Table table;
  table.xTitle = "cell";
  table.yTitle = "mean value over the layers";
  for (std::size_t c = 0; c < profile.size(); ++c) table.x.push_back(static_cast<double>(c));
  table.series.push_back({names.empty() ? "mean" : names[0], profile});
  return table;
}

}  // namespace morvel::cli
