// The model record, the family-wide tables it indexes, the default settings
// and the process-wide model cache of QXPT_UI.
#pragma once
#include "capfile.h"
#include "library.h"
#include "model_records.h"

namespace qxpt {

// ---- family-wide tables ----
extern PaperRow g_paperTable[kPaperTableRows];
extern SHORT g_paperRowCount; // rows read by the last rebuild; 64 at load
extern BYTE g_halftone[3][kHalftoneBlockSize];

// Source and paper-type rows (64 bytes): id, name string id, display name.
struct SourceRow {
  SHORT id;
  SHORT nameId;
  WCHAR name[30];
};
static_assert(sizeof(SourceRow) == 64 && offsetof(SourceRow, name) == 4);
using PaperTypeRow = SourceRow;
constexpr int kSourceRows = 32;
constexpr int kPaperTypeRows = 15;
extern SourceRow g_sourceTable[kSourceRows];
extern PaperTypeRow g_paperTypeTable[kPaperTypeRows];
extern WCHAR g_unitMm[32]; // string 700

struct PaperNameRow {
  SHORT paperId;
  SHORT shortNameId;
  SHORT longNameId;
};
// The string ids of a paper id (the first row's ids when it has none).
const PaperNameRow &FindPaperNameRow(int paperId);

// Display names from the current string module.
void LoadPaperNames();
void LoadSourceNames();
void LoadPaperTypeNames();

// ---- model record ----
void BuildModelRecord(ModelRecord *record, LPCWSTR model, LPCWSTR defaultFile, LPCWSTR customFile);
DWORD ReadModelFlags(LPCWSTR defaultFile, LPCWSTR customFile);
int ReadPaperSizeList(PaperListBlock *list, LPCWSTR defaultFile, LPCWSTR customFile);
int LoadPaperTable(LPCWSTR initData2);
void LoadDitherBlock(BYTE *block, int id, LPCWSTR libraryPath);
void ReadSizeLimits(ModelCacheEntry *entry, LPCWSTR defaultFile, LPCWSTR customFile);
// Points the halftone slots of a record at this process's blocks.
void ResolveHalftoneSlots(ModelRecord *record);
const BYTE *HalftoneSlotBlock(const HalftoneSlot &slot);
// The version resource of USER.EXE names Japanese (1041, code page 932).
bool IsJapaneseSystem();
// 1 when the user's country uses Letter-size paper.
int IsLetterCountry();
// Copies the inch or mm block into the working paper block.
void SelectWorkingPaperList(ModelRecord *record);

// ---- default settings ----
extern const DefaultSettings &BuiltInDefaults();
void BuildDefaultSettings(ModelCacheEntry *entry, LPCWSTR model, LPCWSTR dataFile, const DefaultSettings *tmpl,
                          int pass);

// ---- model cache ----
// Finds or builds the model's entry and brings it up to date; 1 when the
// caller's stamps differed from the entry's, else 0; -1 (last error
// ERROR_NOT_ENOUGH_MEMORY, no entry, the stamps untouched) when memory ran
// out before the model's first entry could be made.
int LoadModelData(LPCWSTR model, SHORT *stamps, BOOL force);
ModelCacheEntry *FindModelEntry(LPCWSTR model);
DefaultSettings *FindModelDefaults(LPCWSTR model);
void FreeModelCache();
// Cache file name of a QXPT.DAT key; false when the key gives no name.
bool GetCacheFileName(LPCWSTR section, LPCWSTR key, LPWSTR out, int cch);
void GetDataFolder(LPWSTR out, int cch);

// ---- queries the builders need ----
int GetSourceIdAt(const ModelRecord *record, int index);
int GetPaperTypeIdAt(const ModelRecord *record, int value);
int FindPaperRow(const ModelRecord *record, int paperId);
const SizeLimitRecord *GetPaperSizeLimits(const ModelRecord *record);

} // namespace qxpt
