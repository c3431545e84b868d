// Character classes of the ASCII letters the file formats are written in. Unlike std::isdigit
// and its kin these do not follow the locale.
#pragma once

namespace morvel {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace morvel
