// The custom paper size dialog. Sizes are kept in 0.1 mm and shown in
// millimetres (one decimal) or in 0.01 inch (two decimals); the text of the
// unit not shown follows every conversion, so that a value the user did
// not edit keeps its exact 0.1 mm value across unit switches.
#include "custom_size_dialog.h"
#include <initializer_list>
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "page_framework.h"

namespace qxpt {
namespace {

// Lets the user type a paper width and length in either unit and returns them in a
// FreeSizeRequest. InitDialog fills g_state with the limits and with both texts of each size.
// Switching the unit or pressing OK first converts the fields the user has edited, using the edit
// controls' modify flag, and ShowTexts clears that flag again. Accept checks the millimetre texts
// against the limits and ends the dialog only if they pass.
constexpr INT kWidthEdit = 1911, kLengthEdit = 1913, kMmRadio = 1931, kInchRadio = 1932, kLimitFirst = 1920;
constexpr INT kRegularRadio = 1941, kEnvelopeRadio = 1942, kDefaultSizeButton = 1950;
constexpr int kTextChars = 16;
constexpr int kReadChars = 6;

const CaptionPair kCaptions[] = {{1910, 2900}, {1912, 2901}, {1930, 2904}, {kMmRadio, 2902}, {kInchRadio, 2903},
                                 {1940, 2912}, {kRegularRadio, 2910}, {kEnvelopeRadio, 2911},
                                 {kDefaultSizeButton, 2909}, {IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};

// One edited size: its millimetre and inch texts and the limits that hold it.
struct SizeField {
  INT edit;
  // Accept parses this text whatever unit is shown, so each change to the inch text has to be
  // carried over to it.
  WCHAR mm[kTextChars];
  WCHAR inch[kTextChars];
  // Both limits are in 0.1 mm, also while inches are shown.
  INT minimum;
  INT maximum;
};

// State of the open dialog (the property sheet's thread, one at a time).
struct FreeSizeState {
  SizeField width;
  SizeField length;
  SHORT envelope;
};
// Shared by the functions below instead of being passed along; InitDialog resets it at each
// opening.
FreeSizeState g_state;

// Adds half the divisor to round to the nearest: 2100 (210.0 mm) gives 2101270 / 2540 = 827, shown
// as 8.27 inch. The 64-bit parameter keeps the product from overflowing.
INT ToInch(LONGLONG tenthMm) { return INT((tenthMm * 1000 + 1270) / 2540); }
// Not an exact inverse of ToInch: 827 gives 2101080 / 1000 = 2101, not the 2100 it came from. This
// is why fields that were not edited must not be converted.
INT ToTenthMm(LONGLONG hundredthInch) { return INT((hundredthInch * 2540 + 500) / 1000); }

// A typed value; a text that is not a number counts as 0.
INT ParseText(LPCWSTR text, int decimals) {
  INT v = 0;
  return TextToFixed(text, decimals, &v) ? 0 : v;
}

void ReadEdit(HWND dialog, INT edit, LPWSTR out) {
  WCHAR text[kReadChars + 1] = {};
  GetDlgItemTextW(dialog, edit, text, kReadChars + 1);
  CopyText(out, kTextChars, text);
}

bool Modified(HWND dialog, INT edit) { return SendDlgItemMessageW(dialog, edit, EM_GETMODIFY, 0, 0) != 0; }

// Derives both texts from the same 0.1 mm value, so the millimetre text stays exact.
void SetTexts(SizeField *f, INT tenthMm) {
  FixedToText(f->mm, tenthMm, 1);
  FixedToText(f->inch, ToInch(tenthMm), 2);
}

void ShowTexts(HWND dialog, bool inch) {
  for (SizeField *f : {&g_state.width, &g_state.length}) {
    SetDlgItemTextW(dialog, f->edit, inch ? f->inch : f->mm);
    // Text set by the program must not count as an edit, or the next conversion would work from
    // the rounded text.
    SendDlgItemMessageW(dialog, f->edit, EM_SETMODIFY, FALSE, 0);
  }
}

// An edited inch value to millimetres. A value within the limits is kept
// within them after rounding; inRange, once cleared, stays so for the pass.
void InchToMm(HWND dialog, SizeField *f, bool *inRange) {
  ReadEdit(dialog, f->edit, f->inch);
  const INT v = ParseText(f->inch, 2);
  // The limits are rounded to 0.01 inch like the ones displayed, so a limit typed as it is shown
  // is accepted.
  if (v < ToInch(f->minimum) || v > ToInch(f->maximum)) *inRange = false;
  FixedToText(f->inch, v, 2);
  INT mm = ToTenthMm(v);
  // With a maximum of 2100, typing 8.27 passes the inch check but converts to 2101; it is brought
  // back to 2100 so that Accept does not refuse it. A value outside the limits is left alone, for
  // Accept to reject.
  if (*inRange) mm = mm < f->minimum ? f->minimum : mm > f->maximum ? f->maximum : mm;
  FixedToText(f->mm, mm, 1);
}

// An edited millimetre value: its text rewritten, the inch text from it.
void MmToInch(HWND dialog, SizeField *f) {
  // The limits are not applied here; a value outside them stays as typed until Accept checks it.
  ReadEdit(dialog, f->edit, f->mm);
  const INT v = ParseText(f->mm, 1);
  FixedToText(f->mm, v, 1);
  FixedToText(f->inch, ToInch(v), 2);
}

void ConvertEdited(HWND dialog, bool fromInch) {
  bool inRange = true;
  for (SizeField *f : {&g_state.width, &g_state.length}) {
    if (!Modified(dialog, f->edit)) continue;
    if (fromInch) InchToMm(dialog, f, &inRange);
    else MmToInch(dialog, f);
  }
}

FreeSizeRequest *RequestOf(HWND dialog) {
  return reinterpret_cast<FreeSizeRequest *>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void SwitchUnit(HWND dialog, FreeSizeRequest *request, bool toInch) {
  // Reads the unit as it was before the click, which requires radio buttons that do not check
  // themselves. With automatic ones the new unit would already be set and the conversion below
  // would be skipped.
  const bool inchShown = IsDlgButtonChecked(dialog, kInchRadio) == BST_CHECKED;
  if (inchShown == toInch) return;
  CheckDlgButton(dialog, kMmRadio, toInch ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, kInchRadio, toInch ? BST_CHECKED : BST_UNCHECKED);
  ShowSizeLimits(dialog, kLimitFirst, toInch, request->Sheet);
  // Converts from the unit being left, and must run before ShowTexts overwrites what the user
  // typed.
  ConvertEdited(dialog, !toInch);
  ShowTexts(dialog, toInch);
  // Stored at once, so the chosen unit reaches the caller even if the dialog is cancelled.
  request->Unit = toInch ? 1 : 0;
}

// Leaves the dialog open with the focus on the field to correct.
void Refuse(HWND dialog, const SheetState *sheet, UINT message, INT focus) {
  WCHAR text[256];
  LoadLangString(sheet->stringModule, message, text, 256);
  MessageBoxW(dialog, text, nullptr, MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, focus));
}

void Accept(HWND dialog, FreeSizeRequest *request) {
  const SheetState *sheet = request->Sheet;
  // Edits made since the last unit switch exist only in the controls; this brings them into the
  // millimetre texts parsed below.
  ConvertEdited(dialog, IsDlgButtonChecked(dialog, kInchRadio) == BST_CHECKED);
  // Parsed and compared in 32 bits: a value too large for the record fails the limits.
  const INT width = ParseText(g_state.width.mm, 1), length = ParseText(g_state.length.mm, 1);
  if (width < g_state.width.minimum || width > g_state.width.maximum) return Refuse(dialog, sheet, 1905, kWidthEdit);
  if (length < g_state.length.minimum || length > g_state.length.maximum)
    return Refuse(dialog, sheet, 1906, kLengthEdit);
  // Without the wide-paper flag the length must be at least the width; a square size passes.
  if (!(sheet->model.flags & kFlagWideUserDefinePaper) && length < width)
    return Refuse(dialog, sheet, 1904, kWidthEdit);
  request->Width = SHORT(width);
  request->Length = SHORT(length);
  request->Envelope = g_state.envelope;
  EndDialog(dialog, IDOK);
}

void InitDialog(HWND dialog, FreeSizeRequest *request) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(request));
  const SheetState *sheet = request->Sheet;
  SetDialogTitle(dialog, sheet, 2202);
  SetDialogFont(dialog, sheet->dialogFont);
  SetControlTexts(dialog, kCaptions, sheet->stringModule);
  const bool inch = request->Unit != 0;
  CheckDlgButton(dialog, kMmRadio, inch ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, kInchRadio, inch ? BST_CHECKED : BST_UNCHECKED);
  const SizeLimitRecord *limits = GetPaperSizeLimits(&sheet->model);
  g_state = {};
  // Without a limits record, sizes from 0.1 mm up to 0x7FFF are allowed, the largest value a SHORT
  // in the request can hold.
  g_state.width = {kWidthEdit, {}, {}, limits ? limits->minWidthMm : 1, limits ? limits->maxWidthMm : 0x7FFF};
  g_state.length = {kLengthEdit, {}, {}, limits ? limits->minLengthMm : 1, limits ? limits->maxLengthMm : 0x7FFF};
  SetTexts(&g_state.width, request->Width);
  SetTexts(&g_state.length, request->Length);
  ShowTexts(dialog, inch);
  SendDlgItemMessageW(dialog, kWidthEdit, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dialog, kLengthEdit, EM_LIMITTEXT, 6, 0);
  ShowSizeLimits(dialog, kLimitFirst, inch, sheet);
  g_state.envelope = request->Envelope;
  // The paper kind buttons are optional in the template; without them the envelope value of the
  // request is passed back unchanged.
  if (GetDlgItem(dialog, kRegularRadio)) {
    CheckDlgButton(dialog, kRegularRadio, request->Envelope ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dialog, kEnvelopeRadio, request->Envelope ? BST_CHECKED : BST_UNCHECKED);
  }
  SetFocus(GetDlgItem(dialog, kWidthEdit));
}

void TakeDefaultSize(HWND dialog, const SheetState *sheet) {
  const ModelRecord *model = &sheet->model;
  const INT row = model->paper.defaultIndex;
  // A default row outside the paper table leaves the typed size as it is.
  if (row < 0 || row >= model->paper.count) return;
  SHORT width = 0, length = 0;
  GetPaperRowSize(model, row, &width, &length);
  // Replaces both sizes, and ShowTexts then clears the modify flags, so edits not yet converted
  // are dropped.
  SetTexts(&g_state.width, width);
  SetTexts(&g_state.length, length);
  ShowTexts(dialog, IsDlgButtonChecked(dialog, kInchRadio) == BST_CHECKED);
}

} // namespace

void ShowSizeLimits(HWND window, INT firstId, INT inch, const SheetState *sheet) {
  const SizeLimitRecord *limits = GetPaperSizeLimits(&sheet->model);
  if (!limits) return;
  // The order is that of the control ids: from firstId on, maximum length, minimum length, maximum
  // width, minimum width.
  const INT values[4] = {limits->maxLengthMm, limits->minLengthMm, limits->maxWidthMm, limits->minWidthMm};
  for (int i = 0; i < 4; ++i) {
    WCHAR text[kTextChars];
    if (inch) FixedToText(text, ToInch(values[i]), 2);
    else FixedToText(text, values[i], 1);
    SetDlgItemTextW(window, firstId + i, text);
  }
}

} // namespace qxpt

INT_PTR CALLBACK DialogDm_FreeSize(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace qxpt;
  if (message == WM_INITDIALOG) {
    auto *request = reinterpret_cast<FreeSizeRequest *>(lParam);
    if (!request || !request->Sheet) return FALSE;
    InitDialog(dialog, request);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  FreeSizeRequest *request = RequestOf(dialog);
  // Commands can arrive before WM_INITDIALOG has stored the request; they are ignored.
  if (!request) return FALSE;
  const INT id = LOWORD(wParam);
  switch (id) {
  case kWidthEdit:
  case kLengthEdit:
    // A null input context switches the input method editor off for both fields.
    ImmAssociateContext(GetDlgItem(dialog, kWidthEdit), nullptr);
    ImmAssociateContext(GetDlgItem(dialog, kLengthEdit), nullptr);
    return FALSE;
  case kMmRadio:
  case kInchRadio:
    SwitchUnit(dialog, request, id == kInchRadio);
    return FALSE;
  case kRegularRadio:
  case kEnvelopeRadio:
    CheckDlgButton(dialog, kRegularRadio, id == kRegularRadio ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kEnvelopeRadio, id == kEnvelopeRadio ? BST_CHECKED : BST_UNCHECKED);
    g_state.envelope = id == kEnvelopeRadio ? 1 : 0;
    return FALSE;
  case kDefaultSizeButton:
    TakeDefaultSize(dialog, request->Sheet);
    return FALSE;
  case IDOK:
    Accept(dialog, request);
    return TRUE;
  case IDCANCEL:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}
