// Context help of the plug-in's dialogs, through the help file named by the
// plug-in INI.
#pragma once
#include "winapi.h"

namespace psui {

// Pairs of control id and help context, ended by a zero pair.
extern const DWORD kHelpTable[];
// At WM_INITDIALOG of a dialog (not a page): the "?" caption button before
// Windows Vista, none from Vista on.
void SetContextHelpStyle(HWND dialog);
// WM_HELP and WM_CONTEXTMENU (only the latter with contextMenuOnly) open the
// help for the control; TRUE when the message was one of them.
BOOL HandleContextHelp(UINT msg, WPARAM wp, LPARAM lp, BOOL contextMenuOnly = FALSE);

} // namespace psui
