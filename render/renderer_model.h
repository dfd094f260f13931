// The renderer's model data: the two cache files the UI library writes, read
// into a process-wide model cache of this library, and the model queries and
// DEVMODE build and merge the PDEV needs.
#pragma once
#include "driver_devmode.h"
#include "model_records.h"
#include "winapi.h"

using qxpt::DriverDevMode;
using qxpt::ModelCacheEntry;
using qxpt::ModelRecord;
using qxpt::PaperRow;

// Header of the model cache block; ModelCacheEntry rows follow it.
struct RendererCacheHeader {
  INT globalLoaded;
  SHORT verInitData2;
  SHORT verInitData3;
  INT count;
  INT reserved;
};
static_assert(sizeof(RendererCacheHeader) == 16);

// Process-wide state; the critical section guards the cache block, the global
// tables and every write into a cached record.
void InitRendererModelCache();   // process attach
void DeleteRendererModelCache(); // process detach
void FreeRendererModelCache();   // DrvDisableDriver
CRITICAL_SECTION *RendererCacheLock();
// The cache block (header and entries), or NULL before the first refresh.
RendererCacheHeader *RendererModelCache();
extern PaperRow g_rendererPaperTable[qxpt::kPaperTableRows];
extern BYTE g_rendererHalftone[3][qxpt::kHalftoneBlockSize];

// The driver's own file (DRIVER_INFO_2 pDriverPath): QXPT.DAT lies beside it.
void SetRendererDriverPath(LPCWSTR path);
LPCWSTR RendererDriverPath();
// The folder of the cache files.
void GetRendererDataFolder(LPWSTR out, int cch);

// True when the model's entry and the global tables (paper rows, halftone
// blocks) are loaded; false with the last error ERROR_NOT_ENOUGH_MEMORY when
// memory ran out on the way.
bool RefreshRendererModelCache(LPCWSTR model);
// Both false only when no memory was left to read the cache file.
bool LoadRendererGlobalTables();
bool LoadRendererModelEntry(LPCWSTR model, ModelCacheEntry *entry);
ModelCacheEntry *FindRendererModelEntry(LPCWSTR model);
qxpt::DefaultSettings *FindRendererModelDefaults(LPCWSTR model);
// ASCII letters folded; names of different length never match.
bool CompareNoCase(LPCWSTR a, LPCWSTR b);

ModelRecord *FindModelRecord(LPCWSTR model);
const PaperRow *RendererPaperRowAt(const ModelRecord *record, int index);
int FindPaperRow(const ModelRecord *record, int paperId);
BOOL IsModelLongPaper(const ModelRecord *record, int paperId);
int NormalizePaperId(const ModelRecord *record, int paperId);
int GetSourceIdAt(const ModelRecord *record, int index);
int GetDefaultSourceId(const ModelRecord *record);
DWORD GetPaperCapability(const ModelRecord *record, int index);
// Tray mask of a media type code; the model's default media type when absent.
DWORD MediaTypeTrayMask(const ModelRecord *record, int mediaCode);
const qxpt::SizeLimitRecord *GetPaperSizeLimits(const ModelRecord *record);
// The same for a finisher installed or not, whatever the record's bit says.
const qxpt::SizeLimitRecord *PaperSizeLimitsWith(const ModelRecord *record, bool finisherInstalled);
int ResolveResolution(const ModelRecord *record, int *quality);
int FindResolutionSlot(const ModelRecord *record, int dpi);
const BYTE *SelectDitherBlock(LPCWSTR model, int dpi, WORD selection);

struct PaperDescription;
// The printable-size pair: paper id and printable width and length, 0.01 mm.
struct PrintableSize {
  SHORT paperId;
  INT width;
  INT length;
};
BOOL LookupPaperGeometry(LPCWSTR model, const ModelRecord *record, int paperId, PaperDescription *paper,
                         PrintableSize *printable);
// Left and top offsets of the paper, 1/300 inch.
void GetPaperOffsets(LPCWSTR model, int orientation, int paperId, INT *x, INT *y);

BOOL BuildRendererDevMode(DriverDevMode *out, LPCWSTR model, HANDLE printer);
void FillRendererDevMode(DriverDevMode *out, ModelRecord *record, LPCWSTR model, LPCWSTR driverName);
void MergeRendererDevMode(DriverDevMode *target, const DEVMODEW *input);
void ValidateRendererDevMode(DriverDevMode *devMode);

const void *LoadResourceData(HMODULE module, LPCWSTR id, LPCWSTR type, DWORD *size);
// The printer driver's data file; empty when it cannot be read. out holds
// MAX_PATH characters.
void GetDriverDataFile(HANDLE printer, LPWSTR out);
