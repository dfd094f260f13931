// The Overlay dialog with its overlay records and sections of the plug-in
// INI, and the Define Overlays dialog that edits one record.
#pragma once
#include "sheet_context.h"

namespace psui {

constexpr DWORD kOverlayNameChars = 64;    // 63 characters and the terminator
constexpr DWORD kOverlayFormCount = 3;
constexpr DWORD kOverlayPageChars = 255;   // 254 characters and the terminator
constexpr DWORD kOverlayActiveCount = 4;
constexpr DWORD kOverlayHistoryCount = 10;
constexpr WORD kNoOverlay = 255;           // ends the job's list in OverlayIds

// One defined overlay.
struct OverlayRecord {
  WCHAR name[kOverlayNameChars];
  WORD formCount;  // 0..3
  WCHAR forms[kOverlayFormCount][kOverlayNameChars];
  WORD pageMode;   // 0 all, 1 first, 2 odd, 3 even, 4 custom pages
  WCHAR customPages[kOverlayPageChars];
};

// The sheet's overlay working data.
struct OverlayDirectory {
  WORD activeCount;                   // 0..4
  WORD active[kOverlayActiveCount];   // defined overlays in print order
  WORD definedCount;                  // 0..32
  WORD historyCount;                  // 0..10
  WCHAR history[kOverlayHistoryCount][kOverlayNameChars];  // most recent first
};

// ---- Overlay dialog (template 109) ----
INT_PTR CALLBACK OverlayListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void LoadOverlayDialog(HWND dialog, DocumentSheetContext &c);
// flags: 1 select the mode, 2 fill the active list, 4 fill the defined list,
// 0x40 empty a list before filling it.
void FillOverlayLists(HWND dialog, DocumentSheetContext &c, DWORD flags);
void UpdateOverlayButtons(HWND dialog, DocumentSheetContext &c);
void ClearListSelection(HWND dialog, INT listId, INT count);
BOOL IsSelectedOverlayActive(HWND dialog, DocumentSheetContext &c);
void InitOverlayListView(HWND dialog, DocumentSheetContext &c, INT listId);
LRESULT CALLBACK OverlayListPaintProc(HWND list, UINT msg, WPARAM wp, LPARAM lp);
// Reads the directory and records from the committed sections, or from the
// staged ones when overlayStage is 1; values are cut to their limits.
void LoadOverlaySections(DocumentSheetContext &c);
// Writes them to the staged sections when overlayStage is 1, else to the
// committed ones.
void SaveOverlaySections(DocumentSheetContext &c);
void FreeOverlayData(DocumentSheetContext &c);

// ---- Define Overlays dialog (template 203), on record overlayEditNumber ----
INT_PTR CALLBACK OverlayFormsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void InitOverlayForms(HWND dialog, DocumentSheetContext &c);
void ShowOverlayRecord(HWND dialog, DocumentSheetContext &c);
void FillDefinedForms(HWND dialog, const OverlayRecord &record);
void FillFormHistory(HWND dialog, const OverlayDirectory &directory);
BOOL IsFormListed(HWND dialog, LPCWSTR name);
BOOL CanRenameForm(HWND dialog);
void PushFormHistory(HWND dialog, OverlayDirectory &directory);
// The page-list filter of the custom pages field: digits (no leading zero,
// at most four), one '-' per item and ',' only after a number. Returns the
// number of characters removed.
INT FilterPageList(LPCWSTR text, LPWSTR out);
// The form-name filter: ASCII above the space except % ( ) / < > [ \ ] { }.
INT FilterFormName(LPCWSTR text, LPWSTR out);

} // namespace psui
