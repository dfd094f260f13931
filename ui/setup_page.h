// The Setup page of the document sheet (template 100), its duplex-unit
// question (template 3912) and the About dialog (template 1800).
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

constexpr INT kSetupTemplate = 100, kAboutTemplate = 1800, kDuplexUnitTemplate = 3912;

// Refreshes every control of the page from the working DEVMODE; the
// saved-setting combo is refilled unless keepSettingItem. Returns 1.
int RefreshSetupPage(HWND page, SheetState *sheet, int keepSettingItem);
// Asks whether the duplex unit is installed, for source 1 with duplex
// wanted, until the printer data "DuplexTray" holds a nonzero answer.
void AskDuplexUnit(HWND page, SheetState *sheet, INT source, bool duplexWanted);
INT_PTR CALLBACK DuplexUnitDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qxpt

// The page procedure, exported by name as well.
QX_EXPORT INT_PTR CALLBACK SetupDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
