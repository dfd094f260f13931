// The layout preview control (window class QELLAYOUTPREVIEW_CTL): a picture
// of one output sheet (normal and N-up pages, an opened booklet or an
// assembled poster) drawn from a state its owner fills with LPM messages,
// and UpdateLayoutPreview, which sends the working settings to control 30.
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

// Private messages. Every one stores and answers 0; only LPM_REDRAW repaints.
constexpr UINT LPM_SETPAPERSIZE = 0x1117;       // lParam LOWORD width, HIWORD length
constexpr UINT LPM_SETORIENTATION = 0x1118;     // lParam LOWORD
constexpr UINT LPM_SETCELLFRAME = 0x1119;       // lParam LOWORD
constexpr UINT LPM_SETMAXSIZE = 0x111A;         // lParam LOWORD width, HIWORD length
constexpr UINT LPM_SETNUP = 0x111B;             // lParam LOWORD grid, HIWORD order
constexpr UINT LPM_REDRAW = 0x111C;             // wParam nonzero
constexpr UINT LPM_SETDUPLEX = 0x111E;          // wParam
constexpr UINT LPM_SETBINDING = 0x111F;         // wParam edge, lParam LOWORD margin
constexpr UINT LPM_SETOUTPUTSIZE = 0x1120;      // lParam LOWORD width, HIWORD length
constexpr UINT LPM_SETLAYOUT = 0x1121;          // wParam layout mode, lParam finisher booklet
constexpr UINT LPM_SETFINISHING = 0x1122;       // wParam punch code, lParam LOWORD staple code
constexpr UINT LPM_SETPOSTER = 0x1126;          // wParam enlargement, lParam LOWORD columns, HIWORD rows
constexpr UINT LPM_SETREGISTMARKS = 0x1128;     // wParam
constexpr UINT LPM_SETOVERLAP = 0x1129;         // wParam
constexpr UINT LPM_SETOVERLAPWIDTH = 0x112A;    // wParam
constexpr UINT LPM_SETTILEORIENTATION = 0x112B; // wParam 1 or 2
constexpr UINT LPM_SETRIGHTTOLEFT = 0x112C;     // wParam
constexpr UINT LPM_SETBOOKLET2UP = 0x112D;      // wParam
constexpr UINT LPM_SETBITMAPMODULE = 0x112E;    // wParam module
constexpr UINT LPM_SETCOLORMODE = 0x112F;       // wParam
constexpr UINT LPM_SETSIGNATURE = 0x1130;       // lParam

// The control's state; lengths in 0.1 mm. Internal: lives in a movable
// block whose handle is in the window's extra slot 0.
struct LayoutPreviewState {
  WORD PaperWidth, PaperLength;
  WORD Orientation;      // 1 portrait, 2 landscape
  WORD MaxWidth, MaxLength;
  WORD NupGrid;          // above 255: columns << 8 | rows; else a page count
  DWORD CellFrame;
  WORD NupOrder;         // 0 none, 1-4
  WORD Duplex;           // 0 simplex, 1 long edge, 2 short edge
  WORD BindingEdge;      // 0 none, 1 left, 2 top, 3 right, 4 bottom (booklet: 0/1)
  WORD BindingMargin;
  WORD LayoutMode;       // 0 normal or N-up, 1 booklet, 2 poster
  WORD OutputWidth, OutputLength;
  DWORD PunchCode;       // bits 16-18 hole count code, bits 20-22 edge code
  WORD StapleCode;
  WORD Enlarge;          // 2, 4, 9 or 0xFFFF (custom)
  WORD PosterColumns, PosterRows;
  DWORD RegistMarks;
  DWORD Overlap;
  WORD OverlapWidth;
  WORD TileOrientation;
  WORD RightToLeft;
  WORD Booklet2Up;
  HMODULE BitmapModule;
  DWORD ColorMode;
  INT Signature;         // -1: all sheets in one signature
  DWORD FinisherBooklet;
};

// Sends the sheet's working settings to control 30 of the dialog and
// repaints it; returns the result of the last send.
LRESULT UpdateLayoutPreview(HWND dialog, SheetState *sheet);

// Painters (client rectangle and the black, highlight, shadow and face pens).
struct PreviewPens {
  HPEN black, highlight, shadow, face;
};
void PaintLayoutPreview(HWND window, HDC dc);
void PaintNupSheet(HWND window, HDC dc, const LayoutPreviewState &s, const RECT &client, const PreviewPens &pens);
void PaintBooklet(HDC dc, const LayoutPreviewState &s, const RECT &client, const PreviewPens &pens);
void PaintPoster(HDC dc, const LayoutPreviewState &s, const RECT &client, const PreviewPens &pens);
// The number of the N-up page in row r and column c (zero-based).
INT NupPageNumber(INT r, INT c, INT columns, INT rows, INT pages, INT order);

// Test-menu command ids.
constexpr UINT kPreviewMenuFirstGrid = 60, kPreviewMenuBorder = 20;

} // namespace qxpt

// Window procedure of the class, exported by QXPT_UI.
QX_EXPORT LRESULT CALLBACK LayoutPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
