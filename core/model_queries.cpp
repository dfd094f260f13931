// Queries on a model record: papers, sources, paper and media types,
// resolutions and the model's size limits.
#include <string>
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "user_papers.h"

namespace qxpt {

// Indexes above 255 denote paper types and are passed on. An index outside the list falls back to
// the default source, which is tested again because it comes from the model's data; 0 means no
// source.
int GetSourceIdAt(const ModelRecord *record, int index) {
  if (index > 255) return GetPaperTypeIdAt(record, index);
  if (index < 0 || index >= record->sourceCount) index = record->defaultSource;
  if (index < 0 || index >= record->sourceCount || index >= kShortListCapacity) return 0;
  int row = record->sources[index];
  return row >= 0 && row < kSourceRows ? g_sourceTable[row].id : 0;
}

// Paper types are numbered from 256, so 258 is list position 2. Anything outside the list, values
// below 256 included, takes the default type.
int GetPaperTypeIdAt(const ModelRecord *record, int value) {
  int index = value - 256;
  if (index < 0 || index >= record->paperTypeCount) index = record->defaultPaperType;
  if (index < 0 || index >= record->paperTypeCount || index >= kShortListCapacity) return 0;
  int row = record->paperTypes[index];
  return row >= 0 && row < kPaperTypeRows ? g_paperTypeTable[row].id : 0;
}

// Returns a position in the working paper list, not a row of g_paperTable. Negative results
// differ: -1 is unknown, -2 a user paper and -3 a user long paper. Callers that need a list
// position must treat all three as absent.
int FindPaperRow(const ModelRecord *record, int paperId) {
  int count = record->paper.count > kPaperListCapacity ? kPaperListCapacity : record->paper.count;
  for (int i = 0; i < count; ++i) {
    int row = record->paper.rows[i];
    if (row >= 0 && row < kPaperTableRows && g_paperTable[row].paperId == paperId) return i;
  }
  // Id 0 is not looked up among the user papers.
  if (paperId == 0) return -1;
  WORD out[64];
  if (QueryUserPapers(record, 2, out, paperId, nullptr) != -1) return -2;
  if (QueryUserLongPapers(record, 2, out, paperId) != -1) return -3;
  return -1;
}

// The finisher limits apply only when the A3 flag and bit 0x8000 of the finisher type are both
// set. The result points into the cache entry and is null for a model that is not loaded.
const SizeLimitRecord *GetPaperSizeLimits(const ModelRecord *record) {
  ModelCacheEntry *e = record ? FindModelEntry(record->modelName) : nullptr;
  if (!e) return nullptr;
  bool finisher = (record->flags & kFlagA3Printer) && (record->finisherType & 0x8000);
  return &e->sizeLimits[finisher ? kLimitFinisherPortrait : kLimitFreeSizePortrait];
}


// ---- further record queries ----

namespace {

struct ResolutionRow {
  int dpi;
  int mode;
};
// Indexed by the quality type stored in the record, 0 to 5, so the order is fixed. Types 1 to 4
// are all 600 dpi and differ only in mode.
const ResolutionRow kResolutions[] = {{300, 16}, {600, 0}, {600, 1}, {600, 2}, {600, 32}, {1200, 0}};

// The default is returned unchecked, so callers test the range once more.
int Clip(int index, int count, int defaultIndex) {
  return (index < 0 || index >= count) ? defaultIndex : index;
}

// The paper-table row of a working-list index, or null.
const PaperRow *PaperAt(const ModelRecord *r, int index) {
  if (index < 0 || index >= r->paper.count || index >= kPaperListCapacity) return nullptr;
  int row = r->paper.rows[index];
  return row >= 0 && row < kPaperTableRows ? &g_paperTable[row] : nullptr;
}

// Unlike PaperAt, this falls back to the default paper. For an index outside the list the names,
// masks and printable sizes are thus those of the default paper, while the id, flags and size
// queries give 0.
int PaperRowNumber(const ModelRecord *r, int index) {
  index = Clip(index, r->paper.count, r->paper.defaultIndex);
  if (index < 0 || index >= r->paper.count || index >= kPaperListCapacity) return -1;
  int row = r->paper.rows[index];
  return row >= 0 && row < kPaperTableRows ? row : -1;
}

// Media rows belong to the model's cache entry rather than to a shared table, so a model that is
// not loaded has none.
const MediaTypeRecord *MediaAt(const ModelRecord *r, int index) {
  ModelCacheEntry *e = FindModelEntry(r->modelName);
  if (!e) return nullptr;
  index = Clip(index, r->mediaTypeCount, r->defaultMediaType);
  if (index < 0 || index >= r->mediaTypeCount || index >= kShortListCapacity) return nullptr;
  int row = r->mediaTypes[index];
  return row >= 0 && row < e->mediaTypeCount && row < kMediaTypeRows ? &e->mediaTypes[row] : nullptr;
}

// Takes the buffer size in bytes and the limit without the terminator: 64 bytes hold 32
// characters, and a limit of 29 reduces that to 30 with the terminator. Returns the length copied.
int CopyName(LPCWSTR name, LPWSTR out, int outBytes, int maxChars) {
  int cch = outBytes / int(sizeof(WCHAR));
  if (cch <= 0) return 0;
  if (cch > maxChars + 1) cch = maxChars + 1;
  CopyText(out, cch, name);
  return lstrlenW(out);
}

// Slots -4 to -1 map to elements 0 to 3; callers must keep to that range.
int QualityOfSlot(const ModelRecord *r, int slot) { return r->qualityTypes[slot + 4]; }

} // namespace

// Gives the position in the model's source list, not the row in g_sourceTable.
int FindSourceRow(const ModelRecord *r, int binId) {
  for (int i = 0; i < r->sourceCount && i < kShortListCapacity; ++i) {
    int row = r->sources[i];
    if (row >= 0 && row < kSourceRows && g_sourceTable[row].id == binId) return i;
  }
  return -1;
}

int FindPaperTypeRow(const ModelRecord *r, int id) {
  for (int i = 0; i < r->paperTypeCount && i < kShortListCapacity; ++i) {
    int row = r->paperTypes[i];
    if (row >= 0 && row < kPaperTypeRows && g_paperTypeTable[row].id == id) return i;
  }
  return -1;
}

int FindMediaTypeRow(const ModelRecord *r, int code) {
  ModelCacheEntry *e = FindModelEntry(r->modelName);
  if (!e) return -1;
  for (int i = 0; i < r->mediaTypeCount && i < kShortListCapacity; ++i) {
    int row = r->mediaTypes[i];
    if (row >= 0 && row < e->mediaTypeCount && row < kMediaTypeRows && e->mediaTypes[row].mediaCode == code) return i;
  }
  return -1;
}

// Tries the slots from -4 upward and takes the first match. Without one it returns -1, so the
// result is always a slot number.
int FindResolutionSlot(const ModelRecord *r, int dpi) {
  for (int slot = -4; slot <= -1; ++slot) {
    // A copy, because ResolveResolution may change the slot it is given.
    int v = slot;
    if (ResolveResolution(r, &v) == dpi) return slot;
  }
  return -1;
}

int GetPaperIdOfRow(const ModelRecord *r, int index) {
  const PaperRow *p = PaperAt(r, index);
  return p ? p->paperId : 0;
}

int GetPaperRowFlags(const ModelRecord *r, int index) {
  const PaperRow *p = PaperAt(r, index);
  return p ? p->flags : 0;
}

// The masks are stored by paper-table row, so the list index has to be translated first.
DWORD GetPaperCapability(const ModelRecord *r, int index) {
  ModelCacheEntry *e = FindModelEntry(r->modelName);
  int row = PaperRowNumber(r, index);
  return e && row >= 0 ? e->paperTrayMasks[row] : 0;
}

int GetPaperRowSize(const ModelRecord *r, int index, SHORT *width, SHORT *length) {
  const PaperRow *p = PaperAt(r, index);
  *width = *length = 0;
  if (!p) return 1;
  // One exact value is enough to use both. Otherwise 127/150, which equals 254/300, turns 300ths
  // of an inch into tenths of a millimetre, and adding 75 rounds to the nearest: 2550 gives 323925
  // / 150 = 2159.
  if (p->exactWidth || p->exactLength) {
    *width = p->exactWidth;
    *length = p->exactLength;
  } else {
    *width = SHORT((p->width * 127 + 75) / 150);
    *length = SHORT((p->length * 127 + 75) / 150);
  }
  return 1;
}

// Orientation 1 selects the portrait pair and any other value the landscape pair. The result is
// always 1; zeros in out mean that no row was found.
int GetPaperPrintableSize(const ModelRecord *r, int index, int orientation, SHORT *out) {
  int row = PaperRowNumber(r, index);
  out[0] = out[1] = 0;
  if (row < 0) return 1;
  const SHORT *v = orientation == 1 ? g_paperTable[row].portrait : g_paperTable[row].landscape;
  out[0] = v[0];
  out[1] = v[1];
  return 1;
}

// The paper id is returned even when the string cannot be loaded; out is then empty.
int GetPaperItemName(HMODULE module, const ModelRecord *r, int index, LPWSTR out, int outBytes) {
  int row = PaperRowNumber(r, index);
  if (outBytes >= int(sizeof(WCHAR))) out[0] = 0;
  if (row < 0) return 0;
  WCHAR name[64];
  if (LoadLangString(module, UINT(g_paperTable[row].longNameId), name, 64) > 0) CopyName(name, out, outBytes, 63);
  return g_paperTable[row].paperId;
}

int GetPaperRowLabel(const ModelRecord *r, int index, LPWSTR out, int outBytes, int width, int length,
                     int unitFlag, HMODULE module) {
  int row = PaperRowNumber(r, index);
  if (outBytes >= int(sizeof(WCHAR))) out[0] = 0;
  if (row < 0) return 0;
  PaperRow &p = g_paperTable[row];
  // Without bit 0 the name is plain text and is copied as it stands.
  if (!(p.flags & 1)) {
    CopyName(p.name, out, outBytes, 63);
    return p.paperId;
  }
  // The row's name is a size format: its "%d" fields become "%s" (once, in
  // the shared table) and take the sizes as text.
  for (int i = 0; p.name[i] && p.name[i + 1]; ++i)
    if (p.name[i] == '%' && p.name[i + 1] == 'd') p.name[i + 1] = 's';
  WCHAR w[16], l[16], unit[32] = {};
  if (unitFlag == 0) {
    FixedToText(w, width, 1);
    FixedToText(l, length, 1);
  } else {
    // Turns tenths of a millimetre into hundredths of an inch, rounded: 2159 gives 2160270 / 2540
    // = 850, that is 8.50 inches.
    FixedToText(w, (width * 1000 + 1270) / 2540, 2);
    FixedToText(l, (length * 1000 + 1270) / 2540, 2);
  }
  LoadLangString(module, unitFlag == 0 ? 2902 : 2903, unit, 32);
  // Only "%s" fields are filled; any other '%' of the table's text is kept.
  std::basic_string<WCHAR> text;
  const WCHAR *args[2] = {w, l};
  int used = 0;
  for (const WCHAR *c = p.name; *c; ++c) {
    // The first field takes the width and the second the length; a third one stays in the text.
    if (c[0] == '%' && c[1] == 's' && used < 2) {
      text += args[used++];
      ++c;
    } else {
      text += *c;
    }
  }
  text += unit;
  CopyName(text.c_str(), out, outBytes, 63);
  return p.paperId;
}

int GetSourceName(const ModelRecord *r, int index, LPWSTR out, int outBytes) {
  index = Clip(index, r->sourceCount, r->defaultSource);
  if (outBytes >= int(sizeof(WCHAR))) out[0] = 0;
  if (index < 0 || index >= r->sourceCount || index >= kShortListCapacity) return 0;
  int row = r->sources[index];
  return row >= 0 && row < kSourceRows ? CopyName(g_sourceTable[row].name, out, outBytes, 29) : 0;
}

int GetPaperTypeName(const ModelRecord *r, int index, LPWSTR out, int outBytes) {
  index = Clip(index, r->paperTypeCount, r->defaultPaperType);
  if (outBytes >= int(sizeof(WCHAR))) out[0] = 0;
  if (index < 0 || index >= r->paperTypeCount || index >= kShortListCapacity) return 0;
  int row = r->paperTypes[index];
  return row >= 0 && row < kPaperTypeRows ? CopyName(g_paperTypeTable[row].name, out, outBytes, 29) : 0;
}

int GetMediaTypeCodeAt(const ModelRecord *r, int index) {
  const MediaTypeRecord *m = MediaAt(r, index);
  return m ? m->mediaCode : 0;
}

DWORD GetMediaTypeTrayMask(const ModelRecord *r, int index) {
  const MediaTypeRecord *m = MediaAt(r, index);
  return m ? m->trayMask : 0;
}

int GetMediaTypeNameId(const ModelRecord *r, int index) {
  const MediaTypeRecord *m = MediaAt(r, index);
  return m ? m->nameId : 0;
}

// Hands out the cached record itself, not a copy, and changes it: bit 0 of infoType is cleared and
// the working paper list is selected anew. List indexes obtained earlier should be looked up
// again. It does not load a model, so null means LoadModelData has not added it.
ModelRecord *GetModelRecord(LPCWSTR model) {
  if (!model) return nullptr;
  ModelCacheEntry *e = FindModelEntry(model);
  if (!e) return nullptr;
  e->record.infoType = SHORT(e->record.infoType & ~1);
  SelectWorkingPaperList(&e->record);
  return &e->record;
}

// Class 1 at 600 dpi without the resident font flag gives 11408 - 320 + 180 = 11268. An unknown
// class counts as class 0, and any dpi other than 300 or 600 takes off 480.
int GetMemoryRequirement(const ModelRecord *r, int pageClass, int dpi) {
  static const int kBase[] = {3316, 11408, 19600, 35984};
  int v = pageClass >= 0 && pageClass <= 3 ? kBase[pageClass] : 3316;
  v -= dpi == 300 ? 160 : dpi == 600 ? 320 : 480;
  if (!(r->flags & kFlagResidentFont)) v += 180;
  return v;
}

// The result is either a slot or a dpi value. Other negative settings become slot -3 and other
// positive ones 600, so -7 gives -3 and 400 gives 600.
int GetModelDefaultResolution(const ModelRecord *r) {
  const DefaultSettings *d = r ? FindModelDefaults(r->modelName) : nullptr;
  if (!d) return 600;
  int v = d->UDPrintQuality;
  if ((v >= -4 && v <= -1) || v == 300 || v == 600 || v == 1200) return v;
  return v < 0 ? -3 : 600;
}

// Accepts a slot or a dpi value. From an empty slot it walks down towards -4 and writes the slot
// it reached back to the caller: if -2 is empty and -3 holds type 1, the result is 600 and
// *quality becomes -3. A dpi value is returned only if some slot offers it, else 600.
int ResolveResolution(const ModelRecord *r, int *quality) {
  int v = *quality;
  if (v >= -4 && v <= -1) {
    for (;;) {
      if (v < -4) return 600;
      int q = QualityOfSlot(r, v);
      if (q != -1) return q >= 0 && q < 6 ? kResolutions[q].dpi : 600;
      *quality = --v;
    }
  }
  if (v == 300 || v == 600 || v == 1200) {
    for (int slot = -4; slot <= -1; ++slot) {
      int q = QualityOfSlot(r, slot);
      // Slots are filled from -4 upward, so the first empty one ends the list.
      if (q == -1) break;
      if (q >= 0 && q < 6 && kResolutions[q].dpi == v) return v;
    }
  }
  return 600;
}

// Looks at the given slot only, without moving to a lower one; an empty slot gives -1. With the
// true-1200 flag and a nonzero flag argument, slot -3 reports mode 32 whatever its type.
int GetResolutionMode(const ModelRecord *r, int slot, int flag) {
  if (slot < -4 || slot > -1) return -1;
  int q = QualityOfSlot(r, slot);
  if (q == -1) return -1;
  if ((r->flags & kFlagTrue1200) && slot == -3 && flag) return 32;
  return q >= 0 && q < 6 ? kResolutions[q].mode : -1;
}

// A negative value is tested as a slot, any other as a dpi value that some slot must resolve to.
int IsResolutionSlotValid(const ModelRecord *r, int v) {
  if (v < 0) return v >= -4 && QualityOfSlot(r, v) != -1 ? 1 : 0;
  for (int slot = -4; slot <= -1; ++slot) {
    int s = slot;
    if (ResolveResolution(r, &s) == v) return 1;
  }
  return 0;
}

// Ids from 356 up are answered by the user papers. Id 256 has no fixed answer and follows the
// caller's customFlag.
int IsEnvelopePaper(const ModelRecord *r, int id, int customFlag) {
  if (id >= 356) {
    WORD out[8] = {};
    return QueryUserPapers(r, 0x109, out, id, nullptr) == -1 ? 0 : out[0] ? 1 : 0;
  }
  switch (id) {
  case 73: case 74: case 91: case 259: case 264: case 271: case 272: case 273: case 274: return 1;
  case 256: return customFlag ? 1 : 0;
  }
  return 0;
}

int IsLongPaper(const ModelRecord *r, int id) {
  int index = FindPaperRow(r, id);
  if (index == -3) return 1;
  if (index < 0) return 0;
  const PaperRow *p = PaperAt(r, index);
  // The flags must equal 16 exactly; a row with further bits set does not count.
  return p && p->flags == 16 ? 1 : 0;
}

// Folds ids onto those a model can list: 620 becomes 278, and 400 or 700 becomes 256, while 356
// stays. A paper missing from the working list, user papers included, is replaced by the default
// paper.
int NormalizePaperId(const ModelRecord *r, int id) {
  if (id >= 617 && id <= 655) id = 278;
  else if (id >= 357) id = 256;
  int index = FindPaperRow(r, id);
  if (index < 0) {
    index = r->paper.defaultIndex;
    id = GetPaperIdOfRow(r, index);
  }
  // A listed paper also needs bit 0x100 in its tray mask, or the default paper is returned; the
  // default itself is not tested for it.
  return (GetPaperCapability(r, index) & 0x100) ? id : GetPaperIdOfRow(r, r->paper.defaultIndex);
}

} // namespace qxpt
