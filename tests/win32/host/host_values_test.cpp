// Real VARIANT and SAFEARRAY values through the exports that take host values.
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "morvel_dll.h"
#include "ole_values.h"

namespace wintest {
namespace {

// The defaults give the tube used throughout this file, and the argument order is the Plugs
// export's own.
Arguments PlugTrainArguments(VARIANT* result, const VARIANT& lengths, const VARIANT& values,
                             double diffusion = 0.5, std::int32_t cells = 3,
                             std::int32_t layers = 2) {
  Arguments arguments;
  arguments.Add(result).Add(lengths).Add(values).Add(diffusion).Add(cells).Add(layers);
  return arguments;
}

// Plugs on the worked example's tube with one plug of length 1 carrying `value`.
Matrix OnePlugCarrying(const VARIANT& values) {
  // One plug of length 1 in this tube gives a column of three cells; comparing such columns is how
  // the conversions below are checked.
  Value result;
  const Value lengths(DoubleVector({1}));
  Succeeds(Export::kPlugs, PlugTrainArguments(&result.get(), lengths.get(), values));
  return ReadResult(result.get());
}

// SafeArrayGetElement and SafeArrayPutElement take the index of dimension 1 first; the boundary
// relies on it, and a square array would not show the difference.
WIN_TEST(SafeArrayIndicesTakeDimensionOneFirst) {
  // NewArray takes a lower bound and a count per dimension: -1 with 3 elements ends at 1, and 2
  // with 5 elements ends at 6.
  const Value array(NewArray(VT_R8, {{-1, 3}, {2, 5}}));
  SAFEARRAY* sa = V_ARRAY(&array.get());
  LONG upper = 0;
  SafeArrayGetUBound(sa, 1, &upper);
  CHECK_EQ(upper, LONG{1});
  SafeArrayGetUBound(sa, 2, &upper);
  CHECK_EQ(upper, LONG{6});
  for (LONG i = -1; i <= 1; ++i) {
    for (LONG j = 2; j <= 6; ++j) {
      // at[0] indexes dimension 1 and at[1] dimension 2.
      LONG at[2] = {i, j};
      double element = 10.0 * i + j;
      CHECK_EQ(SafeArrayPutElement(sa, at, &element), S_OK);
      void* slot = nullptr;
      CHECK_EQ(SafeArrayPtrOfIndex(sa, at, &slot), S_OK);
      // Dimension 1 varies fastest in memory.
      const auto offset = static_cast<LONG>((i + 1) + 3 * (j - 2));
      CHECK(slot == static_cast<double*>(sa->pvData) + offset);
    }
  }
  LONG swapped[2] = {2, -1};
  double element = 0;
  // Read the other way round, 2 lies above dimension 1's upper bound of 1, so the call rejects the
  // index.
  CHECK_EQ(SafeArrayGetElement(sa, swapped, &element), DISP_E_BADINDEX);
}

WIN_TEST(PlugsReturnsTheProfileAsOneColumn) {
  Value result;
  const Value lengths(DoubleVector({1}));
  const Value values(DoubleVector({1}));
  CHECK(Succeeds(Export::kPlugs, PlugTrainArguments(&result.get(), lengths.get(), values.get())));
  // The single plug of length 1 and value 1 comes back as one column of three cells; 0.875 and
  // 0.125 are exact binary fractions, so exact equality holds.
  CHECK(ReadResult(result.get()) == (Matrix{{0.875}, {0.125}, {0}}));
}

WIN_TEST(EmptyTrainGivesAColumnOfZeros) {
  Value result;
  const Value lengths(DoubleVector({}));
  const Value values(DoubleVector({}));
  CHECK(Succeeds(Export::kPlugs,
                 PlugTrainArguments(&result.get(), lengths.get(), values.get(), 0.5, 4)));
  // The fifth argument, 4 cells, makes the column four zeros high.
  CHECK(ReadResult(result.get()) == (Matrix{{0}, {0}, {0}, {0}}));
}

WIN_TEST(ResultReplacesAnEarlierArrayAndReleasesIt) {
  TrackedObject object;
  // The Variant array holds the object's second reference until the export replaces it.
  Value result(VariantVector({Unknown(object)}));
  CHECK_EQ(object.references(), ULONG{2});
  const Value lengths(DoubleVector({1}));
  const Value values(DoubleVector({1}));
  CHECK(Succeeds(Export::kPlugs, PlugTrainArguments(&result.get(), lengths.get(), values.get())));
  // Back to 1: the export released the old array, and with it the element's reference, before
  // writing its own.
  CHECK_EQ(object.references(), ULONG{1});
  CHECK(ReadResult(result.get()) == (Matrix{{0.875}, {0.125}, {0}}));
}

// An element of the given kind, both inside a Variant array and as the element of an array of
// its own kind, converts as oleaut32 converts it.
WIN_TEST(ElementKindsConvertToDouble) {
  double byRefDouble = 6.5;
  VARIANT byRefTarget = Integer(7);
  VARIANT text = Text(L"4.5");
  DECIMAL decimal;
  // A DECIMAL overlays the whole VARIANT, its first field sitting where vt lies, so it is copied
  // in first and vt is set after.
  VarDecFromR8(-1.5, &decimal);
  VARIANT decimalValue;
  std::memcpy(&decimalValue, &decimal, sizeof decimal);
  V_VT(&decimalValue) = VT_DECIMAL;
  // Makes a VARIANT of one kind and lets the lambda fill its value field.
  auto of = [](VARTYPE type, auto fill) {
    VARIANT v = OfType(type);
    fill(v);
    return v;
  };
  struct Case {
    const char* name;
    VARIANT element;
    double expected;
  };
  const Case cases[] = {
      {"Integer", Integer(3), 3},
      {"Smallint", of(VT_I2, [](VARIANT& v) { V_I2(&v) = -2; }), -2},
      {"ShortInt", of(VT_I1, [](VARIANT& v) { V_I1(&v) = -5; }), -5},
      {"Byte", of(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }), 200},
      {"LongWord", of(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000u; }), 4e9},
      {"Int64", of(VT_I8, [](VARIANT& v) { V_I8(&v) = -(1LL << 40); }), -1099511627776.0},
      {"Single", of(VT_R4, [](VARIANT& v) { V_R4(&v) = 0.1f; }), static_cast<double>(0.1f)},
      {"Double", Double(-0.0), -0.0},
      {"Currency", of(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 12345; }), 1.2345},
      {"Date", of(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 3.25; }), 3.25},
      {"Boolean true", of(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }), -1},
      {"Boolean false", of(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_FALSE; }), 0},
      {"Decimal", decimalValue, -1.5},
      {"OleStr", Text(L"2.5"), 2.5},
      {"OleStr with blanks", Text(L" -0.125 "), -0.125},
      {"OleStr with exponent", Text(L"1E3"), 1000},
      {"Empty", OfType(VT_EMPTY), 0},
      {"ByRef Double", of(VT_BYREF | VT_R8, [&](VARIANT& v) { V_R8REF(&v) = &byRefDouble; }), 6.5},
      {"ByRef OleStr", of(VT_BYREF | VT_BSTR, [&](VARIANT& v) { V_BSTRREF(&v) = &V_BSTR(&text); }),
       4.5},
      {"ByRef Variant",
       of(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { V_VARIANTREF(&v) = &byRefTarget; }), 7},
  };
  for (const Case& c : cases) {
    const Context context(c.name);
    // The expected column comes from a plain double vector holding the expected number, so each
    // case compares whole results.
    const Matrix expected = OnePlugCarrying(Value(DoubleVector({c.expected})).get());
    VARIANT element;
    VariantInit(&element);
    // VariantCopy duplicates strings and copies a by-reference VARIANT without following it, so
    // clearing the copy leaves c.element and its targets intact.
    VariantCopy(&element, const_cast<VARIANT*>(&c.element));
    CHECK(OnePlugCarrying(Value(VariantVector({element})).get()) == expected);
    const VARTYPE type = V_VT(&c.element);
    if ((type & VT_BYREF) != 0 || type == VT_EMPTY) continue;  // no arrays of these kinds
    const Value typed(NewArray(type, {{0, 1}}));
    LONG first = 0;
    // SafeArrayPutElement copies from an address that depends on the kind: a DECIMAL starts at the
    // VARIANT itself, a BSTR is passed as the string pointer, and every other kind starts at the
    // first byte of the value union.
    VARIANT payload = c.element;
    void* data = type == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(&payload))
                 : type == VT_BSTR  ? static_cast<void*>(V_BSTR(&payload))
                                    : static_cast<void*>(&V_UI1(&payload));
    CHECK_EQ(SafeArrayPutElement(V_ARRAY(&typed.get()), &first, data), S_OK);
    CHECK(OnePlugCarrying(typed.get()) == expected);
  }
  // Clearing frees the strings of the OleStr cases; the by-reference cases are cleared without
  // touching their targets.
  for (const Case& c : cases) {
    VARIANT owned = c.element;
    VariantClear(&owned);
  }
  // text is cleared last because the ByRef OleStr case pointed at its BSTR while the cases ran.
  VariantClear(&text);
}

// A value that refers to the array, and an array whose lower bound lies below 0.
WIN_TEST(ArrayArgumentsAreFoundBehindReferences) {
  // The reference result comes from plain arrays with lengths 1 and -0.5.
  const Matrix expected = [] {
    Value result;
    const Value lengths(DoubleVector({1, -0.5}));
    const Value values(DoubleVector({1, 2}));
    Succeeds(Export::kPlugs, PlugTrainArguments(&result.get(), lengths.get(), values.get()));
    return ReadResult(result.get());
  }();
  Value lengthsArray(DoubleVector({1, -0.5}));
  const Value values(DoubleVector({1, 2}));

  VARIANT arrayReference = OfType(VT_BYREF | VT_ARRAY | VT_R8);
  // V_ARRAYREF points at the SAFEARRAY pointer inside lengthsArray, which keeps ownership of the
  // array.
  V_ARRAYREF(&arrayReference) = &V_ARRAY(&lengthsArray.get());
  VARIANT valueReference = OfType(VT_BYREF | VT_VARIANT);
  V_VARIANTREF(&valueReference) = &lengthsArray.get();
  // Bounds -2 ... 1: the count is the upper bound plus 1, and indices 0 and 1 are read.
  Value fromMinusTwo(NewArray(VT_R8, {{-2, 4}}));
  // The elements at -2 and -1 must never be read; reading them would change the result.
  const double elements[] = {99, -99, 1, -0.5};
  for (LONG i = -2; i <= 1; ++i) {
    double element = elements[i + 2];
    SafeArrayPutElement(V_ARRAY(&fromMinusTwo.get()), &i, &element);
  }
  const struct {
    const char* name;
    const VARIANT* lengths;
  } cases[] = {{"ByRef Array Double", &arrayReference},
               {"ByRef Variant", &valueReference},
               {"lower bound -2", &fromMinusTwo.get()}};
  for (const auto& c : cases) {
    const Context context(c.name);
    Value result;
    // Each form stands in for lengths only, while values stays the plain array.
    CHECK(Succeeds(Export::kPlugs, PlugTrainArguments(&result.get(), *c.lengths, values.get())));
    CHECK(ReadResult(result.get()) == expected);
  }
}

WIN_TEST(ArgumentsAreUnchanged) {
  const Value lengths(DoubleVector({1, 0.5}));
  // A Variant array holding a string shows whether the export converts elements in place.
  const Value values(VariantVector({Text(L"2"), Double(3)}));
  const std::string lengthsBefore = BytesOf(lengths.get());
  const std::string valuesBefore = BytesOf(values.get());
  Value result;
  CHECK(Succeeds(Export::kPlugs,
                 PlugTrainArguments(&result.get(), lengths.get(), values.get(), 0.5, 4)));
  CHECK(BytesOf(lengths.get()) == lengthsBefore);
  CHECK(BytesOf(values.get()) == valuesBefore);
  // The array data lies outside the VARIANT's own bytes, so the elements themselves are read back
  // as well.
  LONG at = 1;
  double second = 0;
  SafeArrayGetElement(V_ARRAY(&lengths.get()), &at, &second);
  CHECK_EQ(second, 0.5);
  at = 0;
  VARIANT first;
  VariantInit(&first);
  SafeArrayGetElement(V_ARRAY(&values.get()), &at, &first);
  CHECK_EQ(V_VT(&first), VARTYPE{VT_BSTR});
  // Still a BSTR holding "2", not a double written in its place.
  CHECK(std::wstring(V_BSTR(&first)) == L"2");
  VariantClear(&first);
}

// A one-element array of `stored` elements in a VARIANT that names `claimed` as the kind.
VARIANT Mislabelled(VARTYPE stored, VARTYPE claimed) {
  // The array keeps elements of the stored kind; only the VARIANT's tag names another kind.
  VARIANT v = NewArray(stored, {{0, 1}});
  V_VT(&v) = VT_ARRAY | claimed;
  return v;
}

WIN_TEST(FailuresLeaveTheResultAsItWas) {
  TrackedObject object;
  // A fresh one-element vector for each use, since every case's VARIANTs are cleared after its
  // run.
  auto one = [] { return DoubleVector({1}); };
  struct Case {
    VARIANT lengths;
    VARIANT values;
    std::int32_t cells;
    std::int32_t layers;
    const char* message;
  };
  // Each case breaks one input and gives the exact message the export must report.
  Case cases[] = {
      {NewArray(VT_R8, {{1, 3}}), DoubleVector({1, 1, 1, 1}), 3, 2,
       "Variant or safe array index out of bounds"},
      {Double(1), one(), 3, 2, "Invalid argument"},
      // The upper bound of values is asked before any element of lengths is read.
      {DoubleMatrix({{1}}), OfType(VT_NULL), 3, 2, "Invalid argument"},
      {DoubleMatrix({{1}}), one(), 3, 2, "Variant or safe array index out of bounds"},
      // An array kind without an array, as an unallocated dynamic array comes.
      {OfType(VT_ARRAY | VT_R8), one(), 3, 2, "Variant or safe array index out of bounds"},
      {VariantVector({OfType(VT_NULL)}), one(), 3, 2,
       "Could not convert variant of type (Null) into type (Double)"},
      {one(), VariantVector({Text(L"abc")}), 3, 2,
       "Could not convert variant of type (OleStr) into type (Double)"},
      {one(), VariantVector({Text(L"1E400")}), 3, 2,
       "Overflow while converting variant of type (OleStr) into type (Double)"},
      {one(), VariantVector({OfType(VT_ERROR)}), 3, 2,
       "Could not convert variant of type (Error) into type (Double)"},
      {one(), VariantVector({Unknown(object)}), 3, 2,
       "Could not convert variant of type (Unknown) into type (Double)"},
      // A value of no kind, and an array whose elements are wider than its kind says.
      {OfType(15), one(), 3, 2, "Invalid argument"},
      {Mislabelled(VT_DECIMAL, VT_R8), one(), 3, 2, "Invalid argument"},
      {one(), one(), -1, 2, "Range check error"},
      {one(), one(), 3, -4, "Range check error"},
  };
  for (Case& c : cases) {
    // The pointer difference gives the case's index for the context.
    const Context context("case " + std::to_string(&c - cases) + ": " + c.message);
    Value result(Text(L"untouched"));
    const std::string before = BytesOf(result.get());
    CHECK_EQ(FailureMessage(Export::kPlugs, PlugTrainArguments(&result.get(), c.lengths, c.values,
                                                               0.5, c.cells, c.layers)),
             std::string(c.message));
    CHECK(BytesOf(result.get()) == before);
    CHECK(std::wstring(V_BSTR(&result.get())) == L"untouched");
    // The cases own their arrays, strings and one reference to the object, so each is cleared once
    // its run is over.
    VariantClear(&c.lengths);
    VariantClear(&c.values);
  }
  // The copy of the argument and the fetched element were both released on the way out.
  CHECK_EQ(object.references(), ULONG{1});
}

}  // namespace
}  // namespace wintest
