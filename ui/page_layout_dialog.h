// The page layout dialog (template 700) and its custom grids: the custom
// poster tiling dialog (template 800) and the exported custom N-up grid
// dialog. All edit the working DEVMODE of the sheet passed at creation.
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

constexpr INT kPageLayoutTemplate = 700, kCustomTilingTemplate = 800;
// Template of the English dialog module for DialogDm_POSCustom.
constexpr INT kCustomNupTemplate = 2770;

// Controls of the page layout dialog.
constexpr INT kNupCombo = 721, kBorderCombo = 723, kPortraitOrderCombo = 727, kLandscapeOrderCombo = 728;
constexpr INT kSignatureCombo = 742, kTwoUpCheck = 744, kBookletBindingCheck = 746;
constexpr INT kBindingMarginEdit = 750, kBindingMarginSpin = 751, kOverlapEdit = 766, kOverlapSpin = 767;
constexpr INT kPosterCombo = 761, kCustomTilingButton = 762, kRegistMarksCheck = 763, kRegistColorButton = 764;
constexpr INT kOverlapCheck = 765;

INT_PTR CALLBACK PageLayoutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CustomTilingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The range error of a length field: message string nameId with the
// bounds 0 and limit (0.1 mm) in the unit the sheet shows.
void ShowRangeError(HWND dialog, const SheetState *sheet, UINT nameId, INT limit);

} // namespace qxpt

// The custom N-up grid; lParam of WM_INITDIALOG is the sheet.
QX_EXPORT INT_PTR CALLBACK DialogDm_POSCustom(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
