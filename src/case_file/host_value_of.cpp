#include "case_file/host_value_of.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "morvel/error.h"

namespace morvel {
namespace {

using nlohmann::json;

Variant LeafValueOf(const json& value, const std::string& key) {
  switch (value.type()) {
    case json::value_t::null:
      return Variant::Null();
    case json::value_t::boolean:
      return Variant::Boolean(value.get<bool>());
    case json::value_t::number_integer:
      return Variant::Int64(value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      // Beyond the 64-bit signed range there is no integer kind left to hold it.
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Variant::Double(value.get<double>());
      }
      return Variant::Int64(static_cast<std::int64_t>(n));
    }
    case json::value_t::number_float:
      return Variant::Double(value.get<double>());
    case json::value_t::string:
      return Variant::OleStr(value.get<std::string>());
    case json::value_t::array:
      throw Error(key + ": lists nest at most two deep");
    default:
      throw Error(key + ": a JSON object has no host value");
  }
}

// Int64 or Double when every leaf is of that kind, otherwise Variant.
std::uint16_t ElementKindOf(const std::vector<Variant>& leaves) {
  if (leaves.empty()) return kind::Double;
  const std::uint16_t first = leaves.front().Kind();
  if (first != kind::Int64 && first != kind::Double) return kind::Variant;
  for (const Variant& leaf : leaves) {
    if (leaf.Kind() != first) return kind::Variant;
  }
  return first;
}

Variant ArrayOf(std::vector<Variant> leaves, std::vector<Bounds> dimensions) {
  HostArray array(ElementKindOf(leaves), dimensions);
  const auto rows = dimensions[0].upper + 1;
  const auto columns = dimensions.size() == 2 ? dimensions[1].upper + 1 : 1;
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < columns; ++j) {
      Variant& leaf = leaves[static_cast<std::size_t>(i) * columns + j];
      if (dimensions.size() == 2) {
        array.Put(std::array{i, j}, std::move(leaf));
      } else {
        array.Put(std::array{i}, std::move(leaf));
      }
    }
  }
  return Variant::Array(std::move(array));
}

// The length of a list as a host array's bound holds it.
std::int32_t ListLength(std::size_t size, const std::string& key) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error(key + ": a list has more than 2147483647 elements");
  }
  return static_cast<std::int32_t>(size);
}

Variant ListOf(const json& list, const std::string& key) {
  const std::int32_t rows = ListLength(list.size(), key);
  std::vector<Variant> leaves;
  if (list.empty() || !list.front().is_array()) {
    for (const json& element : list) {
      if (element.is_array()) throw Error(key + ": mixes lists and values");
      leaves.push_back(LeafValueOf(element, key));
    }
    return ArrayOf(std::move(leaves), {{0, rows - 1}});
  }
  const std::int32_t columns = ListLength(list.front().size(), key);
  for (std::int32_t i = 0; i < rows; ++i) {
    const json& row = list[static_cast<std::size_t>(i)];
    if (!row.is_array()) throw Error(key + ": row " + std::to_string(i) + " is not a list");
    if (row.size() != static_cast<std::size_t>(columns)) {
      throw Error(key + ": row " + std::to_string(i) + " has length " + std::to_string(row.size()) +
                  ", row 0 has length " + std::to_string(columns));
    }
    for (const json& element : row) leaves.push_back(LeafValueOf(element, key));
  }
  return ArrayOf(std::move(leaves), {{0, rows - 1}, {0, columns - 1}});
}

}  // namespace

Variant HostValueOf(const json& value, const std::string& key) {
  return value.is_array() ? ListOf(value, key) : LeafValueOf(value, key);
}

}  // namespace morvel
