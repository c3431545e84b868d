// Kind numbers of host values. They are the numbers of OLE Automation, so that the same
// reading code serves our own host value type and the Windows VARIANT.
#pragma once

#include <cstdint>

namespace morvel::kind {

inline constexpr std::uint16_t Empty = 0;
inline constexpr std::uint16_t Null = 1;
inline constexpr std::uint16_t Smallint = 2;  // 16-bit signed
inline constexpr std::uint16_t Integer = 3;   // 32-bit signed
inline constexpr std::uint16_t Single = 4;
inline constexpr std::uint16_t Double = 5;
inline constexpr std::uint16_t Currency = 6;  // 64-bit count of ten-thousandths
inline constexpr std::uint16_t Date = 7;      // days, as a double
inline constexpr std::uint16_t OleStr = 8;    // a string passed by a host
inline constexpr std::uint16_t Dispatch = 9;
inline constexpr std::uint16_t ErrorCode = 10;
inline constexpr std::uint16_t Boolean = 11;  // true is -1
inline constexpr std::uint16_t Variant = 12;  // only as an array element kind or a reference
inline constexpr std::uint16_t Unknown = 13;
inline constexpr std::uint16_t Decimal = 14;
inline constexpr std::uint16_t ShortInt = 16;  // 8-bit signed
inline constexpr std::uint16_t Byte = 17;
inline constexpr std::uint16_t Word = 18;
inline constexpr std::uint16_t LongWord = 19;
inline constexpr std::uint16_t Int64 = 20;
inline constexpr std::uint16_t String = 0x100;  // the library's own string kind

inline constexpr std::uint16_t Array = 0x2000;  // flag: an array of the kind in the low bits
inline constexpr std::uint16_t ByRef = 0x4000;  // flag: a reference to a value of the kind
inline constexpr std::uint16_t TypeMask = 0x0FFF;

}  // namespace morvel::kind
