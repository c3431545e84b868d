/*
 * Tests the helpers that read host arrays held in Variants and the writers that build them. The
 * readers give a per-dimension element count and read one element converted to double or to a
 * 32-bit integer. KindName gives the name of a kind code. VectToVariant and MatrToVariant store
 * vectors and matrices as two-dimensional, zero-based Double arrays. OneDimensional builds arrays
 * with chosen bounds and known contents, so each read can be checked against a known value.
 * Failures are compared by their message text through FailureOf.
 */
#include "boundary/host_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "morvel/error.h"
#include "support/failure.h"

namespace morvel {
namespace {

using test::FailureOf;

// Element i holds i * 10. For example, bounds -2 ... 4 give the seven values -20 ... 40, and index
// 4 reads 40.
Variant OneDimensional(std::int32_t lower, std::int32_t upper) {
  HostArray array(kind::Double, {{lower, upper}});
  for (std::int32_t i = lower; i <= upper; ++i) array.Put(std::array{i}, Variant::Double(i * 10));
  return Variant::Array(std::move(array));
}

constexpr const char* kIndexOutOfBounds = "Variant or safe array index out of bounds";

// The count is upper + 1 whatever the lower bound is. For bounds -2 ... 4 that gives 5, although
// seven elements are stored. Bounds 0 ... -1 give 0.
TEST(ElementCount, IsTheUpperBoundPlusOne) {
  struct Case {
    std::int32_t lower, upper, count;
  };
  for (const Case& c : {Case{0, 4, 5}, Case{1, 5, 6}, Case{-2, 4, 5}, Case{0, -1, 0}}) {
    EXPECT_EQ(ElementCount(OneDimensional(c.lower, c.upper), 1), c.count);
  }
}

// The dimension argument is one-based, so 0 and 3 are out of range for a matrix. A non-array
// Variant and an empty Variant are both "Invalid argument" rather than an index failure.
TEST(ElementCount, Failures) {
  const Variant matrix = DoubleMatrix({{1, 2}, {3, 4}});
  EXPECT_EQ(FailureOf([&] { ElementCount(Variant::Double(3), 1); }), "Invalid argument");
  EXPECT_EQ(FailureOf([&] { ElementCount(Variant(), 1); }), "Invalid argument");
  EXPECT_EQ(FailureOf([&] { ElementCount(matrix, 0); }), kIndexOutOfBounds);
  EXPECT_EQ(FailureOf([&] { ElementCount(matrix, 3); }), kIndexOutOfBounds);
  // Dimension 2 of the 2 x 2 matrix has bounds 0 ... 1, so its count is 2.
  EXPECT_EQ(ElementCount(matrix, 2), 2);
}

// Indices are taken as they stand, not shifted by the lower bound, and only 0 ... upper can be
// read. That makes index 0 out of bounds for bounds 1 ... 5. The number of indices must match the
// number of dimensions: one index into a matrix fails.
TEST(ElementAsDouble, ReadsZeroBasedIndicesOnly) {
  const Variant fromOne = OneDimensional(1, 5);
  EXPECT_EQ(FailureOf([&] { ElementAsDouble(fromOne, {0}); }), kIndexOutOfBounds);
  const Variant fromMinusTwo = OneDimensional(-2, 4);
  EXPECT_EQ(ElementAsDouble(fromMinusTwo, {4}), 40);
  const Variant matrix = DoubleMatrix({{1, 2}, {3, 4}});
  EXPECT_EQ(FailureOf([&] { ElementAsDouble(matrix, {0}); }), kIndexOutOfBounds);
  EXPECT_EQ(ElementAsDouble(matrix, {1, 0}), 3);
  EXPECT_EQ(FailureOf([&] { ElementAsDouble(matrix, {2, 0}); }), kIndexOutOfBounds);
  EXPECT_EQ(FailureOf([&] { ElementAsDouble(Variant::OleStr("1"), {0}); }), "Invalid argument");
}

// By-reference Variants are followed through any depth and also straight to an array. All three
// forms read the same two-element array. A reference that ends in a plain number is not an array
// and gives "Invalid argument".
TEST(ElementAsDouble, FollowsReferencesToValuesAndArrays) {
  Variant array = DoubleVector({1.5, 2.5});
  Variant byRefValue = Variant::Reference(&array);
  Variant byRefByRef = Variant::Reference(&byRefValue);
  Variant byRefArray = Variant::Reference(array.ArrayValue());
  for (const Variant* v : {&byRefValue, &byRefByRef, &byRefArray}) {
    EXPECT_EQ(ElementCount(*v, 1), 2);
    EXPECT_EQ(ElementAsDouble(*v, {1}), 2.5);
  }
  Variant number = Variant::Double(1);
  EXPECT_EQ(FailureOf([&] { ElementAsDouble(Variant::Reference(&number), {0}); }),
            "Invalid argument");
}

// One row of expected outcomes. asInteger is used only when integerFailure is empty. A
// doubleFailure that starts with '(' asks for a NaN result instead of a failure.
struct Conversion {
  Variant element;
  double asDouble;            // NaN: fails with `doubleFailure`
  std::string doubleFailure;
  std::int32_t asInteger;     // when integerFailure is empty
  std::string integerFailure;
};

// Builds the message for a value that cannot be converted at all.
std::string Convert(const char* from, const char* to) {
  return std::string("Could not convert variant of type (") + from + ") into type (" + to + ")";
}
// Builds the message for a value that converts but does not fit the target type.
std::string Overflow(const char* from, const char* to) {
  return std::string("Overflow while converting variant of type (") + from + ") into type (" + to +
         ")";
}

TEST(ElementConversion, FollowsTheConversionTables) {
  // Marks rows whose double read is expected to fail, or to give NaN.
  const double kFails = NAN;
  const Conversion table[] = {
      {Variant(), 0, "", 0, ""},
      {Variant::Null(), kFails, Convert("Null", "Double"), 0, Convert("Null", "Integer")},
      {Variant::ShortInt(-8), -8, "", -8, ""},
      {Variant::Byte(200), 200, "", 200, ""},
      {Variant::Smallint(-300), -300, "", -300, ""},
      {Variant::Word(65535), 65535, "", 65535, ""},
      {Variant::Integer(INT32_MIN), -2147483648.0, "", INT32_MIN, ""},
      {Variant::LongWord(4000000000u), 4e9, "", 0, Overflow("LongWord", "Integer")},
      {Variant::LongWord(7), 7, "", 7, ""},
      {Variant::Int64(-5000000000), -5e9, "", 0, Overflow("Int64", "Integer")},
      {Variant::Int64(-2147483648), -2147483648.0, "", INT32_MIN, ""},
      {Variant::Single(2.5f), 2.5, "", 2, ""},
      {Variant::Double(3.5), 3.5, "", 4, ""},
      {Variant::Double(-2.5), -2.5, "", -2, ""},
      {Variant::Double(2.6), 2.6, "", 3, ""},
      {Variant::Double(2147483647.5), 2147483647.5, "", 0, Overflow("Double", "Integer")},
      {Variant::Double(-2147483648.5), -2147483648.5, "", INT32_MIN, ""},
      {Variant::Double(NAN), kFails, "(NaN reads as NaN)", 0, Overflow("Double", "Integer")},
      {Variant::Currency(25000), 2.5, "", 2, ""},
      {Variant::Currency(-35000), -3.5, "", -4, ""},
      {Variant::Currency(12345), 1.2345, "", 1, ""},
      {Variant::Date(45000.75), 45000.75, "", 45001, ""},
      {Variant::Boolean(true), -1, "", -1, ""},
      {Variant::Boolean(false), 0, "", 0, ""},
      {Variant::OleStr("2.5"), 2.5, "", 2, ""},
      {Variant::OleStr(" -1e3 "), -1000, "", -1000, ""},
      {Variant::String("7.25"), 7.25, "", 7, ""},
      {Variant::OleStr("abc"), kFails, Convert("OleStr", "Double"), 0, Convert("OleStr", "Boolean")},
      {Variant::OleStr("True"), kFails, Convert("OleStr", "Double"), 1, ""},
      {Variant::OleStr("false"), kFails, Convert("OleStr", "Double"), 0, ""},
      {Variant::OleStr("1e999"), kFails, Overflow("OleStr", "Double"), 0, Overflow("OleStr", "Integer")},
      {Variant::OleStr("3000000000"), 3e9, "", 0, Overflow("OleStr", "Integer")},
      {Variant::String("x"), kFails, Convert("String", "Double"), 0, Convert("String", "Boolean")},
      {Variant::ErrorCode(5), kFails, Convert("Error", "Double"), 0, Convert("Error", "Integer")},
      {Variant::Object(kind::Dispatch), kFails, Convert("Dispatch", "Double"), 0,
       Convert("Dispatch", "Integer")},
      {Variant::Object(kind::Unknown), kFails, Convert("Unknown", "Double"), 0,
       Convert("Unknown", "Integer")},
      {DoubleVector({1}), kFails, Convert("Array Double", "Double"), 0,
       Convert("Array Double", "Integer")},
  };
  // Each element is wrapped in a one-element Variant array and read at index 0, so every
  // conversion runs through the array reader.
  for (const Conversion& c : table) {
    const Variant array = VariantVector({c.element});
    // The numeric kind is attached to every expectation so that a failing row can be told apart.
    const std::string label = "kind " + std::to_string(c.element.Kind());
    if (c.doubleFailure.empty()) {
      EXPECT_EQ(ElementAsDouble(array, {0}), c.asDouble) << label;
    } else if (c.doubleFailure[0] == '(') {
      EXPECT_TRUE(std::isnan(ElementAsDouble(array, {0}))) << label;
    } else {
      EXPECT_EQ(FailureOf([&] { ElementAsDouble(array, {0}); }), c.doubleFailure) << label;
    }
    if (c.integerFailure.empty()) {
      EXPECT_EQ(ElementAsInteger(array, {0}), c.asInteger) << label;
    } else {
      EXPECT_EQ(FailureOf([&] { ElementAsInteger(array, {0}); }), c.integerFailure) << label;
    }
  }
}

// The array's elements are typed Integer rather than Variant. Element 0 was never set and reads as
// 0.
TEST(ElementConversion, PlainElementKindArrays) {
  HostArray integers(kind::Integer, {{0, 1}});
  integers.Put(std::array{1}, Variant::Integer(-7));
  const Variant v = Variant::Array(std::move(integers));
  EXPECT_EQ(ElementAsDouble(v, {0}), 0);
  EXPECT_EQ(ElementAsDouble(v, {1}), -7);
  EXPECT_EQ(ElementAsInteger(v, {1}), -7);
}

// Flags come before the base name, ByRef first and then Array. A code with no name is shown as "$"
// followed by two hex digits.
TEST(KindName, NamesArraysAndReferences) {
  EXPECT_EQ(KindName(kind::Smallint), "Smallint");
  EXPECT_EQ(KindName(15), "$0F");
  EXPECT_EQ(KindName(kind::Int64), "Int64");
  EXPECT_EQ(KindName(kind::String), "String");
  EXPECT_EQ(KindName(kind::Array | kind::Variant), "Array Variant");
  EXPECT_EQ(KindName(kind::ByRef | kind::OleStr), "ByRef OleStr");
  EXPECT_EQ(KindName(kind::ByRef | kind::Array | kind::Double), "ByRef Array Double");
}

// Both dimensions must start at 0. An empty dimension therefore has upper bound -1. A failing
// ASSERT returns only from this helper, not from the test.
void ExpectShape(const Variant& v, std::int32_t rows, std::int32_t columns) {
  ASSERT_EQ(v.Kind(), kind::Array | kind::Double);
  const HostArray& a = *v.ArrayValue();
  ASSERT_EQ(a.DimensionCount(), 2);
  EXPECT_EQ(a.DimensionBounds(1).lower, 0);
  EXPECT_EQ(a.DimensionBounds(1).upper, rows - 1);
  EXPECT_EQ(a.DimensionBounds(2).lower, 0);
  EXPECT_EQ(a.DimensionBounds(2).upper, columns - 1);
}

// A vector becomes one column of n rows, replacing whatever the result held. An empty vector still
// gives one column and zero rows.
TEST(VectToVariant, StoresOneColumn) {
  Variant result = Variant::OleStr("old");
  VectToVariant(vect{1.5, 2.5, 3.5}, result);
  ExpectShape(result, 3, 1);
  EXPECT_EQ(ElementAsDouble(result, {2, 0}), 3.5);
  VectToVariant(vect{}, result);
  ExpectShape(result, 0, 1);
}

// Rows of empty vectors give 2 x 0. With no rows at all, the third argument supplies the column
// count: here 0 x 4.
TEST(MatrToVariant, StoresRowByRow) {
  Variant result = DoubleVector({9});
  MatrToVariant(matr{{1, 2, 3}, {4, 5, 6}}, result);
  ExpectShape(result, 2, 3);
  EXPECT_EQ(ElementAsDouble(result, {1, 0}), 4);
  EXPECT_EQ(ElementAsDouble(result, {0, 2}), 3);
  MatrToVariant(matr{vect{}, vect{}}, result);
  ExpectShape(result, 2, 0);
  MatrToVariant(matr{}, result, 4);
  ExpectShape(result, 0, 4);
}

// The column count comes from the first row, so a shorter later row is out of bounds. The result
// keeps its old value, which shows the call is refused before it writes.
TEST(MatrToVariant, ShortRowFailsAndLeavesTheResult) {
  Variant result = Variant::OleStr("kept");
  EXPECT_EQ(FailureOf([&] { MatrToVariant(matr{{1, 2}, {3}}, result); }), kIndexOutOfBounds);
  EXPECT_EQ(result.Text(), "kept");
}

}  // namespace
}  // namespace morvel
