// Glyph sets of the device fonts: the double-byte sets built from this
// library's own resources once while the driver is enabled, else the default 256-glyph set.
#include <cstring>
#include <mutex>

#include "renderer.h"
#include "text_output.h"

namespace {

// Maps a device font to a glyph set and builds the double-byte ones on first use. GetGlyphSet
// picks a row from the font record's id and variant, or from its character set, and BuildGlyphSet
// turns the matching resource into an FD_GLYPHSET cached in that row. One lock guards the cached
// pointers. FreeGlyphSets releases them, after which no set handed out earlier may be used.
struct GlyphSetRow {
  WORD id;
  WORD variant;  // 17 matches every variant
  FD_GLYPHSET *built;
};
GlyphSetRow g_glyphSets[] = {{6, 17, nullptr}, {9, 17, nullptr}, {10, 13, nullptr}, {7, 14, nullptr}};
std::mutex g_glyphSetLock;

constexpr WORD kAnyVariant = 17;

DWORD ReadU32(const BYTE *p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// An FD_GLYPHSET from a glyph-set resource; null when the resource is
// malformed or memory runs out. The set lives until the driver is disabled.
FD_GLYPHSET *BuildGlyphSet(const BYTE *data, DWORD size) {
  if (!data || size < 16) return nullptr;
  const DWORD runs = ReadU32(data + 12), glyphs = ReadU32(data + 8);
  // The layout is a 16-byte header, 8 bytes per run, then 4 bytes per glyph. Two runs with 300
  // glyphs put the handles at 32 and need 1232 bytes. The 64-bit sums keep huge counts from
  // wrapping past the check.
  if (runs == 0 || ReadU32(data) != 16 + ULONGLONG(runs) * 8 ||
      16 + ULONGLONG(runs) * 8 + ULONGLONG(glyphs) * 4 > size)
    return nullptr;
  ULONGLONG covered = 0;
  for (DWORD r = 0; r < runs; ++r) {
    WORD count;
    std::memcpy(&count, data + 16 + 8 * r + 2, sizeof count);
    covered += count;
  }
  // The copy loop below advances by the run counts, so a mismatch could overrun the handle array.
  if (covered != glyphs) return nullptr;

  const SIZE_T runBytes = offsetof(FD_GLYPHSET, awcrun) + SIZE_T(runs) * sizeof(WCRUN);
  const SIZE_T total = runBytes + SIZE_T(glyphs) * sizeof(HGLYPH);
  // Header, runs and handles share one block, so a single GlobalFree releases the set and the phg
  // pointers stay valid as long as it does.
  auto *block = static_cast<BYTE *>(GlobalAlloc(GPTR, total));
  if (!block) return nullptr;
  auto *set = reinterpret_cast<FD_GLYPHSET *>(block);
  auto *handles = reinterpret_cast<HGLYPH *>(block + runBytes);
  set->cjThis = ULONG(total);
  set->flAccel = ReadU32(data + 4);
  set->cGlyphsSupported = glyphs;
  set->cRuns = runs;
  const BYTE *source = data + 16 + SIZE_T(runs) * 8;
  for (DWORD r = 0, at = 0; r < runs; ++r) {
    WCRUN &run = set->awcrun[r];
    std::memcpy(&run.wcLow, data + 16 + 8 * r, sizeof run.wcLow);
    std::memcpy(&run.cGlyphs, data + 16 + 8 * r + 2, sizeof run.cGlyphs);
    run.phg = handles + at;
    for (DWORD i = 0; i < run.cGlyphs; ++i, ++at) handles[at] = ReadU32(source + 4 * SIZE_T(at));
  }
  return set;
}

} // namespace

FD_GLYPHSET *GetGlyphSet(PDEV *pdev, ULONG face) {
  // face counts from 1.
  if (!pdev || face < 1 || face > pdev->text.directoryCount) return nullptr;
  const FontDirectoryRecord &record = pdev->text.directoryList[face - 1];
  WORD id = record.glyphSetId, variant = record.glyphSetVariant;
  if (id == 7 && variant == 15) {
    id = 10;
    variant = 13;
  } else if (id != 6 && id != 7 && id != 9 && id != 10) {
    const IFIMETRICS *ifi = RecordIfiMetrics(&record);
    switch (ifi ? ifi->jWinCharSet : 0) {
    case SHIFTJIS_CHARSET: id = 6, variant = 12; break;
    case HANGUL_CHARSET: id = 10, variant = 13; break;
    case GB2312_CHARSET: id = 7, variant = 14; break;
    // The variant can stay as it is, since row 9 matches any.
    case CHINESEBIG5_CHARSET: id = 9; break;
    default: return DefaultGlyphSet();
    }
  }
  GlyphSetRow *row = nullptr;
  for (GlyphSetRow &r : g_glyphSets)
    if (r.id == id && (r.variant == variant || r.variant == kAnyVariant)) {
      row = &r;
      break;
    }
  if (!row) return DefaultGlyphSet();

  // Two first uses on different threads build the set once.
  std::lock_guard<std::mutex> hold(g_glyphSetLock);
  if (!row->built && pdev->selfModule) {
    DWORD size = 0;
    const void *data =
        LoadResourceData(pdev->selfModule, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kGlyphSetResourceType), &size);
    row->built = BuildGlyphSet(static_cast<const BYTE *>(data), size);
  }
  // A failed build returns null rather than the default set, and the row stays empty, so the next
  // call tries again.
  return row->built;
}

void FreeGlyphSets() {
  std::lock_guard<std::mutex> hold(g_glyphSetLock);
  for (GlyphSetRow &row : g_glyphSets) {
    if (row.built) GlobalFree(row.built);
    // Clearing the pointer prevents a second free and lets a later call build the set anew.
    row.built = nullptr;
  }
}
