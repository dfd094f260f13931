// INTERIM: the Overlay (issue 70) dialog procedure and the overlay routines
// the Job Options page calls at Apply and Cancel. Replaced, and this file with
// interim_page_dialogs.cpp deleted, by that issue.
#pragma once
#include "sheet_context.h"

namespace psui {

INT_PTR CALLBACK OverlayListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void LoadOverlaySections(DocumentSheetContext &c);
void SaveOverlaySections(DocumentSheetContext &c);
void FreeOverlayData(DocumentSheetContext &c);

} // namespace psui
