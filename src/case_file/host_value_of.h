// JSON values of a case file as the host values a spreadsheet would pass.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "morvel/variant.h"

namespace morvel {

// Null, booleans, integers (Int64), reals (Double), strings (OleStr), and lists of them nested
// at most two deep. A list whose elements are all integers or all reals has that element kind;
// any other list has Variant elements. Fails with a morvel::Error that names `key`.
Variant HostValueOf(const nlohmann::json& value, const std::string& key);

}  // namespace morvel
