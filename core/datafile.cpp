// QXPT.DAT, the value syntax of the model data files and their layering.
#include "datafile.h"

namespace qxpt {

// Parses value texts of the model data files and reads those files and QXPT.DAT in layers. The
// token and mask parsers work on a writable text through a cursor, which they move past what they
// read; some also end the text by writing a zero over a semicolon. The mask parsers share
// ReadGroup, which matches a fixed prefix and then one character per slot. The readers wrap the
// Windows profile functions, and the layered ones let a custom file win over the default file.
const WCHAR kDefaultTrayMaskText[] = TEXT("TRAY.12345AMD_ + STK.UD + FIN.UD + EJS22344L22344S");

namespace {

WCHAR Upper(WCHAR c) { return (c >= 'a' && c <= 'z') ? WCHAR(c - 'a' + 'A') : c; }

// A slot of a letter-coded mask: the characters that set the bit.
struct Slot {
  char upper;
  char lower; // 0 when only the upper form counts
  DWORD bit;
  bool required; // the slot may not be '_'
};

// A group of a letter-coded mask: fixed prefix (letters without case, other
// characters exactly) followed by slots.
struct Group {
  const char *prefix;
  const Slot *slots;
  int slotCount;
};

enum class GroupResult { kOk, kError, kCut };

// Reads on after a wrong character, so the bits of good slots are kept and an early end is still
// noticed. Position decides the bit: in an EJS group a 2 in the first slot sets 0x10000, in the
// second 0x20000. On kCut *length reaches past the end of the text, so callers must not advance by
// it.
GroupResult ReadGroup(const WCHAR *p, const Group &g, DWORD *bits, int *length) {
  int plen = 0;
  while (g.prefix[plen]) ++plen;
  *length = plen + g.slotCount;
  *bits = 0;
  bool error = false;
  for (int i = 0; i < plen; ++i) {
    if (!p[i]) return GroupResult::kCut;
    char want = g.prefix[i];
    bool letter = want >= 'A' && want <= 'Z';
    if (letter ? Upper(p[i]) != WCHAR(want) : p[i] != WCHAR(want)) error = true;
  }
  for (int j = 0; j < g.slotCount; ++j) {
    WCHAR c = p[plen + j];
    if (!c) return GroupResult::kCut;
    const Slot &s = g.slots[j];
    if (c == WCHAR(s.upper) || (s.lower && c == WCHAR(s.lower))) *bits |= s.bit;
    else if (c != '_' || s.required) error = true;
  }
  return error ? GroupResult::kError : GroupResult::kOk;
}

// The bits agree with those tested in core/constraints.cpp: D is its duplex bit 0x100, and M sets
// two bits, 0x4 among them.
const Slot kTraySlots[] = {{'1', 0, 0x1, false},   {'2', 0, 0x2, false},   {'3', 0, 0x10, false},
                           {'4', 0, 0x20, false},  {'5', 0, 0x40, false},  {'A', 'a', 0x80, false},
                           {'M', 'm', 0xC, false}, {'D', 'd', 0x100, false}, {'F', 'f', 0x200, false}};
const Slot kStackerSlots[] = {{'U', 'u', 0x1000, false}, {'D', 'd', 0x2000, false}};
const Slot kFinisherSlots[] = {{'U', 'u', 0x4000, false}, {'D', 'd', 0x8000, false}};
// The L slot carries no bit; it parts the two runs of digits, and an underscore there is an error.
const Slot kEjsSlots[] = {{'2', 0, 0x10000, false},    {'2', 0, 0x20000, false},    {'3', 0, 0x100000, false},
                          {'4', 0, 0x1000000, false},  {'4', 0, 0x2000000, false},  {'L', 'l', 0, true},
                          {'2', 0, 0x40000, false},    {'2', 0, 0x80000, false},    {'3', 0, 0x400000, false},
                          {'4', 0, 0x4000000, false},  {'4', 0, 0x8000000, false},  {'S', 's', 0x20000000, false},
                          {'D', 'd', 0x80000000, false}};
const Group kTrayGroup = {"TRAY.", kTraySlots, 9};
const Group kStackerGroup = {"STK.", kStackerSlots, 2};
const Group kFinisherGroup = {"FIN.", kFinisherSlots, 2};
const Group kEjsGroup = {"EJS", kEjsSlots, 13};

const Slot kPunchSlots[] = {{'2', 0, 0x1, false}, {'2', 0, 0x2, false}, {'3', 0, 0x4, false},
                            {'4', 0, 0x8, false}, {'4', 0, 0x10, false}};
const Slot kFinTraySlots[] = {{'1', 0, 0x100, false}, {'2', 0, 0x200, false}, {'3', 0, 0x400, false},
                              {'4', 0, 0x800, false}, {'5', 0, 0x1000, false}};
const Group kPunchGroup = {"PUNCH.", kPunchSlots, 5};
const Group kFinTrayGroup = {"TRAY.", kFinTraySlots, 5};

const Slot kIntraySlots[] = {{'1', 0, 0x1, false}, {'2', 0, 0x2, false},  {'3', 0, 0x4, false},
                             {'4', 0, 0x8, false}, {'5', 0, 0x10, false}, {'M', 0, 0x20, false},
                             {'E', 0, 0x40, false}, {'D', 0, 0x8000, false}};
const Group kIntrayGroup = {"TRAY.", kIntraySlots, 8};

int ListLength(LPCWSTR s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

} // namespace

LPWSTR ParseStringToken(WCHAR **cursor) {
  WCHAR *p = *cursor;
  WCHAR *q = p;
  while (*q && *q != '"' && *q != ',' && *q != ';') ++q;
  // A quote counts only before the first comma or semicolon. Without one the whole remaining text
  // is returned, commas included.
  if (*q != '"') {
    // No quote in the item: the rest of the value text, as it is.
    *cursor = p + ListLength(p);
    return p;
  }
  WCHAR *start = q + 1;
  WCHAR *end = start;
  while (*end && *end != '"') ++end;
  WCHAR *out = start;
  bool escaped = false;
  for (WCHAR *r = start; r < end;) {
    // Two hex digits make one character, so \x41 gives A; a single digit counts only when another
    // \x follows directly. Decoding in place works because an escape is longer than the character
    // it yields.
    if (r[0] == '\\' && r + 2 < end && r[1] == 'x' && HexDigit(r[2]) >= 0) {
      if (r + 3 < end && HexDigit(r[3]) >= 0) {
        *out++ = WCHAR(HexDigit(r[2]) * 16 + HexDigit(r[3]));
        r += 4;
        escaped = true;
        continue;
      }
      if (r + 4 < end && r[3] == '\\' && r[4] == 'x') {
        *out++ = WCHAR(HexDigit(r[2]));
        r += 3;
        escaped = true;
        continue;
      }
    }
    ++r;
  }
  if (*end == '"') {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = end; // unterminated: the string runs to the end of the text
  }
  // Without an escape, out still stands at start and the zero would empty the string.
  if (escaped) *out = 0;
  return start;
}

// The first Y or N in the text decides: Yes gives 1 and No gives 0, while "any" stops at its n and
// gives 2.
int ParseYesNo(WCHAR **cursor) {
  WCHAR *p = *cursor;
  while (*p && *p != ';' && Upper(*p) != 'Y' && Upper(*p) != 'N') ++p;
  int result = 2;
  if (*p == ';') {
    *p = 0;
  } else if (Upper(*p) == 'Y') {
    if (Upper(p[1]) == 'E' && Upper(p[2]) == 'S') result = 1, p += 3;
    else ++p;
  } else if (Upper(*p) == 'N') {
    if (Upper(p[1]) == 'O') result = 0, p += 2;
    else ++p;
  }
  *cursor = p;
  return result;
}

DWORD ParseTrayMask(WCHAR **cursor) {
  WCHAR *p = *cursor;
  DWORD result = 0;
  while (*p) {
    if (*p == ';') {
      *p = 0;
      break;
    }
    const Group *g = nullptr;
    switch (Upper(*p)) {
    case 'T': g = &kTrayGroup; break;
    case 'S': g = &kStackerGroup; break;
    case 'F': g = &kFinisherGroup; break;
    case 'E': g = &kEjsGroup; break;
    }
    if (!g) {
      ++p; // separators and double quotes
      continue;
    }
    DWORD bits = 0;
    int length = 0;
    GroupResult r = ReadGroup(p, *g, &bits, &length);
    if (r == GroupResult::kOk) {
      result |= bits;
    } else if (g == &kTrayGroup) {
      // An unreadable group widens the mask: a text cut off after TRAY.12 has bits 0x3 but yields
      // 0xFF.
      result |= bits | 0xFF;
    } else if (g == &kStackerGroup) {
      result |= bits | 0x3000;
    } else if (g == &kFinisherGroup) {
      result |= bits | 0xC000;
    } else {
      result = kAllEjsBits;
    }
    if (r == GroupResult::kCut) {
      p += ListLength(p);
      break;
    }
    p += length;
    // A comma ends the value and the cursor stays on it; ParseFinisherMask steps over a comma and
    // reads on.
    if (!*p || *p == ',') break;
    if (*p == ';') {
      *p = 0;
      break;
    }
    ++p;
  }
  *cursor = p;
  return result;
}

DWORD ParseFinisherMask(WCHAR **cursor) {
  WCHAR *p = *cursor;
  DWORD result = 0;
  while (*p) {
    if (*p == ';') {
      *p = 0;
      break;
    }
    const Group *g = Upper(*p) == 'P' ? &kPunchGroup : Upper(*p) == 'T' ? &kFinTrayGroup : nullptr;
    if (!g) {
      ++p;
      continue;
    }
    DWORD bits = 0;
    int length = 0;
    GroupResult r = ReadGroup(p, *g, &bits, &length);
    if (r == GroupResult::kOk) result |= bits;
    else if (g == &kPunchGroup) result = 3;
    else result |= bits | 0x1A00;
    if (r == GroupResult::kCut) {
      p += ListLength(p);
      break;
    }
    p += length;
    if (!*p) break;
    if (*p == ';') {
      *p = 0;
      break;
    }
    ++p;
  }
  *cursor = p;
  return result;
}

DWORD ParseIntrayMask(WCHAR **cursor) {
  WCHAR *p = *cursor;
  while (*p == ' ' || *p == '\t' || *p == '"') ++p;
  DWORD bits = 0;
  int length = 0;
  GroupResult r = ReadGroup(p, kIntrayGroup, &bits, &length); // M, E, D in upper case only
  *cursor = r == GroupResult::kCut ? p + ListLength(p) : p + length;
  // A bad or cut group gives 0 here, with no wide fallback as in ParseTrayMask.
  return r == GroupResult::kOk ? bits : 0;
}

// Returns the number of digits, so 0 tells a missing number from a written zero. Larger values
// wrap modulo 2^32.
int ParseDigits(LPCWSTR text, DWORD *value) {
  int n = 0;
  DWORD v = 0;
  while (text[n] >= '0' && text[n] <= '9') v = v * 10 + DWORD(text[n++] - '0');
  *value = v;
  return n;
}

// Stores a value before looking for the end, so even an empty text fills an entry when capacity
// allows. Entries past the returned count are left untouched.
int ReadUIntList(LPWSTR text, INT *out, int capacity) {
  int count = 0;
  WCHAR *p = text;
  while (count < capacity) {
    out[count++] = INT(ParseUIntToken(&p));
    if (!*p) break;
    ++p;
  }
  return count;
}

int ReadIntList(LPWSTR text, INT *out, int capacity) {
  int count = 0;
  WCHAR *p = text;
  while (count < capacity) {
    out[count++] = ParseIntToken(&p);
    if (!*p) break;
    ++p;
  }
  return count;
}

// ---- QXPT.DAT ----

int ReadDriverDat(LPCWSTR section, LPCWSTR key, LPWSTR out, int cchOut, BOOL withFolder) {
  WCHAR folder[kPathChars];
  GetDriverFolder(folder, kPathChars);
  WCHAR dat[kPathChars + 16];
  CopyText(dat, kPathChars, folder);
  // The name is appended without a separator, so the folder must end in a backslash; the 16 extra
  // characters leave room for it.
  lstrcatW(dat, TEXT("QXPT.DAT"));
  WCHAR value[kPathChars];
  DWORD len = GetPrivateProfileStringW(section, key, TEXT(""), value, kPathChars, dat);
  if (withFolder) {
    CopyText(out, cchOut, folder);
    int used = lstrlenW(out);
    if (used < cchOut - 1) CopyText(out + used, cchOut - used, value);
  } else {
    CopyText(out, cchOut, value);
  }
  // Counts the value alone, not the folder. ResolveDataFile relies on this to spot a missing key,
  // when out holds just the folder.
  return int(len);
}

int ReadDriverDatGeneral(LPCWSTR model, LPCWSTR key, LPWSTR out, int cchOut) {
  WCHAR value[40];
  int len = model && *model ? ReadDriverDat(model, key, value, 40, FALSE) : 0;
  // An empty value in the model's section counts as absent and falls back to the general one.
  if (len == 0) len = ReadDriverDat(TEXT("General"), key, value, 40, FALSE);
  CopyText(out, cchOut, value);
  return len;
}

void ResolveDataFile(LPCWSTR section, LPCWSTR key, LPWSTR out, int cchOut) {
  if (ReadDriverDat(section, key, out, cchOut, TRUE) == 0) out[0] = 0;
}

DWORD ReadProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD cch, LPCWSTR file) {
  // A null or empty path skips the file and yields the default, so callers can leave out a layer.
  if (file && *file) return GetPrivateProfileStringW(section, key, def, out, cch, file);
  CopyText(out, int(cch), def ? def : TEXT(""));
  return DWORD(lstrlenW(out));
}

UINT ReadProfileInt(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
  if (file && *file) return GetPrivateProfileIntW(section, key, def, file);
  return UINT(def);
}

SHORT ReadDataVersion(LPCWSTR path) { return SHORT(ReadProfileInt(TEXT("VERSION"), TEXT("Ver"), 0, path)); }

// ---- layering ----

INT ReadModelInt(LPCWSTR section, LPCWSTR key, INT builtIn, LPCWSTR defaultFile, LPCWSTR customFile) {
  // With 5 built in and 7 in the default file, the result is 7 unless the custom file has the key.
  INT v = INT(ReadProfileInt(section, key, builtIn, defaultFile));
  return INT(ReadProfileInt(section, key, v, customFile));
}

void ReadModelText(LPCWSTR section, LPCWSTR key, LPCWSTR builtIn, LPCWSTR defaultFile, LPCWSTR customFile,
                   LPWSTR out, int cch) {
  // An empty entry counts as absent, so a custom file cannot blank out a default text.
  if (ReadProfileString(section, key, TEXT(""), out, DWORD(cch), customFile) > 0) return;
  if (ReadProfileString(section, key, TEXT(""), out, DWORD(cch), defaultFile) > 0) return;
  CopyText(out, cch, builtIn);
}

int ReadModelYesNo(LPCWSTR section, LPCWSTR key, LPCWSTR defaultFile, LPCWSTR customFile) {
  WCHAR value[64];
  // A custom value that is neither yes nor no gives 2; the default file is not asked then.
  if (ReadProfileString(section, key, TEXT(""), value, 64, customFile) == 0 &&
      ReadProfileString(section, key, TEXT(""), value, 64, defaultFile) == 0)
    return 2;
  WCHAR *p = value;
  return ParseYesNo(&p);
}

} // namespace qxpt
