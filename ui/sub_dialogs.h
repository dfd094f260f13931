// Sub-dialogs of the Job Options page: the Advanced dialogs, the
// job-information texts, the user and password dialog and the two finishing
// notices. Each is modal, gets the SheetState as the lParam of
// WM_INITDIALOG and ends with IDOK or IDCANCEL.
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

constexpr UINT kAdvancedTemplate = 1201, kAdvancedAltTemplate = 1202;
constexpr UINT kFinishingNoticeTemplate = 2400, kJobInfoTextTemplate = 2420, kFinisherNoticeTemplate = 2430;
constexpr UINT kUserPasswordTemplate = 3800;

// NoticeFlags bits: the notice is not shown again.
constexpr DWORD kNoFinisherNotice = 0x1, kNoFinishingNotice = 0x2;

// The second Advanced form (CompressionMode 1): the first plus the
// compression-level combo.
INT_PTR CALLBACK AdvancedAltDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK JobInfoTextDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UserPasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinishingNoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinisherNoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Parts of the Advanced dialogs.
void RefreshAdvancedDialog(HWND dialog, SheetState *sheet);
void RefreshAdvancedAltDialog(HWND dialog, SheetState *sheet);
// Without the model's offsets: hides the offset group, moves the buttons up
// and makes the dialog shorter.
void FitAdvancedDialogLayout(HWND dialog, SheetState *sheet);

// Parts of the user dialog.
void LoadUserDialog(HWND dialog, SheetState *sheet);
void FillUserFields(HWND dialog, SheetState *sheet);
void EnableUserFields(HWND dialog, SheetState *sheet);

// The value-code dialogs (templates 3200 and 3300).
INT_PTR CALLBACK ValCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ValCodeLiteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qxpt

// The first Advanced form (template 1201).
QX_EXPORT INT_PTR CALLBACK AdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The font substitution dialog (template 1600).
QX_EXPORT INT_PTR CALLBACK FontDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
