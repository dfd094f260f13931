// The colour matching dialog (template 304): mode, input and output
// profiles, rendering intent, precision, black mode and pure-black text.
#include <initializer_list>
#include "bitmap_control.h"
#include "color_dialogs.h"
#include "model_data.h"
#include "restore_defaults.h"

namespace qxpt {
namespace {

// Edits the colour matching choices as copies in the SheetState and writes them to the private
// part when the dialog is confirmed. kKind hands four functions to ColorDialogProc: one for
// opening, one for confirming, one for commands and one for the slider. Opening takes the copies
// and then sets the controls from them. Commands and slider moves change a copy first, then the
// controls that depend on it. The mode decides which controls are visible, and the output profile
// whether the rendering intent can be chosen.
constexpr INT kModeFirst = 2350, kModeLast = 2354;
constexpr INT kRgbList = 2357, kCmykLabel = 2358, kCmykList = 2359, kOutList = 2362, kIntentLabel = 2363,
              kIntentList = 2364, kPrecision = 2366, kBlackLabel = 2371, kBlackList = 2372, kPureBlack = 2378;
constexpr INT kCmykPicture = 2375, kRgbPicture = 2376, kCmykRgbPicture = 2377;
constexpr UINT kRgbBitmap = 405, kCmykBitmap = 406;
constexpr INT kDefaultsButton = 20, kAllDefaultsButton = 21, kHelpButton = 50;
constexpr DWORD kHelpTopic = 5500;

// The row with id -1 closes this table, while kHelp closes with 0.
const CaptionPair kCaptions[] = {{2350, 11501}, {2351, 11502}, {2352, 11503}, {2353, 11504}, {2354, 11505},
                                 {2355, 11506}, {2356, 11507}, {2358, 11508}, {2360, 11509}, {2361, 11510},
                                 {2363, 11511}, {2365, 11512}, {2367, 11513}, {2368, 11514}, {2371, 11517},
                                 {2378, 11568}, {IDOK, 2210},  {IDCANCEL, 2211}, {kHelpButton, 2209},
                                 {kDefaultsButton, 2207},      {-1, 0}};
const HelpPair kHelp[] = {{2350, 6320}, {2351, 6330}, {2352, 6340}, {2353, 6350}, {2354, 6360}, {2355, 6373},
                          {2356, 6371}, {2357, 6371}, {2375, 6390}, {2358, 6372}, {2359, 6372}, {2376, 6390},
                          {2377, 6390}, {2360, 6383}, {2361, 6381}, {2362, 6381}, {2363, 6382}, {2364, 6382},
                          {2365, 6400}, {2366, 6400}, {2367, 6400}, {2368, 6400}, {2371, 6410}, {2372, 6410},
                          {2378, 6420}, {20, 5020},   {50, 5640},   {0, 0}};

// A list with its copy, item count and first string.
struct ProfileList {
  INT list;
  // Pointer to member, so that one loop can serve all four lists. The copy holds the item data of
  // the chosen entry, as Selection returns it, and not its position.
  BYTE SheetState::*copy;
  INT count;
  // The string blocks touch each other: 13 strings from 11519 end just before 11532, and 16 from
  // there just before 11548. Raising a count therefore needs a new string block, or the list would
  // show strings of the next one.
  UINT firstString;
};
constexpr ProfileList kLists[] = {{kRgbList, &SheetState::WorkGProInRGBProf, 13, 11519},
                                  {kCmykList, &SheetState::WorkGProInCMYKProf, 16, 11532},
                                  {kOutList, &SheetState::WorkGProOutProfile, 13, 11548},
                                  {kIntentList, &SheetState::WorkGProRndrIntent, 4, 11561}};

bool IsMkk(const SheetState *sheet) { return (sheet->model.flags & kFlagMKK) != 0; }

void Show(HWND dialog, INT id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

// Hidden controls are disabled as well, because a hidden but enabled control can still be reached
// by its keyboard mnemonic.
void ShowAndEnable(HWND dialog, INT id, bool on) {
  Show(dialog, id, on);
  EnableWindow(GetDlgItem(dialog, id), on);
}

// The black-mode label and list belong to models with the MKK flag; on
// other models they stay hidden whatever the mode.
void ShowMatchingDetails(HWND dialog, SheetState *sheet, bool on) {
  // The range also covers the intent label and list, so their state from UpdateOutProfileControls
  // is overwritten here.
  for (INT id = 2355; id <= 2372; ++id) {
    if ((id == kBlackLabel || id == kBlackList) && !IsMkk(sheet)) continue;
    if (id == kCmykLabel) Show(dialog, id, on);
    else ShowAndEnable(dialog, id, on);
  }
  // Its id 2378 lies outside the range of the loop, beyond the three pictures, which ShowMode
  // handles itself.
  ShowAndEnable(dialog, kPureBlack, on);
}

// Output profile 0 leaves the rendering intent visible but greyed; other values enable it. It
// shows both controls without asking for the mode, so it must only run while the matching details
// are shown.
void UpdateOutProfileControls(HWND dialog, SheetState *sheet) {
  const bool on = sheet->WorkGProOutProfile != 0;
  for (INT id : {kIntentLabel, kIntentList}) {
    Show(dialog, id, true);
    EnableWindow(GetDlgItem(dialog, id), on);
  }
}

// The controls of a mode: details and pictures.
void ShowMode(HWND dialog, SheetState *sheet, INT mode) {
  if (mode == 0 || mode == 1) {
    ShowMatchingDetails(dialog, sheet, true);
    // Has to follow ShowMatchingDetails, which has just enabled the intent list even for output
    // profile 0.
    UpdateOutProfileControls(dialog, sheet);
    Show(dialog, kRgbPicture, mode == 0);
    Show(dialog, kCmykPicture, mode == 1);
    Show(dialog, kCmykRgbPicture, mode == 1);
    // Mode 0 has no use for the CMYK input profile, so the label and list that ShowMatchingDetails
    // has just shown are hidden again.
    if (mode == 0) {
      Show(dialog, kCmykLabel, false);
      Show(dialog, kCmykList, false);
    }
  } else {
    ShowMatchingDetails(dialog, sheet, false);
    for (INT id : {kCmykPicture, kRgbPicture, kCmykRgbPicture}) Show(dialog, id, false);
  }
}

// Sets the controls from the copies alone, so it can run again after either defaults button has
// changed them.
void RefreshColorMatchingDialog(HWND dialog, SheetState *sheet) {
  const auto module = reinterpret_cast<WPARAM>(sheet->dialogModule);
  for (INT id : {kRgbPicture, kCmykRgbPicture, kCmykPicture}) {
    SendDlgItemMessageW(dialog, id, BMM_SETLATCH, 1, 0);
    SendDlgItemMessageW(dialog, id, BMM_SETBITMAP, module, id == kCmykPicture ? kCmykBitmap : kRgbBitmap);
  }
  // The mode is an offset from the first button, so mode 1 checks 2351. It has to stay within 0 to
  // 4 to hit a button of the group.
  CheckRadioButton(dialog, kModeFirst, kModeLast, kModeFirst + sheet->WorkGProColorMode);
  ShowMode(dialog, sheet, sheet->WorkGProColorMode);
  for (const ProfileList &l : kLists) {
    const INT item = FillComboWithStrings(dialog, sheet, l.list, l.count, l.firstString, sheet->*l.copy);
    SendDlgItemMessageW(dialog, l.list, CB_SETCURSEL, WPARAM(item), 0);
  }
  // Only bit 0 selects an entry: a black mode of 3 shows the same entry as 1.
  const INT black = FillComboWithStrings(dialog, sheet, kBlackList, 2, 8005, sheet->WorkGProBlackMode & 1);
  SendDlgItemMessageW(dialog, kBlackList, CB_SETCURSEL, WPARAM(black), 0);
  CheckDlgButton(dialog, kPureBlack, sheet->WorkGProTxeGraBlack ? BST_CHECKED : BST_UNCHECKED);
  // The range comes first because a trackbar limits a new position to the range in force.
  SendDlgItemMessageW(dialog, kPrecision, TBM_SETRANGE, TRUE, MAKELPARAM(0, 2));
  SendDlgItemMessageW(dialog, kPrecision, TBM_SETPOS, TRUE, sheet->WorkGProPrecision);
}

// The GPro copies in the order of the private part's colour-matching choices.
constexpr BYTE SheetState::*kChoiceCopies[7] = {
    &SheetState::WorkGProColorMode,  &SheetState::WorkGProInRGBProf, &SheetState::WorkGProInCMYKProf,
    &SheetState::WorkGProOutProfile, &SheetState::WorkGProRndrIntent, &SheetState::WorkGProPrecision,
    &SheetState::WorkGProBlackMode};

// The position in kChoiceCopies is the index in colourMatchingChoices, so reordering that table
// would load each choice into the wrong copy.
void CopyFields(SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  for (int i = 0; i < 7; ++i) sheet->*kChoiceCopies[i] = p->colourMatchingChoices[i];
  sheet->WorkGProTxeGraBlack = p->colourMatchingBlackText;
  sheet->WorkColorAdjust = p->colourAdjustmentKind;
}

// Mirror of CopyFields, using the same table. A field added to only one of the two would either be
// lost on confirmation or overwrite the setting with a value that was never loaded.
void WriteFields(SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  for (int i = 0; i < 7; ++i) p->colourMatchingChoices[i] = sheet->*kChoiceCopies[i];
  p->colourMatchingBlackText = sheet->WorkGProTxeGraBlack;
  p->colourAdjustmentKind = sheet->WorkColorAdjust;
}

// Returns the item data of the current entry, or -1 when nothing is selected (CB_GETCURSEL then
// gives CB_ERR, which is negative).
INT Selection(HWND dialog, INT list) {
  const LRESULT item = SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0);
  return item < 0 ? -1 : INT(SendDlgItemMessageW(dialog, list, CB_GETITEMDATA, WPARAM(item), 0));
}

bool OnCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  if (id >= kModeFirst && id <= kModeLast) {
    const INT mode = id - kModeFirst;
    sheet->WorkGProColorMode = BYTE(mode);
    // Modes 0 and 1, the ones with matching details, give adjustment kind 1; modes 2 to 4 give 2.
    sheet->WorkColorAdjust = mode <= 1 ? 1 : 2;
    CheckRadioButton(dialog, kModeFirst, kModeLast, id);
    ShowMode(dialog, sheet, mode);
    return true;
  }
  for (const ProfileList &l : kLists) {
    if (id != l.list) continue;
    const INT selection = Selection(dialog, id);
    // Other notifications, an empty selection and choosing the same entry again count as handled,
    // but the sheet is not told, since nothing changed.
    if (code != CBN_SELCHANGE || selection < 0 || selection == sheet->*l.copy) return true;
    sheet->*l.copy = BYTE(selection);
    if (id == kOutList) UpdateOutProfileControls(dialog, sheet);
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  switch (id) {
  case kBlackList: {
    // Bit 0 is the list's choice; the other bits are kept as they are.
    const INT selection = Selection(dialog, id);
    if (code != CBN_SELCHANGE || selection < 0 || selection == (sheet->WorkGProBlackMode & 1)) return true;
    // With a black mode of 6 and entry 1 chosen, 6 & ~1 is 6 and the result is 7; choosing entry 0
    // again gives back 6.
    sheet->WorkGProBlackMode = BYTE((sheet->WorkGProBlackMode & ~1) | (selection & 1));
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  case kPureBlack:
    // The copy is toggled and the check mark is then set from it, so the result does not depend on
    // whether the button checks itself.
    sheet->WorkGProTxeGraBlack = sheet->WorkGProTxeGraBlack ? 0 : 1;
    CheckDlgButton(dialog, kPureBlack, sheet->WorkGProTxeGraBlack ? BST_CHECKED : BST_UNCHECKED);
    ColorSettingChanged(dialog, sheet);
    return true;
  case kDefaultsButton:
    // A model without a defaults record keeps its current copies; the controls are refreshed all
    // the same.
    if (const DefaultSettings *d = FindModelDefaults(sheet->devModePrivate->modelName)) {
      sheet->WorkGProColorMode = d->UDGProColorMode;
      sheet->WorkGProInRGBProf = d->UDGProInRGBProf;
      sheet->WorkGProInCMYKProf = d->UDGProInCMYKProf;
      sheet->WorkGProOutProfile = d->UDGProOutProfile;
      sheet->WorkGProRndrIntent = d->UDGProRndrIntent;
      sheet->WorkGProPrecision = d->UDGProPrecision;
      sheet->WorkGProBlackMode = d->UDGProBlackMode;
      sheet->WorkGProTxeGraBlack = d->UDGProTxeGraBlack;
    }
    sheet->WorkColorAdjust = sheet->devModePrivate->colourAdjustmentKind;
    RefreshColorMatchingDialog(dialog, sheet);
    ColorDefaultsEnding(dialog, sheet);
    return true;
  case kAllDefaultsButton:
    RestoreDefaults(sheet);
    RefreshColorMatchingDialog(dialog, sheet);
    ColorDefaultsEnding(dialog, sheet);
    return true;
  default:
    return false;
  }
}

void OnPrecisionScroll(HWND dialog, SheetState *sheet, WPARAM wParam, HWND slider) {
  if (GetDlgCtrlID(slider) != kPrecision) return;
  // While the thumb is dragged, the position comes in the high word of wParam. For other scroll
  // codes that word is not relied on, and the control itself is asked.
  const INT position = LOWORD(wParam) == SB_THUMBTRACK ? INT(SHORT(HIWORD(wParam)))
                       : IsTrackbar(slider)            ? INT(SendMessageW(slider, TBM_GETPOS, 0, 0))
                                                       : GetScrollPos(slider, SB_CTL);
  // One movement can send several messages for the same position; only a real change reaches the
  // sheet.
  if (position == sheet->WorkGProPrecision) return;
  sheet->WorkGProPrecision = BYTE(position);
  ColorSettingChanged(dialog, sheet);
}

void OpenColorMatching(HWND dialog, SheetState *sheet) {
  // The copies must be taken before the refresh, which reads nothing else.
  CopyFields(sheet);
  const bool mkk = IsMkk(sheet);
  // On models without the MKK flag this hiding lasts, because ShowMatchingDetails skips both
  // controls there. On the others the refresh below decides again by mode.
  ShowAndEnable(dialog, kBlackLabel, mkk);
  ShowAndEnable(dialog, kBlackList, mkk);
  RefreshColorMatchingDialog(dialog, sheet);
  // Takes away the buttons of modes 3 and 4, so the user cannot pick them here.
  ShowAndEnable(dialog, 2353, false);
  ShowAndEnable(dialog, 2354, false);
}

const ColorDialogKind kKind{11500, kCaptions, kHelp, kHelpTopic, OpenColorMatching, WriteFields, OnCommand,
                            OnPrecisionScroll};

} // namespace

INT_PTR CALLBACK ColorMatchingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ColorDialogProc(kKind, dialog, message, wParam, lParam);
}

} // namespace qxpt
