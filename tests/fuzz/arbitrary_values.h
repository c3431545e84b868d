// Host values built from a fuzzer's bytes: every kind, arrays of up to three dimensions with
// arbitrary bounds (at most 64 elements), and references to values kept alive by the caller.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "morvel/variant.h"

namespace morvel::fuzz {

// Values that references point to; a deque keeps their addresses stable.
using ReferencePool = std::deque<Variant>;

inline double ArbitraryDouble(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return data.ConsumeBool() ? INFINITY : -INFINITY;
    case 2:
      return data.ConsumeBool() ? 0.0 : -0.0;
    case 3:
      return std::numeric_limits<double>::denorm_min() * data.ConsumeIntegral<std::uint16_t>();
    default:
      return data.ConsumeFloatingPoint<double>();
  }
}

inline std::string ArbitraryText(FuzzedDataProvider& data) {
  static const char* const kWords[] = {"1.5", "-2",         "1,5", "true", "FALSE",  "abc", "1e400",
                                       " 3 ", "2147483648", "",    "0x10", "1e-400", "-0"};
  if (data.ConsumeBool()) return kWords[data.ConsumeIntegralInRange<std::size_t>(0, 12)];
  return data.ConsumeRandomLengthString(16);
}

Variant ArbitraryValue(FuzzedDataProvider& data, ReferencePool& pool, int depth);

inline Variant ArbitraryPlain(FuzzedDataProvider& data, std::uint16_t k) {
  switch (k) {
    case kind::Empty:
      return Variant();
    case kind::Null:
      return Variant::Null();
    case kind::ShortInt:
      return Variant::ShortInt(data.ConsumeIntegral<std::int8_t>());
    case kind::Byte:
      return Variant::Byte(data.ConsumeIntegral<std::uint8_t>());
    case kind::Smallint:
      return Variant::Smallint(data.ConsumeIntegral<std::int16_t>());
    case kind::Word:
      return Variant::Word(data.ConsumeIntegral<std::uint16_t>());
    case kind::Integer:
      return Variant::Integer(data.ConsumeIntegral<std::int32_t>());
    case kind::LongWord:
      return Variant::LongWord(data.ConsumeIntegral<std::uint32_t>());
    case kind::Int64:
      return Variant::Int64(data.ConsumeIntegral<std::int64_t>());
    case kind::Single:
      return Variant::Single(static_cast<float>(ArbitraryDouble(data)));
    case kind::Double:
      return Variant::Double(ArbitraryDouble(data));
    case kind::Currency:
      return Variant::Currency(data.ConsumeIntegral<std::int64_t>());
    case kind::Date:
      return Variant::Date(ArbitraryDouble(data));
    case kind::Boolean:
      return Variant::Boolean(data.ConsumeBool());
    case kind::OleStr:
      return Variant::OleStr(ArbitraryText(data));
    case kind::String:
      return Variant::String(ArbitraryText(data));
    case kind::ErrorCode:
      return Variant::ErrorCode(data.ConsumeIntegral<std::int32_t>());
    case kind::Dispatch:
      return Variant::Object(kind::Dispatch);
    default:
      return Variant::Object(kind::Unknown);
  }
}

inline std::uint16_t ArbitraryPlainKind(FuzzedDataProvider& data) {
  static const std::uint16_t kKinds[] = {
      kind::Empty,  kind::Null,      kind::ShortInt, kind::Byte,    kind::Smallint,
      kind::Word,   kind::Integer,   kind::LongWord, kind::Int64,   kind::Single,
      kind::Double, kind::Currency,  kind::Date,     kind::Boolean, kind::OleStr,
      kind::String, kind::ErrorCode, kind::Dispatch, kind::Unknown};
  return kKinds[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)];
}

inline Variant ArbitraryArray(FuzzedDataProvider& data, ReferencePool& pool, int depth) {
  const bool ofValues = data.ConsumeBool();
  const std::uint16_t elementKind = ofValues ? kind::Variant : ArbitraryPlainKind(data);
  std::vector<Bounds> dimensions(data.ConsumeIntegralInRange(1, 3));
  std::int64_t count = 1;
  for (Bounds& b : dimensions) {
    b.lower = data.ConsumeBool() ? data.ConsumeIntegralInRange(-3, 3)
                                 : data.ConsumeIntegral<std::int32_t>();
    const std::int64_t extent = data.ConsumeIntegralInRange<std::int64_t>(0, 64 / count);
    // Keep upper = lower + extent - 1 within 32 bits.
    b.lower = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        b.lower, std::int64_t{INT32_MIN} + 1, std::int64_t{INT32_MAX} - extent + 1));
    b.upper = static_cast<std::int32_t>(b.lower + extent - 1);
    count *= std::max<std::int64_t>(extent, 1);
  }
  HostArray array(elementKind, dimensions);
  std::vector<std::int32_t> at(dimensions.size());
  for (int fill = data.ConsumeIntegralInRange(0, 64); fill > 0 && data.remaining_bytes(); --fill) {
    for (std::size_t d = 0; d < at.size(); ++d) {
      at[d] = data.ConsumeIntegralInRange(dimensions[d].lower,
                                          std::max(dimensions[d].lower, dimensions[d].upper));
    }
    array.Put(at,
              ofValues ? ArbitraryValue(data, pool, depth + 1) : ArbitraryPlain(data, elementKind));
  }
  return Variant::Array(std::move(array));
}

inline Variant ArbitraryValue(FuzzedDataProvider& data, ReferencePool& pool, int depth) {
  const int choice = data.ConsumeIntegralInRange(0, depth < 2 ? 9 : 5);
  if (choice <= 5) return ArbitraryPlain(data, ArbitraryPlainKind(data));
  if (choice <= 7) return ArbitraryArray(data, pool, depth);
  pool.push_back(ArbitraryValue(data, pool, depth + 1));
  Variant& target = pool.back();
  if (choice == 9 && target.ArrayValue() != nullptr) return Variant::Reference(target.ArrayValue());
  return Variant::Reference(&target);
}

// A one-dimensional zero-based host array of `count` numbers, of a kind the fuzzer picks.
template <class Pick>
Variant ArbitraryVector(FuzzedDataProvider& data, std::size_t count, Pick pick) {
  std::vector<Variant> elements;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = pick();
    switch (data.ConsumeIntegralInRange(0, 3)) {
      case 0:
        elements.push_back(Variant::Integer(
            static_cast<std::int32_t>(std::isfinite(v) && std::fabs(v) < 2e9 ? v : 0)));
        break;
      case 1:
        elements.push_back(Variant::OleStr(std::to_string(v)));
        break;
      default:
        elements.push_back(Variant::Double(v));
        break;
    }
  }
  if (data.ConsumeBool()) return VariantVector(std::move(elements));
  std::vector<double> plain;
  for (const Variant& e : elements) plain.push_back(e.Kind() == kind::Double ? e.RealValue() : 0.0);
  return DoubleVector(plain);
}

}  // namespace morvel::fuzz
