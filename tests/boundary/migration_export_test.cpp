/*
 * Tests the two exports Pforez and forez at their boundaries. Pforez takes C-style counted arrays.
 * The helpers build these in malloc'd blocks, track their reference counts, and read them back,
 * and Native holds one call's arguments and releases them when it is destroyed. Those tests check
 * which caller arrays change in place, how the trace matrix is resized, that refused calls leave
 * inputs as they were, and that every reference is given back. forez takes host Variant arrays.
 * ForezArguments holds a good default call, ShapeOf flattens arrays for comparison, and
 * ForezFailure checks that failing calls leave the result untouched. Those tests cover result
 * shapes, step-count handling, index rounding, refused arguments and the order of reads.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "morvel/error.h"
#include "support/failure.h"
#include "support/exports.h"

namespace morvel {
namespace {

using test::Pforez;
using test::forez;

using test::FailureOf;

// The message for an index that falls outside an array's bounds.
constexpr const char* kOutOfBounds = "Variant or safe array index out of bounds";

// ---------------------------------------------------------------------------------------------
// Pforez, called like a C program calls it: counted arrays in malloc'd blocks with the 8-byte
// header (reference count, then element count) in front of element 0.

std::int32_t* HeaderOf(const void* handle) {
  // The two int32 fields just before element 0: [0] is the reference count and [1] is the element
  // count.
  return reinterpret_cast<std::int32_t*>(const_cast<void*>(handle)) - 2;
}
// A null handle stands for an empty array, so both its count and its length read as 0.
std::int32_t CountOf(const void* handle) { return handle ? HeaderOf(handle)[0] : 0; }
std::int32_t LengthOf(const void* handle) { return handle ? HeaderOf(handle)[1] : 0; }

template <class T>
T* NewNative(const std::vector<T>& values) {
  // This matches how the export hands back empty rows, which the tests below see as null pointers.
  if (values.empty()) return nullptr;  // the empty array is null
  // The block is 8 header bytes followed by the elements. Only Drop frees it, at the header
  // address.
  auto* header = static_cast<std::int32_t*>(std::malloc(8 + values.size() * sizeof(T)));
  // The caller starts out holding the only reference.
  header[0] = 1;
  header[1] = static_cast<std::int32_t>(values.size());
  T* elements = reinterpret_cast<T*>(header + 2);
  std::memcpy(static_cast<void*>(elements), values.data(), values.size() * sizeof(T));
  return elements;
}

template <class T>
T** NewNativeRows(const std::vector<std::vector<T>>& rows) {
  std::vector<T*> handles;
  for (const std::vector<T>& row : rows) handles.push_back(NewNative(row));
  return NewNative(handles);
}

// Gives up the caller's reference, as a C caller does when it drops an array.
template <class T>
void Drop(T* handle) {
  // The block is freed from its header, not from the element pointer that callers hold.
  if (handle != nullptr && --HeaderOf(handle)[0] == 0) std::free(HeaderOf(handle));
}

template <class T>
void DropRows(T** rows) {
  // Rows are released only when the outer array's own count reaches zero, so each row is dropped
  // exactly once.
  if (rows == nullptr || --HeaderOf(rows)[0] != 0) return;
  for (std::int32_t i = 0; i < LengthOf(rows); ++i) Drop(rows[i]);
  std::free(HeaderOf(rows));
}

template <class T>
std::vector<T> Read(const T* handle) {
  // Copies the LengthOf(handle) elements into a vector that the test owns.
  return handle ? std::vector<T>(handle, handle + LengthOf(handle)) : std::vector<T>{};
}

template <class T>
std::vector<std::vector<T>> ReadRows(T* const* rows) {
  std::vector<std::vector<T>> result;
  // A null outer handle has length 0 and reads as no rows.
  for (std::int32_t i = 0; i < LengthOf(rows); ++i) result.push_back(Read(rows[i]));
  return result;
}

using Table = std::vector<std::vector<double>>;

// The eleven arguments of one Pforez call, in native form.
struct Native {
  double** traces = nullptr;
  double* speeds = nullptr;
  double* first = nullptr;
  double* second = nullptr;
  double** profiles = nullptr;
  double** inlets = nullptr;
  std::int32_t** firstTerms = nullptr;
  std::int32_t** secondTerms = nullptr;
  double runTime = 1;
  double trackLength = 1;
  std::int32_t stepCount = 3;

  Native() = default;
  // Copying is deleted because the destructor drops every reference. Two copies would drop them
  // twice.
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    DropRows(traces);
    Drop(speeds);
    Drop(first);
    Drop(second);
    DropRows(profiles);
    DropRows(inlets);
    DropRows(firstTerms);
    DropRows(secondTerms);
  }

  // Only traces is passed by address, so the export can replace the trace matrix. The other arrays
  // are changed through their handles.
  void Call() {
    Pforez(&traces, speeds, first, second, profiles, inlets, firstTerms, secondTerms, runTime,
           trackLength, stepCount);
  }

  // Every input array is held by the caller alone again: the export gave its references back.
  void ExpectReferencesGivenBack() const {
    // traces is checked too: whether the export kept it or made it anew, the caller must hold the
    // only reference.
    for (const void* h :
         {static_cast<const void*>(speeds), static_cast<const void*>(first),
          static_cast<const void*>(second), static_cast<const void*>(profiles),
          static_cast<const void*>(inlets), static_cast<const void*>(firstTerms),
          static_cast<const void*>(secondTerms), static_cast<const void*>(traces)}) {
      if (h != nullptr) {
        EXPECT_EQ(CountOf(h), 1);
      }
    }
  }
};

// Two components. The speeds are adjusted, and first and second are multiplied by the time step
// 0.5 (0.2 becomes 0.1, 3 becomes 1.5). Inlet row 0 grows from one value to stepCount copies.
// Profiles and term rows are left unchanged.
TEST(Pforez, ChangesTheCallersArraysAsListed) {
  Native n;
  n.speeds = NewNative<double>({0.9, 0.5});
  n.first = NewNative<double>({0.2, -0.4});  // one term, two coefficients
  n.second = NewNative<double>({3});
  n.profiles = NewNativeRows<double>({{0, 1}, {4}});
  n.inlets = NewNativeRows<double>({{7}, {1, 2, 3}});
  n.firstTerms = NewNativeRows<std::int32_t>({{1, 0}});
  double* const keptInlet = n.inlets[1];
  n.Call();  // runTime 1, stepCount 3: time step 0.5

  EXPECT_EQ(Read(n.speeds), (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(Read(n.first), (std::vector<double>{0.1, -0.2}));
  EXPECT_EQ(Read(n.second), std::vector<double>{1.5});
  EXPECT_EQ(ReadRows(n.inlets), (Table{{7, 7, 7}, {1, 2, 3}}));
  // A row that already holds stepCount values is rewritten in its own block, not reallocated.
  EXPECT_EQ(n.inlets[1], keptInlet);  // a row of stepCount values stays the same row
  EXPECT_EQ(ReadRows(n.profiles), (Table{{0, 1}, {4}}));
  EXPECT_EQ(ReadRows(n.firstTerms), (std::vector<std::vector<std::int32_t>>{{1, 0}}));
  // The trace matrix is components x stepCount, here 2 x 3.
  ASSERT_EQ(LengthOf(n.traces), 2);
  EXPECT_EQ(Read(n.traces[0]), (std::vector<double>{0.5, 0, 7}));
  EXPECT_EQ(LengthOf(n.traces[1]), 3);
  n.ExpectReferencesGivenBack();
}

// An old 5 x 7 trace matrix is replaced by 2 x 4, and single inlet values are repeated over the
// four steps.
TEST(Pforez, ResizesTheCallersTraceMatrix) {
  Native n;
  n.traces = NewNativeRows<double>(Table(5, std::vector<double>(7, 9.0)));
  n.speeds = NewNative<double>({1, 1});
  n.profiles = NewNativeRows<double>({{1}, {2}});
  n.inlets = NewNativeRows<double>({{1}, {2}});
  n.stepCount = 4;
  n.Call();
  EXPECT_EQ(ReadRows(n.traces), (Table{{1, 1, 1, 1}, {2, 2, 2, 2}}));
  n.ExpectReferencesGivenBack();
}

TEST(Pforez, ThreeSpeedsAndFiveSteps) {
  Native n;
  n.speeds = NewNative<double>({1, 0.5, 2});
  n.profiles = NewNativeRows<double>({{1}, {2}, {3}});
  n.inlets = NewNativeRows<double>({{1}, {2}, {3}});
  n.stepCount = 5;
  n.Call();
  ASSERT_EQ(LengthOf(n.traces), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LengthOf(n.traces[i]), 5);
}

// With stepCount 0, each of the two trace rows and both inlet rows become empty, that is, null.
TEST(Pforez, StepCountZeroEmptiesTracesAndInletRows) {
  Native n;
  n.traces = NewNativeRows<double>({{9, 9}});
  n.speeds = NewNative<double>({1, 1});
  n.profiles = NewNativeRows<double>({{1}, {2}});
  n.inlets = NewNativeRows<double>({{1, 2}, {3}});
  n.stepCount = 0;
  n.Call();
  ASSERT_EQ(LengthOf(n.traces), 2);
  EXPECT_EQ(n.traces[0], nullptr);
  EXPECT_EQ(n.traces[1], nullptr);
  EXPECT_EQ(n.inlets[0], nullptr);
  EXPECT_EQ(n.inlets[1], nullptr);
}

// When there are components, a negative step count is refused, and the check comes before the
// outer trace handle or its rows are touched.
TEST(Pforez, NegativeStepCountWithSpeedsIsARangeError) {
  Native n;
  n.traces = NewNativeRows<double>({{9, 9}});
  double* const keptTraces = reinterpret_cast<double*>(n.traces);
  n.speeds = NewNative<double>({0.9});
  n.profiles = NewNativeRows<double>({{1}});
  n.inlets = NewNativeRows<double>({{1}});
  n.stepCount = -1;
  EXPECT_EQ(FailureOf([&] { n.Call(); }), "Range check error");
  // Refused before the trace matrix changes.
  EXPECT_EQ(reinterpret_cast<double*>(n.traces), keptTraces);
  EXPECT_EQ(ReadRows(n.traces), (Table{{9, 9}}));
  EXPECT_EQ(Read(n.speeds), std::vector<double>{0.9});
  n.ExpectReferencesGivenBack();
}

// With no speeds there are no components, so the call runs: traces becomes null (no rows), and
// first is scaled by 1 / (-1 - 1) = -0.5.
TEST(Pforez, NegativeStepCountWithoutSpeedsRuns) {
  Native n;
  n.traces = NewNativeRows<double>({{9, 9}});
  n.first = NewNative<double>({1});
  n.stepCount = -1;
  n.Call();
  EXPECT_EQ(n.traces, nullptr);  // no rows
  EXPECT_EQ(Read(n.first), std::vector<double>{-0.5});
}

// A header whose element count is negative is refused before anything behind it is read,
// whether it heads an array, a row, or a row of the trace matrix.
TEST(Pforez, NegativeElementCountInACallersHeader) {
  // The three targets are the speeds array, an inlet row and a trace row.
  for (int where = 0; where < 3; ++where) {
    Native n;
    n.traces = NewNativeRows<double>({{1, 2}});
    n.speeds = NewNative<double>({1});
    n.profiles = NewNativeRows<double>({{1}});
    n.inlets = NewNativeRows<double>({{1}});
    const void* const targets[] = {n.speeds, n.inlets[0], n.traces[0]};
    std::int32_t& length = HeaderOf(targets[where])[1];
    const std::int32_t kept = std::exchange(length, -1);
    EXPECT_EQ(FailureOf([&] { n.Call(); }), "Range check error") << "case " << where;
    // The length is restored so that later reads and drops see the header as it was built.
    length = kept;
    n.ExpectReferencesGivenBack();
  }
}

// Refused at the run checks. speeds is not adjusted, first is not scaled and inlets are not
// expanded, but traces has already been sized to two rows.
TEST(Pforez, RefusedRunsLeaveTheInputsUnchanged) {
  struct Case {
    std::vector<double> speeds;
    std::int32_t stepCount;
    std::string message;
  };
  const Case cases[] = {
      {{0.9, 0}, 3, "speeds[1] = 0 is not finite and non-zero"},
      {{0.9, 1}, 1, "stepCount = 1 leaves no time step"},
  };
  for (const Case& c : cases) {
    Native n;
    n.speeds = NewNative(c.speeds);
    n.first = NewNative<double>({0.2});
    n.profiles = NewNativeRows<double>({{1}, {2}});
    n.inlets = NewNativeRows<double>({{1}, {2}});
    n.firstTerms = NewNativeRows<std::int32_t>({{0, 1}});
    n.stepCount = c.stepCount;
    EXPECT_EQ(FailureOf([&] { n.Call(); }), c.message);
    EXPECT_EQ(Read(n.speeds), c.speeds);
    EXPECT_EQ(Read(n.first), std::vector<double>{0.2});
    EXPECT_EQ(ReadRows(n.inlets), (Table{{1}, {2}}));
    // The trace matrix is sized before the run.
    EXPECT_EQ(LengthOf(n.traces), 2);
    n.ExpectReferencesGivenBack();
  }
}

// Two components allow indices 0 ... 1. The message names the term matrix, its row, the column and
// the allowed range.
TEST(Pforez, TermIndexOutOfRange) {
  Native n;
  n.speeds = NewNative<double>({1, 1});
  n.second = NewNative<double>({1});
  n.profiles = NewNativeRows<double>({{1}, {2}});
  n.inlets = NewNativeRows<double>({{1}, {2}});
  n.secondTerms = NewNativeRows<std::int32_t>({{0, 1, 2}});
  EXPECT_EQ(FailureOf([&] { n.Call(); }), "secondTerms[0][2] = 2 is not a component (0 ... 1)");
}

// 64 components x 2147483647 steps of doubles is far beyond memory. The call is refused before the
// old trace matrix is replaced.
TEST(Pforez, TraceMatrixLargerThanMemory) {
  Native n;
  n.traces = NewNativeRows<double>({{9}});
  double* const keptTraces = reinterpret_cast<double*>(n.traces);
  n.speeds = NewNative<double>(std::vector<double>(64, 1e300));
  n.stepCount = 2147483647;
  EXPECT_EQ(FailureOf([&] { n.Call(); }), "Out of memory");
  EXPECT_EQ(reinterpret_cast<double*>(n.traces), keptTraces);
  EXPECT_EQ(ReadRows(n.traces), (Table{{9}}));
}

// ---------------------------------------------------------------------------------------------
// forez

// The elements of a one- or two-dimensional host array, row by row, with its bounds.
using BoundsList = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (lower, upper)

// Bounds per dimension plus all elements in row order, so two arrays compare equal only if both
// their shapes and their contents match.
struct Shape {
  BoundsList bounds;
  std::vector<double> elements;
};

// Two-dimensional elements of kind Double are read as reals and all others as integers. This lets
// term matrices built from Variants be compared too.
Shape ShapeOf(const Variant& v) {
  Shape s;
  const HostArray& a = *v.ArrayValue();
  for (std::int32_t d = 1; d <= a.DimensionCount(); ++d) {
    s.bounds.emplace_back(a.DimensionBounds(d).lower, a.DimensionBounds(d).upper);
  }
  if (a.DimensionCount() == 1) {
    for (std::int32_t i = s.bounds[0].first; i <= s.bounds[0].second; ++i) {
      s.elements.push_back(a.At(std::array{i})->RealValue());
    }
  } else {
    for (std::int32_t i = s.bounds[0].first; i <= s.bounds[0].second; ++i) {
      for (std::int32_t j = s.bounds[1].first; j <= s.bounds[1].second; ++j) {
        const Variant& e = *a.At(std::array{i, j});
        s.elements.push_back(e.Kind() == kind::Double ? e.RealValue()
                                                      : static_cast<double>(e.IntegerValue()));
      }
    }
  }
  return s;
}

// Three components, two first-order terms of two indices each with two coefficients, and one
// second-order term of three indices with one coefficient. stepCount 5 gives a 3 x 5 result.
struct ForezArguments {
  Variant speeds = DoubleVector({1, 0.5, 2});
  Variant first = DoubleVector({-0.5, 0.5});
  Variant second = DoubleVector({0.25});
  Variant profiles = DoubleMatrix({{1, 2}, {0, 0}, {0, 0}});
  Variant inlets = DoubleMatrix({{1, 3}, {0, 0}, {0.5, 0.5}});
  Variant firstTerms = DoubleMatrix({{0, 0}, {1, 0}});
  Variant secondTerms = DoubleMatrix({{2, 0, 1}});
  double runTime = 1;
  double trackLength = 1;
  std::int32_t stepCount = 5;
};

void CallForez(Variant& result, const ForezArguments& a) {
  forez(&result, a.speeds, a.first, a.second, a.profiles, a.inlets, a.firstTerms, a.secondTerms,
        a.runTime, a.trackLength, a.stepCount);
}

// Every successful result is expected to be a Double array.
Shape ForezShape(const ForezArguments& a) {
  Variant result;
  CallForez(result, a);
  EXPECT_EQ(result.Kind(), kind::Array | kind::Double);
  return ShapeOf(result);
}

// The message of a failing call, after checking that it left the result as it was.
std::string ForezFailure(const ForezArguments& a) {
  // An OleStr value marks the result, so any write before the failure would show.
  Variant result = Variant::OleStr("untouched");
  const std::string message = FailureOf([&] { CallForez(result, a); });
  EXPECT_EQ(result.Kind(), kind::OleStr) << message;
  EXPECT_EQ(result.Text(), "untouched") << message;
  return message;
}

// One component over three steps. Row {0.5, 0, 5} is the same row Pforez gave for trace 0 with
// this profile and inlet.
TEST(Forez, ThreeStepsThroughThreeCells) {
  ForezArguments a;
  a.speeds = DoubleVector({1});
  a.profiles = DoubleMatrix({{0, 1}});
  a.inlets = DoubleMatrix({{5}});
  a.firstTerms = DoubleMatrix({});
  a.secondTerms = DoubleMatrix({});
  a.stepCount = 3;
  const Shape s = ForezShape(a);
  EXPECT_EQ(s.bounds, (BoundsList{{0, 0}, {0, 2}}));
  EXPECT_EQ(s.elements, (std::vector<double>{0.5, 0, 5}));
}

TEST(Forez, ComponentsTimesSteps) {
  const Shape s = ForezShape(ForezArguments{});
  EXPECT_EQ(s.bounds, (BoundsList{{0, 2}, {0, 4}}));
}

// Unlike Pforez, which refuses stepCount 1, forez runs any count below 2, even INT32_MIN, exactly
// as with 2.
TEST(Forez, StepCountsBelowTwoRunAsTwo) {
  ForezArguments a;
  a.stepCount = 2;
  const Shape two = ForezShape(a);
  EXPECT_EQ(two.bounds, (BoundsList{{0, 2}, {0, 1}}));
  for (const std::int32_t steps : {1, 0, -5, -2147483647 - 1}) {
    a.stepCount = steps;
    const Shape s = ForezShape(a);
    EXPECT_EQ(s.bounds, two.bounds) << steps;
    EXPECT_EQ(s.elements, two.elements) << steps;
  }
}

// Zero speeds mean zero components, so profiles and inlets are never read. The result has 0 rows
// (upper -1) and 5 columns.
TEST(Forez, NoComponentsGiveAnEmptyResult) {
  ForezArguments a;
  a.speeds = DoubleVector({});
  a.profiles = Variant::Null();  // never read without components
  a.inlets = Variant();
  a.firstTerms = DoubleMatrix({});
  a.secondTerms = DoubleMatrix({});
  const Shape s = ForezShape(a);
  EXPECT_EQ(s.bounds, (BoundsList{{0, -1}, {0, 4}}));
  EXPECT_TRUE(s.elements.empty());
}

// With no term rows the coefficient arrays are never read, so even non-arrays pass.
TEST(Forez, NoTermsNeverReadTheCoefficients) {
  ForezArguments a;
  a.firstTerms = DoubleMatrix({});
  a.secondTerms = DoubleMatrix({});
  a.first = Variant::Null();
  a.second = Variant::OleStr("not an array");
  EXPECT_EQ(ForezShape(a).bounds, (BoundsList{{0, 2}, {0, 4}}));
}

// The number of speeds and the term row counts decide what is read. Extra rows, columns and
// coefficients beyond that are never read.
TEST(Forez, IgnoresExtraColumnsRowsAndCoefficients) {
  const Shape plain = ForezShape(ForezArguments{});
  ForezArguments a;
  a.first = DoubleVector({-0.5, 0.5, 99});
  a.second = DoubleVector({0.25, 99});
  a.profiles = DoubleMatrix({{1, 2}, {0, 0}, {0, 0}, {9, 9}});
  a.inlets = DoubleMatrix({{1, 3}, {0, 0}, {0.5, 0.5}, {9, 9}});
  a.firstTerms = DoubleMatrix({{0, 0, 9}, {1, 0, 9}});
  a.secondTerms = DoubleMatrix({{2, 0, 1, 9}});
  EXPECT_EQ(ForezShape(a).elements, plain.elements);
}

// Term indices given as reals are rounded to the nearest integer, ties to even.
TEST(Forez, TermIndicesGivenAsRealsAreRounded) {
  ForezArguments integers;
  integers.firstTerms = DoubleMatrix({{1, 2}});
  integers.first = DoubleVector({0.5});
  integers.secondTerms = DoubleMatrix({{2, 1, 2}});
  integers.profiles = DoubleMatrix({{1}, {2}, {3}});
  integers.inlets = DoubleMatrix({{1}, {2}, {3}});
  ForezArguments reals = integers;
  reals.firstTerms = VariantMatrix({{Variant::Double(1.0), Variant::Double(1.5)}});
  reals.secondTerms =
      VariantMatrix({{Variant::Double(2.5), Variant::Double(1.0), Variant::Double(1.5)}});
  const Shape expected = ForezShape(integers);
  EXPECT_EQ(ForezShape(reals).elements, expected.elements);
  // Truncation (1.5 -> 1) would give another result.
  ForezArguments truncated = integers;
  truncated.firstTerms = DoubleMatrix({{1, 1}});
  truncated.secondTerms = DoubleMatrix({{2, 1, 1}});
  EXPECT_NE(ForezShape(truncated).elements, expected.elements);
}

// forez works on copies: unlike Pforez, it neither adjusts speeds nor scales coefficients in the
// caller's arrays.
TEST(Forez, ArgumentsAreUnchanged) {
  const ForezArguments a;
  const ForezArguments before = a;
  Variant result;
  CallForez(result, a);
  for (const auto& [now, then] :
       {std::pair{&a.speeds, &before.speeds}, std::pair{&a.first, &before.first},
        std::pair{&a.second, &before.second}, std::pair{&a.profiles, &before.profiles},
        std::pair{&a.inlets, &before.inlets}, std::pair{&a.firstTerms, &before.firstTerms},
        std::pair{&a.secondTerms, &before.secondTerms}}) {
    EXPECT_EQ(ShapeOf(*now).bounds, ShapeOf(*then).bounds);
    EXPECT_EQ(ShapeOf(*now).elements, ShapeOf(*then).elements);
  }
  // speeds 0.5 and 2 would have been adjusted, the coefficients multiplied by dt.
  EXPECT_EQ(ShapeOf(a.speeds).elements, (std::vector<double>{1, 0.5, 2}));
  EXPECT_EQ(ShapeOf(a.first).elements, (std::vector<double>{-0.5, 0.5}));
}

// An old 1 x 8 result is replaced by the new 3 x 5 one.
TEST(Forez, ReplacesAnOldResult) {
  Variant result = DoubleMatrix({{7, 7, 7, 7, 7, 7, 7, 7}});
  CallForez(result, ForezArguments{});
  EXPECT_EQ(ShapeOf(result).bounds, (BoundsList{{0, 2}, {0, 4}}));
}

// One change to the arguments of a good call, and the message that the call then fails with.
struct RefusedArguments {
  const char* name;
  // A plain function pointer, which the capture-free lambdas below convert to.
  void (*change)(ForezArguments&);
  std::string message;
};

// "speeds from one" fails at index 0, below lower bound 1. For bounds -5 ... -3, upper + 1 gives
// count -2, hence a range error. Each case starts from the good default call and changes one
// thing.
TEST(Forez, RefusedArgumentsFailWithTheirMessage) {
  const RefusedArguments cases[] = {
      {"speeds not an array", [](ForezArguments& a) { a.speeds = Variant::Double(1); },
       "Invalid argument"},
      {"firstTerms empty", [](ForezArguments& a) { a.firstTerms = Variant(); },
       "Invalid argument"},
      // Read because there are terms.
      {"first not an array", [](ForezArguments& a) { a.first = Variant::Double(1); },
       "Invalid argument"},
      // Speeds indexed from one fail at their first read.
      {"speeds from one",
       [](ForezArguments& a) { a.speeds = Variant::Array(HostArray(kind::Double, {{1, 3}})); },
       kOutOfBounds},
      {"one-dimensional initial profiles",
       [](ForezArguments& a) { a.profiles = DoubleVector({1, 2, 3}); }, kOutOfBounds},
      // Element count -2.
      {"negative count",
       [](ForezArguments& a) { a.speeds = Variant::Array(HostArray(kind::Double, {{-5, -3}})); },
       "Range check error"},
      {"too few term columns", [](ForezArguments& a) { a.firstTerms = DoubleMatrix({{0}, {1}}); },
       kOutOfBounds},
      {"too few coefficients", [](ForezArguments& a) { a.first = DoubleVector({-0.5}); },
       kOutOfBounds},
      {"term index out of range",
       [](ForezArguments& a) { a.firstTerms = DoubleMatrix({{0, 0}, {3, 0}}); },
       "firstTerms[1][0] = 3 is not a component (0 ... 2)"},
      {"infinite run time",
       [](ForezArguments& a) { a.runTime = std::numeric_limits<double>::infinity(); },
       "runTime = inf is not finite and positive"},
      {"negative track length", [](ForezArguments& a) { a.trackLength = -1; },
       "trackLength = -1 is not finite and positive"},
      {"zero speed", [](ForezArguments& a) { a.speeds = DoubleVector({1, 0, 1}); },
       "speeds[1] = 0 is not finite and non-zero"},
      // No columns: empty profile rows.
      {"empty profile rows", [](ForezArguments& a) { a.profiles = DoubleMatrix({{}, {}, {}}); },
       "initialProfiles[0] is empty"},
  };
  for (const RefusedArguments& refused : cases) {
    SCOPED_TRACE(refused.name);
    ForezArguments a;
    refused.change(a);
    EXPECT_EQ(ForezFailure(a), refused.message);
  }
}

// Per component: speed i, then profile row i, then inlet row i; then the first-order terms
// row by row, each row followed by its coefficient; then the second-order terms likewise.
// The first read that fails decides the message.
TEST(Forez, ReadsInTheWrittenOrder) {
  // The expected messages for reading a Null element as a real and as an integer.
  const std::string nullToDouble = "Could not convert variant of type (Null) into type (Double)";
  const std::string nullToInteger = "Could not convert variant of type (Null) into type (Integer)";
  ForezArguments a;
  // Speed 1 is read before the missing inlet row 1 ...
  a.speeds = VariantVector({Variant::Double(1), Variant::Null(), Variant::Double(2)});
  a.inlets = DoubleMatrix({{1, 3}});
  EXPECT_EQ(ForezFailure(a), nullToDouble);
  // ... and inlet row 0 before the missing profile row 1.
  a = {};
  a.profiles = DoubleMatrix({{1, 2}});
  a.inlets = VariantMatrix(
      {{Variant::Double(1), Variant::Null()}, {Variant(), Variant()}, {Variant(), Variant()}});
  EXPECT_EQ(ForezFailure(a), nullToDouble);
  // Term row 1 is read before coefficient 1 ...
  a = {};
  a.first = DoubleVector({-0.5});
  a.firstTerms = VariantMatrix(
      {{Variant::Double(0), Variant::Double(0)}, {Variant::Double(1), Variant::Null()}});
  EXPECT_EQ(ForezFailure(a), nullToInteger);
  // ... and coefficient 0 before term row 1.
  a.first = VariantVector({Variant::Null()});
  EXPECT_EQ(ForezFailure(a), nullToDouble);
  // The first-order table comes before the second-order table.
  a = {};
  a.firstTerms = VariantMatrix({{Variant::Double(0), Variant::Null()}});
  a.first = DoubleVector({1});
  // secondTerms is not an array. The failure reported is still the Null from the first-order
  // table, so that table is read first.
  a.secondTerms = Variant::Double(3);
  EXPECT_EQ(ForezFailure(a), nullToInteger);
  // Every host value is read before the run checks anything.
  a = {};
  // The zero speed would be refused by the run checks, but the non-array secondTerms is found
  // first while reading.
  a.speeds = DoubleVector({0, 1, 1});
  a.secondTerms = Variant::Double(3);
  EXPECT_EQ(ForezFailure(a), "Invalid argument");
}

}  // namespace
}  // namespace morvel
