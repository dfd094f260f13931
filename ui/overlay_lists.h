// What the overlay dialog and the definition dialog share: their list views
// and the defined-overlay lookups.
#pragma once
#include <vector>
#include "overlay_dialogs.h"

namespace qxpt {

void OverlayEnable(HWND dialog, INT id, bool on);
// A message box with caption and text from the string module.
INT OverlayMessage(HWND owner, SheetState *sheet, UINT captionId, UINT textId, UINT type);
// The selected rows of a list view, in order.
std::vector<INT> SelectedRows(HWND list);
// The Id a row carries as its item data.
DWORD RowId(HWND list, INT row);
// The defined overlay with the id (a copy and its node); false when none.
bool FindOverlay(SheetState *sheet, DWORD id, OverlayRecord *out, HGLOBAL *node);
// Selects, focuses and shows a row.
void SelectRow(HWND list, INT row);
// Takes an id out of the job's compact list: later words move up, the last becomes 0.
void RemoveJobOverlay(DWORD *ids, DWORD id);
// The fields of a record without its links.
void CopyOverlayRecord(OverlayRecord &target, const OverlayRecord &source);

} // namespace qxpt
