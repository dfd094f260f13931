// Routines the plug-in's pages and dialogs share: ranges of controls, the
// numeric edit filter and the take-ownership privilege switch.
#pragma once
#include "winapi.h"

namespace psui {

// Each control of the range keeps its state or is disabled: with enable set
// only an already enabled control stays enabled.
void EnableControlRange(HWND window, INT first, INT last, BOOL enable);
// Each control of the range shown and enabled, or hidden and disabled.
void ShowControlRange(HWND window, INT first, INT last, BOOL show);
void DestroyControlRange(HWND window, INT first, INT last);
// Keeps a number edit to digits (and a leading sign when isSigned) inside
// minimum..maximum; saved (12 characters) holds the last accepted text.
// Returns the notification code.
UINT NumericEditFilter(HWND window, UINT code, INT id, INT defaultValue, INT minimum, INT maximum, LPWSTR saved,
                       BOOL isSigned);
// Once per sheet, after a page of this plug-in was set up and unless the user
// may change printer data: selects the driver's page (index 2) and returns to
// the current one.
void VisitDriverPageOnce(HWND page);

} // namespace psui

namespace psui {

// The plug-in's own module: the source of its templates, strings and icons.
HMODULE PluginModule();
// A message box with the string of textId and that of captionId (0: the
// system's caption).
INT ShowResourceMessage(HWND owner, UINT textId, UINT captionId, UINT type);
// The shared-printer warning, shown while key "AllertFlag1" of section
// "DisplayAllert" of the plug-in INI is 0; a closing without the box
// checked writes "1" there.
void ShowSharedPrinterWarning(HWND owner, LPCWSTR pluginIni);
INT_PTR CALLBACK SharedPrinterWarningProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

} // namespace psui
