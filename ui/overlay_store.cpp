// The defined overlays of QXPT.INI ("Defined Overlay") and the sheet's list.
#include "number_text.h"
#include "overlay_dialogs.h"
#include "string_ids.h"

namespace qxpt {
namespace {

constexpr int kKeyNameChars = 23295;
constexpr int kValueChars = 1024;

void OverlaySection(LPWSTR out) { OwnString(kIdsDefinedOverlay, TEXT("Defined Overlay"), out, 64); }

// A key names an id only as the decimal number of one bit; anything else
// (0, 3, a word, a number beyond 32 bits) gives 0.
DWORD KeyToId(LPCWSTR key) {
  ULONGLONG value = 0;
  if (!key[0]) return 0;
  for (const WCHAR *c = key; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + ULONGLONG(*c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  const DWORD id = DWORD(value);
  return id && !(id & (id - 1)) ? id : 0;
}

// Copies the characters up to the next '!' (cut to the field) and returns
// the text after it, or null at the end of the value.
LPCWSTR TakePart(LPCWSTR p, LPWSTR out, int cch) {
  int n = 0;
  for (; *p && *p != '!'; ++p)
    if (n < cch - 1) out[n++] = *p;
  out[n] = 0;
  return *p == '!' ? p + 1 : nullptr;
}

} // namespace

OverlayRecord *CurrentOverlay(SheetState *sheet) {
  return sheet ? reinterpret_cast<OverlayRecord *>(sheet->overlayList.item) : nullptr;
}

int LoadDefinedOverlays(SheetState *sheet) {
  if (!sheet || !sheet->overlays) return 1;
  NodeList *list = sheet->overlays;
  if (list->itemSize) NodeListClear(list);
  NodeListInit(list, kOverlayItemSize);
  auto *keys = static_cast<LPWSTR>(LocalAlloc(LPTR, (kKeyNameChars + 1) * sizeof(WCHAR)));
  auto *value = static_cast<LPWSTR>(LocalAlloc(LPTR, kValueChars * sizeof(WCHAR)));
  int result = 0;
  if (!keys || !value) {
    result = 1;
  } else {
    WCHAR section[64];
    OverlaySection(section);
    GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, kKeyNameChars, g_iniPath);
    DWORD seen = 0;
    int read = 0;
    for (LPCWSTR key = keys; *key && read < kMaxDefinedOverlays; key += lstrlenW(key) + 1, ++read) {
      // The file is writable by every user: ids must stay single, unique bits.
      const DWORD id = KeyToId(key);
      if (!id || (seen & id)) continue;
      GetPrivateProfileStringW(section, key, TEXT(""), value, kValueChars, g_iniPath);
      HGLOBAL node = NodeListAppendNew(list);
      if (!node) {
        result = 1;
        break;
      }
      seen |= id;
      auto *r = static_cast<OverlayRecord *>(GlobalLock(node));
      if (!r) continue;
      r->Id = id;
      WCHAR rule[kValueChars];
      LPCWSTR p = TakePart(value, r->Name, 64);
      if (p) p = TakePart(p, r->Forms, 32);
      rule[0] = 0;
      if (p) p = TakePart(p, rule, kValueChars);
      if (p) TakePart(p, r->Pages, 256);
      const INT pageRule = TextToInt(rule);
      r->PageRule = pageRule >= 0 && pageRule <= 4 ? DWORD(pageRule) : 0;
      GlobalUnlock(node);
    }
  }
  if (keys) LocalFree(keys);
  if (value) LocalFree(value);
  return result;
}

void SaveDefinedOverlays(SheetState *sheet) {
  if (!sheet || !sheet->overlays) return;
  WCHAR section[64];
  OverlaySection(section);
  WritePrivateProfileStringW(section, nullptr, nullptr, g_iniPath);
  for (HGLOBAL node = sheet->overlays->first; node;) {
    auto *r = static_cast<OverlayRecord *>(GlobalLock(node));
    if (!r) break;
    WCHAR key[16], value[64 + 32 + 16 + 256 + 8];
    wsprintfW(key, TEXT("%lu"), r->Id);
    wsprintfW(value, TEXT("%s!%s!%u!%s"), r->Name, r->Forms, r->PageRule, r->Pages);
    WriteProfileText(section, key, value, g_iniPath);
    HGLOBAL next = r->next;
    GlobalUnlock(node);
    node = next;
  }
}

} // namespace qxpt
