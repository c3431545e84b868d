#include <windows.h>

#include "common/decimal_text.h"

namespace morvel {
namespace {

// The first character of the loading thread's locale's decimal separator ('.' when it has
// none).
char ReadDecimalSeparator() noexcept {
  char separator[8] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, separator, sizeof separator) > 1) {
    return separator[0];
  }
  return '.';
}

// Read while the DLL is loaded, fixed for its life.
const char kDecimalSeparator = ReadDecimalSeparator();

}  // namespace

char DecimalSeparator() noexcept { return kDecimalSeparator; }

}  // namespace morvel
