// The exports as C sees them: failures come back as a status and a message, never as an
// exception, and leave the result as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "morvel/exports.h"

namespace morvel {
namespace {

// The C entry points are called as `::Plugs` and so on: the C++ exports share their names.

TEST(CInterface, FailuresReturnAStatusAndLeaveTheResult) {
  // Each failing call must leave this string in place.
  Variant result = Variant::OleStr("before");
  const Variant lengths = DoubleVector({1});
  const Variant values = DoubleVector({1});
  // Two references that point at each other form a loop that never reaches a value; Plugs refuses
  // it as an invalid argument.
  Variant loop;
  Variant other = Variant::Reference(&loop);
  loop = Variant::Reference(&other);
  const Variant speeds = DoubleVector({0});
  const Variant empty = DoubleMatrix({});
  const Variant profiles = DoubleMatrix({{1, 0}});
  // none is an empty coefficient vector and empty an empty term matrix, so the zero speed is the
  // only fault in the forez case.
  const Variant none = DoubleVector({});
  const struct {
    const char* name;
    std::function<int()> call;
    const char* message;
  } cases[] = {
      {"negative cells", [&] { return ::Plugs(&result, &lengths, &values, 0.5, -1, 2); },
       "Range check error"},
      {"a reference loop", [&] { return ::Plugs(&result, &loop, &values, 0.5, 3, 2); },
       "Invalid argument"},
      {"PlugsPict, no layer", [&] { return ::PlugsPict(&result, &lengths, &values, 0.5, 3, 0); },
       "layers = 0: a tube needs at least 1 layer"},
      {"speed 0",
       [&] {
         return ::forez(&result, &speeds, &none, &none, &profiles, &profiles, &empty, &empty, 1, 1,
                      10);
       },
       "speeds[0] = 0 is not finite and non-zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure comes back as MORVEL_FAILED, with its text read afterwards from MorvelLastError.
    EXPECT_EQ(c.call(), MORVEL_FAILED);
    EXPECT_EQ(std::string(MorvelLastError()), c.message);
    EXPECT_EQ(result.Text(), "before");
  }
}

// A null pointer, easy to pass from ctypes as None, is refused by name instead of followed.
TEST(CInterface, NullPointersAreRefusedByName) {
  Variant result = Variant::OleStr("before");
  const Variant lengths = DoubleVector({1});
  const Variant values = DoubleVector({1});
  const Variant speeds = DoubleVector({1});
  const Variant none = DoubleVector({});
  const Variant empty = DoubleMatrix({});
  const Variant profiles = DoubleMatrix({{1, 0}});
  const Variant matrix = DoubleMatrix({{1, 2}});
  std::int32_t count = 0;
  double element = 0;
  // Nulls one of the seven array arguments by its place in the list, for example 4 for
  // inletSeries. Every other argument stays valid, so the message can only name that one.
  const auto forezWith = [&](int missing) {
    const Variant* arguments[7] = {&speeds, &none, &none, &profiles, &profiles, &empty, &empty};
    arguments[missing] = nullptr;
    return ::forez(&result, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                 arguments[5], arguments[6], 1, 1, 10);
  };
  // When several pointers are null, the first in parameter order is named, as the "Plugs, all"
  // case expects for result.
  const struct {
    const char* name;
    std::function<int()> call;
    const char* message;
  } cases[] = {
      {"Plugs result", [&] { return ::Plugs(nullptr, &lengths, &values, 0.5, 3, 2); },
       "result is a null pointer"},
      {"Plugs lengths", [&] { return ::Plugs(&result, nullptr, &values, 0.5, 3, 2); },
       "lengths is a null pointer"},
      {"Plugs, all", [&] { return ::Plugs(nullptr, nullptr, nullptr, 0.5, 3, 2); },
       "result is a null pointer"},
      {"PlugsPict values", [&] { return ::PlugsPict(&result, &lengths, nullptr, 0.5, 3, 2); },
       "values is a null pointer"},
      {"forez result",
       [&] {
         return ::forez(nullptr, &speeds, &none, &none, &profiles, &profiles, &empty, &empty, 1, 1,
                      10);
       },
       "result is a null pointer"},
      {"forez speeds", [&] { return forezWith(0); }, "speeds is a null pointer"},
      {"forez secondCoefficients", [&] { return forezWith(2); },
       "secondCoefficients is a null pointer"},
      {"forez inletSeries", [&] { return forezWith(4); }, "inletSeries is a null pointer"},
      {"forez secondTerms", [&] { return forezWith(6); }, "secondTerms is a null pointer"},
      {"Pforez traces",
       [&] {
         // With every pointer null, traces is the one named, and 2 is passed as the last argument.
         return ::Pforez(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1,
                       2);
       },
       "traces is a null pointer"},
      {"MorvelArrayShape value", [&] { return MorvelArrayShape(nullptr, &count, &count); },
       "value is a null pointer"},
      {"MorvelArrayShape rows", [&] { return MorvelArrayShape(&matrix, nullptr, &count); },
       "rows is a null pointer"},
      {"MorvelArrayShape columns", [&] { return MorvelArrayShape(&matrix, &count, nullptr); },
       "columns is a null pointer"},
      {"MorvelArrayDoubles value", [&] { return MorvelArrayDoubles(nullptr, &element); },
       "value is a null pointer"},
      {"MorvelArrayDoubles values", [&] { return MorvelArrayDoubles(&matrix, nullptr); },
       "values is a null pointer"},
      {"MorvelNewDoubleVector",
       [&] { return MorvelNewDoubleVector(nullptr, 2) == nullptr ? MORVEL_FAILED : MORVEL_OK; },
       "values is a null pointer"},
      {"MorvelNewDoubleMatrix",
       [&] { return MorvelNewDoubleMatrix(nullptr, 1, 2) == nullptr ? MORVEL_FAILED : MORVEL_OK; },
       "values is a null pointer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), MORVEL_FAILED);
    EXPECT_EQ(std::string(MorvelLastError()), c.message);
    EXPECT_EQ(result.Text(), "before");
  }
  // Nothing to read or write needs no place.
  MorvelVariant* nothing = MorvelNewDoubleVector(nullptr, 0);
  ASSERT_NE(nothing, nullptr);
  MorvelFree(nothing);
  const Variant noRows = DoubleMatrix({});
  // A matrix with no rows writes nothing, so a null output pointer is accepted too.
  EXPECT_EQ(MorvelArrayDoubles(&noRows, nullptr), MORVEL_OK);
}

TEST(CInterface, Pforez) {
  double** traces = nullptr;
  // With -1 as the last argument and every pointer null, the call succeeds and leaves traces null.
  // With 2 in the earlier test, the null traces was refused.
  EXPECT_EQ(
      ::Pforez(&traces, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, -1),
      MORVEL_OK);
  EXPECT_EQ(traces, nullptr);
}

TEST(CInterface, ValuesForCCallers) {
  const double numbers[] = {1, 2, 3, 4, 5, 6};
  // Six numbers become 2 rows of 3; they are read back in the same order.
  MorvelVariant* matrix = MorvelNewDoubleMatrix(numbers, 2, 3);
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  ASSERT_EQ(MorvelArrayShape(matrix, &rows, &columns), MORVEL_OK);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 3);
  double read[6] = {};
  ASSERT_EQ(MorvelArrayDoubles(matrix, read), MORVEL_OK);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read[i], numbers[i]);
  MorvelFree(matrix);

  MorvelVariant* vector = MorvelNewDoubleVector(numbers, 2);
  // A vector has only one dimension, so asking for rows and columns fails with an index out of
  // bounds.
  EXPECT_EQ(MorvelArrayShape(vector, &rows, &columns), MORVEL_FAILED);
  EXPECT_EQ(std::string(MorvelLastError()), "Variant or safe array index out of bounds");
  MorvelFree(vector);

  // A negative count gives no value and a range check error.
  EXPECT_EQ(MorvelNewDoubleVector(numbers, -1), nullptr);
  EXPECT_EQ(std::string(MorvelLastError()), "Range check error");
  MorvelVariant* empty = MorvelNewEmpty();
  // An empty value is not an array, so asking for its shape is refused as an invalid argument.
  EXPECT_EQ(MorvelArrayShape(empty, &rows, &columns), MORVEL_FAILED);
  EXPECT_EQ(std::string(MorvelLastError()), "Invalid argument");
  MorvelFree(empty);
  // Freeing a null pointer is accepted.
  MorvelFree(nullptr);
}

}  // namespace
}  // namespace morvel
