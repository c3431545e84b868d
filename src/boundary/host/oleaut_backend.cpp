// Platform operations on OLE Automation VARIANT and SAFEARRAY values, through oleaut32.
#include <climits>
#include <cstdint>
#include <cstring>

#include "boundary/host/backend.h"

namespace morvel::host {
namespace {

Status FromResult(HRESULT result) {
  switch (result) {
    case S_OK:
      return Status::kOk;
    case DISP_E_BADINDEX:
      return Status::kBadIndex;
    case DISP_E_TYPEMISMATCH:
      return Status::kTypeMismatch;
    case DISP_E_OVERFLOW:
      return Status::kOverflow;
    case E_OUTOFMEMORY:
      return Status::kOutOfMemory;
    default:
      return Status::kFailed;
  }
}

VARTYPE ElementKindOf(const Array& array) { return V_VT(&array) & VT_TYPEMASK; }

// Null for a VARIANT of an array kind that holds no array (an unallocated dynamic array).
SAFEARRAY* SafeArrayOf(const Array& array) {
  if ((V_VT(&array) & VT_BYREF) == 0) return V_ARRAY(&array);
  return V_ARRAYREF(&array) != nullptr ? *V_ARRAYREF(&array) : nullptr;
}

// The oleaut32 functions take indices as LONG*, which has the layout of int32_t on Windows; they
// only read them.
static_assert(sizeof(LONG) == sizeof(std::int32_t));
LONG* IndexVector(Indices indices) {
  return reinterpret_cast<LONG*>(const_cast<std::int32_t*>(indices.data()));
}

// The size of one element of a plain kind as a SAFEARRAY stores it, or 0 for a kind that does
// not fit the payload of a VARIANT.
ULONG ElementBytes(VARTYPE elementKind) {
  switch (elementKind) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return 0;
  }
}

Status ChangeThroughOleAut(const Value& value, std::int32_t& result) noexcept {
  VARIANT converted;
  VariantInit(&converted);
  const HRESULT status =
      VariantChangeTypeEx(&converted, const_cast<Value*>(&value), LOCALE_USER_DEFAULT, 0, VT_I4);
  if (status == S_OK) result = V_I4(&converted);
  VariantClear(&converted);
  return FromResult(status);
}

}  // namespace

void Initialize(Value& value) noexcept { VariantInit(&value); }

Status Copy(Value& target, const Value& source) noexcept {
  return FromResult(VariantCopy(&target, const_cast<Value*>(&source)));
}

void Clear(Value& value) noexcept { VariantClear(&value); }

std::uint16_t KindOf(const Value& value) noexcept { return V_VT(&value); }

const Value* Referent(const Value& value) noexcept {
  return V_VT(&value) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(&value) : nullptr;
}

const Array* ArrayOf(const Value& value) noexcept {
  return (V_VT(&value) & VT_ARRAY) != 0 ? &value : nullptr;
}

std::int32_t DimensionCount(const Array& array) noexcept {
  SAFEARRAY* safeArray = SafeArrayOf(array);
  return safeArray != nullptr ? static_cast<std::int32_t>(SafeArrayGetDim(safeArray)) : 0;
}

Status UpperBound(const Array& array, std::int32_t dimension, std::int32_t& upper) noexcept {
  LONG bound = 0;
  const HRESULT result =
      SafeArrayGetUBound(SafeArrayOf(array), static_cast<UINT>(dimension), &bound);
  if (result == S_OK) upper = bound;
  return FromResult(result);
}

// SafeArrayGetElement and SafeArrayPtrOfIndex take the index of dimension 1 first
// (rgIndices[0]), as the boundary does.
Status GetElement(const Array& array, Indices indices, Value& element) noexcept {
  SAFEARRAY* safeArray = SafeArrayOf(array);
  if (safeArray == nullptr) return Status::kBadIndex;
  const VARTYPE elementKind = ElementKindOf(array);
  if (elementKind == VT_VARIANT) {
    if (safeArray->cbElements != sizeof(VARIANT)) return Status::kFailed;
    void* slot = nullptr;
    const HRESULT found = SafeArrayPtrOfIndex(safeArray, IndexVector(indices), &slot);
    if (found != S_OK) return FromResult(found);
    return Copy(element, *static_cast<const VARIANT*>(slot));
  }
  // The element is copied into the payload of `element`; a SAFEARRAY whose element size
  // differs from that of its declared kind would write past it.
  const ULONG bytes = ElementBytes(elementKind);
  if (bytes == 0 || safeArray->cbElements != bytes) return Status::kFailed;
  void* payload = elementKind == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(&element))
                                            : static_cast<void*>(&V_UI1(&element));
  const HRESULT fetched = SafeArrayGetElement(safeArray, IndexVector(indices), payload);
  if (fetched != S_OK) return FromResult(fetched);
  // Set last: a DECIMAL covers the type tag as well.
  V_VT(&element) = elementKind;
  return Status::kOk;
}

Status ChangeToDouble(const Value& value, double& result) noexcept {
  VARIANT converted;
  VariantInit(&converted);
  const HRESULT status =
      VariantChangeTypeEx(&converted, const_cast<Value*>(&value), LOCALE_USER_DEFAULT, 0, VT_R8);
  if (status == S_OK) result = V_R8(&converted);
  VariantClear(&converted);
  return FromResult(status);
}

Status ChangeToInt32(const Value& value, std::int32_t& result) noexcept {
  // The unsigned and 64-bit whole kinds are judged here: one 64-bit oleaut32 wraps a LongWord
  // above 2147483647 into a negative Integer instead of reporting the overflow.
  const VARTYPE kind = V_VT(&value);
  const bool byReference = (kind & VT_BYREF) != 0;
  if (byReference && V_BYREF(&value) == nullptr) return Status::kFailed;
  std::int64_t whole = 0;
  switch (kind & ~VT_BYREF) {
    case VT_UI4:
      whole = byReference ? *V_UI4REF(&value) : V_UI4(&value);
      break;
    case VT_UINT:
      whole = byReference ? *V_UINTREF(&value) : V_UINT(&value);
      break;
    case VT_I8:
      whole = byReference ? *V_I8REF(&value) : V_I8(&value);
      break;
    case VT_UI8: {
      const ULONGLONG wide = byReference ? *V_UI8REF(&value) : V_UI8(&value);
      if (wide > static_cast<ULONGLONG>(INT32_MAX)) return Status::kOverflow;
      whole = static_cast<std::int64_t>(wide);
      break;
    }
    default:
      return ChangeThroughOleAut(value, result);
  }
  if (whole < INT32_MIN || whole > INT32_MAX) return Status::kOverflow;
  result = static_cast<std::int32_t>(whole);
  return Status::kOk;
}

Status StringToDouble(const Value& value, double& result) noexcept {
  if (V_VT(&value) != VT_BSTR) return Status::kTypeMismatch;
  DOUBLE read = 0;
  const HRESULT status = VarR8FromStr(V_BSTR(&value), LOCALE_USER_DEFAULT, 0, &read);
  if (status == S_OK) result = read;
  return FromResult(status);
}

Status StringToInt32(const Value& value, std::int32_t& result) noexcept {
  if (V_VT(&value) != VT_BSTR) return Status::kTypeMismatch;
  LONG read = 0;
  const HRESULT status = VarI4FromStr(V_BSTR(&value), LOCALE_USER_DEFAULT, 0, &read);
  if (status == S_OK) result = read;
  return FromResult(status);
}

// In the ANSI code page, which is what the boundary's own number reading expects.
std::string TextOf(const Value& value) {
  if (V_VT(&value) != VT_BSTR || V_BSTR(&value) == nullptr) return {};
  const BSTR text = V_BSTR(&value);
  const UINT units = SysStringLen(text);
  if (units == 0 || units > INT_MAX) return {};
  const int wide = static_cast<int>(units);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, wide, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

Array* StoreNewDoubleArray(Value& result, std::int32_t rows, std::int32_t columns) noexcept {
  // rgsabound[0] is dimension 1.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(columns), 0}};
  SAFEARRAY* created = SafeArrayCreate(VT_R8, 2, bounds);
  if (created == nullptr) return nullptr;
  // The old value goes only once the new array exists; a value that cannot be released (a
  // locked array) stays, and so does the caller's Variant.
  if (VariantClear(&result) != S_OK) {
    SafeArrayDestroy(created);
    return nullptr;
  }
  V_VT(&result) = VT_ARRAY | VT_R8;
  V_ARRAY(&result) = created;
  return &result;
}

Status PutElement(Array& array, Indices indices, double value) noexcept {
  SAFEARRAY* safeArray = SafeArrayOf(array);
  if (safeArray == nullptr || ElementKindOf(array) != VT_R8) return Status::kFailed;
  DOUBLE element = value;
  return FromResult(SafeArrayPutElement(safeArray, IndexVector(indices), &element));
}

}  // namespace morvel::host
