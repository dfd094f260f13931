// The colour dialogs the Image page opens: grey scale and office colour
// (template 303), the second office colour dialog of short-menu models
// (305) and colour matching (304). Each edits copies in the sheet's colour
// work area; only IDOK writes them back into the working settings.
#pragma once
#include "page_framework.h"
#include "qx_system.h"

namespace qxpt {

constexpr INT kGrayScaleTemplate = 303, kOfficeTemplate = 303, kColorMatchingTemplate = 304,
              kOfficeColorTemplate = 305;
constexpr INT kColorPreview = 320;

INT_PTR CALLBACK OfficeColorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ColorMatchingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// List 2304 of the office colour dialog from the sheet's colour-settings
// file: colour settings (item data = index) then gamma settings (item data
// = colour count + index); the current item from the kind and id copies.
void FillCustomColorCombo(HWND dialog, SheetState *sheet);
// Settings last listed by FillCustomColorCombo.
INT CustomColorCount();
INT CustomGammaCount();

// ---- conventions shared by the colour dialogs ----
// What sets one colour dialog apart; the shared procedure does the rest:
// title, font and captions at opening, IDOK (confirm, then the dialog
// ends), Cancel, help, pop-up help and the palette messages.
struct ColorDialogKind {
  UINT titleId;
  const CaptionPair *captions;
  const HelpPair *help;
  DWORD helpTopic;
  void (*open)(HWND dialog, SheetState *sheet);  // copies taken, controls refreshed
  void (*confirm)(SheetState *sheet);            // copies written back
  bool (*command)(HWND dialog, SheetState *sheet, INT id, INT code);
  void (*scroll)(HWND dialog, SheetState *sheet, WPARAM wParam, HWND control);  // WM_HSCROLL, may be null
};
INT_PTR ColorDialogProc(const ColorDialogKind &kind, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A setting change: the current-settings item, then the sheet hears of it.
void ColorSettingChanged(HWND dialog, SheetState *sheet);
// The ending of both Default buttons: the current-settings item unless the
// defaults item is selected, then the sheet hears of the change.
void ColorDefaultsEnding(HWND dialog, SheetState *sheet);
// Shows (or hides) and enables (or disables) the listed controls, ended by 0.
void ShowControls(HWND dialog, const INT *controls, bool show);
// A slider of the colour dialogs is a trackbar by its class name, else a scroll bar.

} // namespace qxpt

QX_EXPORT INT_PTR CALLBACK GrayScaleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
QX_EXPORT INT_PTR CALLBACK OfficeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
