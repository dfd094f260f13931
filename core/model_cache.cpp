// The process-wide model cache and the two binary cache files.
#include <atomic>
#include <cstring>
#include "cache_file_reader.h"
#include "datafile.h"
#include "model_data.h"

namespace qxpt {
namespace {

// Entries are separate blocks that never move, so a pointer found by
// FindModelEntry stays valid while other threads add models.
constexpr int kMaxModels = 256;

// State of the family-wide tables. The two versions are those of the last rebuild, and
// WriteGlobalCache copies them into its file.
struct CacheHeader {
  INT globalLoaded;
  SHORT verInitData2;
  SHORT verInitData3;
};

CacheHeader g_header;
ModelCacheEntry *g_entries[kMaxModels];
// Published with release after the slot in g_entries is filled and read with acquire, so a reader
// that sees n entries also sees n complete pointers.
std::atomic<int> g_entryCount{0};

struct Versions {
  SHORT init2, init3, defaultFile, customFile;
};

// Written to a temporary file of the same folder and renamed over the old
// one, so a reader in another process sees the old file or the new one.
void WriteCacheFile(LPCWSTR path, const void *data, DWORD size) {
  WCHAR folder[kPathChars];
  CopyText(folder, kPathChars, path);
  // Finds the last backslash. The temporary file must share the target's folder, so a path without
  // a folder is not written at all.
  int cut = -1;
  for (int i = 0; folder[i]; ++i)
    if (folder[i] == '\\') cut = i;
  if (cut < 0) return;
  folder[cut] = 0;
  WCHAR temp[kPathChars + 16];
  // With a unique number of 0 this call also creates the file, which is why CREATE_ALWAYS opens an
  // existing one and every failure below has to delete it.
  if (!GetTempFileNameW(folder, TEXT("qxc"), 0, temp)) return;
  HANDLE file = CreateFileW(temp, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(temp);
    return;
  }
  DWORD written = 0;
  // A short write counts as a failure, so a truncated file never replaces a good one.
  bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
  // The handle was opened without delete sharing, so it must be closed before the rename can
  // succeed.
  CloseHandle(file);
  if (!ok || !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) DeleteFileW(temp);
}

bool ListCountOk(SHORT count, int capacity) { return count >= 0 && count <= capacity; }

// A record read from a file: counts within their lists, strings ended.
bool RecordIsSound(ModelRecord &r) {
  r.modelName[kModelNameChars] = 0;
  return ListCountOk(r.paper.count, kPaperListCapacity) && ListCountOk(r.paperInch.count, kPaperListCapacity) &&
         ListCountOk(r.paperMm.count, kPaperListCapacity) && ListCountOk(r.sourceCount, kShortListCapacity) &&
         ListCountOk(r.paperTypeCount, kShortListCapacity) && ListCountOk(r.mediaTypeCount, kShortListCapacity);
}

// Ends the strings first, because the name comparisons read up to a terminator. Both names must
// match: FindModelEntry searches by the record's name and FindModelDefaults by the one in the
// defaults. The check also turns away a file written for another model whose DefaultFile value has
// the same stem.
bool EntryIsSound(ModelCacheEntry &e, LPCWSTR model) {
  e.defaults.modelName[127] = 0;
  e.defaults.UDszFont[31] = 0;
  e.defaults.UDValCode_Pass[15] = 0;
  for (DefaultSubstitutionRow &s : e.substitutions) s.faceName[63] = s.printerFont[63] = 0;
  return RecordIsSound(e.record) && CompareNoCase(e.record.modelName, model) &&
         CompareNoCase(e.defaults.modelName, model) && ListCountOk(e.substitutionCount, kSubstitutionRows) &&
         ListCountOk(e.mediaTypeCount, kMediaTypeRows);
}

void ModelFiles(LPCWSTR model, LPWSTR def, LPWSTR custom) {
  ResolveDataFile(model, TEXT("DefaultFile"), def, kPathChars);
  ResolveDataFile(model, TEXT("CustomFile"), custom, kPathChars);
}

// Rebuilds the halftone blocks, the paper table and the factory papers from the data files. It
// runs only when the global cache file is not usable.
void LoadGlobalTables() {
  WCHAR lib[kPathChars], init2[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile1"), lib, kPathChars);
  for (int i = 0; i < 3; ++i) LoadDitherBlock(g_halftone[i], i + 1, lib);
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile2"), init2, kPathChars);
  // Every rebuild may read all 64 rows, whatever the last one found.
  g_paperRowCount = kPaperTableRows;
  LoadPaperTable(init2);
  MergeFactoryUserPapers();
  MergeFactoryLongPapers();
}

// Takes the versions from g_header, so the caller must have set them before. Without a file name
// or memory nothing is written, and the tables in memory serve on their own.
void WriteGlobalCache() {
  WCHAR name[kPathChars];
  if (!GetCacheFileName(TEXT("Common"), TEXT("InitDataFile1"), name, kPathChars)) return;
  GlobalCacheFile *f = static_cast<GlobalCacheFile *>(GlobalAlloc(GPTR, sizeof(GlobalCacheFile)));
  if (!f) return;
  f->fileSize = kGlobalCacheFileSize;
  f->verInitData2 = g_header.verInitData2;
  f->verInitData3 = g_header.verInitData3;
  std::memcpy(f->paperTable, g_paperTable, sizeof g_paperTable);
  std::memcpy(f->halftone, g_halftone, sizeof g_halftone);
  WriteCacheFile(name, f, sizeof *f);
  GlobalFree(f);
}

// Saves the entry as it stands, so the caller clears the loaded mark first.
void WriteModelCache(LPCWSTR model, const ModelCacheEntry *e) {
  WCHAR name[kPathChars];
  if (!GetCacheFileName(model, TEXT("DefaultFile"), name, kPathChars)) return;
  ModelCacheFile *f = static_cast<ModelCacheFile *>(GlobalAlloc(GPTR, sizeof(ModelCacheFile)));
  if (!f) return;
  f->fileSize = kModelCacheFileSize;
  f->entry = *e;
  WriteCacheFile(name, f, sizeof *f);
  GlobalFree(f);
}

// Uses the cache file only when both versions match and every row's counts lie in 0 to 8;
// otherwise it rebuilds and writes a new file. A forced load takes the same path, so a matching
// cache file is still accepted.
void RefreshGlobalTables(const Versions &v) {
  WCHAR name[kPathChars];
  GlobalCacheFile *f = static_cast<GlobalCacheFile *>(GlobalAlloc(GPTR, sizeof(GlobalCacheFile)));
  bool named = GetCacheFileName(TEXT("Common"), TEXT("InitDataFile1"), name, kPathChars);
  bool valid = f && named && ReadCacheFile(name, f, sizeof *f) && f->verInitData2 == v.init2 &&
               f->verInitData3 == v.init3;
  // Stops at the first bad row. The shared tables are not touched until the whole file has passed.
  for (int r = 0; valid && r < kPaperTableRows; ++r) {
    PaperRow &row = f->paperTable[r];
    row.name[63] = 0;
    valid = row.portraitCount >= 0 && row.portraitCount <= 8 && row.landscapeCount >= 0 && row.landscapeCount <= 8;
  }
  if (valid) {
    std::memcpy(g_paperTable, f->paperTable, sizeof g_paperTable);
    std::memcpy(g_halftone, f->halftone, sizeof g_halftone);
  } else {
    // Set before the rebuild is saved, since WriteGlobalCache stamps the file from these fields.
    g_header.verInitData2 = v.init2;
    g_header.verInitData3 = v.init3;
    LoadGlobalTables();
    WriteGlobalCache();
  }
  if (f) GlobalFree(f);
  g_header.globalLoaded = 1;
}

// Rows are read from keys "1", "2" and so on up to the first missing one; with keys 1, 2 and 4
// only two rows are filled. The count is still the full table size, and the remaining rows keep
// the zeros that BuildModelEntry put there.
void ReadSubstitutions(ModelCacheEntry *e, LPCWSTR def) {
  e->substitutionCount = kSubstitutionRows;
  for (int i = 0; i < kSubstitutionRows; ++i) {
    WCHAR key[16], text[kPathChars];
    wsprintfW(key, TEXT("%d"), i + 1);
    if (ReadProfileString(TEXT("SUBSTTABLE"), key, TEXT(""), text, kPathChars, def) == 0) break;
    DefaultSubstitutionRow &row = e->substitutions[i];
    WCHAR *p = text;
    CopyText(row.faceName, 64, ParseStringToken(&p));
    // Steps over the separator between two tokens, but never past the terminator when the text
    // ends early.
    if (*p) ++p;
    CopyText(row.printerFont, 64, ParseStringToken(&p));
    if (*p) ++p;
    row.value = SHORT(ParseIntToken(&p));
  }
}

// The position in kMediaTable matters as much as the code: it is the row number that the record's
// media list stores, and position + 1 is the key in the AllMediatype section. Code 12 stands at
// position 7 and is read from key "8". Reordering the rows would attach masks and names to the
// wrong media.
struct MediaRow {
  SHORT code;
  SHORT nameId;
};
const MediaRow kMediaTable[] = {{0, 1314},  {1, 1300},  {2, 1301},  {3, 1302},  {4, 1303},  {5, 1304},  {7, 1309},
                                {12, 1308}, {13, 1305}, {9, 1311},  {10, 1312}, {6, 1306},  {11, 1315}, {19, 1313},
                                {20, 1316}, {21, 1317}, {22, 1318}, {23, 1319}, {24, 1322}, {25, 1323}, {26, 1324},
                                {27, 1325}, {28, 1326}, {29, 1327}, {30, 1328}, {31, 1329}, {32, 1330}};
static_assert(sizeof(kMediaTable) / sizeof(kMediaTable[0]) == 27);

// Keys count from 1 while the table rows count from 0, so callers pass row + 1.
DWORD ReadMaskKey(LPCWSTR section, int number, LPCWSTR def, LPCWSTR custom) {
  WCHAR key[16], text[kPathChars];
  wsprintfW(key, TEXT("%d"), number);
  ReadModelText(section, key, kDefaultTrayMaskText, def, custom, text, kPathChars);
  WCHAR *p = text;
  return ParseTrayMask(&p);
}

void BuildModelEntry(LPCWSTR model, ModelCacheEntry *e) {
  WCHAR def[kPathChars], custom[kPathChars];
  ModelFiles(model, def, custom);
  // Everything the build writes starts from zero; the saved-settings pair stays.
  std::memset(&e->record, 0, offsetof(ModelCacheEntry, savedRecord) - offsetof(ModelCacheEntry, record));
  BuildModelRecord(&e->record, model, def, custom);
  // The order matters: the first pass starts from the built-in defaults, and the second takes the
  // result of the first as its template and applies the custom file to it.
  BuildDefaultSettings(e, model, def, &BuiltInDefaults(), 0);
  BuildDefaultSettings(e, model, custom, &e->defaults, 1);
  ReadSubstitutions(e, def);
  ReadSizeLimits(e, def, custom);
  // Rows beyond the count keep a zero tray mask. The count belongs to the global tables, which
  // LoadModelData therefore refreshes before the model's entry.
  int rows = g_paperRowCount > kPaperTableRows ? kPaperTableRows : g_paperRowCount;
  for (int r = 0; r < rows; ++r) e->paperTrayMasks[r] = ReadMaskKey(TEXT("PaperSourceType"), r + 1, def, custom);
  int j = 0;
  for (const MediaRow &m : kMediaTable) {
    MediaTypeRecord &row = e->mediaTypes[j];
    row.mediaCode = m.code;
    row.nameId = m.nameId;
    row.trayMask = ReadMaskKey(TEXT("AllMediatype"), j + 1, def, custom);
    ++j;
  }
  e->mediaTypeCount = SHORT(j);
  if (e->record.flags & kFlagValCode) WriteValCodePath();
}

// The cache file counts only when all four versions match and EntryIsSound accepts it. Otherwise
// the entry is stamped with the new versions, built from the data files and saved.
void RefreshModelEntry(LPCWSTR model, ModelCacheEntry *e, const Versions &v) {
  WCHAR name[kPathChars];
  ModelCacheFile *f = static_cast<ModelCacheFile *>(GlobalAlloc(GPTR, sizeof(ModelCacheFile)));
  bool named = GetCacheFileName(model, TEXT("DefaultFile"), name, kPathChars);
  bool valid = f && named && ReadCacheFile(name, f, sizeof *f) && f->entry.verInitData2 == v.init2 &&
               f->entry.verInitData3 == v.init3 && f->entry.verDefaultFile == v.defaultFile &&
               f->entry.verCustomFile == v.customFile && EntryIsSound(f->entry, model);
  if (valid) {
    *e = f->entry;
    // The slots refer to halftone blocks of the process that wrote the file, so both records must
    // be pointed at this process's blocks before use.
    ResolveHalftoneSlots(&e->record);
    ResolveHalftoneSlots(&e->savedRecord);
  } else {
    e->zero[0] = e->zero[1] = 0;
    e->verInitData2 = v.init2;
    e->verInitData3 = v.init3;
    e->verDefaultFile = v.defaultFile;
    e->verCustomFile = v.customFile;
    BuildModelEntry(model, e);
    // Cleared only for the copy that goes to disk; the entry in memory is marked loaded at the end
    // on either path.
    e->loaded = 0;
    WriteModelCache(model, e);
  }
  if (f) GlobalFree(f);
  e->loaded = 1;
}

} // namespace

void GetDataFolder(LPWSTR out, int cch) {
  WCHAR folder[kPathChars] = {};
  // The low byte of GetVersion is the major version: version 6.1 gives 0x0106 in the low word,
  // hence 6.
  if ((GetVersion() & 0xFF) > 5) {
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) != S_OK) folder[0] = 0;
    lstrcatW(folder, TEXT("\\QXPT"));
  } else {
    GetSystemDirectoryW(folder, MAX_PATH);
  }
  CopyText(out, cch, folder);
}

// The stem of the key's value becomes the file name, cut at the first dot: "AB.CD.DLL" in folder
// C:\Data gives C:\Data\AB.cah. A value with no dot in its first 256 characters gives no name.
bool GetCacheFileName(LPCWSTR section, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR value[kPathChars];
  if (ReadDriverDat(section, key, value, kPathChars, FALSE) == 0) return false;
  int dot = -1;
  for (int i = 0; i < 256 && value[i]; ++i)
    if (value[i] == '.') {
      dot = i;
      break;
    }
  if (dot < 0) return false;
  value[dot] = 0;
  WCHAR name[kPathChars * 2];
  GetDataFolder(name, kPathChars);
  int len = lstrlenW(name);
  if (len == 0 || name[len - 1] != '\\') lstrcatW(name, TEXT("\\"));
  lstrcatW(name, value);
  lstrcatW(name, TEXT(".cah"));
  // Refused rather than cut, because a shortened path would name a different file.
  if (lstrlenW(name) >= cch) return false;
  CopyText(out, cch, name);
  return true;
}

// Searches without the lock, relying on the published count and on entries that stay in place. The
// pointer is good until FreeModelCache. It only finds models that LoadModelData has already added.
ModelCacheEntry *FindModelEntry(LPCWSTR model) {
  if (!model || !*model) return nullptr;
  int n = g_entryCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (CompareNoCase(g_entries[i]->record.modelName, model)) return g_entries[i];
  return nullptr;
}

// Compares the name inside the default settings, not the one in the record.
DefaultSettings *FindModelDefaults(LPCWSTR model) {
  if (!model || !*model) return nullptr;
  int n = g_entryCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (CompareNoCase(g_entries[i]->defaults.modelName, model)) return &g_entries[i]->defaults;
  return nullptr;
}

// Holds the lock for the whole load, so two threads cannot add the same model twice. The versions
// of the data files are read again on every call, which is how a changed file is noticed. If
// given, stamps must have room for six values: four versions and two that are set to zero.
int LoadModelData(LPCWSTR model, SHORT *stamps, BOOL force) {
  if (!model || !*model) return 0;
  LibLock lock;
  ModelCacheEntry *e = FindModelEntry(model);
  bool added = false;
  if (!e) {
    int n = g_entryCount.load(std::memory_order_relaxed);
    // A full cache also returns 0, so a caller needing the entry has to look it up and test for
    // null.
    if (n >= kMaxModels) return 0;
    // Zeroed memory leaves loaded at 0, which forces the first refresh below.
    e = static_cast<ModelCacheEntry *>(GlobalAlloc(GPTR, sizeof(ModelCacheEntry)));
    if (!e) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return -1;
    }
    added = true;
  }
  WCHAR path[kPathChars], def[kPathChars], custom[kPathChars];
  Versions v{};
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile2"), path, kPathChars);
  v.init2 = ReadDataVersion(path);
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile3"), path, kPathChars);
  v.init3 = ReadDataVersion(path);
  ModelFiles(model, def, custom);
  v.defaultFile = ReadDataVersion(def);
  v.customFile = ReadDataVersion(custom);

  // The global tables come first because building a model reads the paper row count they set.
  if (!g_header.globalLoaded || e->verInitData2 != v.init2 || e->verInitData3 != v.init3 || force)
    RefreshGlobalTables(v);
  if (!e->loaded || e->verDefaultFile != v.defaultFile || e->verCustomFile != v.customFile || force)
    RefreshModelEntry(model, e, v);
  // The entry is published only now that it is complete, since searches do not take the lock. The
  // slot is filled before the count grows.
  if (added) {
    int n = g_entryCount.load(std::memory_order_relaxed);
    g_entries[n] = e;
    g_entryCount.store(n + 1, std::memory_order_release);
  }

  int result = 0;
  if (stamps) {
    // With stamps 3, 1, 2, 0 against versions 3, 1, 4, 0 the third differs: the result is 1 and
    // that stamp becomes 4.
    const SHORT mine[4] = {e->verInitData2, e->verInitData3, e->verDefaultFile, e->verCustomFile};
    for (int i = 0; i < 4; ++i) {
      if (stamps[i] != mine[i]) result = 1;
      stamps[i] = mine[i];
    }
    stamps[4] = stamps[5] = 0;
  }
  return result;
}

// Ends the life of every pointer the searches have returned. Clearing the header makes a later
// load refresh the global tables again.
void FreeModelCache() {
  int n = g_entryCount.exchange(0);
  for (int i = 0; i < n; ++i) {
    GlobalFree(g_entries[i]);
    g_entries[i] = nullptr;
  }
  g_header = CacheHeader{};
}

} // namespace qxpt
