#include <clocale>
#include <langinfo.h>
#include <locale.h>

#include "common/decimal_text.h"

namespace morvel {
namespace {

// The first character of the user's locale's decimal separator ('.' when it has none).
char ReadDecimalSeparator() noexcept {
  char separator = '.';
  if (locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    if (radix != nullptr && radix[0] != '\0') separator = radix[0];
    freelocale(locale);
  }
  return separator;
}

// Fixed for the life of the loaded library.
const char kDecimalSeparator = ReadDecimalSeparator();

}  // namespace

char DecimalSeparator() noexcept { return kDecimalSeparator; }

}  // namespace morvel
