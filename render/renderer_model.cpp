// The renderer's model cache: filled only from the cache files the UI
// library writes, grown one entry per model, never shrunk while loaded.
#include "renderer_model.h"

#include "cache_file_reader.h"

#include <cstring>
#include <vector>

#include "renderer.h"

using qxpt::DefaultSettings;
using qxpt::GlobalCacheFile;
using qxpt::HalftoneSlot;
using qxpt::ModelCacheFile;
using qxpt::ReadCacheFile;
using qxpt::SizeLimitRecord;

// Both tables are static, so a pointer into them stays valid when the cache block grows, but a
// reload changes what it points at. LoadRendererGlobalTables fills them together, and
// FreeRendererModelCache zeroes them.
PaperRow g_rendererPaperTable[qxpt::kPaperTableRows];
BYTE g_rendererHalftone[3][qxpt::kHalftoneBlockSize];

namespace {

constexpr int kPathChars = MAX_PATH + 1;
constexpr DWORD kEntrySize = sizeof(ModelCacheEntry);

CRITICAL_SECTION g_lock;
bool g_lockReady = false;
// One zeroed GlobalAlloc block holding the header and then the entries. Growth replaces the whole
// block, so an entry pointer taken earlier refers to the old copy and misses later updates.
RendererCacheHeader *g_cache = nullptr;
// Blocks replaced by growth: model-record pointers may still point into them.
std::vector<RendererCacheHeader *> *g_retired = nullptr;
WCHAR g_driverPath[kPathChars];

// Entries are packed right behind the header: entry 2 starts at 16 + 2 * kEntrySize. There is no
// range check, so callers must keep i below count, or equal to the old count just after growth.
ModelCacheEntry *EntryAt(RendererCacheHeader *cache, int i) {
  return reinterpret_cast<ModelCacheEntry *>(reinterpret_cast<BYTE *>(cache) + sizeof(RendererCacheHeader) +
                                             size_t(i) * kEntrySize);
}

// Truncates to cch - 1 characters and terminates: "ABCDE" with cch 4 becomes "ABC". A null source
// gives an empty string, and a cch of zero or less leaves out untouched.
void CopyText(LPWSTR out, int cch, LPCWSTR in) {
  if (cch <= 0) return;
  int i = 0;
  for (; in && in[i] && i < cch - 1; ++i) out[i] = in[i];
  out[i] = 0;
}

// QXPT.DAT beside the driver's own file.
void DatPath(LPWSTR out) {
  WCHAR path[kPathChars];
  CopyText(path, kPathChars, g_driverPath);
  int cut = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\') cut = i;
  // Keeps the last backslash so the file name can be appended directly. Without one, cut is -1 and
  // the path becomes empty, leaving the bare file name.
  path[cut + 1] = 0;
  CopyText(out, kPathChars, path);
  // The 8 is the length of the file name; the strict comparison leaves room for the terminator.
  if (lstrlenW(out) + 8 < kPathChars) lstrcatW(out, TEXT("QXPT.DAT"));
}

// A key of QXPT.DAT; with the driver folder in front when withFolder.
int ReadDat(LPCWSTR section, LPCWSTR key, LPWSTR out, BOOL withFolder) {
  WCHAR dat[kPathChars];
  DatPath(dat);
  WCHAR value[kPathChars];
  DWORD len = GetPrivateProfileStringW(section, key, TEXT(""), value, kPathChars, dat);
  out[0] = 0;
  if (len == 0) return 0;
  if (withFolder) {
    CopyText(out, kPathChars, dat);
    int cut = -1;
    for (int i = 0; out[i]; ++i)
      if (out[i] == '\\') cut = i;
    out[cut + 1] = 0;
  }
  int used = lstrlenW(out);
  CopyText(out + used, kPathChars - used, value);
  return int(len);
}

// Takes two reads: the key in QXPT.DAT names a file in the driver folder, and that file's VERSION
// section holds the number. A missing key, file or number yields 0.
SHORT ReadVersion(LPCWSTR section, LPCWSTR key) {
  WCHAR file[kPathChars];
  if (ReadDat(section, key, file, TRUE) == 0) return 0;
  return SHORT(GetPrivateProfileIntW(TEXT("VERSION"), TEXT("Ver"), 0, file));
}

// Builds the cache path from the value's text up to its first dot, placed in the data folder:
// "ABC.X.INI" gives "ABC.cah". A value without a dot is refused, as is a path that would not fit
// in kPathChars.
bool CacheFileName(LPCWSTR section, LPCWSTR key, LPWSTR out) {
  WCHAR value[kPathChars];
  if (ReadDat(section, key, value, FALSE) == 0) return false;
  int dot = -1;
  for (int i = 0; value[i]; ++i)
    if (value[i] == '.') {
      dot = i;
      break;
    }
  if (dot < 0) return false;
  value[dot] = 0;
  WCHAR name[kPathChars * 2];
  GetRendererDataFolder(name, kPathChars);
  int len = lstrlenW(name);
  if (len == 0 || name[len - 1] != '\\') lstrcatW(name, TEXT("\\"));
  if (lstrlenW(name) + lstrlenW(value) + 4 >= kPathChars) return false;
  lstrcatW(name, value);
  lstrcatW(name, TEXT(".cah"));
  CopyText(out, kPathChars, name);
  return true;
}

bool CountOk(SHORT count, int capacity) { return count >= 0 && count <= capacity; }
// -1 is accepted as "no default"; any other index must lie inside the list.
bool IndexOk(INT index, SHORT count) { return index == -1 || (index >= 0 && index < count); }

// Takes the record by non-const reference because it forces a terminator into the name, so that
// the later CompareNoCase cannot run past the field.
bool CountsAreSound(ModelRecord &r) {
  r.modelName[qxpt::kModelNameChars] = 0;
  return CountOk(r.paper.count, qxpt::kPaperListCapacity) && CountOk(r.paperInch.count, qxpt::kPaperListCapacity) &&
         CountOk(r.paperMm.count, qxpt::kPaperListCapacity) && CountOk(r.sourceCount, qxpt::kShortListCapacity) &&
         CountOk(r.paperTypeCount, qxpt::kShortListCapacity) && CountOk(r.mediaTypeCount, qxpt::kShortListCapacity);
}

// A model cache file is taken only for the model it names, with its lists
// within their capacities and a default paper in its working list.
bool EntryIsSound(ModelCacheEntry &e, LPCWSTR model) {
  e.defaults.modelName[127] = 0;
  e.defaults.UDszFont[31] = 0;
  e.defaults.UDValCode_Pass[15] = 0;
  ModelRecord &r = e.record;
  // The default paper has to be a real position in a non-empty list, while the default source may
  // be -1. The row numbers inside the lists are not checked here, so each query checks them before
  // indexing a table.
  return CountsAreSound(r) && CountsAreSound(e.savedRecord) && CompareNoCase(r.modelName, model) &&
         CompareNoCase(e.defaults.modelName, model) && r.paper.count > 0 && r.paper.defaultIndex >= 0 &&
         r.paper.defaultIndex < r.paper.count && IndexOk(r.defaultSource, r.sourceCount) &&
         CountOk(e.substitutionCount, qxpt::kSubstitutionRows) && CountOk(e.mediaTypeCount, qxpt::kMediaTypeRows);
}

// The caller holds the lock. An empty model name is refused because an entry whose file was never
// read has an empty name too and would otherwise match.
ModelCacheEntry *FindEntryLocked(LPCWSTR model) {
  if (!g_cache || !model || !*model) return nullptr;
  for (int i = 0; i < g_cache->count; ++i) {
    ModelCacheEntry *e = EntryAt(g_cache, i);
    if (CompareNoCase(e->record.modelName, model)) return e;
  }
  return nullptr;
}

} // namespace

// Repeated calls do nothing, which lets RendererCacheLock call it on each use.
void InitRendererModelCache() {
  if (g_lockReady) return;
  InitializeCriticalSection(&g_lock);
  g_lockReady = true;
}

void DeleteRendererModelCache() {
  if (!g_lockReady) return;
  DeleteCriticalSection(&g_lock);
  g_lockReady = false;
}

CRITICAL_SECTION *RendererCacheLock() {
  InitRendererModelCache();
  return &g_lock;
}

// Takes no lock, and ends the life of every pointer into the current block; retired blocks are not
// touched. The globalLoaded flag goes with the block, so the next refresh starts from a zeroed
// header and reads the tables again.
void FreeRendererModelCache() {
  if (g_cache) GlobalFree(g_cache);
  g_cache = nullptr;
  std::memset(g_rendererPaperTable, 0, sizeof g_rendererPaperTable);
  std::memset(g_rendererHalftone, 0, sizeof g_rendererHalftone);
}

RendererCacheHeader *RendererModelCache() { return g_cache; }

void SetRendererDriverPath(LPCWSTR path) { CopyText(g_driverPath, kPathChars, path); }
LPCWSTR RendererDriverPath() { return g_driverPath; }

void GetRendererDataFolder(LPWSTR out, int cch) {
  OSVERSIONINFOW version = RendererOsVersion();
  // A major version of 0 means the shared record has not been filled yet, so the system is asked
  // directly, into the local copy only.
  if (!version.dwMajorVersion) {
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
  }
  WCHAR folder[kPathChars] = {};
  // Major version 6 and later use a QXPT folder under the common application data; earlier systems
  // use the system directory.
  if (version.dwMajorVersion > 5) {
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) != S_OK) folder[0] = 0;
    if (lstrlenW(folder) + 5 < kPathChars) lstrcatW(folder, TEXT("\\QXPT"));
  } else {
    GetSystemDirectoryW(folder, MAX_PATH);
  }
  CopyText(out, cch, folder);
}

// Folds only a to z, independent of locale, so accented letters must match exactly. A null name
// matches nothing, not even another null.
bool CompareNoCase(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = WCHAR(x - 32);
    if (y >= 'a' && y <= 'z') y = WCHAR(y - 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

// Holds the lock from the search to the last load. It finds, reuses or appends an entry, compares
// the version numbers on disk with those in the entry, and reloads only what differs or was never
// loaded.
bool RefreshRendererModelCache(LPCWSTR model) {
  if (!model || !*model) return false;
  EnterCriticalSection(RendererCacheLock());
  ModelCacheEntry *e = FindEntryLocked(model);
  if (!e && g_cache) {
    // An entry whose file could not be read before is used again.
    for (int i = 0; i < g_cache->count && !e; ++i)
      if (!EntryAt(g_cache, i)->loaded && !EntryAt(g_cache, i)->record.modelName[0]) e = EntryAt(g_cache, i);
  }
  if (!e) {
    int count = g_cache ? g_cache->count : 0;
    // GPTR zeroes the block, so the appended entry starts with loaded at 0 and an empty name,
    // which forces its file to be read below.
    auto *grown = static_cast<RendererCacheHeader *>(
        GlobalAlloc(GPTR, sizeof(RendererCacheHeader) + size_t(count + 1) * kEntrySize));
    if (!grown) {
      LeaveCriticalSection(&g_lock);
      return false;
    }
    if (g_cache) {
      std::memcpy(grown, g_cache, sizeof(RendererCacheHeader) + size_t(count) * kEntrySize);
      if (!g_retired) g_retired = new std::vector<RendererCacheHeader *>;
      // The old block is kept rather than freed because callers use record pointers after the lock
      // is released.
      g_retired->push_back(g_cache);
    }
    // Must follow the memcpy, which brings the old count along with the header.
    grown->count = count + 1;
    g_cache = grown;
    e = EntryAt(g_cache, count);
  }

  SHORT init2 = ReadVersion(TEXT("Common"), TEXT("InitDataFile2"));
  SHORT init3 = ReadVersion(TEXT("Common"), TEXT("InitDataFile3"));
  SHORT def = ReadVersion(model, TEXT("DefaultFile"));
  SHORT custom = ReadVersion(model, TEXT("CustomFile"));
  bool memory = true;
  if (!g_cache->globalLoaded || e->verInitData2 != init2 || e->verInitData3 != init3)
    memory = LoadRendererGlobalTables();
  if (!e->loaded || e->verDefaultFile != def || e->verCustomFile != custom)
    memory = LoadRendererModelEntry(model, e) && memory;
  // Without the global tables every paper row and halftone would read as
  // zero: the model is not usable.
  bool usable = g_cache->globalLoaded && e->loaded;
  LeaveCriticalSection(&g_lock);
  // Running out of memory during a reload is no failure if the earlier tables and entry are still
  // loaded; the error is set only when the model cannot be used.
  if (!usable && !memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return usable;
}

bool LoadRendererGlobalTables() {
  WCHAR name[kPathChars];
  if (!CacheFileName(TEXT("Common"), TEXT("InitDataFile1"), name)) return true;
  // The file is read into a temporary buffer, so a failed read leaves the current tables as they
  // were.
  auto *file = static_cast<GlobalCacheFile *>(GlobalAlloc(GPTR, sizeof(GlobalCacheFile)));
  if (!file) return false;
  if (ReadCacheFile(name, file, sizeof *file)) {
    std::memcpy(g_rendererPaperTable, file->paperTable, sizeof g_rendererPaperTable);
    std::memcpy(g_rendererHalftone, file->halftone, sizeof g_rendererHalftone);
    if (g_cache) g_cache->globalLoaded = 1;
  }
  GlobalFree(file);
  return true;
}

bool LoadRendererModelEntry(LPCWSTR model, ModelCacheEntry *entry) {
  WCHAR name[kPathChars];
  if (!CacheFileName(model, TEXT("DefaultFile"), name)) return true;
  auto *file = static_cast<ModelCacheFile *>(GlobalAlloc(GPTR, sizeof(ModelCacheFile)));
  if (!file) return false;
  // The entry is overwritten only after the file has been read and checked, so a failed reload
  // keeps the previous data and its loaded flag.
  if (ReadCacheFile(name, file, sizeof *file) && EntryIsSound(file->entry, model)) {
    *entry = file->entry;
    // Set after the assignment, which has just replaced the flag with the value from the file.
    entry->loaded = 1;
  }
  GlobalFree(file);
  return true;
}

// The lock covers only the search. The returned pointer stays readable after growth because the
// old block is retired, but a refresh may rewrite the entry behind it.
ModelCacheEntry *FindRendererModelEntry(LPCWSTR model) {
  EnterCriticalSection(RendererCacheLock());
  ModelCacheEntry *e = FindEntryLocked(model);
  LeaveCriticalSection(&g_lock);
  return e;
}

DefaultSettings *FindRendererModelDefaults(LPCWSTR model) {
  ModelCacheEntry *e = FindRendererModelEntry(model);
  return e ? &e->defaults : nullptr;
}

ModelRecord *FindModelRecord(LPCWSTR model) {
  EnterCriticalSection(RendererCacheLock());
  ModelCacheEntry *e = FindEntryLocked(model);
  ModelRecord *r = e && e->loaded ? &e->record : nullptr;
  // Clears the lowest bit in the cached record itself, for example 7 becomes 6, so this lookup is
  // a write and needs the lock.
  if (r) r->infoType = SHORT(r->infoType & ~1);
  LeaveCriticalSection(&g_lock);
  return r;
}

// Goes through two indexes: a position in the model's paper list gives a row number, which selects
// a row of the shared table. Either one out of range gives null.
const PaperRow *RendererPaperRowAt(const ModelRecord *r, int index) {
  if (!r || index < 0 || index >= r->paper.count || index >= qxpt::kPaperListCapacity) return nullptr;
  int row = r->paper.rows[index];
  return row >= 0 && row < qxpt::kPaperTableRows ? &g_rendererPaperTable[row] : nullptr;
}

// Returns a position in the model's list, not a table row. An absent paper gives -1 for id 0 and
// -2 for other ids; callers test for a negative value.
int FindPaperRow(const ModelRecord *r, int paperId) {
  for (int i = 0; i < r->paper.count && i < qxpt::kPaperListCapacity; ++i) {
    const PaperRow *p = RendererPaperRowAt(r, i);
    if (p && p->paperId == paperId) return i;
  }
  return paperId == 0 ? -1 : -2;
}

BOOL IsModelLongPaper(const ModelRecord *r, int paperId) {
  const PaperRow *p = RendererPaperRowAt(r, FindPaperRow(r, paperId));
  // An exact comparison: a row with further flag bits beside 16 does not count. An absent paper
  // has a negative index and so a null row, giving FALSE.
  return p && p->flags == 16;
}

DWORD GetPaperCapability(const ModelRecord *r, int index) {
  // An unusable index falls back to the default paper, and the next line checks that default in
  // turn. The masks are indexed by table row, not by list position.
  if (index < 0 || index >= r->paper.count) index = r->paper.defaultIndex;
  if (index < 0 || index >= r->paper.count || index >= qxpt::kPaperListCapacity) return 0;
  int row = r->paper.rows[index];
  ModelCacheEntry *e = FindRendererModelEntry(r->modelName);
  return e && row >= 0 && row < qxpt::kPaperTableRows ? e->paperTrayMasks[row] : 0;
}

DWORD MediaTypeTrayMask(const ModelRecord *r, int mediaCode) {
  ModelCacheEntry *e = FindRendererModelEntry(r->modelName);
  if (!e) return 0;
  auto rowAt = [&](int index) -> const qxpt::MediaTypeRecord * {
    if (index < 0 || index >= r->mediaTypeCount || index >= qxpt::kShortListCapacity) return nullptr;
    int row = r->mediaTypes[index];
    return row >= 0 && row < e->mediaTypeCount && row < qxpt::kMediaTypeRows ? &e->mediaTypes[row] : nullptr;
  };
  for (int i = 0; i < r->mediaTypeCount && i < qxpt::kShortListCapacity; ++i)
    if (const qxpt::MediaTypeRecord *m = rowAt(i); m && m->mediaCode == mediaCode) return m->trayMask;
  // Reached when no listed type has the code. Without a usable default the mask is 0.
  const qxpt::MediaTypeRecord *m = rowAt(r->defaultMediaType);
  return m ? m->trayMask : 0;
}

int NormalizePaperId(const ModelRecord *r, int id) {
  // This range must be tested first, since the next test would also catch it: 620 becomes 278,
  // while 400 and 700 become 256.
  if (id >= 617 && id <= 655) id = 278;
  else if (id >= 357) id = 256;
  int index = FindPaperRow(r, id);
  const PaperRow *def = RendererPaperRowAt(r, r->paper.defaultIndex);
  int defaultId = def ? def->paperId : 0;
  if (index < 0) {
    index = r->paper.defaultIndex;
    id = defaultId;
  }
  // A paper the model lists is still replaced by the default when its tray mask lacks bit 0x100.
  // The default itself is returned without that condition.
  return (GetPaperCapability(r, index) & 0x100) ? id : defaultId;
}

int GetSourceIdAt(const ModelRecord *r, int index) {
  // Indexes from 256 up address the paper type list: 258 is its position 2. Lower ones address the
  // source list, and both fall back to the model's default.
  if (index > 255) {
    int i = index - 256;
    if (i < 0 || i >= r->paperTypeCount) i = r->defaultPaperType;
    if (i < 0 || i >= r->paperTypeCount || i >= qxpt::kShortListCapacity) return 0;
    int row = r->paperTypes[i];
    constexpr int rows = int(sizeof qxpt::kPaperTypeTableIds / sizeof(SHORT));
    return row >= 0 && row < rows ? qxpt::kPaperTypeTableIds[row] : 0;
  }
  if (index < 0 || index >= r->sourceCount) index = r->defaultSource;
  if (index < 0 || index >= r->sourceCount || index >= qxpt::kShortListCapacity) return 0;
  int row = r->sources[index];
  constexpr int rows = int(sizeof qxpt::kSourceTableIds / sizeof(SHORT));
  return row >= 0 && row < rows ? qxpt::kSourceTableIds[row] : 0;
}

int GetDefaultSourceId(const ModelRecord *r) {
  if (r->defaultSource != -1) return GetSourceIdAt(r, r->defaultSource);
  int type = r->defaultPaperType;
  // The default type may be stored with or without the 256 offset. With at least three types, 2
  // and 258 both end up as 258 in the call below.
  if (type >= 256 && type - 256 < r->paperTypeCount) type -= 256;
  return GetSourceIdAt(r, type + 256);
}

const SizeLimitRecord *GetPaperSizeLimits(const ModelRecord *r) {
  return r ? PaperSizeLimitsWith(r, (r->finisherType & 0x8000) != 0) : nullptr;
}

const SizeLimitRecord *PaperSizeLimitsWith(const ModelRecord *r, bool finisherInstalled) {
  ModelCacheEntry *e = r ? FindRendererModelEntry(r->modelName) : nullptr;
  if (!e) return nullptr;
  // The finisher limits apply only if the model carries the A3 flag as well; otherwise an
  // installed finisher changes nothing.
  bool finisher = (r->flags & qxpt::kFlagA3Printer) && finisherInstalled;
  return &e->sizeLimits[finisher ? qxpt::kLimitFinisherPortrait : qxpt::kLimitFreeSizePortrait];
}

namespace {
// Resolution types of the model's quality slots: dpi of each type.
constexpr int kQualityDpi[] = {300, 600, 600, 600, 600, 1200, 600, 1200};
// Slots run from -4 to -1 and map to elements 0 to 3.
int QualityOfSlot(const ModelRecord *r, int slot) { return r->qualityTypes[slot + 4]; }
int DpiOfType(int q) { return q >= 0 && q < 8 ? kQualityDpi[q] : 600; }
} // namespace

int ResolveResolution(const ModelRecord *r, int *quality) {
  int v = *quality;
  if (v >= -4 && v <= -1) {
    // Walks down past unused slots and writes the slot reached back to the caller. With -1 unused
    // and -2 of type 1, quality becomes -2 and the result is 600. If nothing is found it ends at
    // -5, and the check at the top stops the read before the array's start.
    for (;;) {
      if (v < -4) return 600;
      int q = QualityOfSlot(r, v);
      if (q != -1) return DpiOfType(q);
      *quality = --v;
    }
  }
  // A plain dpi is accepted only if a slot offers it, and quality is left unchanged. The search
  // ends at the first unused slot; anything unmatched gives 600.
  if (v == 300 || v == 600 || v == 1200) {
    for (int slot = -4; slot <= -1; ++slot) {
      int q = QualityOfSlot(r, slot);
      if (q == -1) break;
      if (DpiOfType(q) == v) return v;
    }
  }
  return 600;
}

int FindResolutionSlot(const ModelRecord *r, int dpi) {
  for (int slot = -4; slot <= -1; ++slot) {
    // ResolveResolution may change its argument, so it works on a copy of the loop variable. The
    // final -1 is both the last slot and the answer when none matches.
    int v = slot;
    if (ResolveResolution(r, &v) == dpi) return slot;
  }
  return -1;
}

const BYTE *SelectDitherBlock(LPCWSTR model, int dpi, WORD selection) {
  EnterCriticalSection(RendererCacheLock());
  ModelCacheEntry *e = FindEntryLocked(model);
  if (!e) {
    LeaveCriticalSection(&g_lock);
    return nullptr;
  }
  ModelRecord &r = e->record;
  for (int i = 0; i < qxpt::kDitherEntries; ++i) {
    BYTE which = r.meshEntries[i];
    if (which >= 1 && which <= 3) {
      // Stores this process's block address in the record as two halves, low one first. In a
      // 32-bit process the high half is 0. Being a write into the cached record, it needs the
      // lock.
      ULONGLONG address = ULONGLONG(ULONG_PTR(g_rendererHalftone[which - 1]));
      r.meshSlots[i] = HalftoneSlot{DWORD(address), DWORD(address >> 32)};
    }
  }
  int high = selection >> 8;
  int c;
  if (selection < 256) c = dpi <= 300 ? 2 : 3;
  else if (high == 0xFD) c = dpi <= 300 ? 1 : 3;
  else if (high == 0xFE) c = dpi <= 300 ? 2 : 4;
  else if (high == 0xFF) c = dpi <= 300 ? 3 : 5;
  else c = high;
  // Each c owns three consecutive slots: up to 300 dpi, other resolutions, then 1200 dpi.
  // Selection 0xFE00 gives c = 4 and slot 10 at 600 dpi, slot 11 at 1200, but c = 2 and slot 3 at
  // 300.
  int slot = dpi <= 300 ? 3 * c - 3 : dpi == 1200 ? 3 * c - 1 : 3 * c - 2;
  const BYTE *block = nullptr;
  // Only a slot that names one of this process's blocks is an address here.
  if (slot >= 0 && slot < qxpt::kDitherEntries && r.meshEntries[slot] >= 1 && r.meshEntries[slot] <= 3)
    block = g_rendererHalftone[r.meshEntries[slot] - 1];
  LeaveCriticalSection(&g_lock);
  return block;
}

void GetPaperOffsets(LPCWSTR model, int orientation, int paperId, INT *x, INT *y) {
  *x = *y = 0;
  ModelRecord *r = FindModelRecord(model);
  if (!r) return;
  // These two ids share the row of paper 256.
  if (paperId == 263 || paperId == 264) paperId = 256;
  for (int i = 0; i < r->paper.count && i < qxpt::kPaperListCapacity; ++i) {
    int row = r->paper.rows[i];
    if (row < 0 || row >= qxpt::kPaperTableRows) continue;
    const PaperRow &p = g_rendererPaperTable[row];
    int offX = 50, offY = 50;
    if (p.paperId == 30) {
      // The family table's second row of paper 30 sits further in.
      bool second = false;
      // Looks for an earlier row of paper 30 in the whole shared table, not just in this model's
      // list.
      for (int k = 0; k < row; ++k)
        if (g_rendererPaperTable[k].paperId == 30) second = true;
      if (second) offX = 128;
    } else if (p.paperId == 278) {
      offX = 37;
      offY = 0;
    }
    // The loop goes on after a match, so if several listed rows carry the id, the last one
    // decides.
    if (p.paperId != paperId) continue;
    const SHORT *m = orientation == 1 ? p.portrait : p.landscape;
    *x = m[2] - offX;
    *y = m[3] - offY;
  }
}

// size is written only when the resource is found. The data belongs to the module: it is not
// freed, and is valid only while the module stays loaded.
const void *LoadResourceData(HMODULE module, LPCWSTR id, LPCWSTR type, DWORD *size) {
  HRSRC found = FindResourceW(module, id, type);
  if (!found) return nullptr;
  *size = SizeofResource(module, found);
  HGLOBAL data = LoadResource(module, found);
  return data ? LockResource(data) : nullptr;
}

void GetDriverDataFile(HANDLE printer, LPWSTR out) {
  out[0] = 0;
  DWORD needed = 0;
  // The first call has no buffer and only reports the size needed. If it fails outright, needed
  // stays 0 and out remains empty.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_2W)) return;
  auto *info = static_cast<DRIVER_INFO_2W *>(LocalAlloc(LPTR, needed));
  if (!info) return;
  // The strings of the record lie in the same allocation, so the name is copied out before
  // LocalFree.
  if (GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(info), needed, &needed) && info->pDataFile)
    CopyText(out, kPathChars, info->pDataFile);
  LocalFree(info);
}
