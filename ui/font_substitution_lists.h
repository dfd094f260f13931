// The font substitution lists of a dialog (list 1622 and its companions).
#pragma once
#include "sheet_state.h"

namespace qxpt {

void FillFontSubstitutionLists(HWND dialog, SheetState *sheet, int position);

} // namespace qxpt
