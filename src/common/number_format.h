// The general number format of the snapshot files: at most 15 significant digits, fixed
// notation for decimal exponents -3 ... 15 and scientific notation beyond ("1E-5",
// "1.23456789012346E18"), "NAN", "INF" and "-INF", and "0" for both zeros.
#pragma once

#include <cstddef>
#include <string>

namespace morvel {

// The longest text of one value: "-0.000" and 15 digits, or "-d." 14 digits "E-324".
inline constexpr std::size_t kMaxNumberTextLength = 22;

// Writes the text of `value` with `separator` as the decimal separator into `out`, which has
// room for kMaxNumberTextLength characters, and returns the end of the text (no terminator).
char* FormatNumber(char* out, double value, char separator) noexcept;

// Appends the text of `value` to `text`.
void AppendNumber(std::string& text, double value, char separator);

// The text of `value` alone.
std::string NumberText(double value, char separator = '.');

}  // namespace morvel
