// The cases that Morvel.dll under Wine and the Linux library must compute to the same bits.
//
// Both sides build the same records from the same table: the Linux reference program prints
// them, the Windows test host computes its own and compares them line by line. A record is
// "key payload"; doubles appear as their 64-bit patterns, so -0, NaN payloads and the last bit
// all count. A failure is recorded with its message, so refusals must match too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace morvel::comparison {

using Matrix = std::vector<std::vector<double>>;
using IntegerMatrix = std::vector<std::vector<std::int32_t>>;

// Arguments of Plugs and PlugsPict.
struct PlugTrainCase {
  std::string name;
  std::vector<double> lengths;
  std::vector<double> values;
  double diffusion;
  std::int32_t cells;
  std::int32_t layers;
};

// Arguments of forez and Pforez.
struct MigrationCase {
  std::string name;
  std::vector<double> speeds;
  std::vector<double> firstCoefficients;
  std::vector<double> secondCoefficients;
  Matrix initialProfiles;
  Matrix inletSeries;
  IntegerMatrix firstTerms;
  IntegerMatrix secondTerms;
  double runTime;
  double trackLength;
  std::int32_t stepCount;
};

inline const std::vector<PlugTrainCase> kPlugTrainCases = {
    {"worked_example", {1}, {1}, 0.5, 3, 2},
    {"forward_then_back", {1, -0.5}, {1, 2}, 0.5, 3, 2},
    {"mixed_train", {0.7, -0.3, 1.25, 0.5, -1}, {1, 0.25, -2, 3.5, 0.1}, 0.37, 23, 5},
    {"many_layers", {0.9, 0.45, -0.8, 1.5}, {2.5, -1.25, 0.75, 3}, 1.7, 61, 9},
    // Displacement counts 2.5, 7.5, -2.5, 0.25 and the double product 1.5.
    {"rounding_ties", {0.5, 1.5, -0.5, 0.05, 0.3}, {1, 2, 3, 4, 5}, 0.2, 6, 3},
    {"long_tube", {2, -1.5, 0.01, 0.333}, {7.25, -3, 1, 1e-3}, 0.013, 400, 12},
    {"extra_values", {0.6}, {0.3, 99, -99}, 0.9, 7, 4},
    {"empty_train", {}, {}, 0.5, 4, 2},
    {"negative_cells", {1}, {1}, 0.5, -1, 2},
    {"negative_layers", {1}, {1}, 0.5, 3, -4},
    {"no_layers", {1}, {1}, 0.5, 3, 0},
};

inline const std::vector<MigrationCase> kMigrationCases = {
    {"single_component", {1}, {}, {}, {{0, 1}}, {{5}}, {}, {}, 1, 1, 3},
    {"first_order_chain",
     {0.8, 1.3, 0.45},
     {-0.7, 0.7, -0.2, 0.2},
     {},
     {{1, 0.5, 0.25}, {0}, {0}},
     {{1, 2, 1.5, 0.5}, {0}, {0.1}},
     {{0, 0}, {1, 0}, {1, 1}, {2, 1}},
     {},
     6,
     2.5,
     37},
    {"second_order",
     {1.1, 0.9, 0.6, 0.3},
     {0.05},
     {-0.3, -0.3, 0.3},
     {{1, 1, 0.5}, {0.8}, {0, 0.1}, {0.2, 0, 0, 0.3}},
     {{1}, {0.8, 0.7}, {0}, {0.05, 0.1, 0.2}},
     {{3, 2}},
     {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}},
     4.5,
     3.7,
     25},
    {"negative_start_values",
     {0.5, 2.5},
     {0.1},
     {},
     {{-1, 2}, {3}},
     {{-0.5}, {1, -2}},
     {{1, 0}},
     {},
     2,
     1.3,
     9},
    // Grids of hundreds of cells, so that vectorised loops run their full width and remainders.
    {"long_grids",
     {0.91, 0.47, 1.33, 0.21, 0.66},
     {-0.3, 0.3, -0.05, 0.05},
     {-0.8, 0.8, 0.4},
     {{1, 0.9, 0.7, 0.4, 0.1}, {0}, {0.2, 0.2}, {0}, {0.05}},
     {{0.5, 1, 0.25}, {0}, {0.3}, {0}, {0, 0.1, 0, 0.1}},
     {{0, 0}, {2, 0}, {3, 4}, {4, 4}},
     {{0, 0, 2}, {1, 0, 2}, {1, 1, 3}},
     10,
     5,
     400},
    {"step_count_zero", {1, 0.7}, {}, {}, {{1}, {2}}, {{3}, {4}}, {}, {}, 1, 1, 0},
    {"negative_step_count", {1}, {}, {}, {{1}}, {{1}}, {}, {}, 1, 1, -5},
};

// forez receives rectangular host arrays: shorter rows are padded with zeros.
inline Matrix Padded(Matrix rows) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  for (auto& row : rows) row.resize(columns, 0.0);
  return rows;
}

// What one call left: the failure message, or the arrays it produced, by name.
struct Outcome {
  std::string failure;
  std::vector<std::pair<std::string, Matrix>> arrays;
};

inline std::string Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

inline std::string HexBytes(const std::string& bytes) {
  std::string text;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    text += pair;
  }
  return text;
}

inline std::string Describe(const Outcome& outcome) {
  if (!outcome.failure.empty()) return "failure " + outcome.failure;
  std::string text;
  for (const auto& [name, matrix] : outcome.arrays) {
    text += name + " " + std::to_string(matrix.size()) + " [";
    for (const std::vector<double>& row : matrix) {
      text += " " + std::to_string(row.size()) + ":";
      for (double v : row) text += " " + Bits(v);
    }
    text += " ] ";
  }
  return text;
}

// The snapshot files in the current directory, in the order of their numbers.
inline std::vector<std::filesystem::path> SnapshotFiles() {
  std::vector<std::pair<long, std::filesystem::path>> found;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("distribution", 0) == 0) {
      found.emplace_back(std::strtol(name.c_str() + 12, nullptr, 10), entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> files;
  for (auto& item : found) files.push_back(std::move(item.second));
  return files;
}

inline std::string ContentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every record, in a fixed order. `platform` calls the library of its side:
//   Outcome Plugs(const PlugTrainCase&), Outcome PlugsPict(const PlugTrainCase&),
//   Outcome Forez(const MigrationCase&), Outcome Pforez(const MigrationCase&).
// PlugsPict runs in the current directory, which must be one of its own.
template <class Platform>
std::vector<std::string> ComputeRecords(Platform& platform) {
  std::vector<std::string> records;
  for (const PlugTrainCase& c : kPlugTrainCases) {
    records.push_back("Plugs/" + c.name + " " + Describe(platform.Plugs(c)));
    for (const auto& file : SnapshotFiles()) std::filesystem::remove(file);
    records.push_back("PlugsPict/" + c.name + " " + Describe(platform.PlugsPict(c)));
    for (const auto& file : SnapshotFiles()) {
      records.push_back("PlugsPict/" + c.name + "/" + file.filename().string() + " " +
                        HexBytes(ContentOf(file)));
      std::filesystem::remove(file);
    }
  }
  for (const MigrationCase& c : kMigrationCases) {
    records.push_back("forez/" + c.name + " " + Describe(platform.Forez(c)));
    records.push_back("Pforez/" + c.name + " " + Describe(platform.Pforez(c)));
  }
  return records;
}

}  // namespace morvel::comparison
