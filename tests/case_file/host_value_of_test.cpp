/*
 * Checks HostValueOf, which turns a parsed JSON value into a host Variant. Scalars map to host
 * kinds, and lists become arrays typed by their elements, or Variant arrays when the kinds mix.
 * Lists of lists become zero-based matrices, and shapes with no host value are refused with the
 * given name in front of the message.
 */
#include "case_file/host_value_of.h"

#include <gtest/gtest.h>

#include <array>

#include "boundary/host_values.h"
#include "morvel/error.h"

namespace morvel {
namespace {

using nlohmann::json;

TEST(HostValueOf, JsonKindsBecomeTheMatchingHostKinds) {
  struct Case {
    const char* json;
    std::uint16_t kind;
  };
  // JSON integers become Int64, and numbers written with a point become Double. A list whose
  // elements differ in kind, even Int64 against Double, becomes a Variant array, and the empty
  // list is a Double array.
  const Case cases[] = {
      {"null", kind::Null},
      {"true", kind::Boolean},
      {"7", kind::Int64},
      {"-7", kind::Int64},
      {"7.0", kind::Double},
      {"18446744073709551615", kind::Double},  // beyond the signed 64-bit range
      {"\"1.5\"", kind::OleStr},
      {"[]", kind::Array | kind::Double},
      {"[1, 2]", kind::Array | kind::Int64},
      {"[0.5, 2.0]", kind::Array | kind::Double},
      {"[1, 0.5]", kind::Array | kind::Variant},
      {"[0.5, null]", kind::Array | kind::Variant},
      {"[[1, 2], [3, 4]]", kind::Array | kind::Int64},
      {"[[1, \"2\"]]", kind::Array | kind::Variant},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostValueOf(json::parse(c.json), "k").Kind(), c.kind) << c.json;
}

TEST(HostValueOf, ListsOfListsAreZeroBasedMatrices) {
  const Variant m = HostValueOf(json::parse("[[1, 2.5, \"3\"], [true, null, -4]]"), "m");
  const HostArray& a = *m.ArrayValue();
  ASSERT_EQ(a.DimensionCount(), 2);
  EXPECT_EQ(a.DimensionBounds(1).lower, 0);
  EXPECT_EQ(a.DimensionBounds(1).upper, 1);
  EXPECT_EQ(a.DimensionBounds(2).upper, 2);
  // Indices are row then column; the string "3" reads as 3, and true reads as -1.
  EXPECT_EQ(ElementAsDouble(m, {0, 1}), 2.5);
  EXPECT_EQ(ElementAsDouble(m, {0, 2}), 3);
  EXPECT_EQ(ElementAsDouble(m, {1, 0}), -1);
  EXPECT_EQ(ElementAsInteger(m, {1, 2}), -4);
  // null stays a Null element of the Variant matrix.
  EXPECT_EQ(a.At(std::array{1, 1})->Kind(), kind::Null);
}

TEST(HostValueOf, RefusesShapesWithoutAHostValue) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"[[1, 2], [3]]", "initialProfiles: row 1 has length 1, row 0 has length 2"},
      {"[[1, 2], 3]", "initialProfiles: row 1 is not a list"},
      {"[1, [2]]", "initialProfiles: mixes lists and values"},
      {"[[[1]]]", "initialProfiles: lists nest at most two deep"},
      {"{\"a\": 1}", "initialProfiles: a JSON object has no host value"},
      {"[{}]", "initialProfiles: a JSON object has no host value"},
  };
  for (const Case& c : cases) {
    try {
      HostValueOf(json::parse(c.json), "initialProfiles");
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.json;
    }
  }
}

}  // namespace
}  // namespace morvel
