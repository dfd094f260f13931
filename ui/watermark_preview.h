// The watermark preview control (window class QELPAGE_WATERMARK_CTL): a
// scaled sheet with the watermark as it will print, fed by WPM messages.
#pragma once
#include "winapi.h"
#include "qx_system.h"

namespace qxpt {

// Private messages; a nonzero wParam repaints after the change.
constexpr UINT WPM_SETPAPERSIZE = 0x1107;     // lParam LOWORD width, HIWORD height (points)
constexpr UINT WPM_SETOFFSET = 0x1108;        // lParam LOWORD x, HIWORD y (points)
constexpr UINT WPM_SETFONT = 0x1109;          // lParam LOGFONTW *
constexpr UINT WPM_SETANGLE = 0x110A;         // lParam LOWORD degrees
constexpr UINT WPM_SETSIZE = 0x110B;          // lParam LOWORD points
constexpr UINT WPM_SETSTOCKCOLOR = 0x110C;    // lParam LOWORD 0 white, 50 grey, other black
constexpr UINT WPM_SETCOLOR = 0x110D;         // lParam COLORREF
constexpr UINT WPM_REALIZEPALETTE = 0x110E;   // answers the colour
constexpr UINT WPM_SETTEXT = 0x110F;          // lParam text; "!" empties it
constexpr UINT WPM_SETBASEPOS = 0x1123;       // lParam LOWORD 0-7
constexpr UINT WPM_SETMARGINS = 0x1124;       // lParam LOWORD x, HIWORD y (points)
constexpr UINT WPM_SETEDGEOFFSET = 0x1125;    // lParam LOWORD x, HIWORD y (points)
constexpr UINT WPM_SETTRIM = 0x1127;          // lParam LOWORD 0 none, 1 circle, 2 box, 3 double box

constexpr int kWatermarkPreviewChars = 64;

// Internal: lives in a movable block whose handle is in extra slot 0.
struct WatermarkPreviewState {
  SHORT PageWidth, PageHeight;
  SHORT XOffset, YOffset;
  WORD Size;
  WORD Angle;  // 0..359
  COLORREF Color;
  HPALETTE Palette;
  LOGFONTW Font;
  WCHAR Text[kWatermarkPreviewChars];
  SHORT BasePosition;
  SHORT MarginX, MarginY;
  SHORT EdgeOffsetX, EdgeOffsetY;
  SHORT Trim;
};

void PaintWatermarkPreview(HWND window, HDC dc);

} // namespace qxpt

// Window procedure of the class, exported by QXPT_UI.
QX_EXPORT LRESULT CALLBACK WatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
