// The watermark record, the sheet's watermark list and its QXPT.INI section
// [Watermark], the copy of the chosen watermark in the private DEVMODE, and
// the custom colours of the colour dialog ([Custom Colors]).
#pragma once
#include "sheet_pages.h"
#include "sheet_routines.h"

namespace qxpt {

// One watermark: a node of the sheet's list and, with the same layout, the
// answer of the renderer's job-information stamp escape; offsets are fixed.
struct WatermarkRecord {
  HGLOBAL next;          // node links; never copied between records
  HGLOBAL prev;
  WORD size;             // points, 1..600
  SHORT angle;           // degrees counter-clockwise, -180..180
  DWORD colour;          // COLORREF, at most 0xFFFFFF
  INT xOffset;           // points, -1000..1000, positive to the right
  INT yOffset;           // points, -1000..1000, positive downwards
  WCHAR key[64];         // "W%07lu"; empty for the none entry and unstored records
  WCHAR face[32];
  WCHAR reservedText[32];
  WCHAR text[64];        // at most 63 characters, no comma
  INT weight;            // LOGFONT lfWeight
  BYTE italic;           // LOGFONT lfItalic
  BYTE charSet;          // LOGFONT lfCharSet
  BYTE reserved422[66];
  INT reservedNumber;    // 300 in records built from the defaults; not used
  SHORT basePosition;    // 0..6 the seven anchors, 7 tiled
  SHORT trim;            // 0 none, 1 circle, 2 box, 3 double box
  WORD jobInfo;          // bits 0-3 job-information items, bit 12 the model's built-in one
  BYTE reserved498[6];
};
static_assert(sizeof(WatermarkRecord) == kWatermarkItemSize);
static_assert(offsetof(WatermarkRecord, size) == 16 && offsetof(WatermarkRecord, angle) == 18 &&
              offsetof(WatermarkRecord, colour) == 20 && offsetof(WatermarkRecord, xOffset) == 24 &&
              offsetof(WatermarkRecord, yOffset) == 28 && offsetof(WatermarkRecord, key) == 32 &&
              offsetof(WatermarkRecord, face) == 160 && offsetof(WatermarkRecord, reservedText) == 224 &&
              offsetof(WatermarkRecord, text) == 288 && offsetof(WatermarkRecord, weight) == 416 &&
              offsetof(WatermarkRecord, italic) == 420 && offsetof(WatermarkRecord, charSet) == 421 &&
              offsetof(WatermarkRecord, reserved422) == 422 && offsetof(WatermarkRecord, reservedNumber) == 488 &&
              offsetof(WatermarkRecord, basePosition) == 492 && offsetof(WatermarkRecord, trim) == 494 &&
              offsetof(WatermarkRecord, jobInfo) == 496 && offsetof(WatermarkRecord, reserved498) == 498);

constexpr WORD kWatermarkJobInfoBuiltIn = 0x1000;
constexpr int kWatermarkKeysRead = 16;
constexpr int kCustomColorCount = 16;

// The colour dialog's custom colours (0xC0C0C0 until loaded).
extern COLORREF g_customColors[kCustomColorCount];
// Whether the model's job-information watermark library was found by the
// last LoadWatermarks.
extern BOOL g_jobInfoWmkLibraryPresent;

// LoadWatermarks (declared with the other loaders the sheet entries call)
// rebuilds the sheet's list from QXPT.INI: the none entry, the model's
// job-information watermark where it has one, then the stored watermarks;
// 0, or 1 when memory runs out (the nodes appended so far stay).
// Rewrites [Watermark] from the list (entries without a key are not written).
void SaveWatermarks(SheetState *sheet);
// Stores a record in the list: a keyed record replaces the node of its key
// when it differs; a record without a key gets a new key and a new node.
// 1 when the list changed.
int StoreWatermark(SheetState *sheet, WatermarkRecord &record);
// A record from the model's default watermark settings (link zeroed).
void BuildDefaultWatermark(SheetState *sheet, WatermarkRecord &record);
// The model's built-in job-information watermark.
void BuildJobInfoWatermark(SheetState *sheet, WatermarkRecord &record);
// Copies a record's fields over another, keeping the target's link.
void CopyWatermarkRecord(WatermarkRecord &target, const WatermarkRecord &source);
// The [Watermark] value of a record.
void FormatWatermarkValue(const WatermarkRecord &record, LPWSTR out, int cch);
// Fills a record's fields from a [Watermark] value, clamped to their ranges.
void ParseWatermarkValue(LPCWSTR value, WatermarkRecord &record);
// The chosen watermark into the private DEVMODE; selected: an entry other
// than the none entry was chosen (bit 0 of the flag word).
void CopyWatermarkToDevMode(DevModePrivate *devModePrivate, const WatermarkRecord &record, BOOL selected);

void LoadCustomColors();
void SaveCustomColors();

// Font enumeration: adds TrueType family names to the combo box in lParam;
// copies each family's LOGFONTW to the buffer in lParam.
int CALLBACK FontEnumAddProc(const LOGFONTW *font, const TEXTMETRICW *metrics, DWORD type, LPARAM lParam);
int CALLBACK FontEnumCopyProc(const LOGFONTW *font, const TEXTMETRICW *metrics, DWORD type, LPARAM lParam);

} // namespace qxpt
