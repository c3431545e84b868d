// Numbers in messages and written cases: the shortest text that reads back as the same double.
#pragma once

#include <charconv>
#include <string>

namespace morvel {

inline std::string ShortestText(double x) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof(text), x).ptr;
  return std::string(text, end);
}

}  // namespace morvel
