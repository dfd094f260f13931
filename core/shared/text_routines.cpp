/*
 * Converts between numbers and wide text and writes profile values that survive reading back. The
 * two list-item readers share one parser and differ only in how they treat a minus sign.
 */
#include "text_routines.h"
#include <string>

namespace qxpt {

BOOL WriteProfileText(LPCWSTR section, LPCWSTR key, LPCWSTR text, LPCWSTR file) {
  const int n = text ? lstrlenW(text) : 0;
  auto blank = [](WCHAR c) { return c == ' ' || c == '\t'; };
  // A lone quote character is not a pair, hence the length test.
  const bool changed = n > 0 && (blank(text[0]) || blank(text[n - 1]) ||
                                 (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0]));
  if (!changed) return WritePrivateProfileStringW(section, key, text, file);
  std::basic_string<WCHAR> quoted;
  quoted.reserve(size_t(n) + 2);
  quoted += WCHAR('"');
  quoted.append(text, size_t(n));
  quoted += WCHAR('"');
  return WritePrivateProfileStringW(section, key, quoted.c_str(), file);
}

int HexDigit(WCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace {

// Stops on the separator without passing it, so a caller must step over a comma before reading the
// next item.
DWORD ParseNumber(WCHAR **cursor, bool *negative) {
  WCHAR *p = *cursor;
  DWORD value = 0;
  bool hex = false;
  for (; *p && *p != ','; ++p) {
    WCHAR c = *p;
    if (c == ';') {
      *p = 0;
      break;
    }
    if (c == '-') {
      *negative = true;
    } else if (!hex && c == '0' && (p[1] == 'x' || p[1] == 'X')) {
      hex = true;
      ++p;
    } else if (hex && HexDigit(c) >= 0) {
      // For "0x1F" the value goes from 1 to 1 * 16 + 15 = 31.
      value = value * 16 + DWORD(HexDigit(c));
    } else if (!hex && c >= '0' && c <= '9') {
      value = value * 10 + DWORD(c - '0');
    }
  }
  *cursor = p;
  return value;
}

} // namespace

int IntToText(INT value, LPWSTR out) {
  // Widened first, because the lowest INT has no positive counterpart in 32 bits.
  LONGLONG v = value;
  int n = 0;
  if (v < 0) out[n++] = '-', v = -v;
  WCHAR digits[12];
  int d = 0;
  // Digits come out lowest first and are copied back in reverse; do-while gives 0 its one digit.
  do digits[d++] = WCHAR('0' + v % 10);
  while ((v /= 10) > 0);
  while (d > 0) out[n++] = digits[--d];
  out[n] = 0;
  return n;
}

INT TextToInt(LPCWSTR text) {
  const WCHAR *p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  LONGLONG v = 0;
  // Further digits are passed over once v reaches 0x80000000, so the 64-bit value cannot overflow.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 0x80000000LL) v = v * 10 + (*p - '0');
  return INT(negative ? -v : v);
}

INT ParseIntToken(WCHAR **cursor) {
  bool negative = false;
  DWORD v = ParseNumber(cursor, &negative);
  // Negated as unsigned, which wraps without overflow: 5 becomes 0xFFFFFFFB, read as -5.
  return negative ? INT(0u - v) : INT(v);
}

DWORD ParseUIntToken(WCHAR **cursor) {
  bool negative = false;
  // The sign is dropped, so "-5" gives 5.
  return ParseNumber(cursor, &negative);
}

} // namespace qxpt
