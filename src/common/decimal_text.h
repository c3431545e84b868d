// Reading and the decimal separator of numbers in text.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvel {

// The decimal separator of the user's locale, read once when the library is loaded.
char DecimalSeparator() noexcept;

// kNoMemory: a number too long to copy while memory is short.
enum class ParseResult { kOk, kNotANumber, kOverflow, kNoMemory };

// A plain decimal number: optional blanks, an optional sign, digits with at most one
// `separator`, an optional exponent (E or e, optional sign, digits), optional blanks.
// Correctly rounded; a magnitude beyond the doubles is an overflow, one below them 0.
ParseResult ParseDecimal(std::string_view text, char separator, double& result) noexcept;

// A whole number: optional blanks, an optional sign, decimal digits; within 32 bits.
ParseResult ParseWholeNumber(std::string_view text, std::int32_t& result) noexcept;

// "true" or "false", in any letter case.
bool ParseTruthWord(std::string_view text, bool& result) noexcept;

}  // namespace morvel
