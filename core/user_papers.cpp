// Caches of the user-defined papers and long papers of QXPT.INI and their
// multi-mode queries.
#include <cstring>
#include <string>
#include "datafile.h"
#include "lang_modules.h"
#include "model_data.h"
#include "number_text.h"
#include "string_ids.h"
#include "user_papers.h"

namespace qxpt {

// Reads the paper lists of QXPT.INI into global memory blocks, one per list, and answers
// mode-driven queries from them. Each block is a small header followed by an array of fixed-size
// entries, filled by BuildCache and walked by RunQuery, which hands each paper that passes the
// size filter to a writer for that list. Queries neither load nor refresh anything: they return -1
// while the handle is null, so a load, refresh or reload has to come first. The update number kept
// in the header lets a refresh skip the rebuild when the file still carries the same one.
HGLOBAL g_userPaperCache = nullptr;
HGLOBAL g_userLongPaperCache = nullptr;

namespace {

// Id lists of QXPT.INI (machine-wide, writable by users) are capped.
constexpr int kMaxUserPapers = 1024;
constexpr int kMaxUserLongPapers = 256;

struct ListKeys {
  WCHAR section[64], count[64], entry[64], format[64], update[64];
};

// Both lists have the same layout in the file under different names, so the flag chosen here must
// match the entry type used later for the same cache.
void UserKeys(ListKeys *k, bool longList) {
  OwnString(longList ? kIdsUserDefLong : kIdsUserDefPaper, longList ? TEXT("UserDefLong") : TEXT("UserDefPaper"),
            k->section, 64);
  OwnString(longList ? kIdsLongNumDefine : kIdsNumDefine, TEXT("numDefine"), k->count, 64);
  OwnString(longList ? kIdsLongPaperEntry : kIdsPaperEntry, TEXT("PaperEntry"), k->entry, 64);
  OwnString(longList ? kIdsLongPaperFormat : kIdsPaperFormat, TEXT("Paper%d"), k->format, 64);
  OwnString(longList ? kIdsLongUpdateNo : kIdsUpdateNo, TEXT("UpdateNo"), k->update, 64);
}

// Reads a definition: the name up to the first ',' (at most 39 characters
// kept), then decimal numbers each ended by ','. Missing numbers stay 0; the
// last one counts as 1 when its first character is '1'.
const WCHAR *ReadName(const WCHAR *p, WCHAR *name) {
  int n = 0;
  while (*p && *p != ',') {
    // Characters past the 39th are dropped but still stepped over, so the returned pointer lands
    // behind the comma, where the first number starts.
    if (n < 39) name[n++] = *p;
    ++p;
  }
  name[n] = 0;
  return *p == ',' ? p + 1 : p;
}

// Returns the start of the next field, or the terminator when the text has ended, so further calls
// on a short definition keep yielding 0. Text between the digits and the comma is skipped: "-5x,7"
// gives -5 and leaves the pointer at "7".
const WCHAR *ReadNumber(const WCHAR *p, INT *value, bool isFlag) {
  *value = 0;
  if (!*p) return p;
  if (isFlag) {
    *value = *p == '1' ? 1 : 0;
  } else {
    bool negative = *p == '-';
    if (negative) ++p;
    DWORD v = 0;
    p += ParseDigits(p, &v);
    *value = negative ? -INT(v) : INT(v);
  }
  while (*p && *p != ',') ++p;
  return *p == ',' ? p + 1 : p;
}

// For id 300 and "Card,1000,1480,1,0" this stores width 1000 (100.0 mm), length 1480 (148.0 mm),
// envelope 1 and unitFlag 0.
void FillUserPaper(UserPaperEntry *e, SHORT id, const WCHAR *value) {
  e->id = id;
  const WCHAR *p = ReadName(value, e->name);
  INT n[4];
  for (int i = 0; i < 4; ++i) p = ReadNumber(p, &n[i], i == 3);
  e->width = SHORT(n[0]);
  e->length = SHORT(n[1]);
  e->envelope = SHORT(n[2]);
  e->unitFlag = SHORT(n[3]);
}

void FillLongPaper(UserLongPaperEntry *e, SHORT id, const WCHAR *value) {
  e->id = id;
  const WCHAR *p = ReadName(value, e->name);
  // The position in the text decides the field: sizes come first, the inch sizes are the 14th and
  // 15th numbers, and only the 16th is read as a flag. Changing this order changes the file
  // format.
  INT n[16];
  for (int i = 0; i < 16; ++i) p = ReadNumber(p, &n[i], i == 15);
  e->width = SHORT(n[0]);
  e->length = SHORT(n[1]);
  e->value3 = SHORT(n[2]);
  e->unitFlag = SHORT(n[3]);
  e->value5 = SHORT(n[4]);
  e->value6 = SHORT(n[5]);
  e->value7 = SHORT(n[6]);
  e->value8 = n[7];
  e->value9 = n[8];
  e->value10 = SHORT(n[9]);
  e->value11 = n[10];
  e->value12 = n[11];
  e->value13 = SHORT(n[12]);
  e->widthInch = SHORT(n[13]);
  e->lengthInch = SHORT(n[14]);
  e->flag16 = SHORT(n[15]);
}

// Returns a block the caller owns, or null when memory can't be had. An empty list still gives a
// valid block with a count of 0.
HGLOBAL BuildCache(bool longList) {
  ListKeys k;
  UserKeys(&k, longList);
  INT defined = INT(GetPrivateProfileIntW(k.section, k.count, 0, g_iniPath));
  // Taken before the entries are read: if the file gets a new number meanwhile, the stored one
  // differs and the next Refresh builds again.
  SHORT update = SHORT(GetPrivateProfileIntW(k.section, k.update, 0, g_iniPath));
  int capacity = longList ? kMaxUserLongPapers : kMaxUserPapers;
  if (defined < 0) defined = 0;
  // The count comes from the file and sizes the allocation, so it is clamped first; 1024 papers of
  // 90 bytes plus the 6-byte header make 92166 bytes at most.
  if (defined > capacity) defined = capacity;
  SIZE_T header = longList ? sizeof(UserLongPaperCacheHeader) : sizeof(UserPaperCacheHeader);
  SIZE_T entrySize = longList ? sizeof(UserLongPaperEntry) : sizeof(UserPaperEntry);
  // GHND zeroes the block, so slots that are never filled read as id 0 with an empty name.
  HGLOBAL mem = GlobalAlloc(GHND | GMEM_SHARE, header + SIZE_T(defined) * entrySize);
  if (!mem) return nullptr;
  BYTE *base = static_cast<BYTE *>(GlobalLock(mem));
  if (!base) {
    GlobalFree(mem);
    return nullptr;
  }
  // Lower bound of the reported highest id: it is returned even when the list is empty or holds
  // only smaller ids.
  SHORT highest = longList ? 616 : 356;
  int counted = 0;
  int listChars = longList ? 512 : 2048;
  std::basic_string<WCHAR> list(size_t(listChars), 0);
  if (defined > 0 &&
      GetPrivateProfileStringW(k.section, k.entry, TEXT(""), list.data(), DWORD(listChars), g_iniPath) > 0) {
    const WCHAR *p = list.c_str();
    for (int i = 0; i < defined; ++i) {
      DWORD id = 0;
      int digits = ParseDigits(p, &id);
      // A list shorter than the defined count ends here, and the remaining slots stay outside the
      // stored count.
      if (digits == 0) break;
      WCHAR key[64], value[256];
      // With the format "Paper%d", id 300 is looked up under the key "Paper300".
      wsprintfW(key, k.format, INT(id));
      if (GetPrivateProfileStringW(k.section, key, TEXT(""), value, 256, g_iniPath) > 0) {
        BYTE *slot = base + header + SIZE_T(i) * entrySize;
        if (longList) FillLongPaper(reinterpret_cast<UserLongPaperEntry *>(slot), SHORT(id), value);
        else FillUserPaper(reinterpret_cast<UserPaperEntry *>(slot), SHORT(id), value);
        if (SHORT(id) > highest) highest = SHORT(id);
      }
      p += digits;
      if (*p != ',') break; // read, not counted
      ++p;
      // Only an id followed by a comma gets here: "300,301" with two papers defined fills both
      // slots but stores a count of 1, while "300,301," stores 2.
      counted = i + 1;
    }
  }
  SHORT *h = reinterpret_cast<SHORT *>(base);
  // Both header types begin with the same three SHORTs, so one pointer serves either list.
  h[0] = highest;
  h[1] = SHORT(counted);
  h[2] = update;
  GlobalUnlock(mem);
  return mem;
}

// Rebuilds only when the number in the file differs from the cached one. If the rebuild fails the
// handle stays null, and queries return -1 until a later build succeeds.
void Refresh(HGLOBAL *cache, bool longList) {
  LibLock lock;
  // A call with all names null flushes the system's cached copy of the INI file, so the reads
  // below see its present contents.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_iniPath);
  ListKeys k;
  UserKeys(&k, longList);
  // Cut to SHORT just like the stored number, so values beyond 16 bits still compare equal.
  SHORT update = SHORT(GetPrivateProfileIntW(k.section, k.update, 0, g_iniPath));
  if (*cache) {
    SHORT *h = static_cast<SHORT *>(GlobalLock(*cache));
    bool same = h && h[2] == update;
    if (h) GlobalUnlock(*cache);
    if (same) return;
    GlobalFree(*cache);
    *cache = nullptr;
  }
  *cache = BuildCache(longList);
}

void Reload(HGLOBAL *cache, bool longList) {
  LibLock lock;
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_iniPath);
  HGLOBAL fresh = BuildCache(longList);
  if (*cache) GlobalFree(*cache);
  *cache = fresh;
}

// On success the caller owes one GlobalUnlock; RunQuery pays it on each of its return paths.
BYTE *LockCache(HGLOBAL cache) {
  for (int attempt = 0; attempt < 10; ++attempt)
    if (BYTE *p = static_cast<BYTE *>(GlobalLock(cache))) return p;
  return nullptr;
}

struct Limits {
  bool known;
  SHORT minW, maxW, minL, maxL;
};

// Without a size record known stays false, and Within then accepts every size. Long papers use 127
// as their minimum length in place of the record's value.
Limits PortraitLimits(const ModelRecord *record, bool longList) {
  Limits l{};
  const SizeLimitRecord *r = GetPaperSizeLimits(record);
  if (!r) return l;
  l = {true, r->minWidthMm, r->maxWidthMm, longList ? SHORT(127) : r->minLengthMm, r->maxLengthMm};
  return l;
}

bool Within(const Limits &l, SHORT w, SHORT len) {
  return !l.known || (w >= l.minW && w <= l.maxW && len >= l.minL && len <= l.maxL);
}

// Copies bytes because out is only sure to be aligned for 16-bit units; the value takes two of
// them.
void PutLong(WORD *&out, INT v) {
  std::memcpy(out, &v, 4);
  out += 2;
}

// Fills a slot of fixed width, so the next record starts at a known offset. At least one zero ends
// the text, and the rest of the slot is zeroed too.
void PutText(WORD *&out, LPCWSTR text, int slotChars, int maxChars) {
  int n = 0;
  for (; n < maxChars && n < slotChars - 1 && text[n]; ++n) out[n] = text[n];
  for (int i = n; i < slotChars; ++i) out[i] = 0;
  out += slotChars;
}

// "%s %s x %s" of the name (at most 25 characters) and two sizes, then the unit.
void FormatLabel(WORD *&out, LPCWSTR name, LPCWSTR width, LPCWSTR length, LPCWSTR unit) {
  WCHAR label[160];
  WCHAR shortName[26];
  // wsprintfW checks no buffer size; 25 name characters and two sizes from 16-character buffers
  // come to at most 59, which fits the label.
  CopyText(shortName, 26, name);
  wsprintfW(label, TEXT("%s %s x %s"), shortName, width, length);
  int used = lstrlenW(label);
  CopyText(label + used, 160 - used, unit);
  PutText(out, label, 64, 63);
}

// Entry, headerSize and write must belong to the same list as the cache. There is no buffer size
// argument, so out needs room for every record kept; with a null out nothing is written and the
// result is the same.
template <class Entry>
SHORT RunQuery(HGLOBAL cache, size_t headerSize, const ModelRecord *record, int mode, WORD *out, int paperId,
               bool longList, void (*write)(WORD *&, int op, const Entry &, HMODULE), HMODULE module) {
  if (!cache) return -1;
  BYTE *base = LockCache(cache);
  if (!base) return -1;
  const SHORT *h = reinterpret_cast<const SHORT *>(base);
  const Entry *entries = reinterpret_cast<const Entry *>(base + headerSize);
  int op = mode & 0xFF;
  int count = h[1];
  SHORT result = 0;
  // These two answers come straight from the header and ignore paperId, the limits and the filter
  // flags.
  if (op == 1 || op == 11) {
    result = op == 1 ? SHORT(count) : h[0];
    GlobalUnlock(cache);
    return result;
  }
  Limits limits = PortraitLimits(record, longList);
  int first = 0, last = count;
  if (paperId != 0) {
    first = -1;
    for (int i = 0; i < count; ++i)
      if (entries[i].id == paperId) {
        first = i;
        break;
      }
    if (first < 0) {
      GlobalUnlock(cache);
      return -1;
    }
    last = first + 1;
    bool outside = !Within(limits, entries[first].width, entries[first].length);
    // For a single paper the result is the id of the next one, or 0 after the last, with the top
    // bit set if the paper is outside the limits: next id 258 gives 0x0102, or 0x8102 when
    // outside.
    result = SHORT((last < count ? entries[last].id : 0) | (outside ? 0x8000 : 0));
  } else {
    // This is the unfiltered count: with five papers of which three fit, it is 5 although three
    // records are written. Operation 15 stores the 3 in out.
    result = SHORT(count);
  }
  int kept = 0;
  for (int i = first; i < last; ++i) {
    bool within = Within(limits, entries[i].width, entries[i].length);
    // 0x100 wins over 0x200. When no limits are known, 0x200 alone keeps nothing.
    bool skip = !(mode & 0x100) && ((mode & 0x200) ? within : !within);
    if (skip) continue;
    ++kept;
    if (op != 15 && out) write(out, op, entries[i], module);
  }
  if (op == 15) {
    if (out) *out = WORD(kept);
    if (kept != 0 && count > 0) result = entries[0].id;
  }
  GlobalUnlock(cache);
  return result;
}

// Operations both lists answer alike; false for the others.
template <class Entry> bool WriteCommon(WORD *&out, int op, const Entry &e) {
  // Operations 4, 6, 8 and 10 are 3, 5, 7 and 9 with the id in front. For 4 and 10 only the id is
  // written here, and the false result makes the list's own writer add the rest, so this must run
  // before the switch.
  if (op == 4 || op == 6 || op == 8 || op == 10) *out++ = WORD(e.id);
  if (op == 13) PutLong(out, e.id);
  switch (op) {
  case 2: *out++ = WORD(e.id); return true;
  case 5:
  case 6:
    *out++ = WORD(e.width);
    *out++ = WORD(e.length);
    return true;
  case 7:
  case 8:
    // Hands out the raw entry, 45 units for a user paper and 62 for a long one, so the struct
    // layout is part of what callers receive.
    std::memcpy(out, &e, sizeof e);
    out += sizeof e / 2;
    return true;
  case 12:
  case 13:
    PutLong(out, e.width);
    PutLong(out, e.length);
    return true;
  case 14: PutText(out, e.name, 16, 12); return true;
  }
  return false;
}

void WriteUserPaper(WORD *&out, int op, const UserPaperEntry &e, HMODULE module) {
  if (WriteCommon(out, op, e)) return;
  switch (op) {
  case 3:
  case 4: {
    WCHAR w[16], l[16], unit[32] = {};
    if (e.unitFlag) {
      // Turns 0.1 mm into hundredths of an inch, with 127 added to round to nearest: 2100 gives
      // 210127 / 254 = 827, that is 8.27 inches.
      FixedToText(w, (e.width * 100 + 127) / 254, 2);
      FixedToText(l, (e.length * 100 + 127) / 254, 2);
    } else {
      FixedToText(w, e.width, 1);
      FixedToText(l, e.length, 1);
    }
    // Without a module the unit stays empty and the label ends after the length.
    if (module) LoadLangString(module, e.unitFlag ? 2903 : 2902, unit, 32);
    FormatLabel(out, e.name, w, l, unit);
    break;
  }
  case 9:
  case 10: *out++ = WORD(e.envelope); break;
  case 16: *out = WORD(e.unitFlag); break;
  }
}

void WriteLongPaper(WORD *&out, int op, const UserLongPaperEntry &e, HMODULE) {
  if (WriteCommon(out, op, e)) return;
  switch (op) {
  case 3:
  case 4: {
    WCHAR w[16], l[16];
    // Long papers carry their own inch sizes in thousandths, so nothing is converted here: 8500
    // stands for 8.5 inches.
    if (e.unitFlag) {
      SignedFixedToText(w, e.widthInch, 3);
      SignedFixedToText(l, e.lengthInch, 3);
    } else {
      FixedToText(w, e.width, 1);
      FixedToText(l, e.length, 1);
    }
    FormatLabel(out, e.name, w, l, e.unitFlag ? TEXT("in") : TEXT("mm"));
    break;
  }
  case 9:
  case 10: *out++ = WORD(e.value3); break;
  case 16: *out++ = WORD(e.unitFlag); break;
  case 17: *out++ = WORD(e.value5); break;
  case 18: *out++ = WORD(e.value6); break;
  // value7 is a SHORT in the entry but goes out widened to two units, unlike value5 and value6.
  case 19: PutLong(out, e.value7); break;
  case 20: PutLong(out, e.value8); break;
  case 21: PutLong(out, e.value9); break;
  case 22: *out++ = WORD(e.value10); break;
  case 23: PutLong(out, e.value11); break;
  case 24: PutLong(out, e.value12); break;
  case 25: *out++ = WORD(e.value13); break;
  case 26: *out++ = WORD(e.widthInch); break;
  case 27: *out = WORD(e.lengthInch); break;
  case 28: *out = WORD(e.flag16); break;
  }
}

} // namespace

// Does nothing once a cache exists, so later changes to the file need a refresh or reload. After a
// failed build the next call tries again.
void LoadUserPaperCache() {
  if (!g_userPaperCache) g_userPaperCache = BuildCache(false);
}

void LoadUserLongPaperCache() {
  if (!g_userLongPaperCache) g_userLongPaperCache = BuildCache(true);
}

void RefreshUserPaperCache() { Refresh(&g_userPaperCache, false); }
void RefreshUserLongPaperCache() { Refresh(&g_userLongPaperCache, true); }

void ReloadUserPaperCache() { Reload(&g_userPaperCache, false); }
void ReloadUserLongPaperCache() { Reload(&g_userLongPaperCache, true); }

void FreeUserPaperCaches() {
  if (g_userPaperCache) GlobalFree(g_userPaperCache);
  if (g_userLongPaperCache) GlobalFree(g_userLongPaperCache);
  // Clearing both handles makes a second call harmless and lets the load functions build anew.
  g_userPaperCache = g_userLongPaperCache = nullptr;
}

// stringModule is used only for the unit text of the labels, operations 3 and 4.
SHORT QueryUserPapers(const ModelRecord *record, int mode, WORD *out, int paperId, HMODULE stringModule) {
  return RunQuery<UserPaperEntry>(g_userPaperCache, sizeof(UserPaperCacheHeader), record, mode, out, paperId, false,
                                  WriteUserPaper, stringModule);
}

SHORT QueryUserLongPapers(const ModelRecord *record, int mode, WORD *out, int paperId) {
  return RunQuery<UserLongPaperEntry>(g_userLongPaperCache, sizeof(UserLongPaperCacheHeader), record, mode, out,
                                      paperId, true, WriteLongPaper, nullptr);
}

} // namespace qxpt
