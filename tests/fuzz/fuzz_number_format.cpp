// The general number format of every double against the exact decimal reference.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/number_format.h"
#include "reference/number_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Inputs shorter than one double are skipped.
  if (size < sizeof(std::uint64_t)) return 0;
  std::uint64_t bits = 0;
  // The first eight bytes become the double's bit pattern, so every NaN, infinity and subnormal
  // can be reached.
  std::memcpy(&bits, bytes, sizeof bits);
  const double value = std::bit_cast<double>(bits);

  char buffer[morvel::kMaxNumberTextLength];
  // FormatNumber returns the count of characters it wrote to the buffer.
  const std::string text(buffer, morvel::FormatNumber(buffer, value, '.'));
  std::string expected;
  if (std::isnan(value)) {
    expected = "NAN";
  } else if (std::isinf(value)) {
    expected = value < 0 ? "-INF" : "INF";
  } else if (value == 0) {
    expected = "0";
  } else {
    expected = morvel::reference::ReferenceText(value);
  }
  if (text != expected) std::abort();
  return 0;
}
