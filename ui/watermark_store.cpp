// The watermark list of a sheet and its QXPT.INI sections.
#include "watermark_store.h"
#include <cstring>
#include "capfile.h"
#include "lang_modules.h"
#include "model_data.h"
#include "number_text.h"
#include "string_ids.h"

namespace qxpt {

// Holds a sheet's watermarks as a list of records in memory and moves them to and from an INI
// section as comma-separated values. LoadWatermarks rebuilds the list from the section,
// StoreWatermark changes or adds a node, and SaveWatermarks writes the list back, so a stored
// change reaches the file with the next save. ParseWatermarkValue and FormatWatermarkValue must
// agree on the same sixteen fields. CopyWatermarkToDevMode hands a chosen record to the private
// DEVMODE. The custom colours follow the same load and save pattern, with g_customColors as their
// shared state.
COLORREF g_customColors[kCustomColorCount] = {0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0,
                                              0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0,
                                              0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0};
BOOL g_jobInfoWmkLibraryPresent = FALSE;

namespace {

constexpr int kSectionKeyChars = 8191;
constexpr int kValueChars = 256;

void WatermarkSection(LPWSTR out) { OwnString(kIdsWatermarkSection, TEXT("Watermark"), out, 64); }
void CustomColorSection(LPWSTR out) { OwnString(kIdsCustomColors, TEXT("Custom Colors"), out, 64); }

// Case-sensitive: the loop stops at the first difference or at the end of a, and the texts are
// equal only if both then stand on their terminator.
bool SameText(LPCWSTR a, LPCWSTR b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

INT Clamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

// Walks the list; visit returns true to stop. The record is locked meanwhile.
template <class Visit> void WalkList(NodeList *list, Visit visit) {
  // A walk that did not begin is not ended either. Below, NodeListEndWalk is called just for a
  // walk that visit stops early.
  if (!NodeListBeginWalk(list)) return;
  while (BYTE *p = NodeListNext(list)) {
    if (visit(*reinterpret_cast<WatermarkRecord *>(p))) {
      NodeListEndWalk(list);
      return;
    }
  }
}

bool KeyInList(NodeList *list, LPCWSTR key) {
  bool found = false;
  WalkList(list, [&](WatermarkRecord &r) { return found = SameText(r.key, key); });
  return found;
}

// Fills a new node through fill(record); the node keeps its link.
template <class Fill> void FillNode(HGLOBAL node, Fill fill) {
  // The pointer holds only while the node is locked, so fill must not keep it. If the lock fails,
  // the node stays as it was and the caller is not told.
  auto *r = static_cast<WatermarkRecord *>(GlobalLock(node));
  if (!r) return;
  fill(*r);
  GlobalUnlock(node);
}

const DefaultSettings *SheetDefaults(SheetState *sheet) {
  return sheet && sheet->devModePrivate ? FindModelDefaults(sheet->devModePrivate->modelName) : nullptr;
}

} // namespace

void CopyWatermarkRecord(WatermarkRecord &target, const WatermarkRecord &source) {
  if (&target == &source) return;
  // The key is copied along with the other fields. Copying the node header too would give the
  // target the source's neighbours and break the list.
  std::memcpy(reinterpret_cast<BYTE *>(&target) + kNodeHeader, reinterpret_cast<const BYTE *>(&source) + kNodeHeader,
              sizeof(WatermarkRecord) - kNodeHeader);
}

void ParseWatermarkValue(LPCWSTR value, WatermarkRecord &r) {
  const WCHAR *p = value;
  for (int i = 1; i <= 16; ++i) {
    LPWSTR token = CopyCommaToken(p);
    int length = lstrlenW(token);
    // The token's length is the distance to the next comma: in "50,45" the first token has length
    // 2, so p moves 3 characters to "45". At the end of the text p stays on the terminator, and
    // the fields still due are read from there.
    if (p[length] == ',') p += length + 1;
    else p += length;
    INT number = TextToInt(token);
    switch (i) {
    case 1: {
      WORD size = WORD(number);
      // 0 becomes 1 and 700 becomes 600; -1 has already wrapped to 65535 in the WORD and so
      // becomes 600 as well.
      r.size = size == 0 ? 1 : size > 600 ? 600 : size;
      break;
    }
    case 2: r.angle = SHORT(Clamp(number, -180, 180)); break;
    // Compared unsigned, so a negative number also ends up as 0xFFFFFF.
    case 3: r.colour = DWORD(number) > 0xFFFFFF ? 0xFFFFFF : DWORD(number); break;
    case 4: r.xOffset = Clamp(number, -1000, 1000); break;
    case 5: r.yOffset = Clamp(number, -1000, 1000); break;
    case 6: r.weight = number; break;
    case 7: r.italic = BYTE(number); break;
    case 8: r.charSet = BYTE(number); break;
    // Strings are cut to their fields: the file is writable by every user.
    case 9: CopyText(r.face, 32, token); break;
    case 10: CopyText(r.reservedText, 32, token); break;
    case 11: CopyText(r.text, 64, token); break;
    case 13: r.reservedNumber = number; break;
    case 14: r.basePosition = SHORT(number); break;
    case 15: r.trim = SHORT(number); break;
    case 16: r.jobInfo = WORD(number); break;
    // Field 12 has no place in the record but still counts, which keeps 13 to 16 in position.
    default: break;
    }
  }
}

void FormatWatermarkValue(const WatermarkRecord &r, LPWSTR out, int cch) {
  WCHAR face[32], text[64];
  // Cutting the strings to 31 and 63 characters bounds the line: with the longest numbers and 15
  // commas it reaches 186 characters, which fits both value and kValueChars.
  CopyText(face, 32, r.face);
  CopyText(text, 64, r.text);
  WCHAR value[kValueChars + 64];
  // The doubled and tripled commas stand for the empty fields 10, 12 and 13, so that the base
  // position is read back as field 14. A comma inside the face or text would shift the fields
  // after it.
  wsprintfW(value, TEXT("%u,%d,%lu,%d,%d,%d,%d,%d,%s,,%s,,,%d,%d,%d"), UINT(r.size), INT(r.angle), r.colour, r.xOffset,
            r.yOffset, r.weight, INT(r.italic), INT(r.charSet), face, text, INT(r.basePosition), INT(r.trim),
            INT(r.jobInfo));
  CopyText(out, cch, value);
}

int CALLBACK FontEnumAddProc(const LOGFONTW *font, const TEXTMETRICW *, DWORD type, LPARAM lParam) {
  if (type & TRUETYPE_FONTTYPE)
    SendMessageW(reinterpret_cast<HWND>(lParam), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
  // Nonzero keeps the enumeration going; 0 would end it after this font.
  return 1;
}

int CALLBACK FontEnumCopyProc(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM lParam) {
  // Each call overwrites the one before, so the buffer ends up with the last font reported.
  std::memcpy(reinterpret_cast<LOGFONTW *>(lParam), font, sizeof(LOGFONTW));
  return 1;
}

void BuildDefaultWatermark(SheetState *sheet, WatermarkRecord &r) {
  // This clears the links and the key as well, so the record must not be a node in a list, and
  // StoreWatermark will take it as a new one.
  std::memset(&r, 0, sizeof r);
  r.reservedNumber = 300;
  const DefaultSettings *d = SheetDefaults(sheet);
  if (!d) {
    // Without model defaults the record stays empty, but the size must still lie in 1..600.
    r.size = 1;
    return;
  }
  std::memcpy(r.face, d->UDszFont, sizeof r.face);
  // The face was copied as a fixed block, which need not contain a terminator.
  r.face[31] = 0;
  r.size = WORD(d->UDwFontSize);
  r.angle = d->UDwAngle;
  r.colour = DWORD(d->UDdwColor);
  r.xOffset = d->UDxOffset;
  r.yOffset = d->UDyOffset;
  r.basePosition = d->UDBasePos;
  r.trim = d->UDTrim;
  r.weight = d->UDlfWeight;
  r.italic = d->UDlfItalic;
  // The character set the system gives the face; a face it does not know
  // keeps the default set.
  LOGFONTW found{};
  found.lfCharSet = DEFAULT_CHARSET;
  HDC screen = GetDC(nullptr);
  if (screen) {
    if (r.face[0]) EnumFontFamiliesW(screen, r.face, FontEnumCopyProc, reinterpret_cast<LPARAM>(&found));
    ReleaseDC(nullptr, screen);
  }
  r.charSet = found.lfCharSet;
}

void BuildJobInfoWatermark(SheetState *sheet, WatermarkRecord &r) {
  BuildDefaultWatermark(sheet, r);
  r.size = 50;
  LoadLangString(sheet ? sheet->stringModule : nullptr, 1706, r.text, 33);
  // Bit 12 marks the built-in watermark and 7 sets job-information items 0 to 2. Being nonzero,
  // the value also lets LoadWatermarks recognise the entry when it is read back.
  r.jobInfo = 0x1007;
}

int StoreWatermark(SheetState *sheet, WatermarkRecord &record) {
  NodeList *list = sheet ? sheet->watermarks : nullptr;
  if (!list) return 0;
  if (record.key[0]) {
    int changed = 0;
    WalkList(list, [&](WatermarkRecord &node) {
      if (!SameText(node.key, record.key)) return false;
      // The reserved text and number are not compared, so a difference in them alone does not
      // count as a change.
      bool same = node.size == record.size && node.angle == record.angle && node.colour == record.colour &&
                  node.xOffset == record.xOffset && node.yOffset == record.yOffset &&
                  CompareNoCase(node.face, record.face) && node.weight == record.weight &&
                  node.italic == record.italic && node.charSet == record.charSet &&
                  node.basePosition == record.basePosition && node.trim == record.trim &&
                  node.jobInfo == record.jobInfo && CompareNoCase(node.text, record.text);
      if (!same) {
        CopyWatermarkRecord(node, record);
        changed = 1;
      }
      return true;
    });
    // A key that no node carries also ends here with 0; nothing is appended for it.
    return changed;
  }
  DWORD sum = 0;
  // The search for a free key starts at the sum of the text's character codes: "AB" gives 65 + 66
  // = 131, so W0000131 is tried first and W0000132 next if that is taken.
  for (int i = 0; i < 64 && record.text[i]; ++i) sum += record.text[i];
  WCHAR key[64];
  for (;; ++sum) {
    wsprintfW(key, TEXT("W%07lu"), sum);
    if (!KeyInList(list, key)) break;
  }
  HGLOBAL node = NodeListAppendNew(list);
  if (!node) return 0;
  // The caller's record gets its key only once the node exists. Storing the same record again then
  // updates this node instead of adding another.
  CopyText(record.key, 64, key);
  FillNode(node, [&](WatermarkRecord &r) { CopyWatermarkRecord(r, record); });
  return 1;
}

int LoadWatermarks(SheetState *sheet) {
  if (!sheet || !sheet->watermarks || !sheet->devModePrivate) return 1;
  NodeList *list = sheet->watermarks;
  LPCWSTR model = sheet->devModePrivate->modelName;
  WCHAR path[kPathChars];
  // Must be settled before the keys are read, because it decides below whether job-information
  // entries stay.
  g_jobInfoWmkLibraryPresent =
      GetJobInfoWmkDllPath(sheet->printer, model, path, kPathChars) && path[0] && FileExists(path);
  const DefaultSettings *defaults = SheetDefaults(sheet);
  const bool modelJobInfo = defaults && defaults->UDJobInfo != 0;

  // A nonzero itemSize means the list was set up before and may hold nodes, which have to go
  // before NodeListInit starts it afresh.
  if (list->itemSize) NodeListClear(list);
  NodeListInit(list, kWatermarkItemSize);

  auto *keys = static_cast<LPWSTR>(LocalAlloc(LPTR, kSectionKeyChars * sizeof(WCHAR)));
  if (!keys) return 1;
  WCHAR section[64];
  WatermarkSection(section);
  // A null key name asks for the names of the section's keys instead of a value.
  GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, kSectionKeyChars, g_iniPath);
  bool jobInfoFound = false;
  int read = 0;
  for (LPCWSTR key = keys; *key && read < kWatermarkKeysRead; key += lstrlenW(key) + 1, ++read) {
    WCHAR value[kValueChars];
    GetPrivateProfileStringW(section, key, TEXT(""), value, kValueChars, g_iniPath);
    HGLOBAL node = NodeListAppendNew(list);
    if (!node) {
      LocalFree(keys);
      return 1;
    }
    WORD jobInfo = 0;
    FillNode(node, [&](WatermarkRecord &r) {
      ParseWatermarkValue(value, r);
      CopyText(r.key, 64, key);
      jobInfo = r.jobInfo;
    });
    if (!jobInfo) continue;
    // A stored job-information entry stays only if the model has the feature and no library was
    // found for it. It then goes to the front, while the other entries keep the order of the file.
    if (g_jobInfoWmkLibraryPresent || !modelJobInfo) {
      NodeListRemove(list, node);
    } else {
      NodeListMoveToFront(list, node);
      jobInfoFound = true;
    }
  }
  LocalFree(keys);

  if (!jobInfoFound && !g_jobInfoWmkLibraryPresent && modelJobInfo) {
    WatermarkRecord builtIn;
    BuildJobInfoWatermark(sheet, builtIn);
    // The built record has no key, so StoreWatermark appends it and list->last is its node.
    if (StoreWatermark(sheet, builtIn)) NodeListMoveToFront(list, list->last);
  }

  HGLOBAL none = NodeListAppendNew(list);
  if (!none) return 1;
  FillNode(none, [&](WatermarkRecord &r) {
    // Built in a local record because BuildDefaultWatermark clears the whole record, which would
    // wipe the node's links.
    WatermarkRecord built;
    BuildDefaultWatermark(sheet, built);
    CopyWatermarkRecord(r, built);
  });
  // Done last so that the none entry stands ahead of a job-information entry moved to the front
  // earlier.
  NodeListMoveToFront(list, none);
  return 0;
}

void SaveWatermarks(SheetState *sheet) {
  if (!sheet || !sheet->watermarks) return;
  WCHAR section[64];
  WatermarkSection(section);
  // A null key deletes the whole section; otherwise the keys of removed watermarks would remain
  // and be loaded again.
  WritePrivateProfileStringW(section, nullptr, nullptr, g_iniPath);
  WalkList(sheet->watermarks, [&](WatermarkRecord &r) {
    if (!r.key[0]) return false;
    WCHAR value[kValueChars];
    FormatWatermarkValue(r, value, kValueChars);
    WCHAR key[64];
    CopyText(key, 64, r.key);
    WritePrivateProfileStringW(section, key, value, g_iniPath);
    return false;
  });
}

void CopyWatermarkToDevMode(DevModePrivate *p, const WatermarkRecord &r, BOOL selected) {
  if (!p) return;
  // Only bit 0 changes; the other bits of the flag word are kept.
  p->watermarkFlagWord = WORD(selected ? (p->watermarkFlagWord | 1) : (p->watermarkFlagWord & ~1));
  CopyText(p->watermarkName, 20, r.key);
  // Cleared in full first, so that no rest of a longer earlier text stays behind the new
  // terminator.
  std::memset(p->stampText, 0, sizeof p->stampText);
  CopyText(p->stampText, 64, r.text);
  std::memset(p->stampFontFace, 0, sizeof p->stampFontFace);
  CopyText(p->stampFontFace, 32, r.face);
  p->stampFontFace2[0] = 0;
  p->stampFontSize = SHORT(r.size);
  p->stampAngle = r.angle;
  p->stampColour = r.colour;
  p->stampXOffset = SHORT(r.xOffset);
  p->stampYOffset = SHORT(r.yOffset);
  p->stampItalic = r.italic;
  p->stampWeight = SHORT(r.weight);
  p->stampCharSet = r.charSet;
  p->watermarkPosition = r.basePosition;
  p->watermarkFrame = r.trim;
  p->jobInformationStampItems = r.jobInfo;
}

void LoadCustomColors() {
  WCHAR section[64], keys[1024];
  CustomColorSection(section);
  GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, 1024, g_iniPath);
  int slot = 0;
  // Slots are filled in the order of the file, not by the number in the key name. Slots without a
  // key keep their colour.
  for (LPCWSTR key = keys; *key && slot < kCustomColorCount; key += lstrlenW(key) + 1, ++slot) {
    WCHAR value[64];
    GetPrivateProfileStringW(section, key, TEXT(""), value, 64, g_iniPath);
    const WCHAR *p = value;
    DWORD channels[3] = {};
    for (int i = 0; i < 3; ++i) {
      LPWSTR token = CopyCommaToken(p);
      int length = lstrlenW(token);
      channels[i] = DWORD(TextToInt(token)) & 0xFF;
      p += length + (p[length] == ',' ? 1 : 0);
    }
    // Red is the lowest byte of a COLORREF: "255,128,0" becomes 0x0080FF.
    g_customColors[slot] = channels[0] | channels[1] << 8 | channels[2] << 16;
  }
}

void SaveCustomColors() {
  WCHAR section[64];
  CustomColorSection(section);
  WritePrivateProfileStringW(section, nullptr, nullptr, g_iniPath);
  for (int i = 0; i < kCustomColorCount; ++i) {
    WCHAR key[16], value[64];
    wsprintfW(key, TEXT("Color%d"), i);
    COLORREF c = g_customColors[i];
    wsprintfW(value, TEXT("%u,%u,%u"), UINT(c & 0xFF), UINT(c >> 8 & 0xFF), UINT(c >> 16 & 0xFF));
    WritePrivateProfileStringW(section, key, value, g_iniPath);
  }
}

} // namespace qxpt
