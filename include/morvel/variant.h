// The host value type of the portable build: a tagged value as automation hosts pass it
// (empty, null, numbers, booleans, strings, error codes, object references, arrays of any
// number of dimensions, and references to a value or an array). Copying a Variant copies
// arrays and strings deeply; a reference is copied as a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "morvel/export.h"
#include "morvel/variant_kind.h"

namespace morvel {

class HostArray;

class MORVEL_API Variant {
 public:
  Variant() noexcept;  // the empty value
  Variant(const Variant& other);
  // Every payload alternative moves without throwing.
  Variant(Variant&& other) noexcept;  // NOLINT(bugprone-exception-escape)
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;  // NOLINT(bugprone-exception-escape)
  ~Variant();

  static Variant Null();
  static Variant ShortInt(std::int8_t value);
  static Variant Byte(std::uint8_t value);
  static Variant Smallint(std::int16_t value);
  static Variant Word(std::uint16_t value);
  static Variant Integer(std::int32_t value);
  static Variant LongWord(std::uint32_t value);
  static Variant Int64(std::int64_t value);
  static Variant Single(float value);
  static Variant Double(double value);
  static Variant Currency(std::int64_t tenThousandths);
  static Variant Date(double days);
  static Variant Boolean(bool value);
  static Variant OleStr(std::string text);  // a host's string
  static Variant String(std::string text);  // the library's own string kind
  static Variant ErrorCode(std::int32_t code);
  static Variant Object(std::uint16_t objectKind);  // a null Dispatch or Unknown reference
  static Variant Array(HostArray array);
  static Variant Reference(Variant* target);    // refers to a value owned elsewhere
  static Variant Reference(HostArray* target);  // refers to an array owned elsewhere
  // A value of the given plain kind from a double (the kind's own rules: integers truncate).
  // A value the kind cannot hold (NaN for an integer or Currency, a number beyond its range)
  // is refused with a morvel::Error ("300 is out of the range of Byte").
  static Variant OfKind(std::uint16_t plainKind, double value);

  // The kind number, with the Array and ByRef flags.
  std::uint16_t Kind() const noexcept { return kind_; }

  // Payload accessors, valid for the matching kinds only.
  std::int64_t IntegerValue() const noexcept;  // integers of every width, currency, booleans
  double RealValue() const noexcept;           // single, double, date
  const std::string& Text() const noexcept;    // strings
  HostArray* ArrayValue() const noexcept;      // arrays, and references to arrays
  Variant* Target() const noexcept;            // references to a value

  using Payload = std::variant<std::monostate, std::int64_t, double, std::string,
                               std::unique_ptr<HostArray>, Variant*, HostArray*>;

 private:
  Variant(std::uint16_t kind, Payload payload) noexcept;

  std::uint16_t kind_ = kind::Empty;
  Payload payload_;
};

// Bounds of one array dimension; a dimension with upper = lower - 1 holds no elements.
struct Bounds {
  std::int32_t lower = 0;
  std::int32_t upper = -1;
};

class MORVEL_API HostArray {
 public:
  // Every element starts as the zero of the element kind (or empty, for Variant elements).
  HostArray(std::uint16_t elementKind, std::vector<Bounds> dimensions);

  std::uint16_t ElementKind() const noexcept { return elementKind_; }
  std::int32_t DimensionCount() const noexcept {
    return static_cast<std::int32_t>(dimensions_.size());
  }
  // Bounds of dimension `dimension`, counted from 1; another dimension fails with a
  // morvel::Error.
  const Bounds& DimensionBounds(std::int32_t dimension) const;

  // The element at one index per dimension, or null when the indices are out of bounds.
  const Variant* At(std::span<const std::int32_t> indices) const noexcept;
  // Stores `value`, which must be of the element kind unless the elements are Variants.
  // Returns false when the indices are out of bounds or the kind does not match.
  bool Put(std::span<const std::int32_t> indices, Variant value);

 private:
  std::int64_t Offset(std::span<const std::int32_t> indices) const noexcept;

  std::uint16_t elementKind_;
  std::vector<Bounds> dimensions_;
  std::vector<Variant> elements_;
};

// Convenience builders, as hosts usually shape their arguments: zero-based arrays of
// doubles (element kind Double) or of host values (element kind Variant).
MORVEL_API Variant DoubleVector(const std::vector<double>& values);
MORVEL_API Variant DoubleMatrix(const std::vector<std::vector<double>>& rows);
MORVEL_API Variant VariantVector(std::vector<Variant> values);
MORVEL_API Variant VariantMatrix(const std::vector<std::vector<Variant>>& rows);

}  // namespace morvel
