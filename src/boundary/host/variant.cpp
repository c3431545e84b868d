/*
 * Variant pairs a kind code with a payload variant: a 64-bit integer for the integer kinds,
 * Boolean, Currency and ErrorCode; a double for Single, Double and Date; a string for text; an
 * owned HostArray for arrays; and raw pointers for references. The named factories keep kind and
 * payload matched, and OfKind converts a double into a named kind with range checks. HostArray
 * keeps its elements in one flat vector in row-major order, filled with ZeroOf of its element
 * kind. Offset maps indices onto that vector for At and Put. The vector and matrix helpers build
 * zero-based arrays, fill them through Put and wrap them with Variant::Array.
 */
#include "morvel/variant.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/shortest_text.h"
#include "morvel/error.h"

namespace morvel {

Variant::Variant() noexcept = default;
// Kind and payload are not checked against each other here; only the factories below keep them
// consistent.
Variant::Variant(std::uint16_t kind, Payload payload) noexcept
    : kind_(kind), payload_(std::move(payload)) {}

namespace {

constexpr double kInt64Low = -9223372036854775808.0;  // -2^63
// The upper bound is exclusive: 2^63 itself is no int64, and 2^63 - 1 has no exact double.
constexpr double kInt64High = 9223372036854775808.0;  // 2^63

// The whole numbers low <= n < above of each integer kind; both bounds are exact doubles.
struct IntegerRange {
  std::uint16_t kind;
  const char* name;
  double low;
  double above;
};
// OfKind scans this table for a kind that its switch does not handle; a kind found in neither is
// refused.
constexpr std::array<IntegerRange, 7> kIntegerRanges = {{
    {kind::ShortInt, "ShortInt", -128, 128},
    {kind::Byte, "Byte", 0, 256},
    {kind::Smallint, "Smallint", -32768, 32768},
    {kind::Word, "Word", 0, 65536},
    {kind::Integer, "Integer", -2147483648.0, 2147483648.0},
    {kind::LongWord, "LongWord", 0, 4294967296.0},
    {kind::Int64, "Int64", kInt64Low, kInt64High},
}};

std::string OutOfRange(double value, const char* kindName) {
  return ShortestText(value) + " is out of the range of " + kindName;
}

// Arrays are duplicated; references stay references.
Variant::Payload CopyPayload(const Variant::Payload& payload) {
  return std::visit(
      [](const auto& value) -> Variant::Payload {
        using T = std::decay_t<decltype(value)>;
        // Only the owned array is deep-copied, so a copy owns a separate HostArray; strings and
        // numbers are copied by value.
        if constexpr (std::is_same_v<T, std::unique_ptr<HostArray>>) {
          return std::make_unique<HostArray>(*value);
        } else {
          return value;
        }
      },
      payload);
}

}  // namespace

Variant::Variant(const Variant& other)
    : kind_(other.kind_), payload_(CopyPayload(other.payload_)) {}

// Every payload alternative moves without throwing.
Variant::Variant(Variant&& other) noexcept  // NOLINT(bugprone-exception-escape)
    : kind_(std::exchange(other.kind_, kind::Empty)), payload_(std::move(other.payload_)) {
  other.payload_ = std::monostate{};
}

Variant& Variant::operator=(const Variant& other) {
  // The whole copy is built first, so if copying throws, *this is unchanged.
  if (this != &other) *this = Variant(other);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {  // NOLINT(bugprone-exception-escape)
  // Without this guard, self-move would leave the object Empty and drop its payload.
  if (this != &other) {
    kind_ = std::exchange(other.kind_, kind::Empty);
    payload_ = std::move(other.payload_);
    other.payload_ = std::monostate{};
  }
  return *this;
}

Variant::~Variant() = default;

Variant Variant::Null() { return {kind::Null, std::monostate{}}; }
Variant Variant::ShortInt(std::int8_t value) { return {kind::ShortInt, std::int64_t{value}}; }
Variant Variant::Byte(std::uint8_t value) { return {kind::Byte, std::int64_t{value}}; }
Variant Variant::Smallint(std::int16_t value) { return {kind::Smallint, std::int64_t{value}}; }
Variant Variant::Word(std::uint16_t value) { return {kind::Word, std::int64_t{value}}; }
Variant Variant::Integer(std::int32_t value) { return {kind::Integer, std::int64_t{value}}; }
Variant Variant::LongWord(std::uint32_t value) { return {kind::LongWord, std::int64_t{value}}; }
Variant Variant::Int64(std::int64_t value) { return {kind::Int64, value}; }
Variant Variant::Single(float value) { return {kind::Single, static_cast<double>(value)}; }
Variant Variant::Double(double value) { return {kind::Double, value}; }
Variant Variant::Currency(std::int64_t tenThousandths) { return {kind::Currency, tenThousandths}; }
Variant Variant::Date(double days) { return {kind::Date, days}; }
// True is stored as -1 and false as 0.
Variant Variant::Boolean(bool value) { return {kind::Boolean, std::int64_t{value ? -1 : 0}}; }
Variant Variant::OleStr(std::string text) { return {kind::OleStr, std::move(text)}; }
Variant Variant::String(std::string text) { return {kind::String, std::move(text)}; }
Variant Variant::ErrorCode(std::int32_t code) { return {kind::ErrorCode, std::int64_t{code}}; }

Variant Variant::Object(std::uint16_t objectKind) {
  // An object reference carries only its kind; the payload is empty.
  if (objectKind != kind::Dispatch && objectKind != kind::Unknown) {
    throw Error("an object reference is of kind Dispatch or Unknown");
  }
  return {objectKind, std::monostate{}};
}

Variant Variant::Array(HostArray array) {
  // The kind combines the Array flag with the element kind, for example kind::Array | kind::Double
  // for an array of doubles.
  const std::uint16_t k = kind::Array | array.ElementKind();
  return {k, std::make_unique<HostArray>(std::move(array))};
}

Variant Variant::Reference(Variant* target) {
  return {static_cast<std::uint16_t>(kind::ByRef | kind::Variant), target};
}

Variant Variant::Reference(HostArray* target) {
  // `target` must not be null; it is read for its element kind.
  return {static_cast<std::uint16_t>(kind::ByRef | kind::Array | target->ElementKind()), target};
}

Variant Variant::OfKind(std::uint16_t plainKind, double value) {
  switch (plainKind) {
    case kind::Empty:
      return {};
    case kind::Single:
      // A finite double beyond the floats has no float to become.
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        throw Error(OutOfRange(value, "Single"));
      }
      return Single(static_cast<float>(value));
    case kind::Double:
      return Double(value);
    case kind::Date:
      return Date(value);
    case kind::Boolean:
      return Boolean(value != 0);
    case kind::Currency: {
      // Currency counts ten-thousandths in 64 bits.
      const double tenThousandths = std::trunc(value * 10000);
      if (!(tenThousandths >= kInt64Low && tenThousandths < kInt64High)) {
        throw Error(OutOfRange(value, "Currency"));
      }
      return Currency(static_cast<std::int64_t>(tenThousandths));
    }
    default:
      break;
  }
  for (const IntegerRange& range : kIntegerRanges) {
    if (range.kind != plainKind) continue;
    // Truncation runs toward zero: as a Byte, 255.9 gives 255, -0.5 gives 0, and 256.0 throws. NaN
    // fails the negated test.
    const double whole = std::trunc(value);
    if (!(whole >= range.low && whole < range.above)) {
      throw Error(OutOfRange(value, range.name));
    }
    return {plainKind, static_cast<std::int64_t>(whole)};
  }
  // This includes String, OleStr, Null, object and array kinds.
  throw Error("no number converts to kind " + std::to_string(plainKind));
}

std::int64_t Variant::IntegerValue() const noexcept {
  const auto* value = std::get_if<std::int64_t>(&payload_);
  // Any payload other than an integer reads as 0.
  return value ? *value : 0;
}

double Variant::RealValue() const noexcept {
  const auto* value = std::get_if<double>(&payload_);
  return value ? *value : 0;
}

const std::string& Variant::Text() const noexcept {
  // A static empty string gives non-text variants a reference that stays valid.
  static const std::string kNone;
  const auto* value = std::get_if<std::string>(&payload_);
  return value ? *value : kNone;
}

HostArray* Variant::ArrayValue() const noexcept {
  // Owned and referenced arrays are read alike; any other payload gives null.
  if (const auto* owned = std::get_if<std::unique_ptr<HostArray>>(&payload_)) return owned->get();
  if (const auto* referred = std::get_if<HostArray*>(&payload_)) return *referred;
  return nullptr;
}

Variant* Variant::Target() const noexcept {
  const auto* target = std::get_if<Variant*>(&payload_);
  return target ? *target : nullptr;
}

namespace {

// The value a new element of an array holds.
Variant ZeroOf(std::uint16_t elementKind) {
  switch (elementKind) {
    case kind::Variant:
    case kind::Empty:
      return Variant();
    case kind::Null:
      return Variant::Null();
    case kind::OleStr:
      return Variant::OleStr("");
    case kind::String:
      return Variant::String("");
    case kind::ErrorCode:
      return Variant::ErrorCode(0);
    case kind::Dispatch:
    case kind::Unknown:
      return Variant::Object(elementKind);
    // The numeric kinds get 0 and Boolean gets false; kinds that OfKind refuses make the array
    // constructor throw.
    default:
      return Variant::OfKind(elementKind, 0);
  }
}

}  // namespace

HostArray::HostArray(std::uint16_t elementKind, std::vector<Bounds> dimensions)
    : elementKind_(elementKind), dimensions_(std::move(dimensions)) {
  if (dimensions_.empty()) throw Error("an array has at least one dimension");
  std::int64_t count = 1;
  for (const Bounds& b : dimensions_) {
    // Extents are computed in 64 bits, so bounds of -2147483648 to 2147483647 give 2^32 without
    // overflow. An upper bound of lower - 1 gives extent 0 and an empty array.
    const std::int64_t extent = std::int64_t{b.upper} - b.lower + 1;
    if (extent < 0) throw Error(kRangeCheckError);
    // Division keeps the check itself from overflowing. For example, extents 2^20 and then 2^21
    // throw, because 2^20 > 2^40 / 2^21 = 2^19.
    if (extent != 0 && count > (std::int64_t{1} << 40) / extent) throw Error(kOutOfMemory);
    count *= extent;
  }
  // Every element starts as a copy of the same zero value.
  elements_.assign(static_cast<std::size_t>(count), ZeroOf(elementKind));
}

const Bounds& HostArray::DimensionBounds(std::int32_t dimension) const {
  // Dimensions are numbered from 1.
  if (dimension < 1 || dimension > DimensionCount()) {
    throw Error("dimension " + std::to_string(dimension) + " of an array of " +
                std::to_string(DimensionCount()) +
                (DimensionCount() == 1 ? " dimension" : " dimensions"));
  }
  return dimensions_[static_cast<std::size_t>(dimension - 1)];
}

std::int64_t HostArray::Offset(std::span<const std::int32_t> indices) const noexcept {
  if (indices.size() != dimensions_.size()) return -1;
  std::int64_t offset = 0;
  for (std::size_t d = 0; d < dimensions_.size(); ++d) {
    const Bounds& b = dimensions_[d];
    if (indices[d] < b.lower || indices[d] > b.upper) return -1;
    // The last index varies fastest. With bounds {0..2} and {1..4}, indices (2, 3) give (0 * 3 +
    // 2) * 4 + (3 - 1) = 10.
    offset = offset * (std::int64_t{b.upper} - b.lower + 1) + (indices[d] - b.lower);
  }
  return offset;
}

const Variant* HostArray::At(std::span<const std::int32_t> indices) const noexcept {
  const std::int64_t offset = Offset(indices);
  return offset < 0 ? nullptr : &elements_[static_cast<std::size_t>(offset)];
}

bool HostArray::Put(std::span<const std::int32_t> indices, Variant value) {
  const std::int64_t offset = Offset(indices);
  if (offset < 0) return false;
  // Kinds must match exactly unless the element kind is Variant; for example, a Single put into a
  // Double array is refused.
  if (elementKind_ != kind::Variant && value.Kind() != elementKind_) return false;
  elements_[static_cast<std::size_t>(offset)] = std::move(value);
  return true;
}

Variant DoubleVector(const std::vector<double>& values) {
  // An empty input gives bounds 0 to -1, an array of no elements. Put always succeeds here, since
  // each index is in bounds and each value is a Double.
  HostArray array(kind::Double, {{0, static_cast<std::int32_t>(values.size()) - 1}});
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(values.size()); ++i) {
    array.Put(std::array{i}, Variant::Double(values[static_cast<std::size_t>(i)]));
  }
  return Variant::Array(std::move(array));
}

namespace {

template <class Element, class Convert>
Variant MatrixOf(std::uint16_t elementKind, const std::vector<std::vector<Element>>& rows,
                 Convert convert) {
  const auto rowCount = static_cast<std::int32_t>(rows.size());
  // The first row fixes the column count, and the loop below refuses any row of another length.
  const auto columns = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  // With no rows, both dimensions run from 0 to -1.
  HostArray array(elementKind, {{0, rowCount - 1}, {0, columns - 1}});
  for (std::int32_t i = 0; i < rowCount; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    if (static_cast<std::int32_t>(row.size()) != columns) {
      throw Error("row " + std::to_string(i) + " has " + std::to_string(row.size()) +
                  " values, not " + std::to_string(columns));
    }
    for (std::int32_t j = 0; j < columns; ++j) {
      array.Put(std::array{i, j}, convert(row[static_cast<std::size_t>(j)]));
    }
  }
  return Variant::Array(std::move(array));
}

}  // namespace

Variant DoubleMatrix(const std::vector<std::vector<double>>& rows) {
  return MatrixOf(kind::Double, rows, [](double v) { return Variant::Double(v); });
}

Variant VariantVector(std::vector<Variant> values) {
  HostArray array(kind::Variant, {{0, static_cast<std::int32_t>(values.size()) - 1}});
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(values.size()); ++i) {
    // The values are moved in, so the caller's vector keeps moved-from Empty variants.
    array.Put(std::array{i}, std::move(values[static_cast<std::size_t>(i)]));
  }
  return Variant::Array(std::move(array));
}

Variant VariantMatrix(const std::vector<std::vector<Variant>>& rows) {
  // Each Variant is copied, so arrays inside the rows are duplicated.
  return MatrixOf(kind::Variant, rows, [](const Variant& v) { return v; });
}

}  // namespace morvel
