// A short piece of a text that a message quotes: a bad field may be megabytes long.
#pragma once

#include <string>
#include <string_view>

namespace morvel {

// `text` itself when it is short, else its first characters (never half of one) and "...".
std::string Excerpt(std::string_view text);

}  // namespace morvel
