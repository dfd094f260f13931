// The saved-setting selector of the pages and sub-dialogs: combo 141 with
// the defaults, the current settings and the user's saved sets, Save (142)
// and Delete (143), and the set-name dialog (template 2100).
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr INT kSettingSetNameTemplate = 2100;
constexpr INT kSettingNameEdit = 2111, kSettingPaperCheck = 2112;
// String of the library's own table: a saved set whose file could not be written.
constexpr UINT kIdsSettingSetNotWritten = 2070;

// Fills combo 141, selects the working SettingSetItem and copies its text
// into SettingSetName.
void FillAndSelectSettingSet(HWND dialog, SheetState *sheet);
// CBN_SELCHANGE of combo 141: 1 when the working settings were replaced.
int OnSettingSetSelected(HWND dialog, SheetState *sheet);
void SaveSettingSet(HWND dialog, SheetState *sheet);
void DeleteSettingSet(HWND dialog, SheetState *sheet);
INT_PTR CALLBACK SettingSetNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND of 141, 142 and 143 with the Delete button's state after each;
// *handled false for other commands. Returns 1 when the caller must refresh
// its controls (without refilling combo 141).
int HandleSettingSetCommand(HWND dialog, SheetState *sheet, WPARAM wParam, bool *handled);

} // namespace qxpt
