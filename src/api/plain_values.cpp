#include "api/plain_values.h"

#include <algorithm>
#include <limits>

#include "morvel/error.h"

namespace morvel {
namespace {

template <class T>
CountedArray<T> ToCounted(std::span<const T> values, const std::string& name) {
  CountedArray<T> array;
  array.SetLength(CountedLength(values.size(), name));
  std::copy(values.begin(), values.end(), array.begin());
  return array;
}

template <class T>
CountedArray<CountedArray<T>> ToCountedRows(const std::vector<std::vector<T>>& rows,
                                            const std::string& name) {
  CountedArray<CountedArray<T>> array;
  array.SetLength(CountedLength(rows.size(), name));
  for (std::int32_t i = 0; i < array.Length(); ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    array[i] = ToCounted(std::span<const T>(row), name + "[" + std::to_string(i) + "]");
  }
  return array;
}

template <class T>
std::vector<std::vector<T>> RowsOf(const CountedArray<CountedArray<T>>& m) {
  std::vector<std::vector<T>> rows;
  rows.reserve(static_cast<std::size_t>(m.Length()));
  for (const CountedArray<T>& row : m) rows.emplace_back(row.begin(), row.end());
  return rows;
}

}  // namespace

std::int32_t CountedLength(std::size_t size, const std::string& name) {
  constexpr auto kMost = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (size > kMost) {
    throw Error(name + " has " + std::to_string(size) + " entries, more than " +
                std::to_string(kMost));
  }
  return static_cast<std::int32_t>(size);
}

vect ToVect(std::span<const double> values, const std::string& name) {
  return ToCounted(values, name);
}

matr ToMatr(const std::vector<std::vector<double>>& rows, const std::string& name) {
  return ToCountedRows(rows, name);
}

Imat ToImat(const std::vector<std::vector<std::int32_t>>& rows, const std::string& name) {
  return ToCountedRows(rows, name);
}

std::vector<double> ToVector(const vect& v) { return {v.begin(), v.end()}; }

std::vector<std::vector<double>> ToRows(const matr& m) { return RowsOf(m); }

std::vector<std::vector<std::int32_t>> ToRows(const Imat& m) { return RowsOf(m); }

Matrix ToMatrix(const matr& m, std::int32_t columnsWithoutRows) {
  Matrix result;
  result.rows = m.Length();
  result.cols = m.Empty() ? columnsWithoutRows : m[0].Length();
  result.values.assign(
      static_cast<std::size_t>(result.rows) * static_cast<std::size_t>(result.cols), 0.0);
  for (std::int32_t r = 0; r < result.rows; ++r) {
    const vect& row = m[r];
    std::copy_n(row.begin(), std::min(row.Length(), result.cols),
                result.values.begin() + static_cast<std::ptrdiff_t>(r) * result.cols);
  }
  return result;
}

}  // namespace morvel
