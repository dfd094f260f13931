// The paper feed options dialog (template 600) and the user long-paper
// editor (template 3100) it opens beside the user paper editor (2000).
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr INT kPaperFeedTemplate = 600, kUserPaperTemplate = 2000, kLongPaperEditTemplate = 3100;

INT_PTR CALLBACK PaperFeedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows every control of the dialog from the working DEVMODE.
void RefreshPaperFeedDialog(HWND dialog, SheetState *sheet);
INT_PTR CALLBACK LongPaperEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qxpt
