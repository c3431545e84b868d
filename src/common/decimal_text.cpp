/*
 * Reads numbers and truth words from field text without the locale. ParseDecimal checks the whole
 * shape of the text itself and only then hands the digits to std::from_chars. from_chars reads '.'
 * alone, so any other separator is swapped for '.' in a copy first. Its digit scan also tracks
 * where the leading digit sits, which tells a too-large value from a too-small one when from_chars
 * reports out of range.
 */
#include "common/decimal_text.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "common/ascii.h"

namespace morvel {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Lowers ASCII letters only, so the match does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

ParseResult ParseDecimal(std::string_view text, char separator, double& result) noexcept {
  text = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  // The sign is kept out of what from_chars reads, since from_chars takes no '+'; it is put back
  // on the value at the end.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t begin = i;
  // Decimal magnitude of the leading digit, to tell an overflow from an underflow.
  std::int64_t magnitude = 0;
  bool seenNonZero = false;
  std::size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
    seenNonZero = seenNonZero || text[i] != '0';
    // Counts the integer digits from the first non-zero one on: "120" gives 3 and "007" gives 1.
    if (seenNonZero) ++magnitude;
  }
  if (i < text.size() && text[i] == separator) {
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
      // Each zero after the separator that comes before any non-zero digit lowers the magnitude:
      // "0.001" gives -2.
      if (!seenNonZero && text[i] == '0') --magnitude;
      seenNonZero = seenNonZero || text[i] != '0';
    }
  }
  if (digits == 0) return ParseResult::kNotANumber;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const std::size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Once the exponent reaches 100000 it stops growing, though its digits are still consumed,
      // so that no exponent text can overflow; such an exponent is far beyond any double either
      // way.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start) return ParseResult::kNotANumber;
    if (negativeExponent) exponent = -exponent;
  }
  // Anything left over, such as a second separator or a letter, makes the whole text no number.
  if (i != text.size()) return ParseResult::kNotANumber;

  // from_chars reads '.' only: another separator needs a copy of the number, which may be long.
  std::string_view number = text.substr(begin);
  std::string normal;
  if (separator != '.') {
    try {
      normal.assign(number);
    } catch (const std::bad_alloc&) {
      return ParseResult::kNoMemory;
    }
    const std::size_t at = normal.find(separator);
    if (at != std::string::npos) normal[at] = '.';
    number = normal;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // "1e-400" gives 1 + (-400) <= 0 and so reads as 0, while "12e400" gives 2 + 400 > 0 and is an
    // overflow; an all-zero mantissa is always 0.
    if (!seenNonZero || magnitude + exponent <= 0) {
      value = 0;
    } else {
      return ParseResult::kOverflow;
    }
  } else if (error != std::errc() || end != number.data() + number.size()) {
    return ParseResult::kNotANumber;
  }
  result = negative ? -value : value;
  return ParseResult::kOk;
}

ParseResult ParseWholeNumber(std::string_view text, std::int32_t& result) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return ParseResult::kNotANumber;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return ParseResult::kNotANumber;
    value = value * 10 + (text[i] - '0');
    // One past INT32_MAX is allowed through so that "-2147483648" can be read; the check after
    // negation refuses it when it is positive.
    if (value > std::int64_t{INT32_MAX} + 1) return ParseResult::kOverflow;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return ParseResult::kOverflow;
  result = static_cast<std::int32_t>(value);
  return ParseResult::kOk;
}

bool ParseTruthWord(std::string_view text, bool& result) noexcept {
  text = Trim(text);
  if (EqualsIgnoringCase(text, "true")) {
    result = true;
    return true;
  }
  if (EqualsIgnoringCase(text, "false")) {
    result = false;
    return true;
  }
  return false;
}

}  // namespace morvel
