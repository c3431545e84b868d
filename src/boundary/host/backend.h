// The platform operations on host values. The reading and writing operations of the
// boundary use nothing else, so that one source serves two backends: our own Variant
// (portable_backend.cpp) and OLE Automation VARIANT/SAFEARRAY (oleaut_backend.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "morvel/variant_kind.h"

#if defined(_WIN32)
// oleauto.h relies on the definitions of windows.h.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
namespace morvel::host {
using Value = VARIANT;
// The VARIANT that holds (or refers to) the SAFEARRAY: its type tag names the element kind.
using Array = VARIANT;
}  // namespace morvel::host
#else
#include "morvel/variant.h"
namespace morvel::host {
using Value = Variant;
using Array = HostArray;
}  // namespace morvel::host
#endif

namespace morvel::host {

// The most references followed to reach a value: a longer chain (a loop, say) is refused.
inline constexpr int kMaxReferenceChain = 64;

enum class Status { kOk, kBadIndex, kTypeMismatch, kOverflow, kOutOfMemory, kFailed };

using Indices = std::span<const std::int32_t>;

// Makes `value` empty without releasing anything (for values not yet initialised).
void Initialize(Value& value) noexcept;  // NOLINT(bugprone-exception-escape): see the backends
// Deep copy of `source` into the empty `target` (arrays and strings are duplicated).
Status Copy(Value& target, const Value& source) noexcept;
// Releases what `value` holds and leaves it empty.
void Clear(Value& value) noexcept;  // NOLINT(bugprone-exception-escape): see the backends

// The kind number of `value`, with its Array and ByRef flags.
std::uint16_t KindOf(const Value& value) noexcept;
// The value behind a reference to a value, or null when `value` is no such reference.
const Value* Referent(const Value& value) noexcept;
// The array that `value` holds or refers to, or null.
const Array* ArrayOf(const Value& value) noexcept;
std::int32_t DimensionCount(const Array& array) noexcept;

// Upper bound of dimension `dimension` (counted from 1).
Status UpperBound(const Array& array, std::int32_t dimension, std::int32_t& upper) noexcept;
// Copies the element at `indices` (dimension 1 first) out into the empty `element`:
// an element of a Variant array as the value it holds, otherwise as a value of the
// array's element kind.
Status GetElement(const Array& array, Indices indices, Value& element) noexcept;

// The platform's general conversions, and its locale-aware reading of strings.
Status ChangeToDouble(const Value& value, double& result) noexcept;
Status ChangeToInt32(const Value& value, std::int32_t& result) noexcept;
Status StringToDouble(const Value& value, double& result) noexcept;
Status StringToInt32(const Value& value, std::int32_t& result) noexcept;
// The text of a string value in 8-bit characters.
std::string TextOf(const Value& value);

// Creates a rows x columns array of doubles with lower bounds 0 and stores it in
// `result`, releasing what `result` held. Returns null, leaving `result` as it was, when the
// array cannot be created.
Array* StoreNewDoubleArray(Value& result, std::int32_t rows, std::int32_t columns) noexcept;
// Writes one element of a double array.
Status PutElement(Array& array, Indices indices, double value) noexcept;

}  // namespace morvel::host
