// The device-font list of a vector-mode PDEV, read from the font data
// library named as the driver's data file.
#include <cstring>

#include "device_fonts.h"
#include "renderer.h"

namespace {

void FreeBlock(void *block) {
  if (block) GlobalFree(block);
}

// A resource of the data library: its bytes and size, or null.
const BYTE *FindData(HMODULE module, WORD id, WORD type, DWORD *size) {
  *size = 0;
  const void *data = LoadResourceData(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type), size);
  return static_cast<const BYTE *>(data);
}

// A directory-format resource (head, records, names): the count and a copy
// of the body, or null when the resource is short or its length field does
// not match its size, or a record's name or table lies outside the body.
FontDirectoryRecord *CopyDirectoryBody(const BYTE *data, DWORD size, DWORD *count) {
  if (!data || size < sizeof(FontDirectoryHeader)) return nullptr;
  FontDirectoryHeader head;
  std::memcpy(&head, data, sizeof head);
  if (ULONGLONG(head.length) + sizeof head != size) return nullptr;
  const ULONGLONG recordBytes = ULONGLONG(head.count) * sizeof(FontDirectoryRecord);
  if (recordBytes > head.length) return nullptr;
  auto *records = static_cast<FontDirectoryRecord *>(GlobalAlloc(GPTR, head.length ? head.length : 1));
  if (!records) return nullptr;
  std::memcpy(records, data + sizeof head, head.length);
  const BYTE *body = reinterpret_cast<const BYTE *>(records);
  for (DWORD i = 0; i < head.count; ++i) {
    const FontDirectoryRecord &r = records[i];
    bool nameEnded = false;
    if (r.faceNameOffset >= recordBytes && r.faceNameOffset < head.length && r.faceNameOffset % sizeof(WCHAR) == 0)
      for (ULONGLONG at = r.faceNameOffset; at + sizeof(WCHAR) <= head.length && !nameEnded; at += sizeof(WCHAR))
        nameEnded = body[at] == 0 && body[at + 1] == 0;
    bool tableInside = r.adjustTableEntries == 0 ||
                       (r.adjustTableOffset % 2 == 0 && r.adjustTableOffset <= head.length &&
                        ULONGLONG(r.adjustTableEntries) * sizeof(FontAdjustEntry) <= head.length - r.adjustTableOffset);
    if (!nameEnded || !tableInside) {
      GlobalFree(records);
      return nullptr;
    }
  }
  *count = head.count;
  return records;
}

// The first printer-font row of the model whose face name equals face.
const qxpt::DefaultSubstitutionRow *MatchingRow(const qxpt::ModelCacheEntry *entry, LPCWSTR face) {
  if (!entry) return nullptr;
  int rows = entry->substitutionCount;
  if (rows > qxpt::kSubstitutionRows) rows = qxpt::kSubstitutionRows;
  for (int i = 0; i < rows; ++i) {
    const qxpt::DefaultSubstitutionRow &row = entry->substitutions[i];
    WCHAR name[64];
    lstrcpynW(name, row.printerFont, 64);
    if (lstrcmpiW(name, face) == 0) return &row;
  }
  return nullptr;
}

// Offsets of a copied body become addresses inside it.
void ResolveRecord(FontDirectoryRecord &record, BYTE *body, const qxpt::ModelCacheEntry *entry) {
  record.faceName = reinterpret_cast<LPCWSTR>(body + record.faceNameOffset);
  record.fontRow = MatchingRow(entry, record.faceName);
  record.adjustTableOffset =
      record.adjustTableEntries ? ULONGLONG(reinterpret_cast<ULONG_PTR>(body + record.adjustTableOffset)) : 0;
}

// Where a metrics copy starts inside its block: the IFIMETRICS must be
// 8-byte aligned, and its offset in the resource is 4-byte aligned.
DWORD MetricsShift(const FontMetricsHeader *metrics) { return metrics->ifiMetricsOffset % 8 ? 4 : 0; }

// A copy of a metrics resource, or null for a missing, empty or malformed
// one; *failed is set when memory runs out.
void *CopyMetrics(HMODULE module, WORD id, bool *failed) {
  DWORD size = 0;
  const BYTE *data = FindData(module, id, FONTMETRICS_RESOURCE_TYPE, &size);
  if (!data || size == 0) return nullptr;
  FontMetricsHeader head;
  if (size < sizeof head) return nullptr;
  std::memcpy(&head, data, sizeof head);
  if (head.ifiMetricsOffset % 4 || head.ifiMetricsOffset < sizeof head ||
      ULONGLONG(head.ifiMetricsOffset) + FONTMETRICS_IFI_FIXED_SIZE > size || head.psNameOffset < sizeof head ||
      head.psNameOffset > size)
    return nullptr;
  if (head.kernPairCount &&
      (head.kernTableOffset % 2 || ULONGLONG(head.kernTableOffset) + ULONGLONG(head.kernPairCount) * 6 > size))
    return nullptr;
  DWORD shift = MetricsShift(&head);
  BYTE *block = static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(size) + 8));
  if (!block) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(block + shift, data, size);
  reinterpret_cast<FontMetricsHeader *>(block + shift)->size = size;  // the size of the copy, whatever it said
  return block + shift;
}

void FreeMetrics(void *metrics) {
  if (!metrics) return;
  auto *m = static_cast<FontMetricsHeader *>(metrics);
  GlobalFree(static_cast<BYTE *>(metrics) - MetricsShift(m));
}

void FreeList(DeviceFontList *list, DWORD metricsCopies) {
  for (DWORD i = 0; list->directory && i < metricsCopies; ++i) FreeMetrics(list->directory[i].metrics);
  FreeBlock(list->metricsScaled);
  FreeBlock(list->aliases);
  FreeBlock(list->directory);
  GlobalFree(list);
}

} // namespace

DeviceFontList *LoadDeviceFontData(HANDLE printer, const qxpt::ModelCacheEntry *entry) {
  auto *list = static_cast<DeviceFontList *>(GlobalAlloc(GPTR, sizeof(DeviceFontList)));
  if (!list) return nullptr;
  WCHAR dataFile[MAX_PATH + 1];
  GetDriverDataFile(printer, dataFile);
  HMODULE module = dataFile[0] ? LoadLibraryW(dataFile) : nullptr;
  if (!module) {
    GlobalFree(list);
    return nullptr;
  }
  auto fail = [&](DWORD metricsCopies) {
    FreeList(list, metricsCopies);
    FreeLibrary(module);
    return nullptr;
  };

  DWORD size = 0, count = 0;
  const BYTE *data = FindData(module, FONTDIR_RESOURCE_ID, FONTDIR_RESOURCE_TYPE, &size);
  list->directory = CopyDirectoryBody(data, size, &count);
  if (!list->directory) return fail(0);

  // Japanese double-byte faces only on a Japanese system; kept records move
  // to the front in their order, their names stay where they are.
  const bool japanese = GetACP() == 932;
  BYTE *body = reinterpret_cast<BYTE *>(list->directory);
  DWORD kept = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (list->directory[i].codePage == 932 && !japanese) continue;
    if (kept != i) list->directory[kept] = list->directory[i];
    ResolveRecord(list->directory[kept++], body, entry);
  }
  list->directoryCount = kept;
  list->metricsScaled = static_cast<BYTE *>(GlobalAlloc(GPTR, kept ? kept : 1));
  if (!list->metricsScaled) return fail(0);

  for (DWORD i = 0; i < kept; ++i) {
    bool failed = false;
    list->directory[i].metrics = CopyMetrics(module, list->directory[i].metricsId, &failed);
    if (failed) return fail(i);
  }

  data = FindData(module, FONTALIAS_RESOURCE_ID, FONTALIAS_RESOURCE_TYPE, &size);
  DWORD aliasCount = 0;
  list->aliases = CopyDirectoryBody(data, size, &aliasCount);
  if (!list->aliases) return fail(kept);
  body = reinterpret_cast<BYTE *>(list->aliases);
  for (DWORD i = 0; i < aliasCount; ++i) {
    ResolveRecord(list->aliases[i], body, entry);
    list->aliases[i].metrics = nullptr;
  }
  list->aliasCount = aliasCount;
  FreeLibrary(module);
  return list;
}

void FreeDeviceFontData(DeviceFontList *list) {
  if (list) FreeList(list, list->directoryCount);
}

BOOL LoadDeviceFonts(PDEV *pdev) {
  const qxpt::ModelCacheEntry *entry = pdev->model ? FindRendererModelEntry(pdev->model->modelName) : nullptr;
  DeviceFontList *list = LoadDeviceFontData(pdev->printer, entry);
  DeviceTextState &t = pdev->text;
  pdev->deviceFonts = list;
  if (!list) {
    t.directoryList = t.aliasList = t.activeList = nullptr;
    t.activeCount = t.directoryCount = t.aliasCount = t.trueTypeCompatibleCount = 0;
    pdev->deviceFontCount = 0;
    return FALSE;
  }
  t.directoryList = t.activeList = list->directory;
  t.aliasList = list->aliases;
  t.directoryCount = t.activeCount = list->directoryCount;
  t.aliasCount = list->aliasCount;
  t.trueTypeCompatibleCount = 0;
  for (DWORD i = 0; i < list->directoryCount; ++i)
    if (list->directory[i].attributes & FONT_ATTR_TRUETYPE_COMPATIBLE) ++t.trueTypeCompatibleCount;
  pdev->deviceFontCount = t.directoryCount - t.trueTypeCompatibleCount;
  return TRUE;
}

void FreeDeviceFonts(PDEV *pdev) {
  FreeDeviceFontData(pdev->deviceFonts);
  pdev->deviceFonts = nullptr;
  pdev->deviceFontCount = 0;
  DeviceTextState &t = pdev->text;
  t.directoryList = t.aliasList = t.activeList = nullptr;
  t.currentRecord = nullptr;
  t.activeCount = t.directoryCount = t.aliasCount = t.trueTypeCompatibleCount = 0;
}

const FontMetricsHeader *RecordMetrics(const FontDirectoryRecord *record) {
  return record ? static_cast<const FontMetricsHeader *>(record->metrics) : nullptr;
}

IFIMETRICS *RecordIfiMetrics(const FontDirectoryRecord *record) {
  auto *m = static_cast<BYTE *>(record ? record->metrics : nullptr);
  if (!m) return nullptr;
  return reinterpret_cast<IFIMETRICS *>(m + reinterpret_cast<const FontMetricsHeader *>(m)->ifiMetricsOffset);
}
