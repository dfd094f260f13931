// INTERIM: the Watermark (issue 69) and Overlay (issue 70) dialog procedures
// and the list and overlay routines the Job Options page calls at Apply and
// Cancel. Replaced, and this file with interim_page_dialogs.cpp deleted, by
// those issues.
#pragma once
#include "sheet_context.h"

namespace psui {

INT_PTR CALLBACK WatermarkListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK OverlayListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void SaveWatermarkSection(DocumentSheetContext &c);
void FreeWatermarkList(DocumentSheetContext &c);
void LoadOverlaySections(DocumentSheetContext &c);
void SaveOverlaySections(DocumentSheetContext &c);
void FreeOverlayData(DocumentSheetContext &c);

} // namespace psui
