#include "boundary/host_values.h"

#include <array>
#include <cstdio>
#include <vector>

#include "common/decimal_text.h"
#include "morvel/error.h"

namespace morvel {
namespace {

constexpr const char* kInvalidArgument = "Invalid argument";
constexpr const char* kIndexOutOfBounds = "Variant or safe array index out of bounds";
constexpr const char* kCannotCreateArray = "Error creating variant or safe array";

[[noreturn]] void ThrowConversion(std::uint16_t from, const char* to) {
  throw Error("Could not convert variant of type (" + KindName(from) + ") into type (" + to + ")");
}

[[noreturn]] void ThrowOverflow(std::uint16_t from, const char* to) {
  throw Error("Overflow while converting variant of type (" + KindName(from) + ") into type (" +
              to + ")");
}

// Fails with the message of a conversion failure other than a type mismatch.
void CheckConversion(host::Status status, std::uint16_t from, const char* to) {
  switch (status) {
    case host::Status::kOk:
      return;
    case host::Status::kOverflow:
      ThrowOverflow(from, to);
    case host::Status::kOutOfMemory:
      throw Error(kOutOfMemory);
    default:
      ThrowConversion(from, to);
  }
}

// A platform operation on a value: an index outside its bounds, exhausted memory, or a value
// that the platform cannot take (a malformed VARIANT or SAFEARRAY).
void CheckAccess(host::Status status) {
  switch (status) {
    case host::Status::kOk:
      return;
    case host::Status::kBadIndex:
      throw Error(kIndexOutOfBounds);
    case host::Status::kOutOfMemory:
      throw Error(kOutOfMemory);
    default:
      throw Error(kInvalidArgument);
  }
}

// The value behind any references; a chain longer than kMaxReferenceChain (a loop, say) is
// refused.
const host::Value& Dereferenced(const host::Value& value) {
  const host::Value* reached = &value;
  for (int followed = 0; const host::Value* target = host::Referent(*reached); ++followed) {
    if (followed == host::kMaxReferenceChain) throw Error(kInvalidArgument);
    reached = target;
  }
  return *reached;
}

const host::Array& ArrayBehind(const host::Value& value) {
  const host::Array* array = host::ArrayOf(Dereferenced(value));
  if (array == nullptr) throw Error(kInvalidArgument);
  return *array;
}

// The element at `indices` as a host value of its own, cleared when it goes.
class FetchedElement {
 public:
  FetchedElement(const host::Value& value, host::Indices indices) {
    host::Initialize(element_);
    const host::Array& array = ArrayBehind(value);
    if (static_cast<std::size_t>(host::DimensionCount(array)) != indices.size()) {
      throw Error(kIndexOutOfBounds);
    }
    CheckAccess(host::GetElement(array, indices, element_));
  }
  FetchedElement(const FetchedElement&) = delete;
  FetchedElement& operator=(const FetchedElement&) = delete;
  ~FetchedElement() { host::Clear(element_); }  // NOLINT(bugprone-exception-escape): see Clear

  // The value itself, behind any references.
  const host::Value& Value() const { return Dereferenced(element_); }

 private:
  host::Value element_;
};

bool IsString(std::uint16_t k) { return k == kind::OleStr || k == kind::String; }

// What the two element readers differ in: the type, its name in messages, the platform's
// conversions, and the reading of a string that the platform finds no number in.
struct DoubleReading {
  using Type = double;
  static constexpr const char* kName = "Double";
  static host::Status FromString(const host::Value& v, double& r) {
    return host::StringToDouble(v, r);
  }
  static host::Status Change(const host::Value& v, double& r) { return host::ChangeToDouble(v, r); }
  static double FromText(std::uint16_t k, const std::string& text) {
    double result = 0;
    const ParseResult parsed = ParseDecimal(text, DecimalSeparator(), result);
    if (parsed == ParseResult::kNoMemory) throw Error(kOutOfMemory);
    if (parsed != ParseResult::kOk) ThrowConversion(k, kName);
    return result;
  }
};

struct IntegerReading {
  using Type = std::int32_t;
  static constexpr const char* kName = "Integer";
  static host::Status FromString(const host::Value& v, std::int32_t& r) {
    return host::StringToInt32(v, r);
  }
  static host::Status Change(const host::Value& v, std::int32_t& r) {
    return host::ChangeToInt32(v, r);
  }
  // A whole number, else a truth word; the last attempt, to Boolean, names the failure.
  static std::int32_t FromText(std::uint16_t k, const std::string& text) {
    std::int32_t result = 0;
    if (ParseWholeNumber(text, result) == ParseResult::kOk) return result;
    bool truth = false;
    if (ParseTruthWord(text, truth)) return truth ? 1 : 0;
    ThrowConversion(k, "Boolean");
  }
};

// The element at `indices`: Empty reads as 0 and Null is refused; a string goes through the
// platform's reading, then through our own when the platform finds no number in it; every
// other kind through the platform's conversion.
template <class Reading>
typename Reading::Type ReadElement(const host::Value& value, host::Indices indices) {
  const FetchedElement fetched(value, indices);
  const host::Value& element = fetched.Value();
  const std::uint16_t k = host::KindOf(element);
  typename Reading::Type result = 0;
  if (k == kind::Empty) return result;
  if (k == kind::Null) ThrowConversion(k, Reading::kName);
  if (IsString(k)) {
    const host::Status status = Reading::FromString(element, result);
    if (status == host::Status::kTypeMismatch) return Reading::FromText(k, host::TextOf(element));
    CheckConversion(status, k, Reading::kName);
    return result;
  }
  CheckConversion(Reading::Change(element, result), k, Reading::kName);
  return result;
}

}  // namespace

std::string KindName(std::uint16_t k) {
  static constexpr std::array<const char*, 21> kNames = {
      "Empty",   "Null",   "Smallint", "Integer", "Single",  "Double",   "Currency",
      "Date",    "OleStr", "Dispatch", "Error",   "Boolean", "Variant",  "Unknown",
      "Decimal", "$0F",    "ShortInt", "Byte",    "Word",    "LongWord", "Int64"};
  if ((k & kind::ByRef) != 0) return "ByRef " + KindName(k & ~kind::ByRef);
  if ((k & kind::Array) != 0) return "Array " + KindName(k & ~kind::Array);
  if (k < kNames.size()) return kNames[k];
  if (k == kind::String) return "String";
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(k));
  return text;
}

OwnedValue::OwnedValue(const host::Value& source) {
  host::Initialize(value_);
  CheckAccess(host::Copy(value_, source));
}

std::int32_t ElementCount(const host::Value& value, std::int32_t dimension) {
  const host::Array& array = ArrayBehind(value);
  std::int32_t upper = 0;
  if (dimension < 1 || dimension > host::DimensionCount(array) ||
      host::UpperBound(array, dimension, upper) != host::Status::kOk) {
    throw Error(kIndexOutOfBounds);
  }
  // A bound of 2147483647 has no count in 32 bits.
  if (upper == INT32_MAX) throw Error(kRangeCheckError);
  return upper + 1;
}

double ElementAsDouble(const host::Value& value, host::Indices indices) {
  return ReadElement<DoubleReading>(value, indices);
}

std::int32_t ElementAsInteger(const host::Value& value, host::Indices indices) {
  return ReadElement<IntegerReading>(value, indices);
}

void RequireFirstElement(const host::Value& value, std::int32_t count,
                         std::initializer_list<std::int32_t> indices) {
  if (count <= 0) return;
  const FetchedElement probe(value, host::Indices(indices.begin(), indices.size()));
}

void VectToVariant(const vect& v, host::Value& result) {
  // A holder of its own: storing the result may release the block that `v` shows.
  const vect held = v;  // NOLINT(performance-unnecessary-copy-initialization)
  const std::int32_t n = held.Length();
  host::Array* array = host::StoreNewDoubleArray(result, n, 1);
  if (array == nullptr) throw Error(kCannotCreateArray);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::array<std::int32_t, 2> at = {i, 0};
    if (host::PutElement(*array, at, held[i]) != host::Status::kOk) throw Error(kIndexOutOfBounds);
  }
}

void MatrToVariant(const matr& m, host::Value& result, std::int32_t columnsWithoutRows) {
  // A holder of its own: storing the result may release the block that `m` shows.
  const matr held = m;  // NOLINT(performance-unnecessary-copy-initialization)
  const std::int32_t rows = held.Length();
  const std::int32_t columns = rows > 0 ? held[0].Length() : columnsWithoutRows;
  for (const vect& row : held) {
    // Reading past a short row would leave the array.
    if (row.Length() < columns) throw Error(kIndexOutOfBounds);
  }
  host::Array* array = host::StoreNewDoubleArray(result, rows, columns);
  if (array == nullptr) throw Error(kCannotCreateArray);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < columns; ++j) {
      const std::array<std::int32_t, 2> at = {i, j};
      if (host::PutElement(*array, at, held[i][j]) != host::Status::kOk) {
        throw Error(kIndexOutOfBounds);
      }
    }
  }
}

}  // namespace morvel
