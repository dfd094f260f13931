// The grey-scale, office colour and second office colour dialogs, and the
// conventions every colour dialog shares. Sliders run -50..50 at position
// value + 50, as trackbars or scroll bars; the preview (bitmap control 320)
// shows the darkness and contrast through its colour adjustment.
#include "color_dialogs.h"
#include "bitmap_control.h"
#include "capfile.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"

namespace qxpt {

// ---- shared conventions ----

void ShowControls(HWND dialog, const INT *controls, bool show) {
  // The list ends at the id 0. Ids the template lacks are skipped, so one list can serve templates
  // that hold only some of the controls.
  for (const INT *c = controls; *c; ++c) {
    HWND h = GetDlgItem(dialog, *c);
    if (!h) continue;
    ShowWindow(h, show ? SW_SHOW : SW_HIDE);
    // Hiding alone would leave the control enabled, and its keyboard mnemonic could still reach
    // it, so visibility and enabling change together.
    EnableWindow(h, show);
  }
}

// Callers store the new value in the sheet's working copy first and call this last, so the setting
// selector and the sheet are told about a state that is already complete.
void ColorSettingChanged(HWND dialog, SheetState *sheet) {
  SelectCurrentSettingItem(dialog, sheet);
  NotifySheetChanged(dialog);
}

// Ends both kinds of defaults button. The setting item is reselected only when driverSettingChoice
// is nonzero, whereas the sheet is notified in either case.
void ColorDefaultsEnding(HWND dialog, SheetState *sheet) {
  if (sheet->devModePrivate->driverSettingChoice != 0) SelectCurrentSettingItem(dialog, sheet);
  NotifySheetChanged(dialog);
}

namespace {

void InitColorDialog(HWND dialog, SheetState *sheet, UINT titleId, const CaptionPair *captions) {
  // ColorDialogProc fetches the sheet from this slot for each message after WM_INITDIALOG and
  // ignores messages while it is null, so it is stored before anything else is done to the dialog.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  WCHAR title[256];
  LoadLangString(sheet->stringModule, titleId, title, 256);
  SetWindowTextW(dialog, title);
  // The parent's font replaces the sheet's only when the parent returns one. A null answer means
  // the system font, and then sheet->dialogFont keeps its earlier value.
  if (HWND parent = GetParent(dialog))
    if (auto font = reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0))) sheet->dialogFont = font;
  SetDialogFont(dialog, sheet->dialogFont);
  SetControlTexts(dialog, captions, sheet->stringModule);
}

void ShowColorHelpTopic(HWND dialog, SheetState *sheet, DWORD topic) {
  HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, topic);
}

// Handles the messages that all the colour dialogs treat alike. The caller must look at *handled
// and not at the result, because FALSE is also returned for messages dealt with here, to let the
// default dialog procedure carry on with them.
INT_PTR HandleColorDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const HelpPair *help,
                                 bool *handled) {
  *handled = true;
  switch (message) {
  case WM_HELP:
  case WM_CONTEXTMENU:
    ShowControlHelp(dialog, message, wParam, lParam, help);
    return FALSE;
  case WM_NCPAINT:
    // Pending painting is finished before the preview is asked to realize its palette. The FALSE
    // that follows leaves the drawing of the frame to the default procedure.
    UpdateWindow(dialog);
    SendDlgItemMessageW(dialog, kColorPreview, WM_QUERYNEWPALETTE, 0, 0);
    return FALSE;
  case WM_QUERYNEWPALETTE:
    // A dialog procedure's return value only says whether the message was processed. The preview's
    // own answer has to travel through DWLP_MSGRESULT, together with TRUE.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, SendDlgItemMessageW(dialog, kColorPreview, WM_QUERYNEWPALETTE, 0, 0));
    return TRUE;
  default:
    *handled = false;
    return FALSE;
  }
}

constexpr INT kDefaultsButton = 20, kAllDefaultsButton = 21, kHelpButton = 50;
constexpr UINT kGrayPreviewBitmap = 210, kOfficePreviewBitmap = 200;
// The black finish choice sits in the low four bits of the flag word. The values written here are
// 1, 2 and 4, and the other twelve bits must survive each change.
constexpr WORD kBlackNibble = 0x000F;

// ---- sliders ----

// One slider with its number edit and end pictures; copy points at the
// sheet's work-area field.
struct SliderRow {
  INT slider, edit, pictureLow, pictureHigh;
  UINT bitmapLow, bitmapHigh;
  // A pointer to member, so that the same slider functions can work on the grey-scale fields and
  // on the office colour fields.
  SHORT SheetState::*copy;
};
// Row 0 must be darkness and row 1 contrast in both tables, since SendPreviewAdjust takes
// values[0] as brightness and values[1] as contrast.
constexpr SliderRow kGrayRows[2] = {{2610, 2609, 354, 355, 15, 16, &SheetState::WorkDarkness},
                                    {2614, 2613, 359, 360, 17, 18, &SheetState::WorkContrast}};
constexpr SliderRow kOfficeRows[2] = {{353, 352, 354, 355, 15, 16, &SheetState::WorkColorDarkness},
                                      {358, 357, 361, 362, 24, 25, &SheetState::WorkColorContrast}};

// Process-wide state of the open dialog (the property sheet's thread).
struct SliderDialog {
  const SliderRow *rows;       // darkness, contrast
  // Kept within -50..50 by RefreshSliders and OnSliderChange. OnSliderChange compares against it
  // to tell a real change from a repeated message.
  INT values[2];               // current slider values
  // One buffer for each edit, handed to FilterNumericEdit on every notification, so it has to
  // outlive the single message.
  WCHAR saved[2][kFilterTextChars];
  bool gray;                   // preview rule and bitmap of the grey-scale dialog
  // Writing an edit's text raises EN_CHANGE before the call returns. OnSliderEdit checks this flag
  // so that such a write isn't taken for typing.
  bool filling;                // edits written by the dialog itself
};
SliderDialog g_gray{kGrayRows, {}, {}, true, false};
SliderDialog g_office{kOfficeRows, {}, {}, false, false};

// The grey-scale dialog takes the three mode fields from the private DEVMODE, the office dialog
// from its working copies. d.values must be current, so RefreshSliders or OnSliderChange has to
// run first.
void SendPreviewAdjust(HWND dialog, SheetState *sheet, const SliderDialog &d) {
  const DevModePrivate *p = sheet->devModePrivate;
  const INT mode = d.gray ? p->colourPrintingOn : sheet->WorkColorMode;
  const INT manual = d.gray ? p->monochromeKind : sheet->WorkColorManual;
  const INT adjust = d.gray ? p->colourAdjustmentKind : sheet->WorkColorAdjust;
  // With mode 1, manual 1 and adjust 2 the preview gets a brightness 5 lower than the slider:
  // darkness 10 is sent as 5, and -50 as -55. Only the preview is shifted, the stored value stays
  // 10.
  const SHORT brightness = SHORT(d.values[0] - (mode == 1 && manual == 1 && adjust == 2 ? 5 : 0));
  const SHORT contrast = SHORT(d.values[1]);
  // All three channels get the same amounts and saturation is left at 0. The structure lives on
  // the stack, which works because the send returns only after the control has processed the
  // message.
  ColorAdjustSettings settings{brightness, brightness, brightness, contrast, contrast, contrast, 0};
  SendDlgItemMessageW(dialog, kColorPreview, BMM_SETCOLORADJUST, 0, reinterpret_cast<LPARAM>(&settings));
  SendDlgItemMessageW(dialog, kColorPreview, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                      d.gray ? kGrayPreviewBitmap : kOfficePreviewBitmap);
}

void PositionSlider(HWND dialog, const SliderRow &row, INT value) {
  HWND slider = GetDlgItem(dialog, row.slider);
  if (!slider) return;
  // Trackbar and scroll bar both run 0..100, so value -50 is position 0, 0 is 50 and 50 is 100.
  if (IsTrackbar(slider)) SendMessageW(slider, TBM_SETPOS, TRUE, value + 50);
  else SetScrollPos(slider, SB_CTL, value + 50, TRUE);
}

void ShowSliderValue(HWND dialog, SliderDialog &d, const SliderRow &row, INT value) {
  d.filling = true;
  // The cast to UINT loses nothing: the last argument asks for signed text, so -5 appears as "-5".
  SetDlgItemInt(dialog, row.edit, UINT(value), TRUE);
  d.filling = false;
}

// The slider-change operation.
void OnSliderChange(HWND dialog, SheetState *sheet, SliderDialog &d, int index, INT value, bool updateEdit) {
  const SliderRow &row = d.rows[index];
  // Scroll steps and typed numbers can both overshoot. A page step from 48 gives 53 and ends at
  // 50.
  value = value < -50 ? -50 : value > 50 ? 50 : value;
  // Only a real change reaches the working copy and marks the sheet as changed. Repeated scroll
  // messages for the same position stop here.
  if (value != d.values[index]) {
    d.values[index] = value;
    sheet->*row.copy = SHORT(value);
    ColorSettingChanged(dialog, sheet);
  }
  // False when the value came from typing. Rewriting the edit then would replace the user's text
  // and move the caret in the middle of an entry.
  if (updateEdit) ShowSliderValue(dialog, d, row, value);
  PositionSlider(dialog, row, value);
  SendPreviewAdjust(dialog, sheet, d);
}

// Loads the sliders, edits and end pictures from the working copies. It doesn't notify the sheet,
// so it can be used both for opening a dialog and after its defaults button.
void RefreshSliders(HWND dialog, SheetState *sheet, SliderDialog &d) {
  for (int i = 0; i < 2; ++i) {
    const SliderRow &row = d.rows[i];
    SHORT &copy = sheet->*row.copy;
    // A value out of range becomes 0 and isn't clamped to the nearer end: 60 turns into 0, not 50.
    // As copy is a reference, the sheet's field is corrected too, and OK later stores the
    // corrected value.
    if (copy < -50 || copy > 50) copy = 0;
    d.values[i] = copy;
    if (HWND slider = GetDlgItem(dialog, row.slider)) {
      if (IsTrackbar(slider)) {
        // The range goes first because a trackbar limits a new position to the range it has at
        // that moment. No redraw is asked for here, the TBM_SETPOS below does it.
        SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
        SendMessageW(slider, TBM_SETPAGESIZE, 0, 10);
        SendMessageW(slider, TBM_SETPOS, TRUE, copy + 50);
      } else {
        SetScrollRange(slider, SB_CTL, 0, 100, FALSE);
        SetScrollPos(slider, SB_CTL, copy + 50, TRUE);
      }
    }
    SendDlgItemMessageW(dialog, row.pictureLow, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                        row.bitmapLow);
    SendDlgItemMessageW(dialog, row.pictureHigh, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                        row.bitmapHigh);
    // Room for the longest valid text, "-50", and one more character.
    SendDlgItemMessageW(dialog, row.edit, EM_LIMITTEXT, 4, 0);
    ShowSliderValue(dialog, d, row, copy);
  }
}

// WM_HSCROLL: TRUE when it came from one of the dialog's sliders.
bool OnSliderScroll(HWND dialog, SheetState *sheet, SliderDialog &d, WPARAM wParam, HWND slider) {
  // The owner of the message is found by control id. Scroll messages from any other control give
  // index -1 and are refused, leaving the sheet untouched.
  const INT id = GetDlgCtrlID(slider);
  const int index = id == d.rows[0].slider ? 0 : id == d.rows[1].slider ? 1 : -1;
  if (index < 0) return false;
  const INT code = LOWORD(wParam);
  const bool trackbar = IsTrackbar(slider);
  // While a scroll bar's thumb is dragged, GetScrollPos still returns the old position, so the one
  // in the message is used. Each drag step then stores its position through PositionSlider, which
  // is why GetScrollPos is right again when the thumb is released.
  INT position = code == SB_THUMBTRACK        ? INT(SHORT(HIWORD(wParam)))
                 : trackbar                   ? INT(SendMessageW(slider, TBM_GETPOS, 0, 0))
                                              : GetScrollPos(slider, SB_CTL);
  INT value = position - 50;
  // A trackbar has already moved itself when it sends the message. A scroll bar never does, so the
  // step is added here: at position 60 the value is 10, a page down makes it 15, and
  // OnSliderChange moves the thumb to 65.
  if (!trackbar) {
    if (code == SB_LINEUP) value -= 1;
    else if (code == SB_LINEDOWN) value += 1;
    else if (code == SB_PAGEUP) value -= 5;
    else if (code == SB_PAGEDOWN) value += 5;
  }
  OnSliderChange(dialog, sheet, d, index, value, true);
  return true;
}

// WM_COMMAND of a number edit: TRUE when it came from one of them.
bool OnSliderEdit(HWND dialog, SheetState *sheet, SliderDialog &d, INT id, INT code) {
  // An id that belongs to neither edit returns false, and the caller goes on to its other
  // commands.
  const int index = id == d.rows[0].edit ? 0 : id == d.rows[1].edit ? 1 : -1;
  if (index < 0) return false;
  // Detaches the input method from both number edits, so that keys arrive as plain characters and
  // not through a composition. Repeating this on later notifications changes nothing.
  for (const SliderRow *row = d.rows; row != d.rows + 2; ++row)
    if (HWND edit = GetDlgItem(dialog, row->edit)) ImmAssociateContext(edit, nullptr);
  // The notification still counts as handled, or the caller would look for another command with
  // this id.
  if (d.filling) return true;
  // Runs before the text is read, so the value taken below is the text as the filter leaves it.
  FilterNumericEdit(dialog, code, id, 0, -50, 50, d.saved[index], TRUE);
  if (code == EN_CHANGE) {
    WCHAR text[kFilterTextChars] = {};
    GetDlgItemTextW(dialog, id, text, kFilterTextChars);
    // The edit is not written back. Only the stored value, the slider and the preview follow what
    // was typed.
    OnSliderChange(dialog, sheet, d, index, TextToInt(text), false);
  }
  return true;
}

void SetPicture(HWND dialog, INT control, HMODULE module, UINT bitmap) {
  // The zero lParam suppresses a repaint at this point, as the bitmap is about to be replaced
  // anyway.
  SendDlgItemMessageW(dialog, control, BMM_SETLATCH, 1, 0);
  SendDlgItemMessageW(dialog, control, BMM_SETBITMAP, reinterpret_cast<WPARAM>(module), bitmap);
}

// Decides which black finish controls the office dialog offers: three radio buttons with a picture
// when the flag is set, otherwise the true black pair.
bool IsMkk(const SheetState *sheet) { return (sheet->model.flags & kFlagMKK) != 0; }

// Replaces the low four bits and keeps the rest: 0x0121 with nibble 4 becomes 0x0124. The nibble
// is ORed in unmasked, so it must not exceed 0x000F.
SHORT WithBlackNibble(SHORT flags, WORD nibble) { return SHORT((WORD(flags) & ~kBlackNibble) | nibble); }

// The black finish of the model defaults into the copies.
void DefaultBlackFinish(SheetState *sheet, const DefaultSettings *d) {
  // A model default of 2 gives nibble 4 without true black, 1 gives nibble 2 with true black, and
  // anything else gives nibble 1 with true black. Nibble 4 is the one the kFinishDeep button
  // shows, so don't go by the name of the local variable.
  const bool standard = d->UDBlackFinish == 2, fine = d->UDBlackFinish == 1;
  sheet->WorkTrueBlack = standard ? 0 : 1;
  sheet->WorkBlackFinish = WithBlackNibble(sheet->WorkBlackFinish, standard ? 4 : fine ? 2 : 1);
}

// May return null. The defaults buttons test for it and then leave the working copies as they are,
// but still refresh the dialog and notify the sheet.
const DefaultSettings *ModelDefaultsOf(const SheetState *sheet) {
  return FindModelDefaults(sheet->devModePrivate->modelName);
}

// ---- grey-scale dialog ----

const CaptionPair kGrayCaptions[] = {{2606, 7200}, {2607, 7201}, {2611, 7202}, {IDOK, 2210}, {IDCANCEL, 2211},
                                     {kHelpButton, 2209}, {kDefaultsButton, 2207}, {-1, 0}};
const HelpPair kGrayHelp[] = {{2606, 6100}, {2607, 6100}, {2609, 6100}, {2610, 6100}, {354, 6100}, {355, 6100},
                              {2611, 6120}, {2613, 6120}, {2614, 6120}, {359, 6120}, {360, 6120}, {320, 6080},
                              {60, 5010},   {20, 5020},   {50, 5640},   {0, 0}};
constexpr DWORD kGrayHelpTopic = 5510;

// The pictures 354 and 355 are missing here and in the office-only list, because the darkness rows
// of both dialogs use them.
const INT kGrayControls[] = {2606, 2607, 2608, 2609, 2610, 2611, 2612, 2613, 2614, 359, 360, 0};
// The office part of the template, hidden by the grey-scale dialog, which has
// no all-defaults button.
const INT kOfficeOnlyControls[] = {350, 351, 352, 353, 356, 357, 358, 361, 362, 2615, 2618, 2300, 2301, 2302,
                                   2303, 2304, 2305, 2306, 2307, 2308, 370, 371, 372, 373, 374, 2698, 2699,
                                   kAllDefaultsButton, 0};

void RefreshGrayScaleDialog(HWND dialog, SheetState *sheet) {
  FillAndSelectSettingSet(dialog, sheet);
  // Has to precede SendPreviewAdjust below, which reads the g_gray values that are set here.
  RefreshSliders(dialog, sheet, g_gray);
  SendDlgItemMessageW(dialog, kColorPreview, BMM_SETLATCH, 1, 0);
  SendPreviewAdjust(dialog, sheet, g_gray);
  ShowControls(dialog, kGrayControls, true);
  ShowControls(dialog, kOfficeOnlyControls, false);
}

// ---- office colour dialog ----

const CaptionPair kOfficeCaptions[] = {{2300, 11401}, {2301, 11402}, {2303, 11403}, {370, 8003},
                                       {371, 8004},   {372, 8005},   {373, 8006},   {350, 6200},
                                       {351, 6600},   {356, 6601},   {IDOK, 2210},  {IDCANCEL, 2211},
                                       {kHelpButton, 2209}, {kDefaultsButton, 2207}, {-1, 0}};
const HelpPair kOfficeHelp[] = {
    {320, 6080},  {2300, 6290}, {2301, 6270}, {2302, 6270}, {2303, 6280}, {2304, 6280}, {370, 6300},
    {371, 6090},  {372, 6090},  {373, 6090},  {350, 6310},  {351, 6100},  {352, 6100},  {356, 6110},
    {357, 6110},  {353, 6100},  {358, 6110},  {2606, 6310}, {2607, 6100}, {2609, 6100}, {2611, 6120},
    {2613, 6120}, {2610, 6100}, {2614, 6120}, {354, 6100},  {355, 6100},  {359, 6120},  {360, 6120},
    {361, 6110},  {362, 6110},  {50, 7070},   {20, 5020},   {0, 0}};
// The second office colour dialog opens the same topic.
constexpr DWORD kOfficeHelpTopic = 5490;

constexpr INT kOptionList = 2302, kCustomCheck = 2303, kCustomList = 2304;
// The three radio buttons need consecutive ids, because CheckRadioButton clears everything from
// the first to the last. The same goes for the true black pair.
constexpr INT kFinishStandard = 371, kFinishFine = 372, kFinishDeep = 373, kFinishPicture = 374;
constexpr INT kTrueBlackOn = 2698, kTrueBlackOff = 2699;
constexpr UINT kFinishBitmap = 292, kFinishDeepBitmap = 293;
constexpr INT kOfficeOptions = 6;
constexpr UINT kOfficeOptionFirst = 6500;

// Numbers of colour and gamma settings that FillCustomColorCombo put into the list. They split the
// item data: colour settings take 0 up to the colour count, gamma settings follow on.
// OnCustomListChange depends on them to decode a selection.
INT g_customColorCount = 0, g_customGammaCount = 0;

const INT kGrayOnlyControls[] = {2606, 2607, 2611, 2609, 2613, 2610, 2614, 359, 360, 0};
const INT kOfficeHidden[] = {2305, 2306, 2307, 2308, 0};
const INT kMkkFinish[] = {kFinishStandard, kFinishFine, kFinishDeep, kFinishPicture, 0};
const INT kPlainFinish[] = {kTrueBlackOn, kTrueBlackOff, 0};

// There are only two pictures: nibble 4 has its own, and all other values share the second.
void ShowFinishPicture(HWND dialog, SheetState *sheet, WORD nibble) {
  SendDlgItemMessageW(dialog, kFinishPicture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                      nibble == 4 ? kFinishDeepBitmap : kFinishBitmap);
}

void RefreshOfficeDialog(HWND dialog, SheetState *sheet) {
  for (const INT *c = kGrayOnlyControls; *c; ++c) ShowWindow(GetDlgItem(dialog, *c), SW_HIDE);
  RefreshSliders(dialog, sheet, g_office);
  // May change WorkCustomColorKind and WorkCustomColorId when the stored setting isn't in the
  // list, and may hide, show or disable the custom controls.
  FillCustomColorCombo(dialog, sheet);
  const INT option = FillComboWithStrings(dialog, sheet, kOptionList, kOfficeOptions, kOfficeOptionFirst,
                                          sheet->WorkColorAdjustOpt);
  SendDlgItemMessageW(dialog, kOptionList, CB_SETCURSEL, WPARAM(option), 0);
  const bool custom = sheet->WorkColorAdjust == 3;
  CheckDlgButton(dialog, kCustomCheck, custom ? BST_CHECKED : BST_UNCHECKED);
  // Comes after FillCustomColorCombo, which also switches this list on or off, so the check box
  // state has the last word. Exactly one of the two lists is enabled.
  EnableWindow(GetDlgItem(dialog, kCustomList), custom);
  EnableWindow(GetDlgItem(dialog, kOptionList), !custom);
  for (const INT *c = kOfficeHidden; *c; ++c) ShowWindow(GetDlgItem(dialog, *c), SW_HIDE);
  const WORD nibble = WORD(sheet->WorkBlackFinish) & kBlackNibble;
  if (IsMkk(sheet)) {
    ShowControls(dialog, kPlainFinish, false);
    ShowControls(dialog, kMkkFinish, true);
    // Any nibble other than 2 or 4, including 0, shows as the first button. The working copy isn't
    // altered by this.
    CheckRadioButton(dialog, kFinishStandard, kFinishDeep,
                     nibble == 2 ? kFinishFine : nibble == 4 ? kFinishDeep : kFinishStandard);
    ShowFinishPicture(dialog, sheet, nibble);
  } else {
    ShowControls(dialog, kMkkFinish, false);
    ShowControls(dialog, kPlainFinish, true);
    CheckRadioButton(dialog, kTrueBlackOn, kTrueBlackOff, sheet->WorkTrueBlack != 0 ? kTrueBlackOn : kTrueBlackOff);
  }
  SetPicture(dialog, kColorPreview, sheet->dialogModule, kOfficePreviewBitmap);
}

// The controls then edit these copies, and WriteOfficeFields carries them back on OK. The colour
// mode and manual fields are taken only for the preview rule in SendPreviewAdjust and are not
// written back.
void CopyOfficeFields(SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  sheet->WorkColorMode = p->colourPrintingOn;
  sheet->WorkColorManual = p->monochromeKind;
  sheet->WorkColorAdjust = p->colourAdjustmentKind;
  sheet->WorkColorAdjustOpt = p->colourAdjustmentOption;
  sheet->WorkColorDarkness = p->colourDarkness;
  sheet->WorkColorContrast = p->colourContrast;
  sheet->WorkCustomColorKind = p->colourMatchingSettingsSection;
  sheet->WorkCustomColorId = p->colourMatchingSettingNumber;
  sheet->WorkBlackFinish = SHORT(p->blackFinishFlagWord);
  sheet->WorkTrueBlack = p->trueBlackFlag;
  sheet->WorkColorImageSmooth = p->colourImageSmoothing;
}

void WriteOfficeFields(SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  p->colourAdjustmentKind = sheet->WorkColorAdjust;
  p->colourAdjustmentOption = sheet->WorkColorAdjustOpt;
  p->colourDarkness = sheet->WorkColorDarkness;
  p->colourContrast = sheet->WorkColorContrast;
  p->colourMatchingSettingsSection = sheet->WorkCustomColorKind;
  p->colourMatchingSettingNumber = sheet->WorkCustomColorId;
  p->blackFinishFlagWord = WORD(sheet->WorkBlackFinish);
  p->trueBlackFlag = sheet->WorkTrueBlack;
  p->colourImageSmoothing = sheet->WorkColorImageSmooth;
  // Must come last, since it works on the black finish word and the true black flag that were
  // stored just above.
  ResolveBlackFinish(p);
}

void OnCustomListChange(HWND dialog, SheetState *sheet) {
  HWND list = GetDlgItem(dialog, kCustomList);
  const LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is selected.
  if (item < 0) return;
  const INT d = INT(SendMessageW(list, CB_GETITEMDATA, WPARAM(item), 0));
  // With 3 colour and 2 gamma settings, item data 2 is the last colour setting, and item data 4 is
  // gamma setting 4 - 3 = 1.
  const bool colour = d < g_customColorCount;
  const SHORT kind = colour ? 0 : 1;
  const SHORT id = SHORT(colour ? GetColorSettingId(d) : GetGammaSettingId(d - g_customColorCount));
  // Kind and id are compared together, because the ids of colour and gamma settings come from
  // separate lookups and an equal id alone doesn't mean the same setting.
  if (kind == sheet->WorkCustomColorKind && id == sheet->WorkCustomColorId) return;
  sheet->WorkCustomColorKind = kind;
  sheet->WorkCustomColorId = id;
  SendMessageW(list, CB_SETCURSEL, WPARAM(item), 0);
  NotifySheetChanged(dialog);
}

// Returns true for each id that belongs to this dialog, even if the notification changes nothing,
// and false only for unknown ids.
bool OnOfficeCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  switch (id) {
  case kFinishStandard:
  case kFinishFine:
  case kFinishDeep: {
    const WORD nibble = id == kFinishStandard ? 1 : id == kFinishFine ? 2 : 4;
    sheet->WorkBlackFinish = WithBlackNibble(sheet->WorkBlackFinish, nibble);
    CheckRadioButton(dialog, kFinishStandard, kFinishDeep, id);
    ShowFinishPicture(dialog, sheet, nibble);
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  case kTrueBlackOn:
  case kTrueBlackOff: {
    // True black pairs with black-finish choice 2, its absence with 4, so
    // that resolving the black finish keeps what the user clicked.
    const bool on = id == kTrueBlackOn;
    sheet->WorkTrueBlack = on ? 1 : 0;
    sheet->WorkBlackFinish = WithBlackNibble(sheet->WorkBlackFinish, on ? 2 : 4);
    CheckRadioButton(dialog, kTrueBlackOn, kTrueBlackOff, id);
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  case kOptionList: {
    if (code != CBN_SELCHANGE) return true;
    HWND list = GetDlgItem(dialog, kOptionList);
    const LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (item < 0) return true;
    const SHORT option = SHORT(SendMessageW(list, CB_GETITEMDATA, WPARAM(item), 0));
    // Picking the entry that is already in force must not mark the sheet as changed.
    if (option == sheet->WorkColorAdjustOpt) return true;
    sheet->WorkColorAdjustOpt = option;
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  case kCustomCheck: {
    const bool custom = IsDlgButtonChecked(dialog, kCustomCheck) == BST_CHECKED;
    // Clearing the box sets 1 and doesn't bring back the earlier value: a 2 that was there before
    // the box was checked is 1 afterwards.
    sheet->WorkColorAdjust = custom ? 3 : 1;
    EnableWindow(GetDlgItem(dialog, kOptionList), !custom);
    EnableWindow(GetDlgItem(dialog, kCustomList), custom);
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  case kCustomList:
    if (code == CBN_SELCHANGE) OnCustomListChange(dialog, sheet);
    return true;
  case kDefaultsButton:
    if (const DefaultSettings *d = ModelDefaultsOf(sheet)) {
      sheet->WorkColorAdjust = d->UDcoloradjust;
      sheet->WorkColorAdjustOpt = d->UDcoloradjustOpt;
      sheet->WorkColorDarkness = d->UDColorDarkness;
      sheet->WorkColorContrast = d->UDColorContrast;
      // Not taken from the model defaults. If the list has no colour setting with id 0, the
      // refresh below replaces this pair with the first entry available.
      sheet->WorkCustomColorKind = 0;
      sheet->WorkCustomColorId = 0;
      sheet->WorkColorImageSmooth = 0;
      DefaultBlackFinish(sheet, d);
    }
    // The refresh loads both values again from the working copies, so a default other than 0 still
    // reaches the sliders.
    g_office.values[0] = g_office.values[1] = 0;
    RefreshOfficeDialog(dialog, sheet);
    ColorDefaultsEnding(dialog, sheet);
    return true;
  case kAllDefaultsButton:
    g_office.values[0] = g_office.values[1] = 0;
    RestoreDefaults(sheet);
    RefreshOfficeDialog(dialog, sheet);
    ColorDefaultsEnding(dialog, sheet);
    return true;
  default:
    return false;
  }
}

// ---- second office colour dialog ----

const CaptionPair kOfficeColorCaptions[] = {{2309, 11307}, {2305, 11308}, {2306, 11309},       {2308, 11310},
                                            {IDOK, 2210},  {IDCANCEL, 2211}, {kHelpButton, 2209}, {kDefaultsButton, 2207},
                                            {-1, 0}};
const HelpPair kOfficeColorHelp[] = {{2309, 6290}, {2305, 6450}, {2306, 6430}, {2307, 6430},
                                     {2308, 6440}, {50, 7070},   {20, 5020},   {0, 0}};
// These are the ids 2305 to 2308 that the first office dialog hides through kOfficeHidden.
constexpr INT kSmoothCheck = 2305, kSmoothList = 2307, kDeepBlackCheck = 2308;
constexpr INT kSmoothOptions = 4;
constexpr UINT kSmoothOptionFirst = 11561;

void RefreshOfficeColorDialog(HWND dialog, SheetState *sheet) {
  CheckDlgButton(dialog, kSmoothCheck, sheet->WorkColorImageSmooth ? BST_CHECKED : BST_UNCHECKED);
  const INT option = sheet->WorkColorAdjustOpt;
  // The option counts from 1 and the list from 0, so options 1..4 select entries 0..3. Any other
  // option shows entry 0 without changing the working copy.
  const INT item = FillComboWithStrings(dialog, sheet, kSmoothList, kSmoothOptions, kSmoothOptionFirst,
                                        option >= 1 && option <= 4 ? option - 1 : 0);
  SendDlgItemMessageW(dialog, kSmoothList, CB_SETCURSEL, WPARAM(item), 0);
  EnableWindow(GetDlgItem(dialog, kSmoothList), sheet->WorkColorImageSmooth != 0);
  // Models with the MKK flag keep this state in the nibble, the others in the true black flag,
  // where 0 means checked.
  const bool deep = IsMkk(sheet) ? (WORD(sheet->WorkBlackFinish) & kBlackNibble) == 4 : sheet->WorkTrueBlack == 0;
  CheckDlgButton(dialog, kDeepBlackCheck, deep ? BST_CHECKED : BST_UNCHECKED);
}

// Takes just the fields this dialog can change. WriteOfficeColorFields must cover the same four.
void CopyOfficeColorFields(SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  sheet->WorkColorAdjustOpt = p->colourAdjustmentOption;
  sheet->WorkBlackFinish = SHORT(p->blackFinishFlagWord);
  sheet->WorkTrueBlack = p->trueBlackFlag;
  sheet->WorkColorImageSmooth = p->colourImageSmoothing;
}

void WriteOfficeColorFields(SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  p->colourAdjustmentOption = sheet->WorkColorAdjustOpt;
  p->blackFinishFlagWord = WORD(sheet->WorkBlackFinish);
  p->trueBlackFlag = sheet->WorkTrueBlack;
  p->colourImageSmoothing = sheet->WorkColorImageSmooth;
  ResolveBlackFinish(p);
}

bool OnOfficeColorCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  switch (id) {
  case kSmoothCheck: {
    const bool on = IsDlgButtonChecked(dialog, kSmoothCheck) == BST_CHECKED;
    sheet->WorkColorImageSmooth = on ? 1 : 0;
    EnableWindow(GetDlgItem(dialog, kSmoothList), on);
    return true;
  }
  case kSmoothList: {
    if (code != CBN_SELCHANGE) return true;
    HWND list = GetDlgItem(dialog, kSmoothList);
    const LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (item < 0) return true;
    const INT selection = INT(SendMessageW(list, CB_GETITEMDATA, WPARAM(item), 0));
    // The stored option is one above the item data: with option 3 in force, choosing entry 2 does
    // nothing, and choosing entry 3 stores 4.
    if (selection == sheet->WorkColorAdjustOpt - 1) return true;
    SendMessageW(list, CB_SETCURSEL, WPARAM(item), 0);
    sheet->WorkColorAdjustOpt = SHORT(selection + 1);
    NotifySheetChanged(dialog);
    return true;
  }
  case kDeepBlackCheck: {
    const bool deep = IsDlgButtonChecked(dialog, kDeepBlackCheck) == BST_CHECKED;
    // Clearing the box gives 2 whatever was there before, so a nibble of 1 doesn't come back after
    // checking and clearing.
    sheet->WorkBlackFinish = WithBlackNibble(sheet->WorkBlackFinish, deep ? 4 : 2);
    ColorSettingChanged(dialog, sheet);
    return true;
  }
  case kDefaultsButton:
    if (const DefaultSettings *d = ModelDefaultsOf(sheet)) {
      sheet->WorkColorAdjustOpt = d->UDcoloradjustOpt;
      // Here the smoothing comes from the model defaults, while the defaults button of the first
      // office dialog sets it to 0.
      sheet->WorkColorImageSmooth = d->UDColorImageSmooth;
      DefaultBlackFinish(sheet, d);
    }
    RefreshOfficeColorDialog(dialog, sheet);
    ColorDefaultsEnding(dialog, sheet);
    return true;
  case kAllDefaultsButton:
    RestoreDefaults(sheet);
    RefreshOfficeColorDialog(dialog, sheet);
    ColorDefaultsEnding(dialog, sheet);
    return true;
  default:
    return false;
  }
}

// ---- the three dialogs ----

void OpenGrayScale(HWND dialog, SheetState *sheet) {
  // The copies must be filled before the refresh, because RefreshSliders reads them and resets
  // values out of range.
  sheet->WorkDarkness = sheet->devModePrivate->darkness;
  sheet->WorkContrast = sheet->devModePrivate->contrast;
  RefreshGrayScaleDialog(dialog, sheet);
}

void ConfirmGrayScale(SheetState *sheet) {
  sheet->devModePrivate->darkness = sheet->WorkDarkness;
  sheet->devModePrivate->contrast = sheet->WorkContrast;
}

bool OnGrayScaleCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  // The number edits get the first look at each command. What remains for this dialog is its
  // defaults button, and every other id is reported as not handled.
  if (OnSliderEdit(dialog, sheet, g_gray, id, code)) return true;
  if (id != kDefaultsButton) return false;
  if (const DefaultSettings *d = ModelDefaultsOf(sheet)) {
    sheet->WorkDarkness = d->UDDarkness;
    sheet->WorkContrast = d->UDContrast;
  }
  g_gray.values[0] = g_gray.values[1] = 0;
  RefreshGrayScaleDialog(dialog, sheet);
  ColorDefaultsEnding(dialog, sheet);
  return true;
}

void OnGrayScaleScroll(HWND dialog, SheetState *sheet, WPARAM wParam, HWND control) {
  OnSliderScroll(dialog, sheet, g_gray, wParam, control);
}

void OpenOffice(HWND dialog, SheetState *sheet) {
  CopyOfficeFields(sheet);
  RefreshOfficeDialog(dialog, sheet);
}

bool OnOfficeDialogCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  // The second call runs only if the id isn't one of the number edits, so no command is processed
  // twice.
  return OnSliderEdit(dialog, sheet, g_office, id, code) || OnOfficeCommand(dialog, sheet, id, code);
}

void OnOfficeScroll(HWND dialog, SheetState *sheet, WPARAM wParam, HWND control) {
  OnSliderScroll(dialog, sheet, g_office, wParam, control);
}

void OpenOfficeColor(HWND dialog, SheetState *sheet) {
  CopyOfficeColorFields(sheet);
  RefreshOfficeColorDialog(dialog, sheet);
}

const ColorDialogKind kGrayKind{11405,           kGrayCaptions,      kGrayHelp,          kGrayHelpTopic,
                                OpenGrayScale,   ConfirmGrayScale,   OnGrayScaleCommand, OnGrayScaleScroll};
const ColorDialogKind kOfficeKind{11400,      kOfficeCaptions,   kOfficeHelp,           kOfficeHelpTopic,
                                  OpenOffice, WriteOfficeFields, OnOfficeDialogCommand, OnOfficeScroll};
// This dialog has no sliders. ColorDialogProc tests the scroll entry for null before it calls it.
const ColorDialogKind kOfficeColorKind{11313,           kOfficeColorCaptions,   kOfficeColorHelp,     kOfficeHelpTopic,
                                       OpenOfficeColor, WriteOfficeColorFields, OnOfficeColorCommand, nullptr};

} // namespace

// ---- custom colour settings ----

INT CustomColorCount() { return g_customColorCount; }
INT CustomGammaCount() { return g_customGammaCount; }

// Builds the custom list from the settings file of the printer model and selects the stored
// setting. It also settles g_customColorCount and g_customGammaCount, which stay valid until the
// next call.
void FillCustomColorCombo(HWND dialog, SheetState *sheet) {
  static const INT kCustomControls[] = {kCustomCheck, kCustomList, 0};
  const LPCWSTR model = sheet->devModePrivate->modelName;
  WCHAR path[kPathChars] = {};
  const bool named = GetCcmInfoFilePath(sheet->printer, model, path, kPathChars) != 0;
  INT colours = named ? INT(GetPrivateProfileIntW(TEXT("Color"), TEXT("SettingNum"), 0, path)) : 0;
  INT gammas = named ? INT(GetPrivateProfileIntW(TEXT("Gamma"), TEXT("SettingNum"), 0, path)) : 0;
  // Counts from the file are held to 0..100, so a damaged entry can't make the loops below run on.
  colours = colours < 0 ? 0 : colours > 100 ? 100 : colours;
  gammas = gammas < 0 ? 0 : gammas > 100 ? 100 : gammas;
  // Also taken when no file path was found, as both counts are 0 then. Nothing after this point
  // runs without a valid path.
  if (colours == 0 && gammas == 0) {
    g_customColorCount = g_customGammaCount = 0;
    ShowControls(dialog, kCustomControls, false);
    return;
  }
  HWND list = GetDlgItem(dialog, kCustomList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  WCHAR name[1024];
  // Each list ends at the first setting that cannot be read.
  for (INT i = 0; i < colours; ++i) {
    if (!ReadColorSetting(sheet->printer, model, i, name, 1024)) {
      // The count shrinks before the gamma settings are added: if 5 are announced and number 3
      // can't be read, colours becomes 3 and the gamma item data starts at 3, with no gap.
      colours = i;
      break;
    }
    const LRESULT item = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(item), i);
  }
  for (INT i = 0; i < gammas; ++i) {
    if (!ReadGammaSetting(sheet->printer, model, i, name, 1024)) {
      gammas = i;
      break;
    }
    const LRESULT item = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(item), colours + i);
  }
  // Stored only now, after unreadable settings have shortened both counts, so that they match the
  // item data in the list.
  g_customColorCount = colours;
  g_customGammaCount = gammas;
  INT current = -1;
  if (sheet->WorkCustomColorKind == 1) {
    // The search ends at the first match. The result is an item data number that is used as a row
    // below, so the list must keep the order in which its entries were added.
    for (INT i = 0; i < gammas && current < 0; ++i)
      if (GetGammaSettingId(i) == sheet->WorkCustomColorId) current = colours + i;
  } else {
    for (INT i = 0; i < colours && current < 0; ++i)
      if (GetColorSettingId(i) == sheet->WorkCustomColorId) current = i;
  }
  // The stored setting no longer exists. The first colour setting, or else the first gamma
  // setting, takes its place in the working copies, so that OK won't store an id the list doesn't
  // have.
  if (current < 0) {
    if (colours > 0) {
      sheet->WorkCustomColorKind = 0;
      sheet->WorkCustomColorId = SHORT(GetColorSettingId(0));
    } else if (gammas > 0) {
      sheet->WorkCustomColorKind = 1;
      sheet->WorkCustomColorId = SHORT(GetGammaSettingId(0));
    }
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    EnableWindow(list, FALSE);
  } else {
    SendMessageW(list, CB_SETCURSEL, WPARAM(current), 0);
  }
  // Clears the file's update mark once its settings have been read into the list.
  WritePrivateProfileStringW(TEXT("Config"), TEXT("Update"), TEXT("0"), path);
  // The file may announce settings of which none can be read. The list is empty then, and the
  // controls are hidden as if there had been no settings.
  if (colours == 0 && gammas == 0) ShowControls(dialog, kCustomControls, false);
}

// The common procedure of all three dialogs. What differs between them comes from the kind table:
// texts, help and the open, confirm, command and scroll functions.
INT_PTR ColorDialogProc(const ColorDialogKind &kind, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return FALSE;
    InitColorDialog(dialog, sheet, kind.titleId, kind.captions);
    // Follows InitColorDialog, as the open function fills controls and may notify through a dialog
    // that must already know its sheet and font.
    kind.open(dialog, sheet);
    return TRUE;
  }
  auto *sheet = reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Windows sends some messages before WM_INITDIALOG, when no sheet has been stored yet.
  if (!sheet) return FALSE;
  bool handled = false;
  INT_PTR result = HandleColorDialogMessage(dialog, message, wParam, lParam, kind.help, &handled);
  if (handled) return result;
  if (message == WM_HSCROLL && kind.scroll) {
    kind.scroll(dialog, sheet, wParam, reinterpret_cast<HWND>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
  case IDOK:
    // The one place where the working copies are written to the private DEVMODE. Cancel ends the
    // dialog without this call, so the copies are simply dropped.
    kind.confirm(sheet);
    EndDialog(dialog, IDOK);
    return TRUE;
  case IDCANCEL:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  case kHelpButton:
    ShowColorHelpTopic(dialog, sheet, kind.helpTopic);
    return TRUE;
  default:
    return kind.command(dialog, sheet, id, code) ? TRUE : FALSE;
  }
}

INT_PTR CALLBACK OfficeColorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ColorDialogProc(kOfficeColorKind, dialog, message, wParam, lParam);
}

} // namespace qxpt

INT_PTR CALLBACK GrayScaleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return qxpt::ColorDialogProc(qxpt::kGrayKind, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK OfficeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return qxpt::ColorDialogProc(qxpt::kOfficeKind, dialog, message, wParam, lParam);
}
