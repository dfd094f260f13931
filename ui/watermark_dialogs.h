// The watermark list dialog (template 901) and the watermark edit dialog
// (template 1000), and the display operations they share: a watermark
// record in the controls and in the preview control 912, the sliders and
// the spin buttons.
#pragma once
#include "watermark_store.h"
#include "qx_system.h"

namespace qxpt {

constexpr INT kWatermarkListTemplate = 901, kWatermarkEditTemplate = 1000;
constexpr UINT kIdsWatermarkListTitle = 2006, kIdsWatermarkEditTitle = 10400;

// Controls of the two templates.
constexpr INT kWmList = 911, kWmPreview = 912, kWmNew = 913, kWmDelete = 914, kWmEdit = 915, kWmFirstPage = 916;
constexpr INT kWmApplyEdit = 2715;
constexpr INT kWmText = 1011, kWmSizeEdit = 1013, kWmSizeSlider = 1014, kWmAngleEdit = 1016, kWmAngleSlider = 1017;
constexpr INT kWmFont = 1018, kWmColor = 1019, kWmTrimGroup = 1020, kWmTrimFirst = 1021;
constexpr INT kWmBasePosition = 1031, kWmXEdit = 1034, kWmXSpin = 1035, kWmYEdit = 1037, kWmYSpin = 1038;
constexpr INT kWmJobInfoGroup = 1040, kWmJobInfoFirst = 1041;
constexpr INT kWmSizeSpin = 2717, kWmAngleSpin = 2718, kWmNoOffset = 2719, kWmOffset = 2720;
constexpr INT kWmXSlider = 2721, kWmYSlider = 2722;

// Entries of the list: the none entry and 16 watermarks.
constexpr INT kWatermarkListMax = 17;

// The sheet's current watermark record (the one the dialogs edit).
WatermarkRecord *CurrentWatermark(SheetState *sheet);

void SelectWatermarkFromList(HWND dialog, bool fromSelection);
void FillWatermarkList(HWND dialog, SheetState *sheet);
void RefreshWatermarkDialog(HWND dialog, SheetState *sheet, bool keepSettingCombo);
void ReselectSavedWatermark(HWND dialog, SheetState *sheet, LPCWSTR key);
// Stores the current record as a new entry and appends its item; FALSE,
// leaving list and list box alone, when nothing could be stored.
BOOL AddWatermarkFromEdit(HWND dialog);
void UpdateSelectedWatermark(HWND dialog, SheetState *sheet);
void RemoveSelectedListItem(HWND dialog, SheetState *sheet);
void ReloadWatermarks(HWND dialog, SheetState *sheet);
void InitWatermarkControls(HWND dialog, SheetState *sheet);
// Shows a record in the controls, repairing its out-of-range fields first.
void ShowWatermarkRecord(HWND dialog, WatermarkRecord &record);
void SendWatermarkToPreview(HWND dialog, SheetState *sheet, const WatermarkRecord &record);
void ComposeJobInfoPreviewText(HWND dialog, SheetState *sheet, const WatermarkRecord &record);
// The job-information item names of a word, blank-separated, cut at 63
// characters (never inside a surrogate pair).
void JobInfoPreviewText(SheetState *sheet, const WatermarkRecord &record, LPWSTR out, int cch);
// The edit fields into the record at IDOK, clamped to their ranges.
void ReadWatermarkControls(HWND dialog, WatermarkRecord &record);

// WM_HSCROLL / WM_VSCROLL from a slider or spin button of either dialog;
// FALSE when the sender is neither.
BOOL HandleWatermarkScroll(HWND dialog, HWND sender, INT code, INT position);

INT_PTR CALLBACK WatermarkEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qxpt

// Dialog procedure of the watermark list dialog; lParam of WM_INITDIALOG is
// the sheet.
QX_EXPORT INT_PTR CALLBACK WatermarkDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
