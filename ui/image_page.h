// The Image page (template 302): the colour-mode choice with its pictures,
// toner saving, colour density, the colour sub-dialogs and the colour-sample
// utility. Its procedure ImageDlgProc is declared with the sheet's pages.
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr INT kImagePageTemplate = 302;
// Colour-mode choices, named by the radio of the five-choice layout.
constexpr INT kChoiceAutomatic = 386, kChoiceOffice = 387, kChoiceMatching = 388, kChoiceNoMatching = 389,
              kChoiceGreyScale = 390;

// The choice the working settings describe.
INT ColorModeChoiceOf(const SheetState *sheet);
// Writes the colour fields of a choice into the working settings.
void ApplyColorModeChoice(HWND page, SheetState *sheet, INT choice);
void RefreshImagePage(HWND page, SheetState *sheet);
void UpdateColorModeControls(HWND page, SheetState *sheet, INT radio);
void UpdateColorDensityCheck(HWND page, SheetState *sheet, BOOL enable);
// Reads the model's TintletRegPath and enables button 380 by it; its length.
INT UpdateTintletButton(HWND page, SheetState *sheet);
void DisableColorChoicesForMono(HWND page, SheetState *sheet);

} // namespace qxpt
