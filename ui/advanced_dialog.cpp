// The Advanced dialogs: image thin-out, print offsets, CMY density,
// overprint and black finish, the detail flags and, in the second form, the
// job compression level. The dialogs edit working copies in the sheet; only
// OK writes them, and only once both offsets are valid.
#include <initializer_list>
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "sub_dialogs.h"

namespace qxpt {
namespace {

constexpr INT kThinOutSlider = 1211, kThinOutText = 2703, kDensitySlider = 2578, kTonerSlider = 2575;
constexpr INT kCmyLabel = 1231, kCmyCombo = 1232, kCompressionGroup = 1240, kCompressionCombo = 1241;
constexpr INT kDetailsGroup = 1220, kOffsetGroup = 1251, kOffsetX = 1254, kOffsetY = 1256;
constexpr INT kUnitX = 1258, kUnitY = 1259, kHelpButton = 50, kDefaultButton = 20;
constexpr INT kReservedCount = 2791, kSecretCheck = 2794;
// The same limit in the two units the edits show: 300 tenths of a millimetre are 30.0 mm, and 118
// hundredths of an inch are 1.18 inch, or 29.97 mm.
constexpr INT kMaxOffset = 300, kMaxOffsetInch = 118;
constexpr DWORD kHelpContext = 5460;
// Indexed by slider position, so the order here is the order on the slider: position 1 stores 50.
constexpr SHORT kThinOut[4] = {33, 50, 66, 100};

// The offset edits' texts: read and kept with one bound.
constexpr int kOffsetChars = 10;

const CaptionPair kCaptions[] = {
    {1210, 8200}, {1212, 8202}, {1213, 8201}, {1220, 9400}, {1221, 9402}, {1222, 9404},  {1223, 9405},
    {1224, 7300}, {1225, 9411}, {1226, 9403}, {1227, 9412}, {1228, 9413}, {416, 7805},   {1231, 9416},
    {1260, 9429}, {1270, 9430}, {1240, 11100}, {1251, 9422}, {1252, 9423}, {1253, 9424}, {IDOK, 2210},
    {IDCANCEL, 2211}, {50, 2209}, {20, 2207}, {-1, 0}};

const HelpPair kHelp[] = {{1210, 5990}, {1211, 5990}, {1212, 5990}, {1213, 5990}, {1220, 6000}, {1221, 6000},
                          {1222, 6010}, {1223, 6020}, {1224, 6030}, {1225, 6040}, {1227, 6050}, {1226, 6060},
                          {1228, 6063}, {416, 6140},  {1231, 6000}, {1232, 6000}, {1260, 6061}, {1270, 6064},
                          {1240, 7030}, {1241, 7030}, {1251, 6062}, {1252, 6062}, {1253, 6062}, {1254, 6062},
                          {1255, 6062}, {1256, 6062}, {1257, 6062}, {1258, 6062}, {1259, 6062}, {20, 5020},
                          {50, 5640},   {0, 0}};

const SpinRow kSpinRows[] = {{1255, kOffsetX, 0, kMaxOffset, FALSE, TRUE}, {1257, kOffsetY, 0, kMaxOffset, FALSE, TRUE}};

// A check of the table: its word, its bit; inverted boxes show a clear bit.
enum Word { kDetail, kBlack, kOver, kAPQuality };
struct CheckBit {
  INT control;
  Word word;
  WORD bit;
  bool inverted;
};
// OnCommand finds a clicked box here and ToggleCheck flips its bit, while InitDialog and
// RestoreDefaults redraw from the same rows. A new box on one of these words therefore needs just
// a row here.
constexpr CheckBit kChecks[] = {
    {1221, kDetail, 0x1, false},   {2794, kDetail, 0x2, false},   {1225, kDetail, 0x8, false},
    {1227, kDetail, 0x10, false},  {1228, kDetail, 0x20, false},  {416, kDetail, 0x40, false},
    {2796, kDetail, 0x80, false},  {1226, kDetail, 0x8000, true}, {1223, kBlack, 0x20, false},
    {1222, kBlack, 0x100, false},  {1270, kBlack, 0x1000, false}, {1224, kOver, 0x1, false},
    {1260, kAPQuality, 0x1, false},
};

// The offset edits' last texts, kept from one dialog to the next.
WCHAR g_lastText[2][kOffsetChars + 1];

// Returns a reference so that ToggleCheck can change the bit in place. The quality field is viewed
// as a WORD so that it can share the return type of the other three.
WORD &WordOf(SheetState *sheet, Word word) {
  switch (word) {
  case kDetail: return sheet->AdvDetailFlags;
  case kBlack: return sheet->AdvBlackFinish;
  case kOver: return sheet->AdvOverPrint;
  default: return reinterpret_cast<WORD &>(sheet->AdvAPQuality);
  }
}

bool InchUnits(const SheetState *sheet) { return sheet->measure == 1; }
// The two forms share their code and are told apart by the compression combo, so that control must
// exist in the second form's template and be absent from the first.
bool IsAlt(HWND dialog) { return GetDlgItem(dialog, kCompressionCombo) != nullptr; }

void SetCheck(HWND dialog, INT control, bool on) { CheckDlgButton(dialog, control, on ? BST_CHECKED : BST_UNCHECKED); }

void ShowCheck(HWND dialog, SheetState *sheet, const CheckBit &c) {
  // For an inverted row the comparison flips the result: box 1226 is checked while bit 0x8000 is
  // clear.
  const bool set = (WordOf(sheet, c.word) & c.bit) != 0;
  SetCheck(dialog, c.control, set != c.inverted);
}

void SetSliderPosition(HWND slider, INT position, INT last) {
  if (!slider) return;
  // The slider may be a trackbar or a plain scroll bar, and each needs its own calls. last is the
  // highest position itself, not a count.
  if (IsTrackbar(slider)) {
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, last));
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
  } else {
    SetScrollRange(slider, SB_CTL, 0, last, FALSE);
    SetScrollPos(slider, SB_CTL, position, TRUE);
  }
}

INT ThinOutPosition(SHORT value) {
  for (INT i = 0; i < 4; ++i)
    if (kThinOut[i] == value) return i;
  // A percentage outside the table puts the slider at 66. The stored value is not changed, and
  // ShowThinOut still shows it.
  return 2;
}

void ShowThinOut(HWND dialog, const SheetState *sheet) {
  SetDlgItemInt(dialog, kThinOutText, UINT(INT(sheet->AdvImageThinOut)), TRUE);
}

// A combo's items from consecutive strings with their data; the item whose
// data matches value (the first when none does) is selected.
void FillDataCombo(HWND dialog, const SheetState *sheet, INT control, UINT firstId, const INT *data, INT count,
                   INT value) {
  HWND combo = GetDlgItem(dialog, control);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (INT i = 0; i < count; ++i) {
    WCHAR text[64];
    LoadLangString(sheet->stringModule, firstId + UINT(i), text, 64);
    LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The data goes to the index CB_ADDSTRING returned, not to i, so the pairs stay right even if
    // the combo sorts its items.
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), data[i]);
  }
  // Selecting the first item as a fallback changes the display alone; the working value stays
  // until the user picks an item.
  if (!SelectComboData(combo, value)) SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void ShowCMYDensityControls(HWND dialog, const SheetState *sheet) {
  // Bit 0x10 says whether the density choice applies, and the rest is the choice itself.
  // FillCMYDensityCombo takes 16 off, so 18 selects the item with data 2, and OnCommand adds it
  // back.
  const bool on = (sheet->AdvCMYDensity & 0x10) != 0;
  ShowAndEnable(dialog, kCmyLabel, on);
  ShowAndEnable(dialog, kCmyCombo, on);
}

void FillCMYDensityCombo(HWND dialog, const SheetState *sheet) {
  static const INT data[3] = {0, 1, 2};
  FillDataCombo(dialog, sheet, kCmyCombo, 9417, data, 3, sheet->AdvCMYDensity - 16);
}

// An offset as the edits show it: 0.1 mm with one decimal, or 0.01 inch
// with two.
void OffsetText(const SheetState *sheet, SHORT value, LPWSTR out) {
  // Tenths of a millimetre become hundredths of an inch, with 1270 added to round to the nearest:
  // 300 gives 301270 / 2540 = 118, that is 1.18 inch.
  if (InchUnits(sheet)) FixedToText(out, (INT(value) * 1000 + 1270) / 2540, 2);
  else FixedToText(out, value, 1);
}

// The offset edit's text within the shared bound.
void ReadOffsetText(HWND dialog, INT control, LPWSTR out) {
  out[0] = 0;
  GetDlgItemTextW(dialog, control, out, kOffsetChars + 1);
}

// Field index of an offset edit.
int OffsetField(INT control) { return control == kOffsetX ? 0 : 1; }
SHORT &WorkingOffset(SheetState *sheet, INT control) { return control == kOffsetX ? sheet->AdvOffsetX : sheet->AdvOffsetY; }

void ShowOffsets(HWND dialog, SheetState *sheet) {
  const bool inch = InchUnits(sheet);
  for (INT control : {kOffsetX, kOffsetY}) {
    WCHAR text[16];
    OffsetText(sheet, WorkingOffset(sheet, control), text);
    SendDlgItemMessageW(dialog, control, EM_LIMITTEXT, kOffsetChars, 0);
    // The shown text is the working value: its own notification changes nothing.
    CopyText(g_lastText[OffsetField(control)], kOffsetChars + 1, text);
    SetDlgItemTextW(dialog, control, text);
  }
  WCHAR unit[64];
  LoadLangString(sheet->stringModule, inch ? 9426 : 9425, unit, 64);
  SetDlgItemTextW(dialog, kUnitX, unit);
  SetDlgItemTextW(dialog, kUnitY, unit);
  InitSpinRows(dialog, kSpinRows, 2);
}

// EN_KILLFOCUS and EN_UPDATE of an offset edit: a changed text goes into
// the working offset.
void TakeOffsetText(HWND dialog, SheetState *sheet, INT control) {
  WCHAR text[kOffsetChars + 1];
  ReadOffsetText(dialog, control, text);
  LPWSTR last = g_lastText[OffsetField(control)];
  // An unchanged text must not be converted, because the inch display is coarser than the stored
  // unit. An offset of 100 shows as 0.39 inch, which would convert back to 99, so merely leaving
  // the edit would alter it.
  if (lstrcmpW(text, last) == 0) return;
  CopyText(last, kOffsetChars + 1, text);
  const bool inch = InchUnits(sheet);
  INT value = 0;
  // Text that is not a number, such as one half typed, leaves the working offset alone.
  // OffsetAccepted reads the edit again at OK and refuses it if it is still wrong.
  if (TextToFixed(text, inch ? 2 : 1, &value) != 0) return;
  // Back to tenths of a millimetre, rounded: 118 gives 300220 / 1000 = 300. The 64-bit product
  // keeps a long typed number from overflowing.
  if (inch) value = INT((LONGLONG(value) * 2540 + 500) / 1000);
  SHORT &working = WorkingOffset(sheet, control);
  // Compared before the clamp, so typing 50.0 mm over a working 30.0 mm still counts as a change,
  // although 300 is stored again.
  if (value != working) SelectCurrentSettingItem(dialog, sheet);
  working = SHORT(value < 0 ? 0 : value > kMaxOffset ? kMaxOffset : value);
}

void ShowOffsetRangeError(HWND dialog, const SheetState *sheet, UINT nameId, bool inch) {
  WCHAR lowest[16], highest[16];
  FixedToText(lowest, 0, inch ? 2 : 1);
  FixedToText(highest, inch ? kMaxOffsetInch : kMaxOffset, inch ? 2 : 1);
  ShowRangeError(dialog, sheet->stringModule, nameId, lowest, highest);
}

// The offset typed into an edit, checked at OK: 0.1 mm in 0..300.
bool OffsetAccepted(HWND dialog, const SheetState *sheet, INT control) {
  WCHAR text[kOffsetChars + 1];
  // The text is checked rather than the working offset, because TakeOffsetText has already clamped
  // that and would hide an entry out of range.
  ReadOffsetText(dialog, control, text);
  const bool inch = InchUnits(sheet);
  INT value = 0;
  if (TextToFixed(text, inch ? 2 : 1, &value) == 0) {
    // Truncation lets the shown inch limit pass: 118 gives 299, while 119 gives 302 and is
    // refused.
    const LONGLONG tenths = inch ? LONGLONG(value) * 254 / 100 : value;
    if (tenths >= 0 && tenths <= kMaxOffset) return true;
  }
  ShowOffsetRangeError(dialog, sheet, control == kOffsetX ? 9427 : 9428, inch);
  SetFocus(GetDlgItem(dialog, control));
  return false;
}

void RefreshBlackFinish(HWND dialog, SheetState *sheet) {
  // At this quality black finish and overprint are both forced on and locked. Otherwise black
  // finish alone forces and locks overprint, and clearing it unlocks overprint without switching
  // it off.
  if (sheet->devModePrivate->printQualityShown == -4) {
    sheet->AdvBlackFinish |= 0x100;
    sheet->AdvOverPrint |= 1;
    EnableItem(dialog, 1222, false);
    EnableItem(dialog, 1224, false);
  } else if (sheet->AdvBlackFinish & 0x100) {
    sheet->AdvOverPrint |= 1;
    EnableItem(dialog, 1224, false);
  } else {
    EnableItem(dialog, 1224, true);
  }
  SetCheck(dialog, 1222, (sheet->AdvBlackFinish & 0x100) != 0);
  SetCheck(dialog, 1224, (sheet->AdvOverPrint & 1) != 0);
}

void Refresh(HWND dialog, SheetState *sheet) {
  if (IsAlt(dialog)) RefreshAdvancedAltDialog(dialog, sheet);
  else RefreshAdvancedDialog(dialog, sheet);
}

// Everything the dialog edits through these copies stays out of the DEVMODE until Accept, so
// Cancel needs no undo for them. AdvInstalledOptions is not written back; it decides whether box
// 416 is enabled.
void TakeWorkingCopies(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  sheet->AdvImageThinOut = p->imageThinOutPercentage;
  sheet->AdvDetailFlags = p->detailFlags;
  sheet->AdvInstalledOptions = p->installedOptions;
  sheet->AdvBlackFinish = p->blackFinishFlagWord;
  sheet->AdvOverPrint = p->overprint;
  sheet->AdvReservedCount = WORD(p->advancedNumber);
  sheet->AdvCMYDensity = p->cmyDensity;
  sheet->AdvOffsetX = p->imageOffsetX;
  sheet->AdvOffsetY = p->imageOffsetY;
  sheet->AdvAPQuality = p->printerChosenQuality;
  if (IsAlt(dialog)) sheet->AdvCompressionLevel = p->secondCompressionValue;
}

void InitDialog(HWND dialog, SheetState *sheet) {
  InitSubDialog(dialog, sheet, kCaptions);
  SetDialogTitle(dialog, sheet, 2005);
  // The copies must be filled before Refresh and ShowCheck, which draw from them. Refresh goes
  // ahead of the checks because RefreshBlackFinish may force bits on.
  TakeWorkingCopies(dialog, sheet);
  Refresh(dialog, sheet);
  for (const CheckBit &c : kChecks) ShowCheck(dialog, sheet, c);
  // Box 416 can be used only when option bit 0x2 is installed.
  EnableItem(dialog, 416, (sheet->AdvInstalledOptions & 0x2) != 0);
  ShowAndEnable(dialog, 1270, true);
  const DefaultSettings *defaults = FindModelDefaults(sheet->devModePrivate->modelName);
  ShowAndEnable(dialog, 1260, defaults && defaults->UDShowAPQuality != 0);
  if (sheet->model.flags & kFlagShortMenu) {
    for (INT control : {1224, 1223, 1222, 1225})
      if (HWND h = GetDlgItem(dialog, control)) ShowWindow(h, SW_HIDE);
    ShowAndEnable(dialog, 416, false);
    // The box for this bit has just been hidden, so the bit is cleared too; otherwise OK would
    // store a setting the user cannot see or change.
    sheet->AdvDetailFlags &= WORD(~0x40);
  }
  if (!(sheet->model.flags & kFlagMKK)) ShowAndEnable(dialog, 1223, false);
  ShowAndEnable(dialog, 1221, true);
  for (INT control = 2789; control <= 2793; ++control)
    if (HWND h = GetDlgItem(dialog, control)) ShowWindow(h, SW_HIDE);
  // The three keys are sampled once, while the dialog opens; pressing them later does not show the
  // box.
  const bool held = GetAsyncKeyState(VK_CONTROL) < 0 && GetAsyncKeyState(VK_MENU) < 0 && GetAsyncKeyState(VK_SHIFT) < 0;
  ShowAndEnable(dialog, kSecretCheck, held);
  ShowAndEnable(dialog, 2795, false);
  // Comes last, so that the fitting works on the controls as set up above and its hiding of the
  // offset controls is not undone.
  FitAdvancedDialogLayout(dialog, sheet);
}

void RestoreDefaults(HWND dialog, SheetState *sheet) {
  const DefaultSettings *d = FindModelDefaults(sheet->devModePrivate->modelName);
  // For a model without defaults the button changes nothing. Otherwise the working copies change,
  // and the DEVMODE follows only at OK.
  if (!d) return;
  sheet->AdvImageThinOut = d->UDImageThinOut;
  // Keeps the low four bits and clears the rest, including 0x20, 0x100 and 0x1000, which the
  // model's defaults may set again below.
  sheet->AdvBlackFinish &= 0xF;
  sheet->AdvDetailFlags = 0;
  sheet->AdvOverPrint = 0;
  if (d->UDfDriverExpand) sheet->AdvDetailFlags = 1;
  if (d->UDRop_MultiColor) sheet->AdvBlackFinish |= 0x100;
  if (sheet->model.flags & kFlagMKK) {
    if (d->UDAlMatte) sheet->AdvBlackFinish |= 0x20;
    if (d->UDPopBlkGen) sheet->AdvBlackFinish |= 0x1000;
  }
  // Each nonzero default adds its bit to the cleared word: with UDTIFF and UDAdjLine set, the
  // flags gain 0x88. UDSpoolEMF sets 0x8000, which unchecks the inverted box 1226.
  const struct {
    SHORT key;
    WORD bit;
  } details[] = {{d->UDTIFF, 0x80},          {d->UDAdjLine, 0x8},          {d->UDSpoolEMF, 0x8000},
                 {d->UDAP_Collate, 0x10},    {d->UDMaintenanceCycle, 0x20}, {d->UDJobSpool, 0x40}};
  for (const auto &k : details)
    if (k.key) sheet->AdvDetailFlags |= k.bit;
  if (d->UDfOverPrint) sheet->AdvOverPrint = 1;
  sheet->AdvReservedCount = 2;
  sheet->AdvCMYDensity = d->UDCMYDensity;
  sheet->AdvAPQuality = d->UDAPQuality;
  sheet->AdvOffsetX = d->UDUseOffset ? d->UDOffsetX : SHORT(0);
  sheet->AdvOffsetY = d->UDUseOffset ? d->UDOffsetY : SHORT(0);
  if (IsAlt(dialog)) sheet->AdvCompressionLevel = d->compressionHigh;
  for (const CheckBit &c : kChecks) ShowCheck(dialog, sheet, c);
  // Runs after the checks so that RefreshBlackFinish has the last word on boxes 1222 and 1224.
  Refresh(dialog, sheet);
}

// OK: both offsets are checked first; nothing is written unless both pass.
void Accept(HWND dialog, SheetState *sheet) {
  // The second check is skipped when the first fails, so the user sees one message at a time, with
  // the focus on the edit it concerns.
  if (!OffsetAccepted(dialog, sheet, kOffsetX) || !OffsetAccepted(dialog, sheet, kOffsetY)) return;
  DevModePrivate *p = sheet->devModePrivate;
  DEVMODEW &dm = sheet->devMode->pub;
  p->imageThinOutPercentage = sheet->AdvImageThinOut;
  p->blackFinishFlagWord = sheet->AdvBlackFinish;
  p->detailFlags = sheet->AdvDetailFlags;
  p->overprint = sheet->AdvOverPrint;
  BOOL read = FALSE;
  const UINT count = GetDlgItemInt(dialog, kReservedCount, &read, FALSE);
  // When the control is missing or holds no number, read is FALSE and the working copy is stored
  // instead.
  p->advancedNumber = read ? SHORT(count) : SHORT(sheet->AdvReservedCount);
  p->cmyDensity = sheet->AdvCMYDensity;
  p->printerChosenQuality = sheet->AdvAPQuality;
  // With the quality left to the printer, the DEVMODE must not present dmPrintQuality as set, so
  // its field bit is cleared; otherwise the bit is set.
  if (p->printerChosenQuality) dm.dmFields &= ~DWORD(DM_PRINTQUALITY);
  else dm.dmFields |= DM_PRINTQUALITY;
  if (IsAlt(dialog)) p->secondCompressionValue = sheet->AdvCompressionLevel;
  const DefaultSettings *defaults = FindModelDefaults(p->modelName);
  // A model that does not use offsets, or has no defaults, gets zeros whatever the working copies
  // hold, since its offset controls are hidden.
  const bool useOffset = defaults && defaults->UDUseOffset != 0;
  p->imageOffsetX = useOffset ? sheet->AdvOffsetX : SHORT(0);
  p->imageOffsetY = useOffset ? sheet->AdvOffsetY : SHORT(0);
  // These three calls are given the stored settings, not the working copies, so they must follow
  // all the writes above.
  ResolveBlackFinish(p);
  UpdateCollateField(sheet->devMode);
  ApplyLongPaperCollation(sheet);
  EndDialog(dialog, IDOK);
}

void ToggleCheck(HWND dialog, SheetState *sheet, const CheckBit &c) {
  // Any nonzero quality goes to 0, where flipping the bit would turn 2 into 3.
  if (c.word == kAPQuality) sheet->AdvAPQuality = sheet->AdvAPQuality ? 0 : 1;
  else WordOf(sheet, c.word) ^= c.bit;
  ShowCheck(dialog, sheet, c);
  // Box 1222 is the only one that governs another: switching it on checks and locks 1224,
  // switching it off just unlocks 1224.
  if (c.control != 1222) return;
  if (sheet->AdvBlackFinish & 0x100) {
    sheet->AdvOverPrint |= 1;
    SetCheck(dialog, 1224, true);
    EnableItem(dialog, 1224, false);
  } else {
    EnableItem(dialog, 1224, true);
  }
}

INT_PTR OnCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  for (const CheckBit &c : kChecks) {
    if (c.control != id) continue;
    ToggleCheck(dialog, sheet, c);
    return TRUE;
  }
  switch (id) {
  case kCmyCombo:
  case kCompressionCombo: {
    if (code != CBN_SELCHANGE) return FALSE;
    HWND combo = GetDlgItem(dialog, id);
    LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL returns -1 when nothing is selected, and there is then no item data to read.
    if (at < 0) return TRUE;
    const SHORT data = SHORT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
    if (id == kCmyCombo) sheet->AdvCMYDensity = SHORT(data + 16);
    else sheet->AdvCompressionLevel = data;
    return TRUE;
  }
  case kOffsetX:
  case kOffsetY:
    // The text on entry becomes the reference, so that TakeOffsetText reacts to what the user
    // types from here on.
    if (code == EN_SETFOCUS) ReadOffsetText(dialog, id, g_lastText[OffsetField(id)]);
    else if (code == EN_KILLFOCUS || code == EN_UPDATE) TakeOffsetText(dialog, sheet, id);
    return FALSE;
  case kHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, kHelpContext);
    return TRUE;
  case kDefaultButton:
    RestoreDefaults(dialog, sheet);
    return TRUE;
  case IDOK:
    Accept(dialog, sheet);
    return TRUE;
  case IDCANCEL:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// WM_HSCROLL of the three sliders.
void OnSlider(HWND dialog, SheetState *sheet, WPARAM wParam, HWND slider) {
  const INT id = GetDlgCtrlID(slider);
  INT last;
  if (id == kDensitySlider) last = 4;
  else if (id == kTonerSlider) last = 2;
  else if (id == kThinOutSlider) last = 3;
  else return;
  const bool trackbar = IsTrackbar(slider);
  const INT code = LOWORD(wParam);
  // While the thumb is dragged the position comes with the message; for the other codes the
  // control is asked.
  INT position = code == SB_THUMBTRACK ? INT(HIWORD(wParam))
                 : trackbar            ? INT(SendMessageW(slider, TBM_GETPOS, 0, 0))
                                       : GetScrollPos(slider, SB_CTL);
  DevModePrivate *p = sheet->devModePrivate;
  switch (code) {
  case SB_LINELEFT:
  case SB_PAGELEFT:
  case SB_LINERIGHT:
  case SB_PAGERIGHT:
    // A trackbar has already moved when this message arrives, but a scroll bar leaves the step to
    // the program.
    if (!trackbar) position += code == SB_LINELEFT || code == SB_PAGELEFT ? -1 : 1;
    SelectCurrentSettingItem(dialog, sheet);
    break;
  case SB_LEFT: position = 0; break;
  case SB_RIGHT: position = last; break;
  default: break;
  }
  // The clamp must come before position is used as an index into kThinOut.
  if (position > last) position = last;
  if (position < 0) position = 0;
  // Values are stored once, when the scrolling ends, so a drag does not report a change at every
  // step.
  if (code == SB_ENDSCROLL) {
    SHORT *target = id == kDensitySlider ? &p->rasterDensity : id == kTonerSlider ? &p->tonerSave : nullptr;
    const SHORT value = target ? SHORT(position) : kThinOut[position];
    // Density and toner store the position itself in the driver settings; thin-out stores the
    // table's percentage in the working copy.
    SHORT &stored = target ? *target : sheet->AdvImageThinOut;
    if (stored != value) {
      stored = value;
      NotifySheetChanged(dialog);
    }
    if (trackbar) SendMessageW(slider, TBM_SETPOS, FALSE, position);
  }
  if (id == kThinOutSlider) ShowThinOut(dialog, sheet);
  // A scroll bar's thumb springs back unless its position is set here. At SB_ENDSCROLL that was
  // done by the message before, and GetScrollPos has read it back.
  if (!trackbar && code != SB_ENDSCROLL) SetScrollPos(slider, SB_CTL, position, TRUE);
}

INT_PTR AdvancedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return FALSE;
    InitDialog(dialog, sheet);
    return FALSE;
  }
  // Messages that arrive before WM_INITDIALOG has tied a sheet to the dialog are left to the
  // default handling.
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND: return OnCommand(dialog, sheet, wParam);
  case WM_HSCROLL:
    OnSlider(dialog, sheet, wParam, reinterpret_cast<HWND>(lParam));
    return TRUE;
  case WM_VSCROLL:
    return StepSpinRow(dialog, sheet, kSpinRows, 2, reinterpret_cast<HWND>(lParam), LOWORD(wParam),
                       SHORT(HIWORD(wParam)));
  case WM_HELP:
  case WM_CONTEXTMENU: return ShowControlHelp(dialog, message, wParam, lParam, kHelp);
  }
  return FALSE;
}

} // namespace

void RefreshAdvancedDialog(HWND dialog, SheetState *sheet) {
  SetSliderPosition(GetDlgItem(dialog, kThinOutSlider), ThinOutPosition(sheet->AdvImageThinOut), 3);
  ShowThinOut(dialog, sheet);
  ShowCMYDensityControls(dialog, sheet);
  FillCMYDensityCombo(dialog, sheet);
  ShowOffsets(dialog, sheet);
  RefreshBlackFinish(dialog, sheet);
}

void RefreshAdvancedAltDialog(HWND dialog, SheetState *sheet) {
  RefreshAdvancedDialog(dialog, sheet);
  // The level is kept as item data, so the combo index and the level differ: the third item,
  // string 11103, means 6.
  static const INT levels[4] = {0, 1, 6, 9};
  FillDataCombo(dialog, sheet, kCompressionCombo, 11101, levels, 4, sheet->AdvCompressionLevel);
}

// Closes the gap left by the offset group when the model does not use offsets. Call it once per
// dialog: a second call would measure the buttons already moved and shift them up again.
void FitAdvancedDialogLayout(HWND dialog, SheetState *sheet) {
  HWND offsets = GetDlgItem(dialog, kOffsetGroup);
  const DefaultSettings *defaults = FindModelDefaults(sheet->devModePrivate->modelName);
  if (!offsets || (defaults && defaults->UDUseOffset != 0)) return;
  HWND above = GetDlgItem(dialog, IsAlt(dialog) ? kCompressionGroup : kDetailsGroup);
  HWND okButton = GetDlgItem(dialog, IDOK), defaultButton = GetDlgItem(dialog, kDefaultButton);
  if (!above || !okButton) return;
  auto rectOf = [dialog](HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    // Button positions are set relative to the dialog's client area, so the screen rectangle is
    // converted, both corners at once.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    return r;
  };
  const RECT group = rectOf(offsets);
  // The buttons keep the distance they had below the offset group, now below the group above it.
  // If that one ends at 200, the offsets at 280 and OK starts at 290, the new top is 290 - 80 =
  // 210.
  const LONG top = rectOf(okButton).top - (group.bottom - rectOf(above).bottom);
  // Measured before the loop moves the default button. Without that button nothing is taken off
  // and the dialog keeps its height.
  const LONG lost = defaultButton ? rectOf(defaultButton).top - group.top : 0;
  for (INT id : {IDOK, IDCANCEL, kHelpButton, kDefaultButton}) {
    HWND button = GetDlgItem(dialog, id);
    if (!button) continue;
    SetWindowPos(button, nullptr, rectOf(button).left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (INT id : {1251, 1252, 1253, 1258, 1259, 1254, 1256, 1255, 1257})
    if (HWND h = GetDlgItem(dialog, id)) ShowWindow(h, SW_HIDE);
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // The outer size, frame included, is what SetWindowPos expects, so the lost height comes
  // straight off the window rectangle.
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top - lost,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Both entry points lead to the same procedure; the template, through IsAlt, decides which form it
// handles.
INT_PTR CALLBACK AdvancedAltDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return AdvancedProc(dialog, message, wParam, lParam);
}

} // namespace qxpt

INT_PTR CALLBACK AdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return qxpt::AdvancedProc(dialog, message, wParam, lParam);
}
