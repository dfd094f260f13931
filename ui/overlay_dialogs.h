// Overlays: the defined-overlay record and its QXPT.INI section "Defined
// Overlay", the overlay dialog (template 1300) that chooses the job's
// overlays, the definition dialog (template 1400) and the test print.
#pragma once
#include "sheet_pages.h"
#include "qx_system.h"

namespace qxpt {

// One defined overlay: a node of the sheet's overlay list.
struct OverlayRecord {
  HGLOBAL next;   // node links
  HGLOBAL prev;
  DWORD Id;       // a single bit, unique in the list
  WCHAR Name[64]; // at most 63 characters, no '!'
  WCHAR Forms[32];  // one to three form numbers joined by ','
  DWORD PageRule;   // 0 every page, 1 first, 2 odd, 3 even, 4 the pages listed
  WCHAR Pages[256]; // page list for rule 4, normalised
};
static_assert(sizeof(OverlayRecord) == kOverlayItemSize);
static_assert(offsetof(OverlayRecord, Id) == 16 && offsetof(OverlayRecord, Name) == 20 &&
              offsetof(OverlayRecord, Forms) == 148 && offsetof(OverlayRecord, PageRule) == 212 &&
              offsetof(OverlayRecord, Pages) == 216);

constexpr INT kOverlayTemplate = 1300, kOverlayDefineTemplate = 1400;
constexpr INT kMaxDefinedOverlays = 32, kMaxJobOverlays = 4;

// Controls of template 1300.
constexpr INT kOvOnCheck = 1310, kOvJobList = 1312, kOvAdd = 1313, kOvRemove = 1314, kOvAllList = 1321;
constexpr INT kOvDefine = 1322, kOvTestPrint = 1323;
// Controls of template 1400.
constexpr INT kOdList = 1411, kOdAdd = 1412, kOdDelete = 1413, kOdModify = 1414, kOdName = 1421, kOdForms = 1423;
constexpr INT kOdRule = 1425, kOdPages = 1427;

// LoadDefinedOverlays is declared with the other loaders (sheet_pages.h).
void SaveDefinedOverlays(SheetState *sheet);
// The sheet's current overlay record (the one the definition dialog opens with).
OverlayRecord *CurrentOverlay(SheetState *sheet);
// A page of the one overlay on the sheet's printer: 1 when printed, else 0.
int OverlayTestPrint(SheetState *sheet, DWORD overlayId);

void SetOverlayListColumns(HWND dialog, SheetState *sheet, INT list);
void FillOverlayList(HWND dialog, SheetState *sheet, INT list, BOOL all);
void RefreshOverlayDialog(HWND dialog, SheetState *sheet, BOOL keepSelector);
// Validates the edit fields (a warning and FALSE on the first failure) and
// writes the normalised texts back into the record and the fields.
BOOL ValidateOverlayFields(HWND dialog, SheetState *sheet, OverlayRecord &edit);
void ApplyOverlayDefinition(HWND dialog, SheetState *sheet, OverlayRecord &edit, INT command);
void DeleteOverlayDefinition(HWND dialog, SheetState *sheet);

INT_PTR CALLBACK OverlayDefineDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qxpt

// Dialog procedure of the overlay dialog; lParam of WM_INITDIALOG is the sheet.
QX_EXPORT INT_PTR CALLBACK OverlayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
