// Numbers as wide text, page lists, Windows version and the readers of the
// watermark and overlay definitions of QXPT.INI.
#include <cstring>
#include <string>
#include "number_text.h"
#include "string_ids.h"

namespace qxpt {
namespace {

// Converts scaled integers to decimal text and back, page lists to a bit map and back, and
// definition lines to watermark and overlay records. The public number functions differ in how
// they treat signs and extra decimals, while WriteFixed and ParseTextFixed do the work for them.
// ParsePageList fills a 128-byte map with one bit per page, which PageRangesToText and
// ReadOverlayDefinition build on. The definition readers cut their line into fields by position
// and bring some values into range.
void WriteFixed(LPWSTR out, LONGLONG v, int decimals, bool capTwo) {
  int n = 0;
  bool written = false;
  static const LONGLONG kPowers[] = {10000, 1000, 100, 10, 1};
  int lead = 0;
  LONGLONG top = v / 100000; // digits above 10^4 come first, as a number
  if (top > 0) {
    WCHAR digits[24];
    int d = 0;
    for (LONGLONG t = top; t > 0; t /= 10) digits[d++] = WCHAR('0' + t % 10);
    while (d > 0) out[n++] = digits[--d];
    written = true;
    // The five-digit loop handles the rest. 1234567 with two decimals writes 12 here and goes on
    // with 34567, giving 12345.67.
    v %= 100000;
  }
  for (int i = 0; i < 5; ++i) {
    int exponent = 4 - i;
    int digit = int(v / kPowers[i] % 10);
    if (decimals > 0 && exponent == decimals - 1) {
      // A value below one still gets a digit before the point: 5 with two decimals gives 0.05.
      if (!written) out[n++] = '0';
      out[n++] = '.';
      written = true;
    }
    if (written || digit != 0) {
      out[n++] = WCHAR('0' + digit);
      written = true;
    }
    // Shows at most two decimals by cutting, not rounding: 12345 with three decimals gives 12.34.
    if (capTwo && decimals >= 3 && exponent == decimals - 2) break;
    ++lead;
  }
  if (!written) out[n++] = '0';
  out[n] = 0;
}

void MarkPage(BYTE *map, int page) {
  // Page 10 is bit 2 of byte 1. Pages outside 0..1023 are ignored because the map ends there.
  if (page >= 0 && page < 1024) map[page / 8] = BYTE(map[page / 8] | (1 << (page % 8)));
}

// Accepts the ends in either order, so 9-5 marks the same pages as 5-9.
void MarkRange(BYTE *map, int a, int b) {
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
  for (int p = a; p <= b; ++p) MarkPage(map, p);
}

bool PageMarked(const BYTE *map, int page) { return (map[page / 8] >> (page % 8)) & 1; }

int ParseTextFixed(LPCWSTR text, int decimals, bool allowSign, LONGLONG *out) {
  LONGLONG v = 0;
  bool negative = false;
  const WCHAR *p = text;
  if (allowSign && *p == '-') negative = true, ++p;
  int bad = 0;
  for (; *p && *p != '.'; ++p) {
    if (*p < '0' || *p > '9') {
      bad = 1;
      break;
    }
    v = v * 10 + (*p - '0');
  }
  if (!bad) {
    int places = 0;
    if (*p == '.') {
      for (++p; *p; ++p) {
        if (*p < '0' || *p > '9') {
          bad = 1;
          break;
        }
        if (places < decimals) v = v * 10 + (*p - '0'), ++places;
      }
    }
    if (!bad)
      for (; places < decimals; ++places) v *= 10;
  }
  *out = negative ? -v : v;
  return bad;
}

// The field of a comma-separated value, cut at the next ','.
const WCHAR *NextField(const WCHAR *p, LPWSTR out, int cch) {
  int n = 0;
  while (*p && *p != ',') {
    // An overlong field is cut, but reading goes on to its comma, so later fields keep their
    // positions. At the end of the text, further calls give empty fields.
    if (n < cch - 1) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
  return *p == ',' ? p + 1 : p;
}

INT Clamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

template <class T> T ReadAt(const BYTE *base, int offset) {
  T v;
  // Copying the bytes allows offsets that are not aligned for the type.
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}

} // namespace

void FixedToText(LPWSTR out, INT value, int decimals) { WriteFixed(out, value < 0 ? 0 : value, decimals, true); }

void SignedFixedToText(LPWSTR out, INT value, int decimals) {
  if (value < 0) {
    out[0] = '-';
    // Widened before the sign change, since the lowest INT has no positive counterpart in 32 bits.
    WriteFixed(out + 1, -LONGLONG(value), decimals, false);
  } else {
    WriteFixed(out, value, decimals, false);
  }
}

int TextToFixed(LPCWSTR text, int decimals, INT *out) {
  LONGLONG v = 0;
  int bad = ParseTextFixed(text, decimals, false, &v);
  *out = INT(v);
  return bad;
}

int TextToSignedFixed(LPCWSTR text, int decimals, INT *out) {
  LONGLONG v = 0;
  int bad = ParseTextFixed(text, decimals, true, &v);
  *out = INT(v);
  return bad;
}

int TextToFixedShort(LPCWSTR text, int decimals, SHORT *out) {
  LONGLONG v = 0;
  int bad = ParseTextFixed(text, decimals, false, &v);
  *out = SHORT(v);
  return bad;
}

// Returns 0, -1 for bad syntax or -2 for a number of 1000 or more; after an error the map may be
// partly filled. The text 3,5-7,10- marks 3, 5 to 7 and 10 to 999. A leading dash starts the range
// at 0.
int ParsePageList(LPCWSTR text, BYTE *map) {
  std::memset(map, 0, 128);
  int current = -1;   // number being read
  int rangeStart = -1; // pending '-'
  int last = -1;       // lone number of this item
  bool rangeDone = false;
  for (const WCHAR *p = text;; ++p) {
    WCHAR c = *p;
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      // Checked after every digit, so a long run of digits cannot overflow.
      if (current >= 1000) return -2;
      continue;
    }
    if (current >= 0) {
      if (rangeStart >= 0) {
        MarkRange(map, rangeStart, current);
        rangeStart = -1;
        rangeDone = true;
        last = -1;
      } else {
        MarkPage(map, current);
        last = current;
      }
      current = -1;
    }
    if (c == ' ') continue;
    if (c == '-') {
      // An item may hold one range only, so 1-3-5 is refused.
      if (rangeDone || rangeStart >= 0) return -1;
      rangeStart = last >= 0 ? last : 0;
      last = -1;
      continue;
    }
    if (c == ',' || c == 0) {
      if (rangeStart >= 0) MarkRange(map, rangeStart, 999);
      rangeStart = last = -1;
      rangeDone = false;
      if (c == 0) return 0;
      continue;
    }
    return -1;
  }
}

// Rewrites the list in place, sorted and merged: 7,3,4-5 becomes 3-5,7. Page 0 is left out. Text
// that does not parse stays unchanged, and the parser's error code is returned.
int PageRangesToText(LPWSTR text, int cch) {
  BYTE map[128];
  int r = ParsePageList(text, map);
  if (r != 0) return r;
  std::basic_string<WCHAR> out;
  for (int page = 1; page <= 999; ++page) {
    if (!PageMarked(map, page)) continue;
    int end = page;
    while (end < 999 && PageMarked(map, end + 1)) ++end;
    WCHAR item[16];
    if (end > page) wsprintfW(item, TEXT("%d-%d"), page, end);
    else wsprintfW(item, TEXT("%d"), page);
    if (!out.empty()) out += ',';
    out += item;
    page = end;
  }
  if (int(out.size()) >= cch) return -1; // would not fit: the text stays
  CopyText(text, cch, out.c_str());
  return 0;
}

// The result lives in one static buffer, so it must be used or copied before the next call. Tokens
// are cut at 128 characters, and null text gives an empty token.
LPWSTR CopyToken(LPCWSTR text, WCHAR stop) {
  static WCHAR token[129];
  int n = 0;
  for (; text && text[n] && text[n] != stop && n < 128; ++n) token[n] = text[n];
  token[n] = 0;
  return token;
}

DWORD GetWindowsVersion() { return GetVersion(); }

int ReadWatermarkDefinition(WatermarkDefinition *wm, LPCWSTR key) {
  WCHAR section[64], value[256];
  OwnString(kIdsWatermarkSection, TEXT("Watermark"), section, 64);
  if (GetPrivateProfileStringW(section, key, TEXT(""), value, 256, g_iniPath) == 0) return 0;
  *wm = WatermarkDefinition{};
  CopyText(wm->keyName, 20, key);
  const WCHAR *p = value;
  WCHAR field[256];
  INT numbers[16] = {};
  for (int i = 1; i <= 16; ++i) {
    p = NextField(p, field, 256);
    // Fields 9 and 11 are text and the others numbers, so number i sits at index i - 1. Neither
    // text can contain a comma, as that would end its field.
    if (i == 9) CopyText(wm->fontFace, 64, field);
    else if (i == 11) CopyText(wm->text, 64, field);
    else numbers[i - 1] = TextToInt(field);
  }
  // Sizes end up within 1..600 and angles within -180..180: size 700 becomes 600 and size 0
  // becomes 1.
  INT size = numbers[0] > 600 ? 600 : numbers[0] < 2 ? 1 : numbers[0];
  INT angle = numbers[1] > 180 ? 180 : numbers[1] < -179 ? -180 : numbers[1];
  wm->fontSize = WORD(size);
  wm->angle = SHORT(angle);
  wm->colour = DWORD(Clamp(numbers[2] < 1 ? 0 : numbers[2], 0, 0xFFFFFF));
  wm->xOffset = Clamp(numbers[3], -1000, 1000);
  wm->yOffset = Clamp(numbers[4], -1000, 1000);
  wm->fontWeight = DWORD(numbers[5]);
  wm->italic = BYTE(numbers[6]);
  wm->charSet = BYTE(numbers[7]);
  wm->value13 = DWORD(numbers[12]);
  wm->value14 = SHORT(numbers[13]);
  wm->value15 = SHORT(numbers[14]);
  wm->value16 = SHORT(numbers[15]);
  return 1;
}

// Takes the watermark from fixed byte offsets of the DEVMODE, with the same limits as the text
// reader, so the offsets must follow that structure's layout. Here value13 and value16 stay 0.
int WatermarkFromDevMode(WatermarkDefinition *wm, LPCWSTR key, const BYTE *dm) {
  *wm = WatermarkDefinition{};
  CopyText(wm->keyName, 20, key);
  INT size = ReadAt<SHORT>(dm, 550);
  INT angle = ReadAt<SHORT>(dm, 552);
  wm->fontSize = WORD(size > 600 ? 600 : size < 2 ? 1 : size);
  wm->angle = SHORT(angle > 180 ? 180 : angle < -179 ? -180 : angle);
  DWORD colour = ReadAt<DWORD>(dm, 556);
  // The colour is unsigned here, so all bits set becomes 0xFFFFFF, whereas a negative number in
  // the text form becomes 0.
  wm->colour = colour > 0xFFFFFF ? 0xFFFFFF : colour;
  wm->xOffset = Clamp(ReadAt<SHORT>(dm, 560), -1000, 1000);
  wm->yOffset = Clamp(ReadAt<SHORT>(dm, 562), -1000, 1000);
  wm->italic = BYTE(ReadAt<SHORT>(dm, 564));
  wm->fontWeight = DWORD(ReadAt<INT>(dm, 568));
  wm->charSet = BYTE(ReadAt<SHORT>(dm, 572));
  WCHAR text[64];
  std::memcpy(text, dm + 422, 32 * sizeof(WCHAR));
  // The stored name may fill all 32 characters without a terminator, so one is forced.
  text[31] = 0;
  CopyText(wm->fontFace, 64, text);
  std::memcpy(text, dm + 294, 64 * sizeof(WCHAR));
  text[63] = 0;
  CopyText(wm->text, 64, text);
  wm->value14 = ReadAt<SHORT>(dm, 1496);
  wm->value15 = ReadAt<SHORT>(dm, 1498);
  return 1;
}

int ReadOverlayDefinition(OverlayEntry *entry, DWORD overlayId, LPCWSTR section) {
  WCHAR key[16], value[512];
  wsprintfW(key, TEXT("%lu"), overlayId);
  if (GetPrivateProfileStringW(section, key, TEXT(""), value, 512, g_iniPath) == 0) return 0;
  WCHAR fields[4][512] = {};
  const WCHAR *p = value;
  for (int i = 0; i < 4; ++i) {
    int n = 0;
    while (*p && *p != '!') {
      if (n < 511) fields[i][n++] = *p;
      ++p;
    }
    fields[i][n] = 0;
    if (*p == '!') ++p;
  }
  entry->overlayId = overlayId;
  const WCHAR *f = fields[1];
  WCHAR number[512];
  for (int i = 0; i < 3; ++i) {
    // Forms not listed stay at -1: a list of two leaves forms[2] at -1.
    entry->forms[i] = -1;
    if (!*f) continue;
    f = NextField(f, number, 512);
    entry->forms[i] = SHORT(TextToInt(number));
  }
  entry->pageMode = SHORT(TextToInt(fields[2]));
  std::memset(entry->pageMap, 0, sizeof entry->pageMap);
  // The page list matters only in mode 4. A bad list returns 0 although the entry has already been
  // filled, so the caller must go by the result.
  if (fields[3][0] && entry->pageMode == 4 && ParsePageList(fields[3], entry->pageMap) != 0) return 0;
  return 1;
}

} // namespace qxpt
