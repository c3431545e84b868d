// Prints the comparison records of the Linux library; the Windows test host compares Morvel.dll
// with them. Runs PlugsPict in a directory of its own below the current one.
#include <array>
#include <cstdio>
#include <filesystem>

#include "comparison_cases.h"
#include "morvel/counted_array.h"
#include "morvel/error.h"
#include "../support/exports.h"

namespace morvel::comparison {
namespace {

// The array is read as two-dimensional with both lower bounds at 0, so upper bounds 2 and 0 give a
// 3×1 matrix; each element is read as a real.
Matrix MatrixOf(const Variant& result) {
  const HostArray& array = *result.ArrayValue();
  Matrix m(static_cast<std::size_t>(array.DimensionBounds(1).upper + 1));
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m.size()); ++i) {
    for (std::int32_t j = 0; j <= array.DimensionBounds(2).upper; ++j) {
      m[i].push_back(array.At(std::array{i, j})->RealValue());
    }
  }
  return m;
}

// A counted matrix is copied row by row into plain vectors; each row keeps its own length.
Matrix MatrixOf(const matr& m) {
  Matrix rows;
  for (const vect& row : m) rows.emplace_back(row.begin(), row.end());
  return rows;
}

// The outer length is set before any row is filled, and each row then gets its own length, so
// ragged input stays ragged.
template <class Row>
CountedArray<Row> CountedMatrix(const std::vector<std::vector<typename Row::value_type>>& rows) {
  CountedArray<Row> m;
  m.SetLength(static_cast<std::int64_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    m[i].SetLength(static_cast<std::int64_t>(rows[i].size()));
    for (std::size_t j = 0; j < rows[i].size(); ++j) m[i][j] = rows[i][j];
  }
  return m;
}

vect CountedVector(const std::vector<double>& values) {
  vect v;
  v.SetLength(static_cast<std::int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  return v;
}

// The table has rows.size() rows and the given column count; only the first columns entries of
// each row are read, so every row needs at least that many.
Variant IntegerTable(const comparison::IntegerMatrix& rows, std::int32_t columns) {
  HostArray array(kind::Integer,
                  {{0, static_cast<std::int32_t>(rows.size()) - 1}, {0, columns - 1}});
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(rows.size()); ++i) {
    for (std::int32_t j = 0; j < columns; ++j)
      array.Put(std::array{i, j}, Variant::Integer(rows[i][j]));
  }
  return Variant::Array(std::move(array));
}

// Only morvel's Error becomes a failure Outcome, with its message and no arrays; any other
// exception propagates.
template <class Call>
Outcome Capture(Call call) {
  try {
    return call();
  } catch (const Error& e) {
    return {e.what(), {}};
  }
}

// Each method runs one case through the Linux library and returns the failure message or the named
// result arrays.
struct LinuxLibrary {
  Outcome Plugs(const PlugTrainCase& c) {
    return Capture([&] {
      Variant result;
      test::Plugs(&result, DoubleVector(c.lengths), DoubleVector(c.values), c.diffusion, c.cells,
              c.layers);
      return Outcome{{}, {{"result", MatrixOf(result)}}};
    });
  }
  // The snapshot files are written into the current directory, which main has already switched to.
  Outcome PlugsPict(const PlugTrainCase& c) {
    return Capture([&] {
      Variant result;
      test::PlugsPict(&result, DoubleVector(c.lengths), DoubleVector(c.values), c.diffusion, c.cells,
                  c.layers);
      return Outcome{{}, {{"result", MatrixOf(result)}}};
    });
  }
  Outcome Forez(const MigrationCase& c) {
    return Capture([&] {
      Variant result;
      // The profile and inlet tables are padded, and the first and second term tables are passed
      // with two and three columns.
      test::forez(&result, DoubleVector(c.speeds), DoubleVector(c.firstCoefficients),
              DoubleVector(c.secondCoefficients), DoubleMatrix(Padded(c.initialProfiles)),
              DoubleMatrix(Padded(c.inletSeries)), IntegerTable(c.firstTerms, 2),
              IntegerTable(c.secondTerms, 3), c.runTime, c.trackLength, c.stepCount);
      return Outcome{{}, {{"result", MatrixOf(result)}}};
    });
  }
  Outcome Pforez(const MigrationCase& c) {
    // The inputs are built as locals before the call because the code passes their handles and
    // reads speeds, coefficients and inlets back afterwards; any changes the call makes to them
    // appear in the record.
    vect speeds = CountedVector(c.speeds);
    vect first = CountedVector(c.firstCoefficients);
    vect second = CountedVector(c.secondCoefficients);
    const matr profiles = CountedMatrix<vect>(c.initialProfiles);
    matr inlets = CountedMatrix<vect>(c.inletSeries);
    const Imat firstTerms = CountedMatrix<ivect>(c.firstTerms);
    const Imat secondTerms = CountedMatrix<ivect>(c.secondTerms);
    double** traces = nullptr;
    Outcome outcome = Capture([&] {
      test::Pforez(&traces, speeds.Handle(), first.Handle(), second.Handle(),
               reinterpret_cast<double**>(profiles.Handle()),
               reinterpret_cast<double**>(inlets.Handle()),
               reinterpret_cast<std::int32_t**>(firstTerms.Handle()),
               reinterpret_cast<std::int32_t**>(secondTerms.Handle()), c.runTime, c.trackLength,
               c.stepCount);
      return Outcome{};
    });
    // tracesHeld takes over traces whether or not the call failed.
    const matr tracesHeld = matr::Adopt(reinterpret_cast<vect*>(traces));
    // Arrays are recorded only on success; a failure keeps just its message.
    if (outcome.failure.empty()) {
      outcome.arrays = {{"traces", MatrixOf(tracesHeld)},
                        {"speeds", {{speeds.begin(), speeds.end()}}},
                        {"firstCoefficients", {{first.begin(), first.end()}}},
                        {"secondCoefficients", {{second.begin(), second.end()}}},
                        {"inletSeries", MatrixOf(inlets)}};
    }
    return outcome;
  }
};

}  // namespace
}  // namespace morvel::comparison

int main() {
  // The program creates and enters its own directory before running any case, so PlugsPict's
  // snapshots land there; each record is then printed on its own line.
  const std::filesystem::path directory = "linux_reference_snapshots";
  std::filesystem::create_directories(directory);
  std::filesystem::current_path(directory);
  morvel::comparison::LinuxLibrary library;
  for (const std::string& record : morvel::comparison::ComputeRecords(library)) {
    std::printf("%s\n", record.c_str());
  }
}
