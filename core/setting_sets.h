// Saved driver settings: named sets of a user's settings per model, kept in
// SettingSetFile files in the user's application-data folder and listed in
// a per-user section of QXPT.INI. Items 1 and 2 of the list are the fixed
// items (defaults, current settings); saved sets take numbers 3-16.
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr int kMaxSettingItems = 16;
constexpr UINT kIdsDefaultsItem = 9604;
constexpr UINT kIdsCurrentItem = 9606;
constexpr int kSettingSetComboId = 141;

#pragma pack(push, 1)
// The file of one saved set: two blocks of a 16-bit type and length.
struct SettingSetFile {
  SHORT blockCount;     // 2
  SHORT recordType;     // 1
  SHORT recordLength;   // 1984
  ModelRecord record;
  SHORT defaultsType;   // 2
  SHORT defaultsLength; // 2552
  DefaultSettings defaults;
};
#pragma pack(pop)
static_assert(sizeof(SettingSetFile) == 4546);
static_assert(offsetof(SettingSetFile, recordType) == 2 && offsetof(SettingSetFile, recordLength) == 4 &&
              offsetof(SettingSetFile, record) == 6 && offsetof(SettingSetFile, defaultsType) == 1990 &&
              offsetof(SettingSetFile, defaultsLength) == 1992 && offsetof(SettingSetFile, defaults) == 1994);

// The index section: the base name, ", Driver Setting File", ", " and the
// user's logon name. False when the model has no DefaultFile.
bool GetSettingSetSection(const SheetState *sheet, LPWSTR out, int cch);
// The file of set number n (folder created when missing); false when it
// cannot be named.
bool GetSettingSetFilePath(const SheetState *sheet, int number, LPWSTR out, int cch);

void FillSettingSetCombo(HWND page, SheetState *sheet);
int SettingSetNameExists(SheetState *sheet, LPCWSTR name);
void AddSettingSetEntry(SheetState *sheet);
void RemoveSettingSetEntry(SheetState *sheet);
int LoadSettingSetFile(SheetState *sheet, ModelCacheEntry *entry);
int SaveSettingSetFile(SheetState *sheet, ModelCacheEntry *entry);
void SnapshotSettingSet(SheetState *sheet, ModelCacheEntry *entry);
void ApplySettingSet(SheetState *sheet);
// 0 when the working record equals the selected item, nonzero when it differs.
int MatchesSelectedSettingSet(SheetState *sheet);

// The first occurrence of ch in text (null when none) and its index (-1).
LPCWSTR FindCharW(LPCWSTR text, WCHAR ch);
int IndexOfCharW(LPCWSTR text, WCHAR ch);

} // namespace qxpt
