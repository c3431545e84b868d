#include "common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace morvel {
namespace {

constexpr int kExactDigits = 18;
constexpr int kShownDigits = 15;

// The decimal digits of a finite, positive value: rounded first to 18 significant digits and
// then those to 15, which is not always the same as rounding once to 15 (0.x4999... written
// with 18 digits ends in 500 and then rounds up). Trailing zeros are dropped. The value is
// 0.digits x 10^exponent.
struct Digits {
  char digit[kExactDigits];
  int count;
  int exponent;
};

Digits DecimalDigits(double magnitude) noexcept {
  // d.ddddddddddddddddde-XXX: 1 + 1 + 17 + 5 characters.
  char text[32];
  const std::to_chars_result printed = std::to_chars(
      text, text + sizeof text, magnitude, std::chars_format::scientific, kExactDigits - 1);
  Digits d{};
  d.digit[0] = text[0];
  std::memcpy(d.digit + 1, text + 2, kExactDigits - 1);
  const char* sign = text + kExactDigits + 2;  // after "d.", 17 digits and "e"
  int power = 0;
  std::from_chars(sign + 1, printed.ptr, power);
  d.exponent = (*sign == '-' ? -power : power) + 1;

  d.count = kShownDigits;
  if (d.digit[kShownDigits] >= '5') {
    int i = kShownDigits - 1;
    while (i >= 0 && d.digit[i] == '9') d.digit[i--] = '0';
    if (i >= 0) {
      ++d.digit[i];
    } else {
      d.digit[0] = '1';
      d.count = 1;
      ++d.exponent;
    }
  }
  while (d.count > 1 && d.digit[d.count - 1] == '0') --d.count;
  return d;
}

char* Put(char* out, const char* text, std::size_t length) noexcept {
  std::memcpy(out, text, length);
  return out + length;
}

char* PutZeros(char* out, int count) noexcept {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

}  // namespace

char* FormatNumber(char* out, double value, char separator) noexcept {
  if (std::isnan(value)) return Put(out, "NAN", 3);
  if (value == 0) return Put(out, "0", 1);
  if (std::signbit(value)) *out++ = '-';
  if (std::isinf(value)) return Put(out, "INF", 3);

  const Digits d = DecimalDigits(std::fabs(value));
  const int e = d.exponent;
  if (e >= 1 && e <= 15) {
    if (d.count <= e) {
      out = Put(out, d.digit, static_cast<std::size_t>(d.count));
      return PutZeros(out, e - d.count);
    }
    out = Put(out, d.digit, static_cast<std::size_t>(e));
    *out++ = separator;
    return Put(out, d.digit + e, static_cast<std::size_t>(d.count - e));
  }
  if (e <= 0 && e >= -3) {
    *out++ = '0';
    *out++ = separator;
    out = PutZeros(out, -e);
    return Put(out, d.digit, static_cast<std::size_t>(d.count));
  }
  *out++ = d.digit[0];
  if (d.count > 1) {
    *out++ = separator;
    out = Put(out, d.digit + 1, static_cast<std::size_t>(d.count - 1));
  }
  *out++ = 'E';
  return std::to_chars(out, out + 4, e - 1).ptr;  // -324 ... 308
}

void AppendNumber(std::string& text, double value, char separator) {
  char buffer[kMaxNumberTextLength];
  const char* const end = FormatNumber(buffer, value, separator);
  text.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string NumberText(double value, char separator) {
  std::string text;
  AppendNumber(text, value, separator);
  return text;
}

}  // namespace morvel
