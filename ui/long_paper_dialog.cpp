// The long-paper size dialog. Width and length are kept in 0.1 mm, start,
// cut length and margin in 1/600 inch; each keeps an inch copy in 0.001
// inch so that values typed in inches show again unchanged. Typed values are
// parsed and checked in 32 bits before they are narrowed into the record.
#include "long_paper_dialog.h"
#include <initializer_list>
#include "lang_modules.h"
#include "model_data.h"
#include "number_text.h"
#include "page_framework.h"
#include "restore_defaults.h"

namespace qxpt {
namespace {

// Edits the long-paper fields of the working DEVMODE directly while the dialog is open. InitDialog
// copies them into g_state.saved and builds a millimetre and an inch text for each edit; the edits
// show one of the two sets. A unit switch reads what was typed, converts it into the other set and
// shows that set. OK runs Accept, which converts, checks the ranges and writes field by field. A
// unit switch or a refused OK has already touched the record, so Cancel must put the saved copy
// back. g_state is one static block, so two dialogs open at once would overwrite each other's
// state.
enum Field { kWidth, kLength, kStart, kCut, kMargin, kFieldCount };
// Indexed by Field, like kReadChars and the text arrays in g_state, so the order must follow the
// enum.
constexpr INT kEdits[kFieldCount] = {3012, 3015, 3051, 3054, 3061};
// Characters an edit accepts and ReadEdit fetches. No entry may exceed 7, because ReadEdit's
// buffer has 8 places including the terminator.
constexpr int kReadChars[kFieldCount] = {6, 6, 7, 6, 6};
constexpr INT kCutCheck = 3010, kModeRadio0 = 3021, kModeRadio1 = 3022, kAdjustList = 3031;
constexpr INT kMmRadio = 3041, kInchRadio = 3042, kCutFlyCheck = 3071, kDefaultsButton = 3080, kLimitFirst = 3090;
// The same limit in both units: 127 is 12.7 mm, and 12.7 / 25.4 = 0.5 inch, kept as 500.
constexpr INT kSmallestLength = 127, kSmallestLengthInch = 500;
constexpr int kTextChars = 16;

const CaptionPair kCaptions[] = {{kCutCheck, 7708},  {3011, 11901},        {3014, 11902},         {3020, 11903},
                                 {kModeRadio0, 11904}, {kModeRadio1, 11905}, {3030, 11906},         {3040, 11913},
                                 {kMmRadio, 11914},    {kInchRadio, 11915},  {3050, 11910},         {3053, 11911},
                                 {3060, 11912},        {3070, 11916},        {kCutFlyCheck, 11918}, {kDefaultsButton, 11917},
                                 {IDOK, 2210},         {IDCANCEL, 2211},     {-1, 0}};

// The long-paper fields as the dialog found them.
struct LongPaperFields {
  SHORT cut, width, length, printMode, adjustMode;
  INT start, cutLength;
  SHORT margin;
  SHORT widthInch, lengthInch;
  INT startInch, cutLengthInch;
  SHORT marginInch, cutOnFly;
};

struct LongPaperState {
  LongPaperFields saved;
  // Both texts of a field are kept, so a cut length or margin that was not typed in passes through
  // unit switches without being rounded again.
  WCHAR mm[kFieldCount][kTextChars];
  WCHAR inch[kFieldCount][kTextChars];
  // Width and length inch values in 32 bits, as parsed, for the limit checks.
  INT widthInch, lengthInch;
};
LongPaperState g_state;

LongPaperFields Take(const DevModePrivate *p) {
  // The values are matched to LongPaperFields by position. Several neighbours have the same type,
  // so a swapped pair would compile and only show up as exchanged settings after Cancel.
  return {p->longPaperCut, p->longPaperWidth, p->longPaperLength, p->longPaperPrintMode,
          p->longPaperAdjustmentMode, p->longPaperStartPosition, p->longPaperCutLength, p->longPaperMargin,
          p->longPaperWidthInch, p->longPaperLengthInch, p->startPositionInch, p->cutLengthInch,
          p->marginInch, p->cutOnFly};
}

// Must cover the same fields as Take; one left out here would keep its edited value after Cancel.
void Put(DevModePrivate *p, const LongPaperFields &f) {
  p->longPaperCut = f.cut;
  p->longPaperWidth = f.width;
  p->longPaperLength = f.length;
  p->longPaperPrintMode = f.printMode;
  p->longPaperAdjustmentMode = f.adjustMode;
  p->longPaperStartPosition = f.start;
  p->longPaperCutLength = f.cutLength;
  p->longPaperMargin = f.margin;
  p->longPaperWidthInch = f.widthInch;
  p->longPaperLengthInch = f.lengthInch;
  p->startPositionInch = f.startInch;
  p->cutLengthInch = f.cutLengthInch;
  p->marginInch = f.marginInch;
  p->cutOnFly = f.cutOnFly;
}

// Conversions, truncating toward zero.
INT MmToInchShown(LONGLONG tenthMm) { return INT((tenthMm * 10000 + 1270) / 2540); }
// Cuts off where MmToInchShown rounds: 2100 (210.0 mm) gives 8267 here and 8268 there.
INT MmToInchStored(LONGLONG tenthMm) { return INT(tenthMm * 1000 / 254); }
// Rounds positive values to the nearest 0.1 mm: 8268 gives 21005720 / 10000 = 2100.
INT InchToMm(LONGLONG milliInch) { return INT((milliInch * 2540 + 5000) / 10000); }
INT DotsToMm(LONGLONG dots) { return INT((dots * 2540 + 3000) / 6000); }
INT InchToDots(LONGLONG milliInch) { return INT((milliInch * 6000 + 5000) / 10000); }
// 254 (25.4 mm) gives 1525270 / 2540 = 600 dots, one inch.
INT MmToDots(LONGLONG tenthMm) { return INT((tenthMm * 6000 + 1270) / 2540); }
// The conversions add a positive half and then cut toward zero, which leaves negative results one
// too high. For -254, MmToDots gets -1522730 / 2540 = -599 and this step makes it -600. It is
// applied to the start, the one field of the three dot values whose range goes below zero.
INT LowerNegative(INT v) { return v < 0 ? v - 1 : v; }

// A typed value; a text that is not a number counts as 0.
INT ParseText(LPCWSTR text, int decimals, bool isSigned) {
  // Text that cannot be read becomes 0. Accept refuses that as a length, but 0 is within the range
  // of start, cut length and margin.
  INT v = 0;
  int bad = isSigned ? TextToSignedFixed(text, decimals, &v) : TextToFixed(text, decimals, &v);
  return bad ? 0 : v;
}

void WriteText(LPWSTR out, INT value, int decimals) { SignedFixedToText(out, value, decimals); }

bool InchShown(HWND dialog) { return IsDlgButtonChecked(dialog, kInchRadio) == BST_CHECKED; }
// The flag is cleared by ShowTexts, so this tells whether the user has typed since the texts were
// last shown.
bool Modified(HWND dialog, Field f) { return SendDlgItemMessageW(dialog, kEdits[f], EM_GETMODIFY, 0, 0) != 0; }

// The edit's text into the text of the unit shown.
void ReadEdit(HWND dialog, Field f, LPWSTR out) {
  WCHAR text[8] = {};
  GetDlgItemTextW(dialog, kEdits[f], text, kReadChars[f] + 1);
  CopyText(out, kTextChars, text);
}

void BuildTexts(const DevModePrivate *p) {
  WriteText(g_state.mm[kWidth], p->longPaperWidth, 1);
  WriteText(g_state.mm[kLength], p->longPaperLength, 1);
  WriteText(g_state.mm[kStart], DotsToMm(p->longPaperStartPosition), 1);
  WriteText(g_state.mm[kCut], DotsToMm(p->longPaperCutLength), 1);
  // The margin goes up to 65535 in a SHORT field, so it is read back as a WORD: 40000 is stored as
  // -25536 and becomes 40000 again. The 16-bit inch copies below are read the same way.
  WriteText(g_state.mm[kMargin], DotsToMm(WORD(p->longPaperMargin)), 1);
  WriteText(g_state.inch[kWidth], WORD(p->longPaperWidthInch), 3);
  WriteText(g_state.inch[kLength], WORD(p->longPaperLengthInch), 3);
  WriteText(g_state.inch[kStart], p->startPositionInch, 3);
  WriteText(g_state.inch[kCut], p->cutLengthInch, 3);
  WriteText(g_state.inch[kMargin], WORD(p->marginInch), 3);
  g_state.widthInch = WORD(p->longPaperWidthInch);
  g_state.lengthInch = WORD(p->longPaperLengthInch);
}

void ShowTexts(HWND dialog, bool inch) {
  for (int f = 0; f < kFieldCount; ++f) {
    SetDlgItemTextW(dialog, kEdits[f], inch ? g_state.inch[f] : g_state.mm[f]);
    // Without this reset a later switch or OK would take the text as newly typed and convert it
    // again, replacing the kept inch copy.
    SendDlgItemMessageW(dialog, kEdits[f], EM_SETMODIFY, FALSE, 0);
  }
}

// Width or length typed in inches into the inch field and the millimetre text.
void SizeInchToMm(HWND dialog, DevModePrivate *p, Field f) {
  // Reads the edit, writes the number back in uniform form and derives the millimetre text. The
  // inch copy in the record changes at once; the width or length itself waits for Accept, which
  // takes it from the millimetre text.
  ReadEdit(dialog, f, g_state.inch[f]);
  const INT v = ParseText(g_state.inch[f], 3, true);
  WriteText(g_state.inch[f], v, 3);
  INT mm = InchToMm(v);
  if (f == kWidth) {
    // The 32-bit value is what Accept compares with the limits. After narrowing, 70000 would look
    // like 4464 and could pass.
    g_state.widthInch = v;
    p->longPaperWidthInch = SHORT(v);
    // An unchanged width keeps its exact value.
    if (v == MmToInchShown(p->longPaperWidth)) mm = p->longPaperWidth;
  } else {
    g_state.lengthInch = v;
    p->longPaperLengthInch = SHORT(v);
  }
  WriteText(g_state.mm[f], mm, 1);
}

// Width or length typed in millimetres into the inch field; returns the
// inch text's value.
INT SizeMmToInch(HWND dialog, DevModePrivate *p, Field f) {
  ReadEdit(dialog, f, g_state.mm[f]);
  const INT v = ParseText(g_state.mm[f], 1, true);
  WriteText(g_state.mm[f], v, 1);
  const INT stored = MmToInchStored(v);
  if (f == kWidth) g_state.widthInch = stored, p->longPaperWidthInch = SHORT(stored);
  else g_state.lengthInch = stored, p->longPaperLengthInch = SHORT(stored);
  // The result is the typed size in 0.1 mm. SwitchToInch rounds it for the text, while the copy
  // stored above is cut off: 2100 shows as 8.268 and is stored as 8267.
  return v;
}

// The inch copy of a start, cut length or margin.
void SetInchCopy(DevModePrivate *p, Field f, INT value) {
  // Start and cut length are kept in 32 bits; the margin is narrowed to 16 and has to be read back
  // through WORD.
  if (f == kStart) p->startPositionInch = value;
  else if (f == kCut) p->cutLengthInch = value;
  else p->marginInch = SHORT(value);
}

void CheckUnit(HWND dialog, const SheetState *sheet, bool inch) {
  CheckDlgButton(dialog, kMmRadio, inch ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, kInchRadio, inch ? BST_CHECKED : BST_UNCHECKED);
  ShowLongPaperLimits(dialog, kLimitFirst, inch, sheet);
}

void SwitchToMm(HWND dialog, SheetState *sheet) {
  // The typed edits must be read before ShowTexts overwrites them at the end. The record's start,
  // cut length and margin in dots stay as they are; Accept computes them from the texts.
  DevModePrivate *p = sheet->devModePrivate;
  CheckUnit(dialog, sheet, false);
  for (Field f : {kWidth, kLength})
    if (Modified(dialog, f)) SizeInchToMm(dialog, p, f);
  // Unlike the other fields, the start is converted whether or not it was typed in. -1.000 inch
  // gives -253 from InchToMm and, lowered by one, shows as -25.4.
  ReadEdit(dialog, kStart, g_state.inch[kStart]);
  const INT start = ParseText(g_state.inch[kStart], 3, true);
  p->startPositionInch = start;
  WriteText(g_state.inch[kStart], start, 3);
  WriteText(g_state.mm[kStart], LowerNegative(InchToMm(start)), 1);
  for (Field f : {kCut, kMargin}) {
    if (!Modified(dialog, f)) continue;
    ReadEdit(dialog, f, g_state.inch[f]);
    const INT v = ParseText(g_state.inch[f], 3, true);
    SetInchCopy(p, f, v);
    WriteText(g_state.inch[f], v, 3);
    WriteText(g_state.mm[f], InchToMm(v), 1);
  }
  ShowTexts(dialog, false);
}

void SwitchToInch(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  CheckUnit(dialog, sheet, true);
  for (Field f : {kWidth, kLength})
    if (Modified(dialog, f)) WriteText(g_state.inch[f], MmToInchShown(SizeMmToInch(dialog, p, f)), 3);
  for (Field f : {kStart, kCut, kMargin}) {
    if (!Modified(dialog, f)) continue;
    ReadEdit(dialog, f, g_state.mm[f]);
    const INT v = ParseText(g_state.mm[f], 1, true);
    WriteText(g_state.mm[f], v, 1);
    const INT inch = MmToInchShown(v);
    SetInchCopy(p, f, inch);
    WriteText(g_state.inch[f], f == kStart ? LowerNegative(inch) : inch, 3);
  }
  ShowTexts(dialog, true);
}

void Refuse(HWND dialog, const SheetState *sheet, UINT message, Field focus) {
  WCHAR text[128] = {}, caption[32] = {};
  LoadLangString(sheet->stringModule, message, text, 128);
  LoadLangString(sheet->stringModule, 3801, caption, 32);
  MessageBoxW(dialog, text, caption, MB_ICONWARNING);
  // Accept returns right after this, before EndDialog, so the dialog stays open with the cursor in
  // the refused edit.
  SetFocus(GetDlgItem(dialog, kEdits[focus]));
}

// A start, cut length or margin in 1/600 inch from the text of the unit
// shown; a modified text goes into the inch copy first.
LONGLONG DotsOf(HWND dialog, DevModePrivate *p, Field f, bool inch) {
  // The dots are computed from the shown unit's text even if it was not edited, but the inch copy
  // is replaced only for a typed text. So 1.000 inch and 25.4 mm both give 600 dots.
  const bool modified = Modified(dialog, f);
  INT inchValue = 0;
  bool haveInch = false;
  LONGLONG dots;
  if (inch) {
    if (modified) ReadEdit(dialog, f, g_state.inch[f]);
    inchValue = ParseText(g_state.inch[f], 3, true);
    haveInch = modified;
    dots = InchToDots(inchValue);
  } else {
    if (modified) ReadEdit(dialog, f, g_state.mm[f]);
    const INT v = ParseText(g_state.mm[f], 1, true);
    if (modified) inchValue = MmToInchShown(v), haveInch = true;
    dots = MmToDots(v);
  }
  if (haveInch) SetInchCopy(p, f, inchValue);
  return f == kStart ? LowerNegative(INT(dots)) : dots;
}

void Accept(HWND dialog, SheetState *sheet) {
  // The order matters: typed sizes are converted first, because the checks below read the
  // millimetre texts whichever unit is shown. Values that passed before a refusal remain in the
  // record until the next OK or Cancel.
  DevModePrivate *p = sheet->devModePrivate;
  const bool inch = InchShown(dialog);
  for (Field f : {kWidth, kLength}) {
    if (!Modified(dialog, f)) continue;
    if (inch) {
      SizeInchToMm(dialog, p, f);
    } else {
      SizeMmToInch(dialog, p, f);
      WriteText(g_state.inch[f], f == kWidth ? g_state.widthInch : g_state.lengthInch, 3);
    }
  }
  const INT width = ParseText(g_state.mm[kWidth], 1, true), length = ParseText(g_state.mm[kLength], 1, true);
  const SizeLimitRecord *limits = GetPaperSizeLimits(&sheet->model);
  // Without a limit record the bounds are 1 and 32767, so the values still fit the SHORT fields
  // they are narrowed into below.
  const INT minWidth = limits ? limits->minWidthMm : 1, maxWidth = limits ? limits->maxWidthMm : 0x7FFF;
  const INT maxLength = limits ? limits->maxLengthMm : 0x7FFF;
  if (width < minWidth || width > maxWidth || g_state.widthInch < MmToInchShown(minWidth) ||
      g_state.widthInch > MmToInchShown(maxWidth))
    return Refuse(dialog, sheet, 11951, kWidth);
  if (length < kSmallestLength || length > maxLength || g_state.lengthInch < kSmallestLengthInch ||
      g_state.lengthInch > MmToInchShown(maxLength))
    return Refuse(dialog, sheet, 11952, kLength);
  p->longPaperWidth = SHORT(width);
  p->longPaperLength = SHORT(length);
  const LONGLONG start = DotsOf(dialog, p, kStart, inch);
  // Mode 1 allows the start -32768 to 32767, the other modes -31575 to 33960, so the mode must
  // already be in the record; the list handler writes it on selection.
  const bool wide = p->longPaperAdjustmentMode == 1;
  if (start < (wide ? -32768 : -31575) || start > (wide ? 32767 : 33960)) return Refuse(dialog, sheet, 11953, kStart);
  p->longPaperStartPosition = INT(start);
  const LONGLONG cut = DotsOf(dialog, p, kCut, inch);
  if (cut < 0 || cut > 32767) return Refuse(dialog, sheet, 11954, kCut);
  p->longPaperCutLength = INT(cut);
  const LONGLONG margin = DotsOf(dialog, p, kMargin, inch);
  if (margin < 0 || margin > 65535) return Refuse(dialog, sheet, 11955, kMargin);
  p->longPaperMargin = SHORT(WORD(margin));
  EndDialog(dialog, IDOK);
}

void InitDialog(HWND dialog, SheetState *sheet) {
  InitSubDialog(dialog, sheet, kCaptions);
  SetDialogTitle(dialog, sheet, 11900);
  g_state = {};
  // Must come before RefreshLongPaperDialog, which can set the cut field to 1; otherwise Cancel
  // would keep that forced value.
  g_state.saved = Take(sheet->devModePrivate);
  for (int f = 0; f < kFieldCount; ++f) SendDlgItemMessageW(dialog, kEdits[f], EM_LIMITTEXT, kReadChars[f], 0);
  const bool inch = sheet->model.measure != 0;
  CheckUnit(dialog, sheet, inch);
  BuildTexts(sheet->devModePrivate);
  ShowTexts(dialog, inch);
  RefreshLongPaperDialog(dialog, sheet);
}

} // namespace

void ShowLongPaperLimits(HWND window, INT firstId, INT inch, const SheetState *sheet) {
  const SizeLimitRecord *limits = GetPaperSizeLimits(&sheet->model);
  if (!limits) return;
  // The order is the control order from firstId on: largest length, smallest length, largest
  // width, smallest width.
  const INT values[4] = {limits->maxLengthMm, kSmallestLength, limits->maxWidthMm, limits->minWidthMm};
  for (int i = 0; i < 4; ++i) {
    WCHAR text[kTextChars];
    if (inch) WriteText(text, i == 1 ? kSmallestLengthInch : MmToInchShown(values[i]), 3);
    else WriteText(text, values[i], 1);
    SetDlgItemTextW(window, firstId + i, text);
  }
}

void RefreshLongPaperDialog(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *defaults = FindModelDefaults(p->modelName);
  // Bit 0x10 of detailFlags decides which collate value counts, the public dmCollate or the
  // driver's own.
  const INT collate = (p->detailFlags & 0x10) ? sheet->devMode->pub.dmCollate : p->collateDriver;
  // When the model's defaults disable the choice and collate is not 1, the cut is set in the
  // record and its check box greyed. Without a defaults record nothing is forced.
  const bool forced = defaults && defaults->UDSLP_Cut_Disabled == 1 && collate != 1;
  if (forced) p->longPaperCut = 1;
  EnableWindow(GetDlgItem(dialog, kCutCheck), !forced);
  CheckDlgButton(dialog, kCutCheck, p->longPaperCut ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kCutFlyCheck, p->cutOnFly ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kModeRadio0, p->longPaperPrintMode ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, kModeRadio1, p->longPaperPrintMode ? BST_CHECKED : BST_UNCHECKED);
  HWND list = GetDlgItem(dialog, kAdjustList);
  if (!list) return;
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < 3; ++i) {
    WCHAR text[128];
    LoadLangString(sheet->stringModule, 11907 + UINT(i), text, 128);
    LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The item data carries the mode number, which the selection handler copies into the record.
    SendMessageW(list, CB_SETITEMDATA, WPARAM(at), i);
  }
  const INT mode = p->longPaperAdjustmentMode;
  SendMessageW(list, CB_SETCURSEL, mode == 1 || mode == 2 ? mode : 0, 0);
}

INT_PTR CALLBACK LongPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return FALSE;
    InitDialog(dialog, sheet);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  DevModePrivate *p = sheet->devModePrivate;
  const INT id = LOWORD(wParam);
  switch (id) {
  case kCutCheck:
    p->longPaperCut = p->longPaperCut ? 0 : 1;
    CheckDlgButton(dialog, kCutCheck, p->longPaperCut ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  case kCutFlyCheck:
    p->cutOnFly = p->cutOnFly ? 0 : 1;
    CheckDlgButton(dialog, kCutFlyCheck, p->cutOnFly ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  case kModeRadio0:
  case kModeRadio1:
    // A click on the radio already checked changes nothing.
    if (IsDlgButtonChecked(dialog, id) != BST_CHECKED) {
      CheckDlgButton(dialog, kModeRadio0, id == kModeRadio0 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, kModeRadio1, id == kModeRadio1 ? BST_CHECKED : BST_UNCHECKED);
      p->longPaperPrintMode = id == kModeRadio1 ? 1 : 0;
    }
    return TRUE;
  case kAdjustList:
    if (HIWORD(wParam) == CBN_SELCHANGE) {
      HWND list = GetDlgItem(dialog, kAdjustList);
      LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
      if (at >= 0) p->longPaperAdjustmentMode = SHORT(SendMessageW(list, CB_GETITEMDATA, WPARAM(at), 0));
    }
    return TRUE;
  case 3012:
  case 3015:
    // Detaching the input context keeps input method composition out of the number edits.
    ImmAssociateContext(GetDlgItem(dialog, 3012), nullptr);
    ImmAssociateContext(GetDlgItem(dialog, 3015), nullptr);
    return FALSE;
  case 3051:
  case 3054:
  case 3061:
    ImmAssociateContext(GetDlgItem(dialog, id), nullptr);
    return FALSE;
  case kMmRadio:
    // Converts only if the inch radio is still checked when the click arrives, so the button must
    // not move its own mark; CheckUnit does that. The inch branch below works the same way.
    if (InchShown(dialog)) SwitchToMm(dialog, sheet);
    return TRUE;
  case kInchRadio:
    if (IsDlgButtonChecked(dialog, kMmRadio) == BST_CHECKED) SwitchToInch(dialog, sheet);
    return TRUE;
  case kDefaultsButton:
    // The restore changes the record, then checks and texts are rebuilt from it, dropping anything
    // typed. The unit stays, and g_state.saved is not renewed, so Cancel undoes the restore too.
    RestoreLongPaperGroup(sheet, kRestoreModelDefaults);
    RefreshLongPaperDialog(dialog, sheet);
    BuildTexts(p);
    ShowTexts(dialog, InchShown(dialog));
    return TRUE;
  case IDOK:
    Accept(dialog, sheet);
    return TRUE;
  case IDCANCEL:
    Put(p, g_state.saved);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

} // namespace qxpt
