/*
 * Tests vect and matr, reference-counted arrays whose block holds two 32-bit fields just in front
 * of element zero: the holder count, then the element count. A copy shares the block and raises
 * the count, and writes through any holder are seen by all. SetLength resizes in place for a sole
 * holder but first copies a shared block, zero-fills new elements, and gives a null handle at
 * length zero. A failing SetLength throws Error and leaves the array as it was. Share, Adopt and
 * Detach pass raw element pointers to and from native callers, whose blocks come from malloc.
 */
#include "morvel/counted_array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "morvel/error.h"

namespace morvel {
namespace {

// Reads a 32-bit field at a byte offset from element zero, through memcpy so no misaligned or
// aliased read occurs; offsets -8 and -4 are the holder count and the element count.
std::int32_t HeaderField(const void* elementZero, int offset) {
  std::int32_t field = 0;
  std::memcpy(&field, static_cast<const unsigned char*>(elementZero) + offset, sizeof field);
  return field;
}

TEST(CountedArray, EmptyArrayIsNull) {
  vect v;
  EXPECT_EQ(v.Handle(), nullptr);
  EXPECT_EQ(v.Length(), 0);
  v.SetLength(0);
  EXPECT_EQ(v.Handle(), nullptr);
}

TEST(CountedArray, HeaderLiesInFrontOfElementZero) {
  vect v{1.5, 2.5, 3.5};
  EXPECT_EQ(HeaderField(v.Handle(), -8), 1);  // reference count
  EXPECT_EQ(HeaderField(v.Handle(), -4), 3);  // element count
  // A copy raises the count to 2 and holds the same handle: the block is shared, not duplicated.
  vect second = v;
  EXPECT_EQ(HeaderField(v.Handle(), -8), 2);
  EXPECT_EQ(second.Handle(), v.Handle());
}

TEST(CountedArray, WritingThroughOneHolderWritesTheSharedBlock) {
  vect a{1, 2};
  vect b = a;
  // Writing through b does not copy the block first, so a sees the change.
  b[0] = 7;
  EXPECT_EQ(a[0], 7);
}

TEST(CountedArray, NewAndGrownElementsAreZero) {
  vect v;
  v.SetLength(3);
  for (double x : v) EXPECT_EQ(x, 0);
  v[2] = 5;
  v.SetLength(6);
  EXPECT_EQ(v[2], 5);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(v[i], 0);
  matr m;
  m.SetLength(2);
  // New rows of a matr are empty vects with null handles.
  EXPECT_EQ(m[0].Handle(), nullptr);
  EXPECT_EQ(m[1].Handle(), nullptr);
}

TEST(CountedArray, SoleHolderResizesInPlaceKeepingValues) {
  vect v{1, 2, 3, 4};
  v.SetLength(2);
  EXPECT_EQ(v.Length(), 2);
  EXPECT_EQ(v.ReferenceCount(), 1);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
}

TEST(CountedArray, SharedBlockIsCopiedBeforeItsLengthChanges) {
  vect a{1, 2, 3};
  vect b = a;
  // b shares the block, so it gets its own: the three old values, then two zeros, while a goes
  // back to being the sole holder.
  b.SetLength(5);
  EXPECT_NE(a.Handle(), b.Handle());
  EXPECT_EQ(a.Length(), 3);
  EXPECT_EQ(a.ReferenceCount(), 1);
  EXPECT_EQ(b.ReferenceCount(), 1);
  b[0] = 9;
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[4], 0);
}

TEST(CountedArray, CopiedBlockOfRowsSharesTheRows) {
  matr a{{1, 2}, {3}};
  matr b = a;
  // Copying the matr's block copies its row handles, which raises each row's count.
  b.SetLength(3);
  EXPECT_EQ(b[0].Handle(), a[0].Handle());
  EXPECT_EQ(a[0].ReferenceCount(), 2);
  EXPECT_EQ(b[2].Handle(), nullptr);
}

TEST(CountedArray, LengthZeroReleasesTheBlock) {
  vect a{1, 2};
  vect b = a;
  a.SetLength(0);
  EXPECT_EQ(a.Handle(), nullptr);
  EXPECT_EQ(b.ReferenceCount(), 1);
}

TEST(CountedArray, SettingRowsAndColumnsSetsEveryRow) {
  matr m{{1}, {1, 2, 3}, {}};
  m.SetLength(4, 2);
  ASSERT_EQ(m.Length(), 4);
  for (const vect& row : m) EXPECT_EQ(row.Length(), 2);
  EXPECT_EQ(m[1][1], 2);
  EXPECT_EQ(m[0][1], 0);
}

TEST(CountedArray, ShrinkingRowsReleasesTheDroppedRows) {
  vect row{4, 5};
  matr m{row, row, row};
  // A count of 4 is the variable row plus the three elements of m; shrinking to one element drops
  // two, and Reset drops the last.
  EXPECT_EQ(row.ReferenceCount(), 4);
  m.SetLength(1);
  EXPECT_EQ(row.ReferenceCount(), 2);
  m.Reset();
  EXPECT_EQ(row.ReferenceCount(), 1);
}

TEST(CountedArray, FailuresLeaveTheArrayAsItWas) {
  struct Case {
    std::int64_t length;
    const char* message;
  };
  // -1 is refused as a range error; 2^40 and INT32_MAX + 1 cannot be stored in the 32-bit element
  // count, and both are reported as out of memory.
  for (const Case& c : {Case{-1, "Range check error"}, Case{std::int64_t{1} << 40, "Out of memory"},
                        Case{std::int64_t{INT32_MAX} + 1, "Out of memory"}}) {
    vect v{1, 2};
    try {
      v.SetLength(c.length);
      ADD_FAILURE() << "length " << c.length << " was accepted";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.length;
    }
    EXPECT_EQ(v.Length(), 2);
    EXPECT_EQ(v[1], 2);
  }
}

TEST(CountedArray, NegativeInnerLengthIsARangeError) {
  matr m;
  EXPECT_THROW(m.SetLength(2, -1), Error);
  matr none;
  // With no rows, the inner length is never applied.
  none.SetLength(0, -1);  // no row to give a negative length
  EXPECT_EQ(none.Length(), 0);
}

TEST(CountedArray, NativeHandlesShareAdoptAndDetach) {
  vect owner{1, 2, 3};
  double* handle = owner.Handle();
  {
    // Share adds a holder to a raw handle, and that holder is released at the end of the scope;
    // Detach hands its reference out without releasing it, and Adopt takes it over without adding
    // one, so the count stays 1.
    vect shared = vect::Share(handle);
    EXPECT_EQ(owner.ReferenceCount(), 2);
  }
  EXPECT_EQ(owner.ReferenceCount(), 1);
  vect taken = vect::Adopt(owner.Detach());
  EXPECT_EQ(taken.Handle(), handle);
  EXPECT_EQ(taken.ReferenceCount(), 1);
}

TEST(CountedArray, NativeCallerBuildsBlocksWithTheCAllocator) {
  // A native caller of the library allocates blocks with malloc and frees them with free.
  auto* block = static_cast<std::int32_t*>(std::malloc(8 + 2 * sizeof(double)));
  block[0] = 1;
  block[1] = 2;
  auto* elements = reinterpret_cast<double*>(block + 2);
  elements[0] = 0.5;
  elements[1] = 1.5;
  vect v = vect::Adopt(elements);
  v.SetLength(3);  // sole holder: resized with realloc
  EXPECT_EQ(v[1], 1.5);
  EXPECT_EQ(v[2], 0);
}

}  // namespace
}  // namespace morvel
