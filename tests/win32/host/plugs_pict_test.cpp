// PlugsPict's snapshot files through the Windows file API, and the decimal separator of the
// locale the DLL was loaded under.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../comparison_cases.h"
#include "check.h"
#include "morvel_dll.h"
#include "ole_values.h"

namespace wintest {
namespace {

// The separator that the locale of this run has (set by the test registration), "." by default.
char ExpectedSeparator() {
  // Only the first character of the variable is used; when the variable is unset or empty, the
  // separator is '.'.
  const char* given = std::getenv("MORVEL_TEST_DECIMAL_SEPARATOR");
  return given != nullptr && given[0] != '\0' ? given[0] : '.';
}

// Every '.' in the expected text is replaced, so under a comma locale "0.9375" becomes "0,9375";
// the integer values, such as "0", stay the same.
std::string WithSeparator(std::string text) {
  for (char& c : text) {
    if (c == '.') c = ExpectedSeparator();
  }
  return text;
}

// The result goes first, by pointer, then lengths, values, 0.5 and the two integers 3 and 2, given
// as std::int32_t so they go in as 32-bit integers.
Arguments PlugTrainArguments(VARIANT* result, const VARIANT& lengths, const VARIANT& values) {
  Arguments arguments;
  arguments.Add(result).Add(lengths).Add(values).Add(0.5).Add(std::int32_t{3}).Add(std::int32_t{2});
  return arguments;
}

// Only the file names are kept, so the comparison does not depend on where the scratch directory
// is.
std::vector<std::string> SnapshotNames() {
  std::vector<std::string> names;
  for (const auto& file : morvel::comparison::SnapshotFiles()) {
    names.push_back(file.filename().string());
  }
  return names;
}

WIN_TEST(PlugsPictWritesTheTubeBeforeAndAfterEveryMixing) {
  const ScratchDirectory directory("pict_snapshots");
  Value result;
  const Value lengths(DoubleVector({1}));
  const Value values(DoubleVector({1}));
  CHECK(
      Succeeds(Export::kPlugsPict, PlugTrainArguments(&result.get(), lengths.get(), values.get())));
  // The result column matches the first two values of the last line of distribution2: 0.875,
  // 0.125, then 0.
  CHECK(ReadResult(result.get()) == (Matrix{{0.875}, {0.125}, {0}}));
  CHECK(SnapshotNames() == (std::vector<std::string>{"distribution1", "distribution2"}));
  // Each snapshot has three lines of seven values, ends its lines with "\r\n" and writes fractions
  // such as 1/3 with 15 significant digits.
  CHECK_EQ(morvel::comparison::ContentOf("distribution1"),
           WithSeparator("0.9375 0.1875 0 0 0.333333333333333 0.666666666666667 0\r\n"
                         "0.8125 0.0625 0 0 0 0.75 0.375\r\n"
                         "0 0 0 0 0 0 0\r\n"));
  CHECK_EQ(morvel::comparison::ContentOf("distribution2"),
           WithSeparator("0.875 0.125 0 0 0.333333333333333 0.666666666666667 0\r\n"
                         "0.875 0.125 0 0 0 0.75 0.375\r\n"
                         "0.875 0.125 0 0 0 0 0\r\n"));
}

// Strings go through oleaut32 under the user's locale first.
WIN_TEST(StringsAreReadWithTheDecimalSeparatorOfTheLocale) {
  // The separator is a single character, so casting it to wchar_t gives "2.5" or "2,5".
  const std::wstring text = std::wstring(L"2") + static_cast<wchar_t>(ExpectedSeparator()) + L"5";
  Value expected;
  Value result;
  const Value lengths(DoubleVector({1}));
  // The expected result comes from the numeric value 2.5 with the same lengths, so the test
  // compares the string path with the numeric path rather than with fixed numbers.
  CHECK(Succeeds(Export::kPlugs, PlugTrainArguments(&expected.get(), lengths.get(),
                                                    Value(DoubleVector({2.5})).get())));
  CHECK(Succeeds(Export::kPlugs,
                 PlugTrainArguments(&result.get(), lengths.get(),
                                    Value(VariantVector({Text(text.c_str())})).get())));
  CHECK(ReadResult(result.get()) == ReadResult(expected.get()));
}

// A snapshot file that cannot be created fails the call with the system's error code; what
// was written before stays, and the result is left alone.
WIN_TEST(SnapshotThatCannotBeCreatedFailsTheCall) {
  // prepare may leave a handle open in held during the call; left lists the snapshot names
  // expected afterwards.
  struct Case {
    const char* name;
    void (*prepare)(HANDLE& held);
    const char* message;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"file open elsewhere without sharing",
       [](HANDLE& held) {
         // Share mode 0 keeps the file locked, so the DLL's own open of this name fails with the
         // sharing-violation code 32.
         held = CreateFileA("distribution1", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
       },
       "I/O error 32",
       {"distribution1"}},
      {"directory of that name",
       [](HANDLE&) { CreateDirectoryA("distribution1", nullptr); },
       "File access denied",
       {"distribution1"}},
  };
  for (const Case& c : cases) {
    const Context context(c.name);
    // Each case gets its own scratch directory, so the file or directory made by one case does not
    // reach the next.
    const ScratchDirectory directory("pict_failures");
    HANDLE held = INVALID_HANDLE_VALUE;
    c.prepare(held);
    // The result starts as a string, and its raw bytes are saved so the check below can show the
    // failed call did not write to it.
    Value result(Text(L"untouched"));
    const std::string before = BytesOf(result.get());
    const Value lengths(DoubleVector({1}));
    const Value values(DoubleVector({1}));
    CHECK_EQ(FailureMessage(Export::kPlugsPict,
                            PlugTrainArguments(&result.get(), lengths.get(), values.get())),
             std::string(c.message));
    CHECK(BytesOf(result.get()) == before);
    CHECK(SnapshotNames() == c.left);
    // Only the first case opens a handle; the directory case leaves held at INVALID_HANDLE_VALUE.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  }
}

}  // namespace
}  // namespace wintest
