// The resident-font directory of the font data library, read into a
// ResidentFontList, and the name of the TrueType substitution section.
#include "font_list.h"
#include "string_ids.h"
#include <cstring>

namespace qxpt {

namespace {

// True when a face name starts at an even offset inside the block, behind
// the records, and ends with a NUL inside the block.
bool NameInBlock(const BYTE *block, DWORD length, DWORD count, ULONGLONG offset) {
  // Names lie behind the records, whose bytes a reader moves and fills in.
  if (offset < ULONGLONG(count) * sizeof(FontDirectoryRecord)) return false;
  if (offset >= length || offset % sizeof(WCHAR) != 0) return false;
  for (ULONGLONG at = offset; at + sizeof(WCHAR) <= length; at += sizeof(WCHAR)) {
    WCHAR c;
    std::memcpy(&c, block + at, sizeof c);
    if (c == 0) return true;
  }
  return false;
}

// Copies the records and names after the directory head into a new block;
// null when the resource does not hold what its head says.
FontDirectoryRecord *CopyDirectory(const BYTE *data, DWORD size, DWORD *count) {
  if (size < sizeof(FontDirectoryHeader)) return nullptr;
  FontDirectoryHeader head;
  std::memcpy(&head, data, sizeof head);
  if (ULONGLONG(head.length) + sizeof head != size) return nullptr;
  if (ULONGLONG(head.count) * sizeof(FontDirectoryRecord) > head.length) return nullptr;
  auto *records = static_cast<FontDirectoryRecord *>(GlobalAlloc(GPTR, head.length ? head.length : 1));
  if (!records) return nullptr;
  std::memcpy(records, data + sizeof head, head.length);
  const BYTE *block = reinterpret_cast<const BYTE *>(records);
  for (DWORD i = 0; i < head.count; ++i)
    if (!NameInBlock(block, head.length, head.count, records[i].faceNameOffset)) {
      GlobalFree(records);
      return nullptr;
    }
  *count = head.count;
  return records;
}

const DefaultSubstitutionRow *DefaultRowOf(const ModelCacheEntry *entry, LPCWSTR face) {
  if (!entry) return nullptr;
  int rows = entry->substitutionCount;
  if (rows > kSubstitutionRows) rows = kSubstitutionRows;
  for (int i = 0; i < rows; ++i) {
    const DefaultSubstitutionRow &row = entry->substitutions[i];
    WCHAR name[64];
    CopyText(name, 64, row.printerFont); // a row's name is ended even when its field is full
    if (name[0] && CompareNoCase(name, face)) return &row; // rows past the last read are empty
  }
  return nullptr;
}

} // namespace

void GetDriverDataFile(HANDLE printer, LPWSTR out, int cch) {
  if (!out || cch <= 0) return;
  out[0] = 0;
  union {
    DRIVER_INFO_2W info;
    BYTE bytes[1088];
  } buffer;
  DWORD needed = 0;
  if (!GetPrinterDriverW(printer, nullptr, 2, buffer.bytes, sizeof buffer, &needed)) return;
  LPCWSTR file = buffer.info.pDataFile;
  if (file && lstrlenW(file) < cch) CopyText(out, cch, file); // a cut path would name another file
}

ResidentFontList *LoadResidentFontList(HANDLE printer, const ModelCacheEntry *entry) {
  WCHAR file[kPathChars];
  GetDriverDataFile(printer, file, kPathChars);
  return LoadResidentFontListFrom(file, entry);
}

ResidentFontList *LoadResidentFontListFrom(LPCWSTR dataFile, const ModelCacheEntry *entry) {
  auto *list = static_cast<ResidentFontList *>(GlobalAlloc(GPTR, sizeof(ResidentFontList)));
  if (!list) return nullptr;
  HMODULE module = dataFile && dataFile[0] ? LoadLibraryW(dataFile) : nullptr;
  if (!module) {
    GlobalFree(list);
    return nullptr;
  }
  FontDirectoryRecord *records = nullptr;
  DWORD count = 0;
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(FONTDIR_RESOURCE_ID), MAKEINTRESOURCEW(FONTDIR_RESOURCE_TYPE));
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const BYTE *data = loaded ? static_cast<const BYTE *>(LockResource(loaded)) : nullptr;
  if (data) records = CopyDirectory(data, SizeofResource(module, info), &count);
  if (!records) {
    GlobalFree(list);
    FreeLibrary(module);
    return nullptr;
  }

  // Keep the records in order, dropping double-byte Japanese fonts on other
  // systems; the names stay where they are in the block.
  const bool japanese = GetACP() == 932;
  const BYTE *base = reinterpret_cast<const BYTE *>(records);
  DWORD kept = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (records[i].codePage == 932 && !japanese) continue;
    if (kept != i) records[kept] = records[i];
    FontDirectoryRecord &rec = records[kept++];
    rec.faceName = reinterpret_cast<LPCWSTR>(base + rec.faceNameOffset);
    rec.fontRow = DefaultRowOf(entry, rec.faceName);
  }
  list->count = INT(kept);
  list->records = records;
  FreeLibrary(module);
  return list;
}

void FreeResidentFontList(ResidentFontList *list) {
  if (!list) return;
  if (list->records) GlobalFree(list->records);
  GlobalFree(list);
}

bool IsLibraryFileName(LPCWSTR path) {
  if (!path) return false;
  size_t n = 0;
  while (path[n]) ++n;
  return n >= 3 && CompareNoCase(path + n - 3, TEXT("DLL"));
}

void GetSubstitutionSection(LPCWSTR model, LPWSTR out, int cch) {
  WCHAR suffix[kSubstSectionChars];
  OwnString(kIdsTrueTypeSubstitutions, TEXT("TrueType Substitutions"), suffix, kSubstSectionChars);
  WCHAR section[kSubstSectionChars];
  CopyText(section, kSubstSectionChars, model);
  int n = lstrlenW(section);
  if (n < kSubstSectionChars - 1) section[n++] = ',';
  CopyText(section + n, kSubstSectionChars - n, suffix);
  CopyText(out, cch, section);
}

} // namespace qxpt
