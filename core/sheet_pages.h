// Pages, list loaders and helpers of the printing-preferences user interface
// that the sheet entries call. Every page receives the SheetState as the
// lParam of its PROPSHEETPAGE.
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

// Document pages (templates 100, 200, 302), the device page (400) and the
// support page (template 800 of the AskQelRES library).
INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DeviceOptionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AskPageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The support page's pictures: DIB 1100 framed at control 1001, bitmap 1003
// with magenta transparent at control 1101.
void DrawFramedDib(HWND page);
void DrawMaskedBitmap(HWND page);
// Whether a packed DIB's header, colour table and bits lie within size bytes.
BOOL IsPaintableDib(const BYTE *data, DWORD size);

// Brings the printer's installed-option data up to date: asks the printer
// (network extension library for a network port with networkQuery, USB
// option library for a local USB port with usbQuery) and writes the result,
// or the stores' values, to printer data and the printer's QXPT.INI section.
// 1 when an option data file was read, else 0.
int AutoConfigureOptions(HANDLE printer, LPCWSTR model, int networkQuery, int usbQuery);
// The sheet's watermark and overlay lists: 0, or 1 on failure.
int LoadWatermarks(SheetState *sheet);
int LoadDefinedOverlays(SheetState *sheet);
// Icons the pages cached.
void DestroyCachedIcons();
// The four window classes of the pages (names from the dialog module when it has them).
BOOL RegisterControlClasses(HMODULE ownModule, HMODULE dialogModule);

} // namespace qxpt

// The Image page, exported by name.
QX_EXPORT INT_PTR CALLBACK ImageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The Job Options page (template 200), exported by name.
QX_EXPORT INT_PTR CALLBACK JobOptionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
