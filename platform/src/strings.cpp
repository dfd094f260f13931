// lstr* family, case mapping, character walks, string comparison, MulDiv.
#include "nls.h"
#include <cstring>

namespace plat {
namespace {

// Ranges where upper and lower case alternate: even upper, odd lower (or
// the other way round when oddUpper).
struct AlternatingRange { char16_t first, last; bool oddUpper; };
// Both ends of a range are included, and its parity rule must hold throughout. With oddUpper,
// 0x0139 is a capital and 0x013A its small letter. Code points between the ranges, such as 0x0130
// and 0x0131, map to themselves unless handled elsewhere.
constexpr AlternatingRange kAlternating[] = {
    {0x0100, 0x012F, false}, {0x0132, 0x0137, false}, {0x0139, 0x0148, true},  {0x014A, 0x0177, false},
    {0x0179, 0x017E, true},  {0x01CD, 0x01DC, true},  {0x01DE, 0x01EF, false}, {0x01F8, 0x021F, false}, {0x0222, 0x0233, false},
    {0x0460, 0x0481, false}, {0x048A, 0x04BF, false}, {0x04C1, 0x04CE, true},  {0x04D0, 0x052F, false},
    {0x1E00, 0x1E95, false}, {0x1EA0, 0x1EFF, false},
};

// Ranges where a block of capitals sits at a fixed distance below its small letters.
struct OffsetRange { char16_t first, last; int delta; };
// The bounds are those of the capitals; the small letters run from first + delta to last + delta,
// so 0x0410 pairs with 0x0430. 0x03A2 is left out because 0x03C2, 32 above it, is the final sigma,
// whose capital is 0x03A3.
constexpr OffsetRange kOffset[] = {
    {u'A', u'Z', 32},        {0x00C0, 0x00D6, 32},    {0x00D8, 0x00DE, 32},    {0x0391, 0x03A1, 32},
    {0x03A3, 0x03AB, 32},    {0x0388, 0x038A, 37},    {0x038E, 0x038F, 63},    {0x0410, 0x042F, 32},
    {0x0400, 0x040F, 80},    {0x0531, 0x0556, 48},    {0x2160, 0x216F, 16},    {0x24B6, 0x24CF, 26},
    {0xFF21, 0xFF3A, 32},
};

} // namespace

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  // These pairs fit neither table, so they are settled before the tables are searched.
  if (c == 0x00FF) return 0x0178;
  if (c == 0x03AC) return 0x0386;
  if (c == 0x03CC) return 0x038C;
  // This mapping goes one way: the final sigma becomes 0x03A3, which LowerChar turns into 0x03C3,
  // so upper and then lower case does not restore it.
  if (c == 0x03C2) return 0x03A3;
  if (c == 0x04CF) return 0x04C0;
  for (const auto &r : kOffset)
    if (c >= r.first + r.delta && c <= r.last + r.delta) return char16_t(c - r.delta);
  // A small letter has the parity its range does not use for capitals, and its capital is one
  // below: 0x0101 gives 0x0100, and in an oddUpper range 0x013A gives 0x0139. A capital fails the
  // parity test and is returned unchanged.
  for (const auto &r : kAlternating)
    if (c >= r.first && c <= r.last && ((c & 1) != 0) != r.oddUpper) return char16_t(c - 1);
  return c;
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  if (c == 0x0178) return 0x00FF;
  if (c == 0x0386) return 0x03AC;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x04C0) return 0x04CF;
  for (const auto &r : kOffset)
    if (c >= r.first && c <= r.last) return char16_t(c + r.delta);
  // The mirror of the test in UpperChar: only a capital passes, and its small letter is one above.
  for (const auto &r : kAlternating)
    if (c >= r.first && c <= r.last && ((c & 1) != 0) == r.oddUpper) return char16_t(c + 1);
  return c;
}

namespace {

// Precomposed letters by combining mark: pairs of base letter and result.
struct MarkRow { char16_t mark; const char16_t *pairs; };
// Decompose and Compose both step through a row two characters at a time until the terminator, so
// each string must hold complete pairs. An odd character out would carry the walk past the end.
constexpr MarkRow kMarks[] = {
    {0x0300, u"A\u00C0E\u00C8I\u00CCO\u00D2U\u00D9a\u00E0e\u00E8i\u00ECo\u00F2u\u00F9N\u01F8n\u01F9W\u1E80w\u1E81Y\u1EF2y\u1EF3"},
    {0x0301, u"A\u00C1E\u00C9I\u00CDO\u00D3U\u00DAY\u00DDa\u00E1e\u00E9i\u00EDo\u00F3u\u00FAy\u00FDC\u0106c\u0107L\u0139"
             u"l\u013AN\u0143n\u0144R\u0154r\u0155S\u015As\u015BZ\u0179z\u017AG\u01F4g\u01F5W\u1E82w\u1E83"},
    {0x0302, u"A\u00C2E\u00CAI\u00CEO\u00D4U\u00DBa\u00E2e\u00EAi\u00EEo\u00F4u\u00FBC\u0108c\u0109G\u011Cg\u011DH\u0124"
             u"h\u0125J\u0134j\u0135S\u015Cs\u015DW\u0174w\u0175Y\u0176y\u0177"},
    {0x0303, u"A\u00C3N\u00D1O\u00D5a\u00E3n\u00F1o\u00F5I\u0128i\u0129U\u0168u\u0169"},
    {0x0304, u"A\u0100a\u0101E\u0112e\u0113I\u012Ai\u012BO\u014Co\u014DU\u016Au\u016B"},
    {0x0306, u"A\u0102a\u0103E\u0114e\u0115G\u011Eg\u011FI\u012Ci\u012DO\u014Eo\u014FU\u016Cu\u016D"},
    {0x0307, u"C\u010Ac\u010BE\u0116e\u0117G\u0120g\u0121I\u0130Z\u017Bz\u017C"},
    {0x0308, u"A\u00C4E\u00CBI\u00CFO\u00D6U\u00DCa\u00E4e\u00EBi\u00EFo\u00F6u\u00FCy\u00FFY\u0178"},
    {0x030A, u"A\u00C5a\u00E5U\u016Eu\u016F"},
    {0x030B, u"O\u0150o\u0151U\u0170u\u0171"},
    {0x030C, u"C\u010Cc\u010DD\u010Ed\u010FE\u011Ae\u011BN\u0147n\u0148R\u0158r\u0159S\u0160s\u0161T\u0164t\u0165Z\u017Dz\u017E"},
    {0x0327, u"C\u00C7c\u00E7G\u0122g\u0123K\u0136k\u0137L\u013Bl\u013CN\u0145n\u0146R\u0156r\u0157S\u015Es\u015FT\u0162t\u0163"},
    {0x0328, u"A\u0104a\u0105E\u0118e\u0119I\u012Ei\u012FU\u0172u\u0173"},
};

} // namespace

// Splits off one mark by searching the results of each row: 0x00C9 gives E and 0x0301. When it
// returns false, base and mark are left untouched, which Keys relies on.
bool Decompose(char16_t c, char16_t *base, char16_t *mark) {
  if (c < 0xC0) return false;
  for (const auto &row : kMarks)
    for (const char16_t *p = row.pairs; *p; p += 2)
      if (p[1] == c) {
        *base = p[0];
        *mark = row.mark;
        return true;
      }
  return false;
}

// The reverse lookup: e with 0x0301 gives 0x00E9. Zero means that the table has no such pair, and
// it cannot be mistaken for a result because no pair contains it.
char16_t Compose(char16_t base, char16_t mark) {
  for (const auto &row : kMarks)
    if (row.mark == mark)
      for (const char16_t *p = row.pairs; *p; p += 2)
        if (p[0] == base) return p[1];
  return 0;
}

namespace {

struct CompareOptions {
  bool ignoreCase = false;
  bool ignoreNonSpace = false;
  bool ignoreSymbols = false;
  bool ignoreWidth = false;
};

bool IsSymbol(char16_t c) {
  // In ASCII everything but letters and digits counts as a symbol, including spaces and control
  // characters.
  if (c < 0x80) return !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
  if (c < 0xC0) return c != 0xAA && c != 0xB5 && c != 0xBA;
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented Latin
  // letters.
  return c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF01 && c <= 0xFF0F);
}

// Sort keys: the primary key orders symbols before digits before letters
// and ignores marks and case; the secondary key holds the marks, the
// tertiary key the case (lower before upper).
struct SortKey { std::u32string primary, secondary, tertiary; };

// The offsets keep the groups apart: ASCII symbols stay below 0x80, digits take 0x130 to 0x139,
// letters 0x261 to 0x27A, and the rest start at 0x1080. Capitals need no case of their own because
// Keys passes the lower-case form.
uint32_t Weight(char16_t c) {
  if (c >= 0x80) return 0x1000u + c;
  if (c >= u'0' && c <= u'9') return 0x100u + c;
  if (c >= u'a' && c <= u'z') return 0x200u + c;
  return c;
}

// Builds all three keys in one walk. A kept character that is not a combining mark adds one
// element to each key, with 0 as the secondary element when it has no mark. 0x00C9 adds 0x265,
// 0x0301 and 2.
SortKey Keys(std::u16string_view s, const CompareOptions &o) {
  SortKey k;
  for (char16_t c : s) {
    // The full-width forms lie 0xFEE0 above ASCII, so 0xFF21 becomes A. Folding comes first so
    // that the symbol test and the weights see the ASCII character.
    if (o.ignoreWidth && c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
    if (IsCombiningMark(c)) {
      k.secondary += c;
      continue;
    }
    // A skipped symbol adds nothing to any key, so "co-op" and "coop" compare equal under this
    // option.
    if (o.ignoreSymbols && IsSymbol(c)) continue;
    char16_t base = c, mark = 0;
    // The result can be ignored: if nothing is split off, base is still c and mark still 0.
    Decompose(c, &base, &mark);
    char16_t lower = LowerChar(base);
    k.primary += Weight(lower);
    k.secondary += mark;
    k.tertiary += lower != base ? 2 : 1;
  }
  return k;
}

// A weaker key counts only when the stronger keys tie over the whole string. "Aa" sorts before
// "ab" on the primary key whatever the case, while "a" and "A" tie twice and are told apart by the
// tertiary key, 1 against 2.
int Compare(std::u16string_view a, std::u16string_view b, const CompareOptions &o) {
  SortKey ka = Keys(a, o), kb = Keys(b, o);
  int r = ka.primary.compare(kb.primary);
  if (r == 0 && !o.ignoreNonSpace) r = ka.secondary.compare(kb.secondary);
  if (r == 0 && !o.ignoreCase) r = ka.tertiary.compare(kb.tertiary);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// A negative count means a terminated string. With an explicit count, a null character inside the
// range is compared like any other character.
std::u16string_view Counted(LPCWSTR s, int n) {
  return n < 0 ? std::u16string_view(s) : std::u16string_view(s, static_cast<size_t>(n));
}


// The limit includes the terminator: max 4 copies "abcdef" as "abc". A max of 0 writes nothing,
// not even a terminator, and a negative max becomes a very large unsigned limit, so the end of the
// source stops the copy.
template <class C> C *CopyN(C *d, const C *s, int max) {
  if (!d || !s) return nullptr;
  size_t room = static_cast<size_t>(static_cast<unsigned>(max));
  if (room == 0) return d;
  size_t i = 0;
  for (; i + 1 < room && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

// Length within max characters; false when there is no terminator in them.
template <class C> bool BoundedLength(const C *s, size_t max, size_t *len) {
  for (size_t i = 0; i < max; ++i)
    if (!s[i]) {
      *len = i;
      return true;
    }
  // The length is not written on this path, so callers may read it only after a true result.
  return false;
}

// Copies at most n characters of src behind dst[at] within cch characters.
template <class C> HRESULT CchAppend(C *dst, size_t cch, size_t at, const C *src, size_t n) {
  // Needs at < cch, so that there is room for at least the terminator.
  size_t i = 0;
  for (; i < n && src[i]; ++i) {
    // The test runs only while another character is waiting, so an exact fit succeeds: with cch 4
    // and at 0, "abc" returns S_OK, while "abcd" leaves "abc" terminated and reports the short
    // buffer.
    if (at + i + 1 >= cch) {
      dst[at + i] = 0;
      return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    dst[at + i] = src[i];
  }
  dst[at + i] = 0;
  return S_OK;
}

template <class C> HRESULT CchCopy(C *dst, size_t cch, const C *src, size_t n) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  // A null source is copied as an empty string and counts as success.
  if (!src) {
    dst[0] = 0;
    return S_OK;
  }
  return CchAppend(dst, cch, 0, src, n);
}

template <class C> HRESULT CchCat(C *dst, size_t cch, const C *src) {
  size_t len;
  // The text already in dst must end within cch. This also guarantees the len < cch that CchAppend
  // needs; without a terminator dst is left as it was.
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH || !BoundedLength(dst, cch, &len)) return STRSAFE_E_INVALID_PARAMETER;
  if (!src) return S_OK;
  return CchAppend(dst, cch, len, src, SIZE_MAX);
}

template <class C> HRESULT CchLength(const C *s, size_t max, size_t *out) {
  size_t len = 0;
  // A max of 0 fails, since no terminator can be found in zero characters. On failure the caller's
  // length is set to 0.
  HRESULT hr = (s && max <= STRSAFE_MAX_CCH && BoundedLength(s, max, &len)) ? S_OK : STRSAFE_E_INVALID_PARAMETER;
  if (out) *out = hr == S_OK ? len : 0;
  return hr;
}

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

int WINAPI lstrlenW(LPCWSTR s) { return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0; }
int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
  if (!d || !s) return nullptr;
  std::char_traits<char16_t>::copy(d, s, std::char_traits<char16_t>::length(s) + 1);
  return d;
}

LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) {
  if (!d || !s) return nullptr;
  // The extra byte carries the terminator, and memmove allows the two strings to overlap.
  std::memmove(d, s, std::strlen(s) + 1);
  return d;
}

LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int max) { return CopyN(d, s, max); }
LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int max) { return CopyN(d, s, max); }

// The copy starts on the old terminator. No size is passed in, so the caller must provide room for
// both strings and one terminator.
LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
  if (!d || !s) return nullptr;
  lstrcpyW(d + lstrlenW(d), s);
  return d;
}

LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s) {
  if (!d || !s) return nullptr;
  lstrcpyA(d + std::strlen(d), s);
  return d;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(View(a), View(b), {}); }

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  CompareOptions o;
  o.ignoreCase = true;
  return Compare(View(a), View(b), o);
}

// Both strings are compared in wide form, so the ANSI functions share the order of the wide ones.
// Null counts as an empty string.
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  return Compare(MbToWide(a ? a : ""), MbToWide(b ? b : ""), {});
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  CompareOptions o;
  o.ignoreCase = true;
  return Compare(MbToWide(a ? a : ""), MbToWide(b ? b : ""), o);
}

int WINAPI CompareStringW(LCID, DWORD flags, LPCWCH a, int na, LPCWCH b, int nb) {
  if (!a || !b || na < -1 || nb < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // SORT_STRINGSORT and NORM_IGNOREKANATYPE pass this check but set no option below. The locale is
  // not looked at either, so the order is the same for every LCID.
  const DWORD known = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | LINGUISTIC_IGNORECASE |
                      SORT_STRINGSORT | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;
  if (flags & ~known) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  CompareOptions o;
  o.ignoreCase = (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) != 0;
  o.ignoreNonSpace = (flags & NORM_IGNORENONSPACE) != 0;
  o.ignoreSymbols = (flags & NORM_IGNORESYMBOLS) != 0;
  o.ignoreWidth = (flags & NORM_IGNOREWIDTH) != 0;
  // Shifts -1, 0 and 1 to CSTR_LESS_THAN (1), CSTR_EQUAL (2) and CSTR_GREATER_THAN (3), which
  // leaves 0 free to mean failure.
  return Compare(Counted(a, na), Counted(b, nb), o) + 2;
}

int WINAPI CompareStringA(LCID lcid, DWORD flags, PCSTR a, int na, PCSTR b, int nb) {
  if (!a || !b || na < -1 || nb < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The counts are in bytes and may differ from the number of wide characters, so the converted
  // sizes are passed on instead of na and nb.
  std::u16string wa = MbToWide(na < 0 ? std::string_view(a) : std::string_view(a, static_cast<size_t>(na)));
  std::u16string wb = MbToWide(nb < 0 ? std::string_view(b) : std::string_view(b, static_cast<size_t>(nb)));
  return CompareStringW(lcid, flags, wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()));
}

// Callers may pass a character in place of a pointer, with all bits above the low 16 zero. Null
// falls under this too, so it is mapped as character 0 and never dereferenced.
static bool IsSingleChar(const void *p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  if (IsSingleChar(s)) return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(UpperChar(LOWORD(s))));
  for (LPWSTR p = s; *p; ++p) *p = UpperChar(*p);
  return s;
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  if (IsSingleChar(s)) return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(LowerChar(LOWORD(s))));
  for (LPWSTR p = s; *p; ++p) *p = LowerChar(*p);
  return s;
}

// The count alone sets the end: a null character does not stop the loop, and the buffer needs no
// terminator.
DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = UpperChar(s[i]);
  return n;
}

DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = LowerChar(s[i]);
  return n;
}

// ANSI case mapping goes through the wide form, one character at a time;
// a character whose other case has no single byte stays as it is.
static char MapAnsiByte(char c, char16_t (*map)(char16_t)) {
  char16_t w;
  if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &w, 1) != 1) return c;
  char16_t m = map(w);
  if (m == w) return c;
  char out[2];
  BOOL used = FALSE;
  // WC_NO_BEST_FIT_CHARS keeps a look-alike from standing in for the mapped letter. The second
  // byte of out lets a double-byte result come back as n == 2, which is then rejected, because the
  // new character must fit in the one byte it replaces.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &m, 1, out, 2, nullptr, &used);
  return n == 1 && !used ? out[0] : c;
}

static void MapAnsi(LPSTR s, char16_t (*map)(char16_t)) {
  UINT acp = GetACP();
  for (LPSTR p = s; *p; ++p) {
    // Double-byte characters are stepped over unchanged. Their trail byte can have the value of an
    // ASCII letter, and mapping it would turn the character into another one.
    if (IsLeadByte(acp, static_cast<BYTE>(*p))) {
      // A lead byte just before the terminator ends the walk; skipping a pair here would step over
      // the terminator.
      if (!p[1]) break;
      ++p;
      continue;
    }
    *p = MapAnsiByte(*p, map);
  }
}

LPSTR WINAPI CharUpperA(LPSTR s) {
  // The cast to BYTE prevents sign extension: where char is signed, 0xE9 would otherwise fill the
  // upper bits of the returned value with ones.
  if (IsSingleChar(s)) return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(
      static_cast<BYTE>(MapAnsiByte(static_cast<char>(LOBYTE(s)), UpperChar))));
  MapAnsi(s, UpperChar);
  return s;
}

LPSTR WINAPI CharLowerA(LPSTR s) {
  if (IsSingleChar(s)) return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(
      static_cast<BYTE>(MapAnsiByte(static_cast<char>(LOBYTE(s)), LowerChar))));
  MapAnsi(s, LowerChar);
  return s;
}

// A character with its combining marks counts as one.
LPWSTR WINAPI CharNextW(LPCWSTR s) {
  // The terminator is never passed, so a caller's loop can call this repeatedly at the end of the
  // string.
  if (!*s) return const_cast<LPWSTR>(s);
  ++s;
  while (IsCombiningMark(*s)) ++s;
  return const_cast<LPWSTR>(s);
}

LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR cur) {
  if (cur <= start) return const_cast<LPWSTR>(start);
  // Steps back over marks to their base letter: from the x in e, 0x0301, x the result is the e.
  // The start of the string bounds the walk even if it begins with a mark.
  --cur;
  while (cur > start && IsCombiningMark(*cur)) --cur;
  return const_cast<LPWSTR>(cur);
}

LPSTR WINAPI CharNextExA(WORD cp, LPCSTR s, DWORD) {
  if (!*s) return const_cast<LPSTR>(s);
  // A lead byte followed by the terminator counts as one byte, so the result lands on the
  // terminator and not behind it.
  if (IsLeadByte(cp, static_cast<BYTE>(*s)) && s[1]) return const_cast<LPSTR>(s + 2);
  return const_cast<LPSTR>(s + 1);
}

LPSTR WINAPI CharNextA(LPCSTR s) { return CharNextExA(CP_ACP, s, 0); }

// Walks from the start, since a trail byte may look like a lead byte.
LPSTR WINAPI CharPrevExA(WORD cp, LPCSTR start, LPCSTR cur, DWORD) {
  if (cur <= start) return const_cast<LPSTR>(start);
  LPCSTR p = start;
  for (;;) {
    // A pair is taken only if its trail byte lies before cur. For lead, trail, a with cur on the
    // a, the first step already reaches cur, so the lead byte is returned.
    LPCSTR next = (IsLeadByte(cp, static_cast<BYTE>(*p)) && p + 1 < cur) ? p + 2 : p + 1;
    if (next >= cur) return const_cast<LPSTR>(p);
    p = next;
  }
}

LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR cur) { return CharPrevExA(CP_ACP, start, cur, 0); }

HRESULT WINAPI StringCchCopyW(LPWSTR d, size_t cch, LPCWSTR s) { return CchCopy(d, cch, s, SIZE_MAX); }
HRESULT WINAPI StringCchCopyA(LPSTR d, size_t cch, LPCSTR s) { return CchCopy(d, cch, s, SIZE_MAX); }
HRESULT WINAPI StringCchCopyNW(LPWSTR d, size_t cch, LPCWSTR s, size_t n) {
  // Unlike the size checks in CchCopy, this one empties the destination before failing. A valid n
  // that cuts the source short is a success: n 2 copies "abc" as "ab".
  if (n > STRSAFE_MAX_CCH) {
    if (d && cch) d[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return CchCopy(d, cch, s, n);
}
HRESULT WINAPI StringCchCatW(LPWSTR d, size_t cch, LPCWSTR s) { return CchCat(d, cch, s); }
HRESULT WINAPI StringCchCatA(LPSTR d, size_t cch, LPCSTR s) { return CchCat(d, cch, s); }
HRESULT WINAPI StringCchLengthW(LPCWSTR s, size_t max, size_t *len) { return CchLength(s, max, len); }
HRESULT WINAPI StringCchLengthA(LPCSTR s, size_t max, size_t *len) { return CchLength(s, max, len); }

int WINAPI MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product of two 32-bit values is at most 2^62 in magnitude, so it cannot overflow here.
  int64_t product = static_cast<int64_t>(number) * numerator;
  bool negative = (product < 0) != (denominator < 0);
  // Sign and magnitude are handled apart so that halves round away from zero. Negating in unsigned
  // arithmetic is defined for every value.
  uint64_t p = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
  uint64_t d = denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                               : static_cast<uint64_t>(denominator);
  // Adding half the divisor rounds to nearest: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2
  // gives -4.
  uint64_t q = (p + d / 2) / d;
  // A negative result may reach 2^31, which is INT32_MIN; a positive one stops at 2^31 - 1. The -1
  // for overflow or a zero denominator can also be a genuine quotient.
  if (negative ? q > uint64_t(INT32_MAX) + 1 : q > uint64_t(INT32_MAX)) return -1;
  return negative ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
}

} // extern "C"
