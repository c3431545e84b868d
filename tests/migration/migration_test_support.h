// Small builders shared by the migration tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "morvel/counted_array.h"
#include "morvel/error.h"
#include "support/failure.h"

namespace morvel::test {

inline vect Vect(const std::vector<double>& values) {
  vect v;
  v.SetLength(static_cast<std::int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  return v;
}

inline matr Matr(const std::vector<std::vector<double>>& rows) {
  matr m;
  m.SetLength(static_cast<std::int64_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) m[i] = Vect(rows[i]);
  return m;
}

inline Imat Terms(const std::vector<std::vector<std::int32_t>>& rows) {
  Imat m;
  m.SetLength(static_cast<std::int64_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    m[i].SetLength(static_cast<std::int64_t>(rows[i].size()));
    for (std::size_t j = 0; j < rows[i].size(); ++j) m[i][j] = rows[i][j];
  }
  return m;
}

inline std::vector<double> Values(const vect& v) { return std::vector<double>(v.begin(), v.end()); }

inline std::vector<std::vector<double>> Rows(const matr& m) {
  std::vector<std::vector<double>> rows;
  for (const vect& row : m) rows.push_back(Values(row));
  return rows;
}

// A deep copy, so that a test can compare an array with what it held before a call.
inline matr CopyOf(const matr& m) { return Matr(Rows(m)); }

}  // namespace morvel::test
