// TrueType substitutions of a model: loaded from and saved to QXPT.INI, and
// the model's defaults written the first time they are needed.
#include "font_substitutions.h"
#include "model_data.h"
#include "number_text.h"

namespace qxpt {

namespace {

// Moves a model's TrueType substitutions between its section of QXPT.INI and a list of nodes that
// pair a face name with a printer font number. Loading falls back to defaults taken from the
// resident fonts when the section has no keys. Creating the defaults is a load followed by a save,
// so a section that already has keys is written back with its own values.
constexpr DWORD kKeyListChars = 8192;
constexpr DWORD kValueChars = 256;

// Appends an item; false when no node can be had.
bool AppendItem(NodeList *items, LPCWSTR face, INT printerFont) {
  // The node is locked only while it is filled; a face longer than the item's field is cut.
  HGLOBAL node = NodeListAppendNew(items);
  if (!node) return false;
  auto *item = static_cast<SubstitutionItem *>(GlobalLock(node));
  if (item) {
    CopyText(item->face, 32, face);
    item->printerFont = printerFont;
    GlobalUnlock(node);
  }
  return true;
}

} // namespace

// The number stored is the font's index in fontList, after that list has dropped its unwanted
// records: the font at index 3 is saved as 3. Returns 0, or 1 when a node cannot be had.
int AppendDefaultSubstitutions(const ResidentFontList *fontList, NodeList *items) {
  for (INT i = 0; i < fontList->count; ++i) {
    const FontDirectoryRecord &rec = fontList->records[i];
    const auto *row = static_cast<const DefaultSubstitutionRow *>(rec.fontRow);
    if (!(rec.attributes & FONT_ATTR_FAMILY_BASE) || !row || !row->faceName[0]) continue;
    WCHAR face[64];
    CopyText(face, 64, row->faceName);
    if (!AppendItem(items, face, i)) return 1;
  }
  return 0;
}

// Returns 0 on success and 1 on failure, when items may hold only part of the rows. Existing nodes
// are cleared first, so items must already be initialised.
int LoadFontSubstitutions(const ResidentFontList *fontList, NodeList *items, LPCWSTR model) {
  if (!fontList) return 1;
  NodeListClear(items);
  NodeListInit(items, sizeof(SubstitutionItem));

  WCHAR section[kSubstSectionChars];
  GetSubstitutionSection(model, section, kSubstSectionChars);
  auto *keys = static_cast<LPWSTR>(GlobalAlloc(GPTR, kKeyListChars * sizeof(WCHAR)));
  auto *value = static_cast<LPWSTR>(GlobalAlloc(GPTR, kValueChars * sizeof(WCHAR)));
  int result = 0;
  if (!keys || !value) {
    result = 1;
  } else {
    GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, kKeyListChars, g_iniPath);
    int n = 0;
    // Keys beyond kMaxSubstitutionKeys are left out; n also shows afterwards whether the section
    // had any key.
    for (LPCWSTR key = keys; *key && n < kMaxSubstitutionKeys; key += lstrlenW(key) + 1, ++n) {
      GetPrivateProfileStringW(section, key, TEXT(""), value, kValueChars - 1, g_iniPath);
      if (!AppendItem(items, key, TextToInt(value))) {
        result = 1;
        break;
      }
    }
    // A section that has keys is taken as the user left it: a default face
    // the user removed does not come back.
    if (n == 0 && result == 0) result = AppendDefaultSubstitutions(fontList, items);
  }
  if (keys) GlobalFree(keys);
  if (value) GlobalFree(value);
  return result;
}

void SaveFontSubstitutions(NodeList *items, LPCWSTR model) {
  auto *value = static_cast<LPWSTR>(GlobalAlloc(GPTR, kValueChars));
  if (!value) return;
  WCHAR section[kSubstSectionChars];
  GetSubstitutionSection(model, section, kSubstSectionChars);
  // A null key deletes the whole section, so faces removed from the list do not survive in the
  // file.
  WritePrivateProfileStringW(section, nullptr, nullptr, g_iniPath);
  if (NodeListBeginWalk(items))
    while (BYTE *p = NodeListNext(items)) {
      const auto *item = reinterpret_cast<const SubstitutionItem *>(p);
      wsprintfW(value, TEXT("%ld"), item->printerFont);
      WritePrivateProfileStringW(section, item->face, value, g_iniPath);
    }
  GlobalFree(value);
}

int MakeDefaultFontSubstitutions(HANDLE printer, const ModelRecord *record) {
  WCHAR file[kPathChars];
  GetDriverDataFile(printer, file, kPathChars);
  return MakeDefaultFontSubstitutionsFrom(file, record);
}

// Returns 1 once the section was written. A missing record, a data file whose name does not end in
// DLL, or a font list that cannot be loaded gives 0 and leaves the file alone.
int MakeDefaultFontSubstitutionsFrom(LPCWSTR dataFile, const ModelRecord *record) {
  if (!record || !dataFile || !dataFile[0] || !IsLibraryFileName(dataFile)) return 0;
  WCHAR model[65];
  CopyText(model, 65, record->modelName);
  ResidentFontList *fontList = LoadResidentFontListFrom(dataFile, FindModelEntry(model));
  if (!fontList) return 0;
  NodeList items;
  NodeListInit(&items, sizeof(SubstitutionItem));
  int written = 0;
  // Saving after a failed load would replace the section with an incomplete list.
  if (LoadFontSubstitutions(fontList, &items, model) == 0) {
    SaveFontSubstitutions(&items, model);
    written = 1;
  }
  NodeListClear(&items);
  FreeResidentFontList(fontList);
  return written;
}

} // namespace qxpt
