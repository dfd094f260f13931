// INTERIM: the Watermark dialog procedure (issue 69) and the list routines
// the Job Options page calls at Apply and Cancel. Replaced, and this file with
// interim_page_dialogs.cpp deleted, by that issue.
#pragma once
#include "sheet_context.h"

namespace psui {

INT_PTR CALLBACK WatermarkListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void SaveWatermarkSection(DocumentSheetContext &c);
void FreeWatermarkList(DocumentSheetContext &c);

} // namespace psui
