// Real OLE Automation values for the calls of the test host.
#pragma once

// oleauto.h relies on the definitions of windows.h.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "../comparison_cases.h"

namespace wintest {

using morvel::comparison::IntegerMatrix;
using morvel::comparison::Matrix;

// A VARIANT owned by the test, cleared when it goes.
class Value {
 public:
  Value() { VariantInit(&value_); }
  explicit Value(const VARIANT& adopted) : value_(adopted) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() { VariantClear(&value_); }
  VARIANT& get() { return value_; }
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_;
};

// Plain values.
VARIANT Double(double value);
VARIANT Integer(std::int32_t value);
VARIANT Text(const wchar_t* text);  // VT_BSTR
VARIANT OfType(VARTYPE type);       // VT_EMPTY, VT_NULL, ... with a zero payload
VARIANT Boolean(bool value);
VARIANT DoubleReference(double* target);  // VT_BYREF | VT_R8

struct Bound {
  LONG lower;
  ULONG count;
};

// An array of `type` with the given bounds, dimension 1 first, elements zero.
VARIANT NewArray(VARTYPE type, std::initializer_list<Bound> dimensions);
// One-dimensional, zero-based arrays.
VARIANT DoubleVector(const std::vector<double>& values);
VARIANT VariantVector(std::vector<VARIANT> elements);  // takes over the elements
// Two-dimensional, zero-based arrays: element (i, j) is rows[i][j].
VARIANT DoubleMatrix(const Matrix& rows);
VARIANT VariantMatrix(std::vector<std::vector<VARIANT>> rows);  // takes over the elements
VARIANT IntegerTable(const IntegerMatrix& rows, std::int32_t columns);

// The elements of a one-dimensional array of doubles.
std::vector<double> ReadVector(const VARIANT& array);
// A zero-based two-dimensional array of doubles as the DLL returns it; checks its form.
Matrix ReadResult(const VARIANT& result);

// An object whose references the test can count.
class TrackedObject : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  ULONG references() const { return references_; }

 private:
  ULONG references_ = 1;
};

VARIANT Unknown(TrackedObject& object);  // VT_UNKNOWN with a reference of its own

// The 16 bytes of a VARIANT, for checking that a call left it as it was.
std::string BytesOf(const VARIANT& value);

}  // namespace wintest
