// Platform operations on our own Variant, with the results that OLE Automation gives.
#include <cmath>
#include <new>

#include "boundary/host/backend.h"
#include "common/decimal_text.h"

namespace morvel::host {
namespace {

// A parse result outside the listed cases falls out of the switch and, like text that is no
// number, becomes kTypeMismatch.
Status FromParse(ParseResult result) {
  switch (result) {
    case ParseResult::kOk:
      return Status::kOk;
    case ParseResult::kOverflow:
      return Status::kOverflow;
    case ParseResult::kNoMemory:
      return Status::kOutOfMemory;
    case ParseResult::kNotANumber:
      break;
  }
  return Status::kTypeMismatch;
}

// The value is rounded before the range test, so 2.5 gives 2 and 3.5 gives 4. NaN fails both
// comparisons and reports kOverflow, as does 2147483647.5, which rounds to 2147483648.
Status RealToInt32(double value, std::int32_t& result) {
  const double rounded = std::nearbyint(value);  // ties to even under the default mode
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return Status::kOverflow;
  result = static_cast<std::int32_t>(rounded);
  return Status::kOk;
}

Status WideToInt32(std::int64_t value, std::int32_t& result) {
  if (value < INT32_MIN || value > INT32_MAX) return Status::kOverflow;
  result = static_cast<std::int32_t>(value);
  return Status::kOk;
}

// Ten-thousandths to a whole number, a tie going to the even neighbour.
std::int64_t CurrencyToWhole(std::int64_t tenThousandths) {
  // Division truncates toward zero, so the sign of rest gives the direction. 25000 gives 2 and
  // 35000 gives 4; for -15000, whole is -1 and rest -5000, and whole is odd, so the result is -2.
  std::int64_t whole = tenThousandths / 10000;
  const std::int64_t rest = tenThousandths % 10000;
  const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
  if (twice > 10000 || (twice == 10000 && whole % 2 != 0)) whole += rest < 0 ? -1 : 1;
  return whole;
}

// The value behind references, or the last reference of a chain too long to follow (which no
// conversion accepts).
const Value& Dereferenced(const Value& value) noexcept {
  // At kMaxReferenceChain the loop stops on what it reached, which may still be a reference.
  const Value* reached = &value;
  for (int followed = 0; followed < kMaxReferenceChain; ++followed) {
    const Value* target = Referent(*reached);
    if (target == nullptr) break;
    reached = target;
  }
  return *reached;
}

bool IsString(std::uint16_t k) { return k == kind::OleStr || k == kind::String; }

}  // namespace

// Variant's moves throw nothing (variant.cpp): the check sees std::variant's throwing paths.
void Initialize(Value& value) noexcept {  // NOLINT(bugprone-exception-escape)
  // Assigning a fresh Variant drops what value held, so Initialize and Clear do the same work
  // here.
  value = Variant();
}

// A throw from the deep copy is turned into a status, so it cannot end the process through
// noexcept.
Status Copy(Value& target, const Value& source) noexcept {
  try {
    target = source;
    return Status::kOk;
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  } catch (...) {
    return Status::kFailed;
  }
}

// As Initialize.
void Clear(Value& value) noexcept {  // NOLINT(bugprone-exception-escape)
  value = Variant();
}

std::uint16_t KindOf(const Value& value) noexcept { return value.Kind(); }

// Only a by-reference Variant is followed; references to other kinds are left for the conversions
// to refuse.
const Value* Referent(const Value& value) noexcept {
  return value.Kind() == (kind::ByRef | kind::Variant) ? value.Target() : nullptr;
}

const Array* ArrayOf(const Value& value) noexcept {
  return (value.Kind() & kind::Array) != 0 ? value.ArrayValue() : nullptr;
}

std::int32_t DimensionCount(const Array& array) noexcept { return array.DimensionCount(); }

Status UpperBound(const Array& array, std::int32_t dimension, std::int32_t& upper) noexcept {
  // A dimension outside 1..DimensionCount is refused before the array is asked, so an array with
  // no dimensions refuses every dimension.
  if (dimension < 1 || dimension > array.DimensionCount()) return Status::kBadIndex;
  try {
    upper = array.DimensionBounds(dimension).upper;  // throws only for a dimension it lacks
    return Status::kOk;
  } catch (...) {
    return Status::kBadIndex;
  }
}

// At gives null for indices outside the array. The element found is copied out as the value it
// holds.
Status GetElement(const Array& array, Indices indices, Value& element) noexcept {
  const Variant* found = array.At(indices);
  if (found == nullptr) return Status::kBadIndex;
  return Copy(element, *found);
}

namespace {

// How a kind holds a number: the one place that sorts the kinds for both conversions.
enum class NumberForm { kEmpty, kInteger, kReal, kCurrency, kText, kNone };

// Any kind carrying an Array or ByRef flag equals no listed case and is read as kNone. Boolean,
// LongWord and Int64 are read through IntegerValue, and Date as a real.
NumberForm FormOf(std::uint16_t k) {
  switch (k) {
    case kind::Empty:
      return NumberForm::kEmpty;
    case kind::ShortInt:
    case kind::Byte:
    case kind::Smallint:
    case kind::Word:
    case kind::Integer:
    case kind::LongWord:
    case kind::Int64:
    case kind::Boolean:
      return NumberForm::kInteger;
    case kind::Single:
    case kind::Double:
    case kind::Date:
      return NumberForm::kReal;
    case kind::Currency:
      return NumberForm::kCurrency;
    case kind::OleStr:
    case kind::String:
      return NumberForm::kText;
    default:
      return NumberForm::kNone;
  }
}

}  // namespace

Status ChangeToDouble(const Value& value, double& result) noexcept {
  const Value& v = Dereferenced(value);
  switch (FormOf(v.Kind())) {
    case NumberForm::kEmpty:
      result = 0;
      return Status::kOk;
    case NumberForm::kInteger:
      result = static_cast<double>(v.IntegerValue());
      return Status::kOk;
    case NumberForm::kReal:
      result = v.RealValue();
      return Status::kOk;
    case NumberForm::kCurrency:
      // Currency is held in ten-thousandths: 25000 reads as 2.5.
      result = static_cast<double>(v.IntegerValue()) / 10000;
      return Status::kOk;
    case NumberForm::kText:
      return StringToDouble(v, result);
    case NumberForm::kNone:
      break;
  }
  return Status::kTypeMismatch;
}

Status ChangeToInt32(const Value& value, std::int32_t& result) noexcept {
  const Value& v = Dereferenced(value);
  switch (FormOf(v.Kind())) {
    case NumberForm::kEmpty:
      result = 0;
      return Status::kOk;
    case NumberForm::kInteger:
      return WideToInt32(v.IntegerValue(), result);
    case NumberForm::kReal:
      return RealToInt32(v.RealValue(), result);
    case NumberForm::kCurrency:
      // Currency is rounded half to even, so 25000 (2.5) becomes 2.
      return WideToInt32(CurrencyToWhole(v.IntegerValue()), result);
    case NumberForm::kText:
      return StringToInt32(v, result);
    case NumberForm::kNone:
      break;
  }
  return Status::kTypeMismatch;
}

// The portable platform reads numbers with '.' whatever the locale; the boundary's own rules
// then try the locale's separator.
Status StringToDouble(const Value& value, double& result) noexcept {
  // The value is not dereferenced here, so a reference to a string is kTypeMismatch.
  // ChangeToDouble passes the dereferenced value.
  if (!IsString(value.Kind())) return Status::kTypeMismatch;
  return FromParse(ParseDecimal(value.Text(), '.', result));
}

// The text is read as a double and then rounded half to even, so "2.5" gives 2 and text beyond the
// int32 range gives kOverflow.
Status StringToInt32(const Value& value, std::int32_t& result) noexcept {
  double real = 0;
  const Status status = StringToDouble(value, real);
  return status == Status::kOk ? RealToInt32(real, result) : status;
}

// Unlike StringToDouble, references are followed first.
std::string TextOf(const Value& value) { return Dereferenced(value).Text(); }

Array* StoreNewDoubleArray(Value& result, std::int32_t rows, std::int32_t columns) noexcept {
  try {
    // Bounds are inclusive, so rows 2 and columns 3 give indices 0..1 and 0..2. The array is built
    // before result is touched, so a throw leaves result as it was.
    Variant created = Variant::Array(HostArray(kind::Double, {{0, rows - 1}, {0, columns - 1}}));
    result = std::move(created);
    return result.ArrayValue();
  } catch (...) {
    return nullptr;
  }
}

Status PutElement(Array& array, Indices indices, double value) noexcept {
  try {
    // Put's false for indices outside the array becomes kBadIndex.
    return array.Put(indices, Variant::Double(value)) ? Status::kOk : Status::kBadIndex;
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  } catch (...) {
    return Status::kFailed;
  }
}

}  // namespace morvel::host
