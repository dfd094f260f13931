// The Job Options page's finisher controls: the output bin (242), staple
// (245), staple position (247) and punch (249) combos, the layout combo
// (121) as they change it, the finishing word they build and the binding
// rule. Every function takes the page window and the sheet.
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr INT kLayoutCombo = 121, kDuplexPicture = 132, kOutputBinCombo = 242, kStapleCombo = 245;
constexpr INT kPositionCombo = 247, kPunchCombo = 249;
constexpr INT kPortraitRadio = 231, kLandscapeRadio = 232;

// The position, staple and output-bin tables.
constexpr int kPositionCount = 6, kStapleCount = 3, kOutputBinCount = 4;
extern const DWORD kPositionMasks[kPositionCount];
extern const DWORD kStapleMasks[kStapleCount];
extern const INT kOutputBins[kOutputBinCount];

// The model's capability word of the job's paper.
DWORD PaperCapability(SheetState *sheet);

// Fillers: each fills its combo, selects the current item and returns its index.
INT FillLayoutCombo(HWND page, SheetState *sheet);
INT FillOutputBinCombo(HWND page, SheetState *sheet);
INT FillStapleCombo(HWND page, SheetState *sheet, DWORD capability);
INT FillPositionCombo(HWND page, SheetState *sheet, DWORD capability);
INT FillPunchCombo(HWND page, SheetState *sheet, DWORD capability);
void RefillPositionAndPunch(HWND page, SheetState *sheet, DWORD capability);

// The finishing word of the selected staple, position and punch items; the
// three indexes are stored.
DWORD CombineFinishingSelections(HWND page, SheetState *sheet);
// The word itself from the three masks.
DWORD CombineFinishingMasks(DWORD staple, DWORD position, DWORD punch);

// Shows the finisher group on the models that have it, enabled as asked.
void ShowFinishingGroup(HWND page, SheetState *sheet, BOOL enable);
// The enable rule of the finisher group.
BOOL FinishingGroupEnabled(const SheetState *sheet, DWORD capability);
// The constraint check of an output-bin change: 1 to keep it.
int CheckOutputBinChange(HWND page, SheetState *sheet, INT bin, DWORD finishing);
// Moves the binding edge and the duplex edge with the finishing edge; the
// duplex combo and picture follow.
void ApplyBindingRule(HWND page, SheetState *sheet);

// CBN_SELCHANGE of the four combos.
void OnOutputBinChange(HWND page, SheetState *sheet);
void OnStapleChange(HWND page, SheetState *sheet);
void OnPositionChange(HWND page, SheetState *sheet);
void OnPunchChange(HWND page, SheetState *sheet);

} // namespace qxpt
