/*
 * Reads a case file into the fields of a migration case or a plugs case. ReadCaseText loads the
 * bytes, and ParseCaseFile parses them, rewriting any parse error as a path:line:column message.
 * CaseObject holds the parsed object, rejects keys outside the case kind's set, checks the
 * optional kind, and offers typed getters that put the path in front of every failure. Values
 * meant for the export pass through HostValueOf. It maps JSON leaves to Variants and maps lists
 * one or two levels deep to HostArrays with zero-based, inclusive bounds.
 */
#include "case_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "morvel/error.h"

namespace morvel::cli {
namespace {

using nlohmann::json;

// `key` only labels errors. An array reaching this point sits inside a row of a two-level list,
// since top-level and first-level lists are handled by ListOf.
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
        // For example, 2^63 becomes the nearest double.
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
  // An empty list takes the Double kind, so [] becomes an empty Double array.
  if (leaves.empty()) return kind::Double;
  const std::uint16_t first = leaves.front().Kind();
  // Strings, booleans and nulls always give a Variant array, even when every leaf shares the same
  // kind.
  if (first != kind::Int64 && first != kind::Double) return kind::Variant;
  for (const Variant& leaf : leaves) {
    if (leaf.Kind() != first) return kind::Variant;
  }
  return first;
}

// `leaves` is in row-major order and must hold rows times columns entries. Upper bounds are
// inclusive, so bounds {0, 2} give three rows.
Variant ArrayOf(std::vector<Variant> leaves, std::vector<Bounds> dimensions) {
  HostArray array(ElementKindOf(leaves), dimensions);
  const auto rows = dimensions[0].upper + 1;
  const auto columns = dimensions.size() == 2 ? dimensions[1].upper + 1 : 1;
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < columns; ++j) {
      // Row-major index: in a 2 by 3 list, leaves[1 * 3 + 2] goes to (1, 2).
      Variant& leaf = leaves[static_cast<std::size_t>(i) * columns + j];
      if (dimensions.size() == 2) {
        // The index must have one entry per dimension, hence the two forms of Put.
        array.Put(std::array{i, j}, std::move(leaf));
      } else {
        array.Put(std::array{i}, std::move(leaf));
      }
    }
  }
  return Variant::Array(std::move(array));
}

Variant ListOf(const json& list, const std::string& key) {
  const auto rows = static_cast<std::int32_t>(list.size());
  std::vector<Variant> leaves;
  // The first element decides the shape. If it is not a list (or the list is empty), the list is
  // one-dimensional and may contain no list at all. Otherwise every row must be a list as long as
  // row 0.
  if (list.empty() || !list.front().is_array()) {
    for (const json& element : list) {
      if (element.is_array()) throw Error(key + ": mixes lists and values");
      leaves.push_back(LeafValueOf(element, key));
    }
    // An empty list gives the bounds {0, -1}, a one-dimensional array with no elements.
    return ArrayOf(std::move(leaves), {{0, rows - 1}});
  }
  // An empty first row, as in [[]], gives column bounds {0, -1}.
  const auto columns = static_cast<std::int32_t>(list.front().size());
  for (std::int32_t i = 0; i < rows; ++i) {
    const json& row = list[static_cast<std::size_t>(i)];
    if (!row.is_array()) throw Error(key + ": row " + std::to_string(i) + " is not a list");
    if (static_cast<std::int32_t>(row.size()) != columns) {
      throw Error(key + ": row " + std::to_string(i) + " has length " + std::to_string(row.size()) +
                  ", row 0 has length " + std::to_string(columns));
    }
    for (const json& element : row) leaves.push_back(LeafValueOf(element, key));
  }
  return ArrayOf(std::move(leaves), {{0, rows - 1}, {0, columns - 1}});
}

std::string ReadCaseText(const std::string& path) {
  // The unique_ptr closes the file on every exit, including the throws below. Binary mode keeps
  // the bytes unchanged.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw Error(path + ": cannot read the case file: " + std::strerror(errno));
  std::string content;
  char buffer[65536];
  std::size_t count = 0;
  // Reads until fread returns 0; ferror then tells a read failure apart from the end of the file.
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    content.append(buffer, count);
  if (std::ferror(file.get())) {
    throw Error(path + ": cannot read the case file: " + std::strerror(errno));
  }
  return content;
}

json ParseCaseFile(const std::string& path) {
  const std::string content = ReadCaseText(path);
  try {
    return json::parse(content);
  } catch (const json::parse_error& e) {
    // e.byte counts from 1 and points at the character that broke the parse.
    const std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, content.size());
    // end is clamped to the text, and a byte of 0 is taken as offset 0.
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (content[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    const std::string what = e.what();
    const std::size_t column = what.find("column ");
    // Drops the library's message up to the first ": " after "column ", so the position is stated
    // once, in path:line:column form. Without that separator, the whole message is kept.
    const std::size_t reason = what.find(": ", column == std::string::npos ? 0 : column);
    throw Error(
        path + ":" + std::to_string(line) + ":" + std::to_string(end - lineStart + 1) +
        ": invalid JSON: " + (reason == std::string::npos ? what : what.substr(reason + 2)));
  }
}

// The keys of one case kind, read and checked in one place.
class CaseObject {
 public:
  // Parsing happens at construction, so every getter reads one object whose keys have already been
  // checked.
  CaseObject(const std::string& path, const char* caseKind, std::set<std::string> keys)
      : path_(path), object_(ParseCaseFile(path)) {
    if (!object_.is_object()) throw Fail("the case must be a JSON object");
    // "kind" and "names" are accepted in every case, on top of the reader's own keys.
    keys.insert({"kind", "names"});
    std::string unknown;
    for (const auto& item : object_.items()) {
      if (keys.count(item.key()) == 0)
        unknown += (unknown.empty() ? "\"" : ", \"") + item.key() + "\"";
    }
    if (!unknown.empty()) throw Fail("unknown key " + unknown + " in a " + caseKind + " case");
    if (object_.contains("kind")) {
      const json& k = object_["kind"];
      // kind is optional. When present, it must be one of the two known kinds and match this
      // reader; a mismatch names the subcommand that runs it.
      if (!k.is_string() || (k != "migration" && k != "plugs")) {
        throw Fail("kind must be \"migration\" or \"plugs\"");
      }
      if (k != caseKind) {
        throw Fail("this is a " + k.get<std::string>() + " case; run it with 'morvel " +
                   k.get<std::string>() + "'");
      }
    }
  }

  Variant Host(const char* key) const {
    try {
      // Errors from HostValueOf already name the key; rethrowing through Fail puts the path in
      // front.
      return HostValueOf(Get(key), key);
    } catch (const Error& e) {
      throw Fail(e.what());
    }
  }

  // Integers and reals both pass; booleans, strings and null do not.
  double Real(const char* key) const {
    const json& v = Get(key);
    if (!v.is_number()) throw Fail(std::string(key) + " must be a number");
    return v.get<double>();
  }

  std::int32_t Whole(const char* key) const {
    const json& v = Get(key);
    // Every whole number of the 32-bit range is exact as a double, and no number outside it
    // rounds into it.
    const double x = v.is_number() ? v.get<double>() : 0.5;
    // A non-number becomes 0.5, which fails the whole-number test, so it gets the same message as
    // 2.5 or 3e9.
    if (!(std::trunc(x) == x && x >= INT32_MIN && x <= INT32_MAX)) {
      throw Fail(std::string(key) + " must be a whole number from -2147483648 to 2147483647");
    }
    return static_cast<std::int32_t>(x);
  }

  // The labels, which must be `count` (count < 0: not known before the run); `countSource`
  // says where the count comes from.
  std::vector<std::string> Names(std::int64_t count, const std::string& countSource) const {
    // An absent names key gives no labels, whatever count is.
    if (!object_.contains("names")) return {};
    const json& names = object_["names"];
    std::vector<std::string> labels;
    if (names.is_array()) {
      for (const json& name : names) {
        // Stops at the first non-string, so the size comparison below catches any element that is
        // not a string.
        if (!name.is_string()) break;
        labels.push_back(name.get<std::string>());
      }
    }
    if (!names.is_array() || labels.size() != names.size()) {
      throw Fail("names must be a list of strings");
    }
    // A negative count skips the length check.
    if (count >= 0 && static_cast<std::int64_t>(labels.size()) != count) {
      throw Fail("names has length " + std::to_string(labels.size()) + ", " + countSource);
    }
    return labels;
  }

  // The key is checked first because the const operator[] of nlohmann::json requires the key to
  // exist.
  const json& Get(const char* key) const {
    if (!object_.contains(key)) throw Fail(std::string("missing key \"") + key + "\"");
    return object_[key];
  }

  // Returns the error rather than throwing it, so callers write throw Fail(...).
  Error Fail(const std::string& message) const { return Error(path_ + ": " + message); }

 private:
  std::string path_;
  json object_;
};

}  // namespace

Variant HostValueOf(const json& value, const std::string& key) {
  return value.is_array() ? ListOf(value, key) : LeafValueOf(value, key);
}

MigrationCase ReadMigrationCase(const std::string& path) {
  const CaseObject c(
      path, "migration",
      {"speeds", "firstCoefficients", "secondCoefficients", "initialProfiles", "inletSeries",
       "firstTerms", "secondTerms", "runTime", "trackLength", "stepCount"});
  MigrationCase m;
  m.speeds = c.Host("speeds");
  m.firstCoefficients = c.Host("firstCoefficients");
  m.secondCoefficients = c.Host("secondCoefficients");
  m.initialProfiles = c.Host("initialProfiles");
  m.inletSeries = c.Host("inletSeries");
  m.firstTerms = c.Host("firstTerms");
  m.secondTerms = c.Host("secondTerms");
  m.runTime = c.Real("runTime");
  m.trackLength = c.Real("trackLength");
  m.stepCount = c.Whole("stepCount");
  // names is checked against the length of speeds only when speeds is a list. Otherwise the count
  // is -1, the check is skipped, and the export judges speeds itself.
  const json& speeds = c.Get("speeds");
  m.names = c.Names(speeds.is_array() ? static_cast<std::int64_t>(speeds.size()) : -1,
                    "speeds has length " + std::to_string(speeds.size()));
  return m;
}

PlugsCase ReadPlugsCase(const std::string& path) {
  const CaseObject c(path, "plugs", {"lengths", "values", "diffusion", "cells", "layers"});
  PlugsCase p;
  p.lengths = c.Host("lengths");
  p.values = c.Host("values");
  p.diffusion = c.Real("diffusion");
  p.cells = c.Whole("cells");
  p.layers = c.Whole("layers");
  // When names is present, a plugs case takes exactly one label.
  p.names = c.Names(1, "a plugs case takes one label, for its profile");
  return p;
}

}  // namespace morvel::cli
