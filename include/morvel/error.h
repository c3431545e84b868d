// The one error type of the library: a failure carries its message text and nothing else.
#pragma once

#include <stdexcept>
#include <string>

#include "morvel/export.h"

namespace morvel {

class MORVEL_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Messages that more than one module raises.
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kInvalidFloatingPointOperation = "Invalid floating point operation";

}  // namespace morvel
