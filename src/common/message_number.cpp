#include "common/message_number.h"

#include <charconv>
#include <cmath>

namespace morvel {

std::string MessageNumber(double value) {
  // The sign of a not-a-number says nothing to the reader.
  if (std::isnan(value)) return "nan";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace morvel
