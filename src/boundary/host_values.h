// Reading host value arguments into counted arrays, and writing results back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "boundary/host/backend.h"
#include "morvel/counted_array.h"

namespace morvel {

// The upper bound of `dimension` (from 1) plus 1; the lower bound is not consulted.
std::int32_t ElementCount(const host::Value& value, std::int32_t dimension);
// The element at `indices` (one per dimension, dimension 1 first), converted.
double ElementAsDouble(const host::Value& value, host::Indices indices);
std::int32_t ElementAsInteger(const host::Value& value, host::Indices indices);

inline double ElementAsDouble(const host::Value& value,
                              std::initializer_list<std::int32_t> indices) {
  return ElementAsDouble(value, host::Indices(indices.begin(), indices.size()));
}
inline std::int32_t ElementAsInteger(const host::Value& value,
                                     std::initializer_list<std::int32_t> indices) {
  return ElementAsInteger(value, host::Indices(indices.begin(), indices.size()));
}

// Fails as the read of `indices` would when that element does not exist. Called before room is
// made for `count` elements read from index 0 on: a dimension whose lower bound is above 0 would
// fail at its first read anyway, and its upper bound alone could ask for gigabytes.
void RequireFirstElement(const host::Value& value, std::int32_t count,
                         std::initializer_list<std::int32_t> indices);

// Stores `v` in `result` as a column: dimension 1 from 0 to n - 1, dimension 2 from 0 to 0.
void VectToVariant(const vect& v, host::Value& result);
// Stores `m` in `result` row by row; the first row decides the number of columns. A matrix
// without rows gives dimension 1 from 0 to -1 and `columnsWithoutRows` columns.
void MatrToVariant(const matr& m, host::Value& result, std::int32_t columnsWithoutRows = 0);

// The name of a kind in messages ("Double", "Array Variant", "ByRef OleStr", ...).
std::string KindName(std::uint16_t kind);

// A host value argument copied on entry and cleared on the way out.
class OwnedValue {
 public:
  explicit OwnedValue(const host::Value& source);
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  ~OwnedValue() { host::Clear(value_); }  // NOLINT(bugprone-exception-escape): see Clear
  const host::Value& get() const noexcept { return value_; }

 private:
  host::Value value_;
};

}  // namespace morvel
