// What every property-sheet page and sub-dialog of the printing preferences
// shares: the sheet record as window data, font and captions, help, the
// property-sheet notifications, read-only sheets, the guarded-change
// protocol, combo fillers, input filters, spin rows, the model's web link
// and the summary texts.
#pragma once
#include "constraints.h"  // ChangeKind
#include "sheet_state.h"
#include "sheet_routines.h"

namespace qxpt {

// {control id, string id} caption pairs, ended by control id -1.
struct CaptionPair {
  INT control;
  INT stringId;
};
// {control id, help context} pairs, ended by control id 0.
struct HelpPair {
  INT control;
  DWORD context;
};

// Page help contexts.
constexpr DWORD kHelpSetupPage = 5550, kHelpJobOptionsPage = 5470, kHelpImagePage = 5480, kHelpDevicePage = 6130;

// ---- the page protocol ----
// The sheet record kept as the window's DWLP_USER value.
SheetState *PageSheet(HWND dialog);
// WM_INITDIALOG of a page (lParam: its PROPSHEETPAGEW): keeps the sheet,
// takes the property sheet's font as the sheet's font, applies it and the
// captions. Returns the sheet.
SheetState *InitPage(HWND page, LPARAM lParam, const CaptionPair *captions);
// WM_INITDIALOG of a sub-dialog (lParam: the sheet).
void InitSubDialog(HWND dialog, SheetState *sheet, const CaptionPair *captions);
// The dialog's title from a string of the sheet's string module (at most chars - 1 characters).
void SetDialogTitle(HWND dialog, const SheetState *sheet, UINT id, int chars = 256);
// WM_COMMAND of a sub-dialog's OK and Cancel: each ends the dialog with its
// id, OK once accept (may be null) agrees; FALSE for any other command.
INT_PTR EndSubDialog(HWND dialog, WPARAM wParam, SheetState *sheet, bool (*accept)(HWND dialog, SheetState *sheet));
// WM_NOTIFY from the property sheet. validate (may be null) checks the
// page's fields on PSN_KILLACTIVE and answers the control id to refuse
// with, or 0. Returns the dialog procedure's result; *handled is false for
// notifications pages leave alone.
INT_PTR HandlePageNotify(HWND page, const NMHDR *header, DWORD helpContext, INT (*validate)(HWND page),
                         bool *handled);
// WM_HELP and WM_CONTEXTMENU: pop-up help of a control from the table.
BOOL ShowControlHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const HelpPair *table);
// Disables the listed controls (ended by 0) when the sheet is read-only.
void DisableWhenReadOnly(HWND dialog, const SheetState *sheet, const INT *controls);

// ---- the model's web link (picture 60, text 70) ----
void RefreshModelLink(HWND page, SheetState *sheet);
// Whether an address from the capability file may be opened: it begins
// with "http://" or "https://" in any letter case.
BOOL IsWebAddress(LPCWSTR address);
// A click on 60 or 70 opens the address; FALSE when there is none or it is no web address.
BOOL OpenModelLink(HWND page, SheetState *sheet, INT control);
// WM_SETCURSOR over 60 or 70; WM_CTLCOLORSTATIC for 70. FALSE: not handled.
BOOL HandleLinkCursor(HWND page, SheetState *sheet, HWND over);
HBRUSH HandleLinkColor(HWND page, HDC dc, HWND control);
void DestroyLinkFont();

// ---- guarded changes ----
// Checks a candidate value of the given kind against the model's
// constraints (the conflict dialog opens for conflicts): 1 to keep the
// change, any other value to roll it back.
int CheckGuardedChange(HWND page, SheetState *sheet, INT kind, INT candidate);
// The guarded change of a combo: the candidate is the selected item's
// data; a refused change selects the item of previous again. Returns 1 and
// the candidate when the change may be written.
int GuardComboChange(HWND page, SheetState *sheet, INT combo, INT kind, INT previous, INT *candidate);
// After an accepted change: the current-settings item when the saved-setting
// selector asks for it, then the property sheet hears of the change.
void AfterAcceptedChange(HWND page, SheetState *sheet);
// Shows and enables a control, or hides and disables it; a missing control is left alone.
void ShowAndEnable(HWND dialog, INT id, bool on);
void EnableItem(HWND dialog, INT id, bool on);
// Whether a slider control is a trackbar (else a plain scroll bar).
bool IsTrackbar(HWND control);
// Selects the combo item whose data equals value; FALSE when none has it.
BOOL SelectComboData(HWND combo, LPARAM value);

// ---- the saved-setting selector's current-settings item ----
void SelectCurrentSettingItem(HWND dialog, SheetState *sheet);
int ShouldSelectCurrentSetting(SheetState *sheet);

// ---- helpers ----
INT SetControlTexts(HWND dialog, const CaptionPair *table, HMODULE module);
void SetDialogFont(HWND dialog, HFONT font);
BOOL CALLBACK SetFontEnumProc(HWND child, LPARAM font);
void FillComboWithValues(HWND dialog, INT control, UINT firstId, UINT lastId, const INT *values, INT value,
                         HMODULE module);
INT FillComboWithStrings(HWND dialog, SheetState *sheet, INT control, INT count, UINT firstId, INT position);
INT IsNupSheetPortrait(const SheetState *sheet);
void ShowNumberRangeError(HWND owner, HMODULE strings, UINT nameId, INT maximum);
// The range message (format 3804: name, minimum, maximum) under caption 3801.
void ShowRangeError(HWND owner, HMODULE strings, UINT nameId, LPCWSTR minimum, LPCWSTR maximum);
void ApplyLongPaperCollation(SheetState *sheet);
// fmt with its "%s" fields filled in order from args (missing ones empty);
// any other '%' is kept, so a language module's text cannot ask for
// arguments it lacks.
void FormatStrings(LPCWSTR fmt, const LPCWSTR *args, int count, LPWSTR out, int cch);

// ---- input filters (WM_COMMAND of an edit; they return the code) ----
constexpr int kFilterTextChars = 64;
INT FilterNumericEdit(HWND dialog, INT code, INT control, INT whenEmpty, INT minimum, INT maximum, LPWSTR saved,
                      BOOL isSigned);
constexpr INT kTextFilterNoQuote = 4, kTextFilterNoComma = 8;
INT FilterTextEdit(HWND dialog, INT code, INT control, LPCWSTR whenEmpty, WCHAR lowest, WCHAR highest,
                   INT maxLength, LPWSTR saved, INT savedCapacity, INT kind);

// A spin row: up-down (or scroll bar) control, its edit and range. Length
// rows hold 0.1 mm and show 0.01 inch when the sheet measures in inches.
struct SpinRow {
  INT upDown;
  INT edit;
  INT minimum;
  INT maximum;
  BOOL isSigned;
  BOOL isLength;
};
// Gives each row's control the range that makes every click report a step.
void InitSpinRows(HWND dialog, const SpinRow *rows, INT count);
// WM_VSCROLL from one of the rows' controls: steps the row's value with
// wrap-around. FALSE when the sender is not a row's control.
BOOL StepSpinRow(HWND dialog, const SheetState *sheet, const SpinRow *rows, INT count, HWND sender, INT code,
                 INT position);

// ---- summary texts (controls 31, 32, 33) ----
// Settings summary parts.
constexpr INT kSummaryPaper = 1, kSummaryQuality = 2, kSummaryColor = 4;
void UpdatePaperSummary(HWND page, SheetState *sheet);
void UpdateSourceSummary(HWND page, SheetState *sheet);
void UpdateSettingsSummary(HWND page, SheetState *sheet, INT parts);
// Paper texts as every paper list shows them: the list label or the name,
// with the model's own names for some papers. Returns the paper id.
INT PaperRowText(const SheetState *sheet, INT row, BOOL name, LPWSTR out, INT cch);

} // namespace qxpt
