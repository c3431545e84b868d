/*
 * Checks the Plugs export at its host-value boundary. The result is one column of doubles with
 * cells rows, and elements of other kinds are read as the matching doubles. The arguments are left
 * as they were, and each failure case tested leaves the result variant untouched. FailureOfPlugs
 * turns a call into its Error message, and At reads one row of the column, so the tests compare
 * plain strings and doubles.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "morvel/error.h"
#include "support/exports.h"

namespace morvel {
namespace {

using test::Plugs;

// Diffusion is fixed at 0.5. The message of a morvel Error is returned, or "(no failure)" when the
// call succeeds, so a call that should fail never matches an expected message; other exceptions
// are not caught here.
std::string FailureOfPlugs(Variant& result, const Variant& lengths, const Variant& values,
                           std::int32_t cells = 3, std::int32_t layers = 2) {
  try {
    Plugs(&result, lengths, values, 0.5, cells, layers);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

double At(const Variant& v, std::int32_t row) {
  return v.ArrayValue()->At(std::array{row, 0})->RealValue();
}

TEST(PlugsExport, ReturnsTheProfileAsOneColumn) {
  Variant result;
  Plugs(&result, DoubleVector({1}), DoubleVector({1}), 0.5, 3, 2);
  ASSERT_EQ(result.Kind(), kind::Array | kind::Double);
  const HostArray& a = *result.ArrayValue();
  // With cells = 3 the row bound is 2, so there are rows 0 to 2, and the second dimension's bound
  // of 0 leaves a single column.
  EXPECT_EQ(a.DimensionBounds(1).upper, 2);
  EXPECT_EQ(a.DimensionBounds(2).upper, 0);
  // These are exact binary fractions, so exact equality holds; the three rows add up to 1.
  EXPECT_EQ(At(result, 0), 0.875);
  EXPECT_EQ(At(result, 1), 0.125);
  EXPECT_EQ(At(result, 2), 0);
}

TEST(PlugsExport, ConvertsIntegerBooleanAndStringElements) {
  Variant expected;
  Plugs(&expected, DoubleVector({1, -0.5}), DoubleVector({-1, 2}), 0.5, 5, 3);
  Variant result = DoubleVector({42});  // an old array is replaced
  // Integer 1 and the string "-0.5" must read as 1 and -0.5, and Boolean true as -1, since every
  // row matches the run with lengths {1, -0.5} and values {-1, 2}.
  Plugs(&result, VariantVector({Variant::Integer(1), Variant::OleStr("-0.5")}),
        VariantVector({Variant::Boolean(true), Variant::Byte(2)}), 0.5, 5, 3);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(At(result, i), At(expected, i)) << i;
}

TEST(PlugsExport, EmptyTrainGivesZerosWhateverTheValues) {
  Variant result;
  Plugs(&result, DoubleVector({}), DoubleVector({}), 0.5, 5, 2);
  // Cells = 5 still sizes the result to rows 0 to 4, all of them zero.
  EXPECT_EQ(result.ArrayValue()->DimensionBounds(1).upper, 4);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(At(result, i), 0);
}

TEST(PlugsExport, ArgumentsAreUnchanged) {
  const Variant lengths = DoubleVector({1, 0.5});
  const Variant values = VariantVector({Variant::OleStr("2"), Variant::Double(3)});
  const Variant lengthsBefore = lengths;
  Variant result;
  Plugs(&result, lengths, values, 0.5, 4, 2);
  // values[0] keeps its string "2": converting it for the run does not rewrite the caller's
  // element.
  EXPECT_EQ(lengths.ArrayValue()->At(std::array{1})->RealValue(), 0.5);
  EXPECT_EQ(values.ArrayValue()->At(std::array{0})->Text(), "2");
  EXPECT_EQ(lengthsBefore.ArrayValue()->At(std::array{0})->RealValue(), 1);
}

TEST(PlugsExport, FailuresLeaveTheResultAsItWas) {
  HostArray fromOne(kind::Double, {{1, 3}});
  const Variant lengthsFromOne = Variant::Array(std::move(fromOne));
  struct Case {
    Variant lengths;
    Variant values;
    std::int32_t cells;
    std::string message;
  };
  const Case cases[] = {
      {lengthsFromOne, DoubleVector({1, 1, 1, 1}), 3, "Variant or safe array index out of bounds"},
      {Variant::Double(1), DoubleVector({1}), 3, "Invalid argument"},
      // The upper bound of values is asked before any element of lengths is read.
      {DoubleMatrix({{1}}), Variant::Null(), 3, "Invalid argument"},
      {DoubleMatrix({{1}}), DoubleVector({1}), 3, "Variant or safe array index out of bounds"},
      {VariantVector({Variant::Null()}), DoubleVector({1}), 3,
       "Could not convert variant of type (Null) into type (Double)"},
      {DoubleVector({1}), VariantVector({Variant::OleStr("abc")}), 3,
       "Could not convert variant of type (OleStr) into type (Double)"},
      {DoubleVector({1}), DoubleVector({1}), -1, "Range check error"},
  };
  for (const Case& c : cases) {
    // Starting from a string makes any write, even a partial one, show up as a change of kind or
    // text.
    Variant result = Variant::OleStr("untouched");
    EXPECT_EQ(FailureOfPlugs(result, c.lengths, c.values, c.cells), c.message);
    EXPECT_EQ(result.Kind(), kind::OleStr);
    EXPECT_EQ(result.Text(), "untouched");
  }
}

TEST(PlugsExport, HugeUpperBoundFailsBeforeAnyRoomIsMade) {
  // Two elements at 2000000000 ... 2000000001: the count asks for 2000000002 doubles, but the
  // read at index 0 cannot succeed, so the call fails without allocating them.
  HostArray far(kind::Double, {{2000000000, 2000000001}});
  Variant result;
  EXPECT_EQ(FailureOfPlugs(result, Variant::Array(far), DoubleVector({1})),
            "Variant or safe array index out of bounds");
  // The huge bounds are refused the same way on values; far was copied for the first call, so it
  // can be moved here.
  EXPECT_EQ(FailureOfPlugs(result, DoubleVector({1}), Variant::Array(std::move(far))),
            "Variant or safe array index out of bounds");
}

TEST(PlugsExport, NegativeLayersFailBeforeTheRun) {
  Variant result;
  EXPECT_EQ(FailureOfPlugs(result, DoubleVector({1}), DoubleVector({1}), 3, -4),
            "Range check error");
  // A default Variant is Empty, and it stays Empty when the layers check fails.
  EXPECT_EQ(result.Kind(), kind::Empty);
}

}  // namespace
}  // namespace morvel
