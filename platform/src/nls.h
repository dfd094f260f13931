// Internals shared by the string, code-page and locale files.
#pragma once
#include "internal.h"
#include <string>
#include <string_view>

namespace plat {

// Case mapping of one UTF-16 unit (Latin, Greek, Cyrillic, Armenian,
// Vietnamese, Roman numerals, circled and full-width letters).
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);

// Precomposed Latin letters <-> base letter + combining mark.
bool Decompose(char16_t c, char16_t *base, char16_t *mark);
char16_t Compose(char16_t base, char16_t mark); // 0 when there is none
inline bool IsCombiningMark(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

// The code page a CP_ACP/CP_OEMCP/CP_THREAD_ACP/CP_MACCP value stands for.
UINT ResolveCodePage(UINT cp);
// Lead-byte test for a concrete code page (FALSE for single-byte pages).
bool IsLeadByte(UINT cp, BYTE b);

// Whole-string conversions (invalid input replaced); out of memory they
// throw std::bad_alloc.
std::u16string MbToWide(std::string_view s, UINT cp = CP_ACP);
std::string WideToMb(std::u16string_view s, UINT cp = CP_ACP);

// Code pages of a locale (0 when the locale is unknown).
UINT LocaleAnsiCodePage(LCID lcid);
UINT LocaleOemCodePage(LCID lcid);

} // namespace plat
