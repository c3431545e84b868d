// Case files: a JSON object whose keys are the argument names of an export. Arrays and their
// elements become host values of the kinds a host would pass, so that the export itself
// judges them and fails with its own messages.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "morvel/variant.h"

namespace morvel::cli {

struct MigrationCase {
  Variant speeds;
  Variant firstCoefficients;
  Variant secondCoefficients;
  Variant initialProfiles;
  Variant inletSeries;
  Variant firstTerms;
  Variant secondTerms;
  double runTime = 0;
  double trackLength = 0;
  std::int32_t stepCount = 0;
  std::vector<std::string> names;  // one label per component; empty when the case gives none
};

struct PlugsCase {
  Variant lengths;
  Variant values;
  double diffusion = 0;
  std::int32_t cells = 0;
  std::int32_t layers = 0;
  std::vector<std::string> names;  // at most one label, for the mean profile
};

// Both fail with a morvel::Error whose message starts with `path`.
MigrationCase ReadMigrationCase(const std::string& path);
PlugsCase ReadPlugsCase(const std::string& path);

// The host value of one JSON value of a case file: null, booleans, integers (Int64), reals
// (Double), strings (OleStr), and lists of them nested at most two deep. A list whose elements
// are all integers or all reals has that element kind; any other list has Variant elements.
// Fails with a morvel::Error that names `key`.
Variant HostValueOf(const nlohmann::json& value, const std::string& key);

}  // namespace morvel::cli
