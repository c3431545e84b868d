/*
 * Builds OLE Automation VARIANTs, scalars and SAFEARRAYs of doubles, 32-bit integers or VARIANTs,
 * for the arguments of the DLL's exports, and reads back arrays of doubles that the DLL returns,
 * checking their type and shape. Each array builder goes through NewArray; doubles and integers
 * are then copied in with SafeArrayPutElement, while VARIANT elements are moved in byte for byte,
 * so the array takes them over unchecked. TrackedObject counts IUnknown references so that tests
 * can see whether a call kept or released one.
 */
#include "ole_values.h"

#include <cstdlib>
#include <cstring>

#include "check.h"

namespace wintest {

VARIANT Double(double value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_R8;
  V_R8(&v) = value;
  return v;
}

VARIANT Integer(std::int32_t value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

VARIANT Text(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  return v;
}

// memset makes all bytes zero, so the payload is zero whatever the type, as Boolean and
// DoubleReference expect.
VARIANT OfType(VARTYPE type) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  V_VT(&v) = type;
  return v;
}

VARIANT Boolean(bool value) {
  VARIANT v = OfType(VT_BOOL);
  // VARIANT_TRUE is -1, not 1.
  V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT DoubleReference(double* target) {
  VARIANT v = OfType(VT_BYREF | VT_R8);
  V_R8REF(&v) = target;
  return v;
}

VARIANT NewArray(VARTYPE type, std::initializer_list<Bound> dimensions) {
  std::vector<SAFEARRAYBOUND> bounds;
  // Bound lists the lower bound first while SAFEARRAYBOUND lists the count first, hence the swap.
  for (const Bound& b : dimensions) bounds.push_back({b.count, b.lower});
  SAFEARRAY* array = SafeArrayCreate(type, static_cast<UINT>(bounds.size()), bounds.data());
  // Allocation failure stops the process.
  if (array == nullptr) std::abort();
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ARRAY | type;
  V_ARRAY(&v) = array;
  return v;
}

VARIANT DoubleVector(const std::vector<double>& values) {
  // Lower bound 0, one element per value; an empty vector gives an array of no elements.
  VARIANT v = NewArray(VT_R8, {{0, static_cast<ULONG>(values.size())}});
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    double element = values[i];
    SafeArrayPutElement(V_ARRAY(&v), &i, &element);
  }
  return v;
}

VARIANT VariantVector(std::vector<VARIANT> elements) {
  VARIANT v = NewArray(VT_VARIANT, {{0, static_cast<ULONG>(elements.size())}});
  // Moved in as they are: SafeArrayPutElement would refuse a malformed element.
  for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
    void* slot = nullptr;
    SafeArrayPtrOfIndex(V_ARRAY(&v), &i, &slot);
    // The bytes are moved, not copied with VariantCopy: the array now owns any BSTR or reference
    // that the element held.
    std::memcpy(slot, &elements[i], sizeof(VARIANT));
  }
  return v;
}

VARIANT VariantMatrix(std::vector<std::vector<VARIANT>> rows) {
  // The column count comes from the first row, and every row is read for that many entries; no
  // rows give a 0 by 0 array.
  const ULONG columns = rows.empty() ? 0 : static_cast<ULONG>(rows[0].size());
  VARIANT v = NewArray(VT_VARIANT, {{0, static_cast<ULONG>(rows.size())}, {0, columns}});
  for (LONG i = 0; i < static_cast<LONG>(rows.size()); ++i) {
    for (LONG j = 0; j < static_cast<LONG>(columns); ++j) {
      LONG at[2] = {i, j};
      void* slot = nullptr;
      SafeArrayPtrOfIndex(V_ARRAY(&v), at, &slot);
      std::memcpy(slot, &rows[i][j], sizeof(VARIANT));
    }
  }
  return v;
}

VARIANT DoubleMatrix(const Matrix& rows) {
  const ULONG columns = rows.empty() ? 0 : static_cast<ULONG>(rows[0].size());
  VARIANT v = NewArray(VT_R8, {{0, static_cast<ULONG>(rows.size())}, {0, columns}});
  for (LONG i = 0; i < static_cast<LONG>(rows.size()); ++i) {
    for (LONG j = 0; j < static_cast<LONG>(columns); ++j) {
      LONG at[2] = {i, j};
      double element = rows[i][j];
      SafeArrayPutElement(V_ARRAY(&v), at, &element);
    }
  }
  return v;
}

// Elements are written as LONG because VT_I4 holds 4 bytes.
VARIANT IntegerTable(const IntegerMatrix& rows, std::int32_t columns) {
  VARIANT v =
      NewArray(VT_I4, {{0, static_cast<ULONG>(rows.size())}, {0, static_cast<ULONG>(columns)}});
  for (LONG i = 0; i < static_cast<LONG>(rows.size()); ++i) {
    for (LONG j = 0; j < columns; ++j) {
      LONG at[2] = {i, j};
      LONG element = rows[i][j];
      SafeArrayPutElement(V_ARRAY(&v), at, &element);
    }
  }
  return v;
}

std::vector<double> ReadVector(const VARIANT& array) {
  std::vector<double> elements;
  if (!CHECK_EQ(V_VT(&array), VARTYPE{VT_ARRAY | VT_R8})) return elements;
  // Starting with upper below lower means that if the bound calls fail, the loop reads nothing;
  // bounds 0..2 give 3 elements.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(V_ARRAY(&array), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&array), 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    double element = 0;
    SafeArrayGetElement(V_ARRAY(&array), &i, &element);
    elements.push_back(element);
  }
  return elements;
}

Matrix ReadResult(const VARIANT& result) {
  Matrix m;
  if (!CHECK_EQ(V_VT(&result), VARTYPE{VT_ARRAY | VT_R8})) return m;
  SAFEARRAY* array = V_ARRAY(&result);
  if (!CHECK_EQ(SafeArrayGetDim(array), UINT{2})) return m;
  // Initial lower bounds of -1 make the zero-base checks fail if the bound calls do not report; a
  // 2 by 3 array has upper bounds 1 and 2, giving two rows of three.
  LONG lower1 = -1, upper1 = 0, lower2 = -1, upper2 = 0;
  SafeArrayGetLBound(array, 1, &lower1);
  SafeArrayGetUBound(array, 1, &upper1);
  SafeArrayGetLBound(array, 2, &lower2);
  SafeArrayGetUBound(array, 2, &upper2);
  CHECK_EQ(lower1, LONG{0});
  CHECK_EQ(lower2, LONG{0});
  for (LONG i = 0; i <= upper1; ++i) {
    std::vector<double> row;
    for (LONG j = 0; j <= upper2; ++j) {
      LONG at[2] = {i, j};
      double element = 0;
      CHECK_EQ(SafeArrayGetElement(array, at, &element), S_OK);
      row.push_back(element);
    }
    m.push_back(row);
  }
  return m;
}

// Only IUnknown is offered; a successful query adds a reference, as COM requires.
HRESULT STDMETHODCALLTYPE TrackedObject::QueryInterface(REFIID id, void** object) {
  if (IsEqualIID(id, IID_IUnknown)) {
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

VARIANT Unknown(TrackedObject& object) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_UNKNOWN;
  V_UNKNOWN(&v) = &object;
  // The VARIANT holds its own reference, which VariantClear gives back.
  object.AddRef();
  return v;
}

// Copies the raw bytes, padding included, so that comparing two results compares the whole
// VARIANT.
std::string BytesOf(const VARIANT& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace wintest
