// The Setup page's lists and the control groups they drive: paper, output
// paper, sources, media types, duplex, binding and finishing. Every combo
// carries the setting's value as item data; a filler empties its combo,
// adds its items and returns the position to select.
#pragma once
#include "sheet_state.h"

namespace qxpt {

// Controls of the lists.
constexpr INT kPaperCombo = 112, kSourceCombo = 114, kMediaCombo = 116;
constexpr INT kOutputPaperLabel = 612, kOutputPaperCombo = 613;
constexpr INT kCoverSourceCombo = 623, kCoverMediaCombo = 625;
constexpr INT kFeedDirectionCheck = 642;
constexpr INT kDuplexCombo = 131, kBindingCombo = 730, kFinishingCombo = 245;
constexpr INT kSettingSaveButton = 142, kSettingDeleteButton = 143;

// Source list kinds.
constexpr int kJobSources = 0, kCoverSources = 1;

INT FillPaperCombo(HWND dialog, SheetState *sheet);
INT FillOutputPaperCombo(HWND dialog, SheetState *sheet);
void ShowOutputPaperCombo(HWND dialog, SheetState *sheet);
INT FillSourceCombo(HWND dialog, SheetState *sheet, int kind);
// Selects the last item of combo 114 whose source is sourceId; 0 when none.
INT SelectSourceItem(HWND dialog, SheetState *sheet, INT sourceId);
void BuildMediaRows(SheetState *sheet);
INT FillMediaTypeCombo(HWND dialog, SheetState *sheet, int cover);
void RefillPaperSourceMedia(HWND dialog, SheetState *sheet, INT changedControl);
void ShowCoverControls(HWND dialog, SheetState *sheet);
void ShowFeedDirectionCheck(HWND dialog, SheetState *sheet);
void ApplyLongPaperLimits(HWND dialog, SheetState *sheet);
void ShowDuplexControls(HWND dialog, SheetState *sheet, BOOL show);
INT FillDuplexCombo(HWND dialog, SheetState *sheet);
INT FillBindingCombo(HWND dialog, SheetState *sheet);
INT FillFinishingCombo(HWND dialog, SheetState *sheet);
// 1 (after a warning) when the printer spools directly or takes RAW only.
INT IsDirectOrRawPrinter(HWND dialog, SheetState *sheet);
// Models with EnvMode: 1 when the paper of the row is allowed, else 0 after a warning.
INT CheckEnvModePaper(HWND dialog, SheetState *sheet, INT paperRow);
void UpdateDeleteButton(HWND dialog, SheetState *sheet);

} // namespace qxpt
