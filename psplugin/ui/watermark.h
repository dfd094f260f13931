// The Watermark dialog and its list of named watermarks (kept in the plug-in
// INI), the watermark editor, the Font dialog, the custom colours and the
// preview both dialogs show.
#pragma once
#include "sheet_context.h"
#include <string>

namespace psui {

// One watermark in memory (an internal record, not stored as bytes).
struct WatermarkEntry {
  DWORD size;          // points, 1..600
  DWORD printerFont;   // line of the watermark font file, from 0
  SHORT angle;         // degrees, -180..180
  LONG x;              // points, -1000..1000
  LONG y;
  COLORREF color;
  WCHAR text[129];
  WCHAR face[33];      // PostScript font name
  DWORD weight;        // 400 or 700
  BYTE italic;
  BYTE charSet;
  WORD position;       // 0..6, 3 the centre
  WORD trim;           // 0 none, 1 circle, 2 single frame, 3 double frame
  WORD background;
  BYTE firstPageOnly;
  WORD styleCode;
};

// Templates and controls.
constexpr WORD kWatermarkListTemplate = 112, kWatermarkEditorTemplate = 114, kWatermarkFontTemplate = 115;
constexpr INT kWmList = 1401, kWmDelete = 1402, kWmNew = 1403, kWmEdit = 1404, kWmText = 1411, kWmSize = 1413,
              kWmSizeBar = 1414, kWmAngle = 1416, kWmAngleBar = 1417, kWmFontButton = 1418, kWmColorButton = 1419,
              kWmUpDownX = 1421, kWmUpDownY = 1422, kWmX = 1432, kWmY = 1434, kWmPreview = 1436, kWmFirstPage = 1437,
              kWmTrimNone = 1439, kWmPosition = 1443, kWmBackground = 1448, kWfFontList = 1450, kWfFontEdit = 1451,
              kWfStyleList = 1453, kWfStyleEdit = 1454, kWfSizeList = 1456, kWfSizeEdit = 1457;

// Watermark list and records.
INT_PTR CALLBACK WatermarkListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void InitWatermarkTemplate(DocumentSheetContext &c);
void LoadWatermarkList(HWND dialog, OemPrivateDevMode *pdm, DocumentSheetContext &c);
void ShowWatermarkEntry(HWND window, DocumentSheetContext &c);
void UpdateWatermarkButtons(HWND window, DocumentSheetContext &c);
void CopyWatermarkEntry(WatermarkEntry &destination, const WatermarkEntry &source);
void ClearNoneText(HWND window, DocumentSheetContext &c);
void StoreWatermarkInDevMode(OemPrivateDevMode *pdm, DocumentSheetContext &c);
void SaveWatermarkSection(DocumentSheetContext &c);
void FreeWatermarkList(DocumentSheetContext &c);
// One key value of the section read into an entry; the numbers are brought
// into the entry's ranges. The value is changed while it is read.
void ParseWatermarkValue(WCHAR *value, WatermarkEntry &e);
// The key value written for an entry (its text escaped).
std::basic_string<WCHAR> FormatWatermarkValue(const WatermarkEntry &e);
// A string of the plug-in (at most 259 characters).
std::basic_string<WCHAR> WatermarkString(UINT id);
// At most max characters of in, terminated.
void CopyWatermarkText(LPWSTR out, LPCWSTR in, DWORD max);
// The watermark font file (key "WMFONT" of the plug-in INI, in the driver
// folder), process-wide; set up by the Watermark dialog.
LPCWSTR WatermarkFontFile();
void SetWatermarkFontFile(LPCWSTR pluginIni);

// Watermark editor, Font dialog and custom colours.
INT_PTR CALLBACK WatermarkEditorDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK WatermarkFontDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
// The characters before the next ',' or ';' (or the end); the cursor is left
// on the separator.
LPWSTR NextListItem(LPCWSTR &cursor, LPWSTR buffer, DWORD size);
LPWSTR NextListItemStatic(LPCWSTR &cursor);
// Index of a size in the Font dialog's size list, 255 when it is not there.
UINT FontSizeIndex(UINT size);
void LoadCustomColors(LPCWSTR pluginIni);
void SaveCustomColors(LPCWSTR pluginIni);
COLORREF *CustomColors();  // the 16 process-wide custom colours

// Preview.
// Paints control 1436 of the dialog, into target when given (the DC of the
// control's WM_DRAWITEM), else into a DC of the control.
void DrawWatermarkPreview(HWND dialog, HDC target = nullptr);
// The DC a WM_DRAWITEM gives for the preview, else null.
HDC PreviewItemDC(LPARAM lp);
void PreviewPaperSize(const DocumentSheetContext &c, LPCWSTR formName, INT &width, INT &height);

} // namespace psui
