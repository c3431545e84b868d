// The one error type of the library: a failure carries its message text and nothing else.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "morvel/export.h"

namespace morvel {

class MORVEL_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error in one field of a model or a case, for editors that show the message beside the field:
// `Field()` is its key path ("trackLength", "components[1].speed", "reactions[0].equation",
// "initial.A"), `Column()` the column of an equation's text that the message points at (from 1;
// 0 when it points at none). The message text is that of a plain Error.
class MORVEL_API FieldError : public Error {
 public:
  FieldError(const std::string& message, std::string field, int column = 0)
      : Error(message), field_(std::move(field)), column_(column) {}
  const std::string& Field() const noexcept { return field_; }
  int Column() const noexcept { return column_; }

 private:
  std::string field_;
  int column_;
};

// Messages that more than one module raises.
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kInvalidFloatingPointOperation = "Invalid floating point operation";

}  // namespace morvel
