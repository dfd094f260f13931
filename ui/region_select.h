// The region-select control (window class QELPAGE_REGION_CTL): a printer
// picture with polygonal hot regions that the user chooses by mouse or
// arrow keys, and the Setup page's choice of picture and regions.
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

constexpr UINT RSM_SETREGIONS = 0x401;  // wParam count, lParam HRGN array (the control owns them)
constexpr UINT RSM_SETBITMAP = 0x402;   // wParam module (0: lParam is a bitmap handle), lParam id
constexpr UINT RSM_SETBKCOLOR = 0x403;  // lParam COLORREF (0: COLOR_3DFACE)
constexpr UINT RSM_SETCURSEL = 0x404;   // wParam zero-based index
constexpr UINT RSM_SETSTYLE = 0x405;    // wParam 1, lParam bits 0-1

constexpr DWORD RSS_NATURALSIZE = 0x0002;
constexpr DWORD RSS_NOFOCUSRECT = 0x0010;

constexpr INT kPrinterPictureControl = 150;

// Picture and regions of control 150 of the page for the tray code (the
// working SourceOption, plus 8 when the manual feed is shown in use).
void SetPrinterPictureRegions(HWND page, INT code, SheetState *sheet);

} // namespace qxpt

// Window procedure of the class, exported by QXPT_UI.
QX_EXPORT LRESULT CALLBACK RgnSelectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
