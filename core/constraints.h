// The constraint check the pages run before they write a guarded change.
#pragma once
#include "sheet_state.h"

namespace qxpt {

// The paper-list row the check works on: user long papers count as paper
// 278, the output paper stands in when fit-to-paper is on (not for 278),
// user papers count as 256, an unknown paper gives the default row.
int PaperToModelRow(const SheetState *sheet, int paperId, int outputPaperId);
// Checks the candidate combination (the sheet's ChangeReason names the
// change) and shows the conflict dialog for conflicts: 1 keeps the change
// (no conflict, or the fixes accepted), 2 rolls it back.
int CheckConstraints(HWND owner, SheetState *sheet, int row, int source, int media, int duplex, int outputBin,
                     int layout, int options, int binding, DWORD finishing);

} // namespace qxpt
