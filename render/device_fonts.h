// The printer's resident fonts as device fonts of this library: the font
// list copied from the font data library, the engine's font queries and the
// glyph sets of the double-byte code pages.
#pragma once
#include "font_resources.h"
#include "model_records.h"
#include "pdev.h"

// One per vector-mode PDEV. In both copies a record's faceName is the name's
// address and adjustTableOffset the table's address (0 without a table);
// fontRow is the model's matching printer-font row (or null) and metrics
// the font's own FontMetrics copy (or null; aliases have none).
struct DeviceFontList {
  DWORD directoryCount;
  DWORD aliasCount;
  FontDirectoryRecord *directory;
  FontDirectoryRecord *aliases;
  BYTE *metricsScaled;  // per directory record: its fixed-size metrics are scaled
};

// Print quality DMRES_HIGH: black text is merged with the alternative merge
// control and its glyphs are asked for as handles.
inline constexpr SHORT kQualityHigh = -4;

// Glyph-set resources of this library.
inline constexpr WORD kGlyphSetResourceType = 260;

// The font list of the printer's font data library, with the rows of the
// model's cache entry; null when the library, its directory or its alias list
// is missing or malformed, or memory runs out.
DeviceFontList *LoadDeviceFontData(HANDLE printer, const qxpt::ModelCacheEntry *entry);
void FreeDeviceFontData(DeviceFontList *list);

// Sets the PDEV's font fields from the list of its printer (all zero and
// FALSE without one); FreeDeviceFonts frees the list.
BOOL LoadDeviceFonts(PDEV *pdev);
void FreeDeviceFonts(PDEV *pdev);

// The FontMetrics copy of a record and its IFIMETRICS; null when missing.
const FontMetricsHeader *RecordMetrics(const FontDirectoryRecord *record);
IFIMETRICS *RecordIfiMetrics(const FontDirectoryRecord *record);

// The glyph set of directory face (1-based): a double-byte set of this
// library, built once per process, or the default 256-glyph set.
FD_GLYPHSET *GetGlyphSet(PDEV *pdev, ULONG face);
// Frees the double-byte sets built so far (the driver is being disabled).
void FreeGlyphSets();

// Advance of a glyph code in font units, or for a fixed-size face in 1/6000
// inch scaled to the resolution; 0 for a code the metrics have no width for.
LONG GetDeviceGlyphWidth(PDEV *pdev, FONTOBJ *font, const FontMetricsHeader *metrics, ULONG code);

// Length of the vector (x, y), rounded up.
LONG VectorLength(LONG x, LONG y);

// A point of font units through the FONTOBJ's transform (XF_LTOFX or XF_LTOL).
POINTL TransformPoint(XFORMOBJ *xform, ULONG mode, LONG x, LONG y);
// (v + 8) with the low four bits cleared: a 28.4 value rounded to whole units.
inline LONG RoundFix(LONG v) { return (v + 8) & ~15L; }
