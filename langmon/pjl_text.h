// Byte-wise tests on PJL text shared by the header and the compression
// options.
#pragma once
#include "winapi.h"
#include <cstring>

namespace qxlmon {

// Universal Exit Language: ends the job's printer language and resets the printer.
inline constexpr BYTE kUel[] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

// The text begins with the literal over the literal's whole length.
inline bool StartsWith(const BYTE *text, size_t length, const char *literal) {
  size_t n = std::strlen(literal);
  return length >= n && std::memcmp(text, literal, n) == 0;
}

inline size_t SkipBlanks(const BYTE *text, size_t length, size_t at) {
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// The decimal digit run at the cursor, saturating at 0xFFFFFFFF; the cursor
// moves past it.
inline DWORD ReadDecimal(const BYTE *text, size_t length, size_t &at) {
  DWORD value = 0;
  for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
    DWORD digit = text[at] - '0';
    value = value > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : value * 10 + digit;
  }
  return value;
}

} // namespace qxlmon
