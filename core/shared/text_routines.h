// Numbers as wide text and the number items of comma lists, and profile
// values written to read back whole, shared by the driver core and the
// PostScript user-interface plug-in.
#pragma once
#include "winapi.h"

namespace qxpt {

// Decimal digits with a leading "-" for a negative value and a terminating
// zero; returns the number of characters written.
int IntToText(INT value, LPWSTR out);
// Leading blanks, an optional sign, then decimal digits; 0 without a digit.
INT TextToInt(LPCWSTR text);
// One item of a list separated by "," or ";": decimal digits, "0x" switches to
// hexadecimal, a "-" anywhere makes it negative, other characters are
// skipped. A ";" ending the item is overwritten with a terminating zero; the
// cursor is left on the separator.
INT ParseIntToken(WCHAR **cursor);
// The same item read as unsigned.
DWORD ParseUIntToken(WCHAR **cursor);
// Value of a hexadecimal digit (either case), -1 for another character.
int HexDigit(WCHAR c);
// WritePrivateProfileStringW of a text that reads back as written: a
// reading takes away the blanks at a value's ends, then a pair of quotes
// around it, so a value it would change is written inside a pair of quotes.
BOOL WriteProfileText(LPCWSTR section, LPCWSTR key, LPCWSTR text, LPCWSTR file);

} // namespace qxpt
