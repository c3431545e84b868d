#include "common/excerpt.h"

#include <cstddef>

namespace morvel {
namespace {

constexpr std::size_t kLongestQuote = 48;
constexpr std::size_t kExcerptBytes = 40;

}  // namespace

std::string Excerpt(std::string_view text) {
  if (text.size() <= kLongestQuote) return std::string(text);
  std::size_t end = kExcerptBytes;
  // Back to the first byte of a UTF-8 character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace morvel
