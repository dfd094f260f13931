// The long-paper size dialog (template 3000): size, print mode, adjustment
// mode, print start, cut length, margin, paper cutting and cutting on the
// fly of the working DEVMODE, edited in place in millimetres or inches.
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr INT kLongPaperTemplate = 3000;

INT_PTR CALLBACK LongPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Checks 3010 and 3071, radios 3021/3022 and list 3031 from the working DEVMODE.
void RefreshLongPaperDialog(HWND dialog, SheetState *sheet);
// Writes firstId = largest length, +1 = smallest length (12.7 mm), +2 =
// largest width, +3 = smallest width: millimetres with one decimal or, when
// inch is nonzero, inches with three.
void ShowLongPaperLimits(HWND window, INT firstId, INT inch, const SheetState *sheet);

} // namespace qxpt
