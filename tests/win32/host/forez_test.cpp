// forez with real two-dimensional VARIANT arrays.
#include <string>

#include "check.h"
#include "morvel_dll.h"
#include "ole_values.h"

namespace wintest {
namespace {

// The seven host values of one forez call and its three numbers.
struct ForezCall {
  // Every test fills these through PlainArrays and may then swap single ones with Assign before
  // building the arguments.
  Value speeds;
  Value firstCoefficients;
  Value secondCoefficients;
  Value initialProfiles;
  Value inletSeries;
  Value firstTerms;
  Value secondTerms;
  // These three numbers stay at their defaults in every test; ForezReturnsComponentsByTimeSteps
  // expects rows of exactly stepCount = 5 entries.
  double runTime = 4.5;
  double trackLength = 3.7;
  std::int32_t stepCount = 5;

  // The order here is the export's parameter order: result first, then the seven arrays, then the
  // two doubles and the step count.
  Arguments ArgumentsFor(VARIANT* result) const {
    Arguments arguments;
    arguments.Add(result).Add(speeds.get()).Add(firstCoefficients.get());
    arguments.Add(secondCoefficients.get()).Add(initialProfiles.get()).Add(inletSeries.get());
    arguments.Add(firstTerms.get()).Add(secondTerms.get());
    arguments.Add(runTime).Add(trackLength).Add(stepCount);
    return arguments;
  }
};

// Clearing first releases whatever the old VARIANT held (an array, a string or an interface
// reference) before the new one is copied in bitwise; target then owns value, so the caller must
// not clear it as well.
void Assign(Value& target, VARIANT value) {
  VariantClear(&target.get());
  target.get() = value;
}

// Three components with terms of both orders, every array of doubles or 32-bit integers.
void PlainArrays(ForezCall& call) {
  // Three speeds mean three components, matching the three rows of the profile and inlet matrices;
  // each term table has two rows, one per coefficient of its order, with width 2 for the first
  // order and 3 for the second.
  Assign(call.speeds, DoubleVector({1.25, 0.6, 0.3}));
  Assign(call.firstCoefficients, DoubleVector({0.05, -0.1}));
  Assign(call.secondCoefficients, DoubleVector({-0.3, 0.3}));
  Assign(call.initialProfiles, DoubleMatrix({{1, 0.5, 0, 0.25}, {0.8, 0, 0, 0}, {0, 0.1, 0, 0}}));
  Assign(call.inletSeries, DoubleMatrix({{1, 2}, {0.75, 0.5}, {0, 0.125}}));
  Assign(call.firstTerms, IntegerTable({{2, 1}, {1, 0}}, 2));
  Assign(call.secondTerms, IntegerTable({{0, 0, 1}, {2, 0, 1}}, 3));
}

// Runs forez into a fresh result VARIANT and reads it back as rows, which tests compare with exact
// equality.
Matrix Run(const ForezCall& call) {
  Value result;
  Succeeds(Export::kForez, call.ArgumentsFor(&result.get()));
  return ReadResult(result.get());
}

WIN_TEST(ForezReturnsComponentsByTimeSteps) {
  ForezCall call;
  PlainArrays(call);
  const Matrix traces = Run(call);
  // One row per component, from the three speeds, and one column per time step, from stepCount 5.
  CHECK_EQ(traces.size(), std::size_t{3});
  for (const auto& row : traces) CHECK_EQ(row.size(), std::size_t{5});
}

// The same run from arrays of VARIANTs holding other kinds, reached through references, and
// term indices given as reals (rounded, ties to even) and strings.
WIN_TEST(ForezReadsVariantArraysOfEveryKind) {
  ForezCall plain;
  PlainArrays(plain);
  // The plain-array run is the reference that the mixed-kind run below must equal exactly.
  const Matrix expected = Run(plain);

  // half and speed must outlive the call, since the by-reference VARIANTs point at these locals.
  double half = 0.5;
  double speed = 0.3;
  ForezCall mixed;
  PlainArrays(mixed);
  // The text "1.25", a double and a reference to 0.3 must convert to the same speeds as the plain
  // vector {1.25, 0.6, 0.3}.
  Assign(mixed.speeds, VariantVector({Text(L"1.25"), Double(0.6), DoubleReference(&speed)}));
  Assign(mixed.initialProfiles,
         VariantMatrix({{Integer(1), DoubleReference(&half), Boolean(false), Text(L"0.25")},
                        {Double(0.8), OfType(VT_EMPTY), Integer(0), Double(0)},
                        {Text(L"0"), Double(0.1), Double(0), Boolean(false)}}));
  // 2.5 rounds to 2 under ties to even and 0.5 to 0, while "1" and 1.0 give 1, so this table
  // equals the plain {{2, 1}, {1, 0}}.
  Assign(mixed.firstTerms, VariantMatrix({{Double(2.5), Text(L"1")}, {Double(1.0), Double(0.5)}}));
  const Value inlets(DoubleMatrix({{1, 2}, {0.75, 0.5}, {0, 0.125}}));
  // inlets keeps ownership of the array; the by-reference VARIANT only points at it, and clearing
  // a VT_BYREF VARIANT leaves its target alone, so inlets must outlive the run.
  VARIANT inletsReference = OfType(VT_BYREF | VT_VARIANT);
  V_VARIANTREF(&inletsReference) = const_cast<VARIANT*>(&inlets.get());
  Assign(mixed.inletSeries, inletsReference);
  // -0.4 rounds to 0, 1.5 to 2 under ties to even, and false gives 0, reproducing the plain {{0,
  // 0, 1}, {2, 0, 1}}.
  Assign(mixed.secondTerms, VariantMatrix({{Integer(0), Double(-0.4), Text(L"1")},
                                           {Double(1.5), Boolean(false), Double(1)}}));
  CHECK(Run(mixed) == expected);
}

// With no terms of an order its coefficients are never read: any value will do, and the copy the
// export took of it is released.
WIN_TEST(ForezWithoutTermsNeverReadsTheCoefficients) {
  // The object starts with one reference, held by the test itself.
  TrackedObject object;
  {
    ForezCall call;
    PlainArrays(call);
    Assign(call.firstTerms, IntegerTable({}, 2));
    Assign(call.secondTerms, IntegerTable({}, 3));
    Assign(call.firstCoefficients, Unknown(object));
    Assign(call.secondCoefficients, OfType(VT_NULL));
    Value result;
    CHECK(Succeeds(Export::kForez, call.ArgumentsFor(&result.get())));
    // While the call's Value still holds the interface the count is 2; any copy the export took is
    // gone once it returns.
    CHECK_EQ(object.references(), ULONG{2});
  }
  // Leaving the scope cleared the Value, so only the test's own reference remains.
  CHECK_EQ(object.references(), ULONG{1});
}

WIN_TEST(ForezLeavesItsArgumentsUnchanged) {
  ForezCall call;
  PlainArrays(call);
  Value result;
  CHECK(Succeeds(Export::kForez, call.ArgumentsFor(&result.get())));
  // The run adjusted the speeds, scaled the coefficients and resampled the inlet series of its
  // own copies only.
  CHECK(ReadVector(call.speeds.get()) == (std::vector<double>{1.25, 0.6, 0.3}));
  CHECK(ReadVector(call.firstCoefficients.get()) == (std::vector<double>{0.05, -0.1}));
  CHECK(ReadResult(call.inletSeries.get()) == (Matrix{{1, 2}, {0.75, 0.5}, {0, 0.125}}));
}

WIN_TEST(ForezFailuresLeaveTheResultAsItWas) {
  // Each case starts from a valid call, spoils one argument, and gives the exact message the
  // export must report.
  struct Case {
    const char* name;
    void (*spoil)(ForezCall&);
    const char* message;
  };
  const Case cases[] = {
      {"speeds from 1",
       [](ForezCall& c) {
         // Elements 1 to 3 start above 0; index 0, which the export reads, lies outside the array.
         Assign(c.speeds, NewArray(VT_R8, {{1, 3}}));
       },
       "Variant or safe array index out of bounds"},
      {"speeds not an array", [](ForezCall& c) { Assign(c.speeds, Double(1)); },
       "Invalid argument"},
      {"one-dimensional profiles",
       [](ForezCall& c) {
         // The profiles need two dimensions; a vector in their place must give the out-of-bounds
         // message.
         Assign(c.initialProfiles, DoubleVector({1, 2, 3}));
       },
       "Variant or safe array index out of bounds"},
      {"term that is no number",
       [](ForezCall& c) {
         // A string that is no number fails during conversion, and the message names the kinds
         // exactly as the export words them.
         Assign(c.firstTerms,
                VariantMatrix({{Text(L"abc"), Integer(1)}, {Integer(1), Integer(1)}}));
       },
       "Could not convert variant of type (OleStr) into type (Boolean)"},
      {"term beyond 32 bits",
       [](ForezCall& c) {
         // 3e9 lies above 2147483647, the largest signed 32-bit value.
         Assign(c.firstTerms, VariantMatrix({{Double(3e9), Integer(1)}, {Integer(1), Integer(1)}}));
       },
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {"term a LongWord beyond 32 bits",
       [](ForezCall& c) {
         VARIANT big = OfType(VT_UI4);
         // 3000000000 fits an unsigned 32-bit LongWord but not a signed 32-bit term.
         V_UI4(&big) = 3000000000u;
         Assign(c.firstTerms, VariantMatrix({{big, Integer(1)}, {Integer(1), Integer(1)}}));
       },
       "Overflow while converting variant of type (LongWord) into type (Integer)"},
      {"speed 0",
       [](ForezCall& c) {
         // A zero speed is rejected by its value, and the message names its index.
         Assign(c.speeds, DoubleVector({0, 1, 1}));
       },
       "speeds[0] = 0 is not finite and non-zero"},
  };
  for (const Case& c : cases) {
    const Context context(c.name);
    ForezCall call;
    PlainArrays(call);
    c.spoil(call);
    // A string result makes any write visible: BytesOf snapshots the VARIANT's bytes, so a failed
    // call must leave even the BSTR pointer as it was.
    Value result(Text(L"untouched"));
    const std::string before = BytesOf(result.get());
    CHECK_EQ(FailureMessage(Export::kForez, call.ArgumentsFor(&result.get())),
             std::string(c.message));
    CHECK(BytesOf(result.get()) == before);
  }
}

}  // namespace
}  // namespace wintest
