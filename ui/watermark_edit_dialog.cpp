// The watermark edit dialog: edits the sheet's current watermark record
// live, shown in the preview control; the list dialog stores it after IDOK.
#include <string>
#include "lang_modules.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"
#include "watermark_dialogs_internal.h"
#include "watermark_preview.h"

namespace qxpt {
namespace {

// The edit dialog's pending-edit flag (separate from the list dialog's).
bool g_editPending = false;
// Last accepted texts of the filtered edits.
WCHAR g_savedText[kFilterTextChars], g_savedSize[kFilterTextChars], g_savedAngle[kFilterTextChars];
WCHAR g_savedX[kFilterTextChars], g_savedY[kFilterTextChars];

// Pairs of control id and help topic, closed by {0, 0}. Related controls share a topic, as 1012 to
// 1014 share 5780.
const HelpPair kEditHelp[] = {{2716, 5770}, {1011, 5770}, {1012, 5780}, {1013, 5780}, {1014, 5780}, {1015, 5790},
                              {1016, 5790}, {1017, 5790}, {1019, 5810}, {1018, 5800}, {912, 5710},  {1020, 5820},
                              {1021, 5820}, {1022, 5820}, {1023, 5820}, {1024, 5820}, {1030, 5830}, {1031, 5830},
                              {1032, 5830}, {1033, 5830}, {1034, 5830}, {1035, 5830}, {1036, 5830}, {1037, 5830},
                              {1038, 5830}, {1040, 5831}, {1041, 5831}, {1042, 5831}, {1043, 5831}, {1044, 5831},
                              {50, 5640},   {0, 0}};

const INT kEditReadOnly[] = {916, 1013, 1016, 1019, 1034, 1037, 1011, 1018, 1014, 1017, 2721, 2722, 1012, 1015,
                             1033, 1036, 0};

// Dereferences without a check, so g_watermarkSheet must be set first. The dialog procedure sets
// it in WM_INITDIALOG and returns before reaching the handlers while it is null.
WatermarkRecord &Current() { return *CurrentWatermark(g_watermarkSheet); }

// Does its work once per pending period: with the flag already set, or with no text in the record,
// 2715 and the flag stay as they are.
void MarkPending(HWND dialog) {
  if (g_editPending || !Current().text[0]) return;
  EnableItem(dialog, kWmApplyEdit, true);
  g_editPending = true;
}

std::basic_string<WCHAR> FieldText(HWND dialog, INT id) {
  WCHAR text[kFilterTextChars + 1];
  GetDlgItemTextW(dialog, id, text, kFilterTextChars + 1);
  return text;
}

// A sign alone is a signed number still being typed. The callers return quietly on it, because
// GetDlgItemInt would fail and cause a beep after the first key.
bool IsLoneSign(const std::basic_string<WCHAR> &text) { return text.size() == 1 && (text[0] == '-' || text[0] == '+'); }

void Beep() { MessageBeep(MB_ICONINFORMATION); }

// Passes the text to the preview, sets the buttons by whether it is empty, then stores it in the
// record. The 64 characters hold the 63 that the filter of 1011 allows, plus the terminator.
void OnTextChange(HWND dialog) {
  WCHAR text[64];
  GetDlgItemTextW(dialog, kWmText, text, 64);
  SendPreview(dialog, WPM_SETTEXT, 1, reinterpret_cast<LPARAM>(text));
  if (!text[0]) {
    EnableItem(dialog, kWmNew, false);
    EnableItem(dialog, kWmApplyEdit, false);
    EnableItem(dialog, IDOK, false);
  } else {
    EnableItem(dialog, kWmNew, true);
    EnableItem(dialog, IDOK, true);
    HWND list = GetDlgItem(dialog, kWmList);
    // Above 0 rules out both LB_ERR (-1, nothing selected) and item 0, the none entry, which an
    // edit must not replace.
    if (list && SendMessageW(list, LB_GETCURSEL, 0, 0) > 0) EnableItem(dialog, kWmApplyEdit, true);
  }
  WatermarkRecord &r = Current();
  WCHAR before[64];
  // The old text has to be saved for the comparison before the record is overwritten below.
  CopyText(before, 64, r.text);
  if (!CompareNoCase(before, text)) g_editPending = true;
  CopyText(r.text, 64, text);
}

// Runs on each change of 1013 and stores a usable size at once. Only a value that differs from the
// record moves the slider and marks an edit, so writing the current size back into the field does
// not count as one.
void OnSizeChange(HWND dialog) {
  const auto text = FieldText(dialog, kWmSizeEdit);
  if (text.empty()) return;
  BOOL ok = FALSE;
  const UINT value = GetDlgItemInt(dialog, kWmSizeEdit, &ok, FALSE);
  if (!ok) {
    Beep();
    return;
  }
  // Clearing the field raises EN_CHANGE again; that nested call ends at the empty-text check, and
  // the record keeps its last size.
  if (value == 0) {
    SetDlgItemTextW(dialog, kWmSizeEdit, TEXT(""));
    return;
  }
  // The upper limit is applied while the value is still unsigned. An entry of 3000000000 would
  // turn negative as INT and end up as 1 instead of 600.
  const INT size = WmClamp(INT(value > 600 ? 600 : value), 1, 600);
  SendPreview(dialog, WPM_SETSIZE, 1, size);
  if (size != Current().size) {
    SliderFollows(dialog, 0, size);
    Current().size = WORD(size);
    MarkPending(dialog);
  }
}

// Unlike size and offsets, an angle out of range is not clamped while typing: 200 beeps, and
// record, slider and preview keep the last valid angle.
void OnAngleChange(HWND dialog) {
  const auto text = FieldText(dialog, kWmAngleEdit);
  if (text.empty() || IsLoneSign(text)) return;
  BOOL ok = FALSE;
  const INT value = INT(GetDlgItemInt(dialog, kWmAngleEdit, &ok, TRUE));
  if (!ok || value < -180 || value > 180) {
    Beep();
    return;
  }
  // The preview reduces an unsigned word modulo 360, so a negative angle must be shifted first:
  // -90 goes out as 270, whereas its raw word 65446 would come out as 286.
  SendPreview(dialog, WPM_SETANGLE, 1, value < 0 ? value + 360 : value);
  if (value != Current().angle) {
    SliderFollows(dialog, 1, value);
    Current().angle = SHORT(value);
    MarkPending(dialog);
  }
}

// Serves both offset fields. The typed value is clamped to -1000..1000 for the preview, the slider
// and the record, while the text in the field is left alone, so 1500 acts as 1000.
void OnOffsetChange(HWND dialog, INT id) {
  const auto text = FieldText(dialog, id);
  if (text.empty() || IsLoneSign(text)) return;
  BOOL ok = FALSE;
  const INT read = INT(GetDlgItemInt(dialog, id, &ok, TRUE));
  if (!ok) {
    Beep();
    return;
  }
  WatermarkRecord &r = Current();
  const bool isX = id == kWmXEdit;
  const INT value = WmClamp(read, -1000, 1000);
  // WPM_SETOFFSET replaces both offsets at once, so the axis that was not edited is taken from the
  // record.
  const INT x = isX ? value : WmClamp(r.xOffset, -1000, 1000);
  const INT y = isX ? WmClamp(r.yOffset, -1000, 1000) : value;
  SendPreview(dialog, WPM_SETOFFSET, 1, PreviewPair(x, y));
  SliderFollows(dialog, isX ? 2 : 3, value);
  if (value != (isX ? r.xOffset : r.yOffset)) {
    SetFieldOfRow(r, isX ? 2 : 3, value);
    MarkPending(dialog);
  }
  // The choice follows both axes: x = 0 with y = 5 still selects 2720, and only 0/0 selects 2719.
  CheckRadioButton(dialog, kWmNoOffset, kWmOffset, r.xOffset || r.yOffset ? kWmOffset : kWmNoOffset);
}

// Zeroes both fields and lets the EN_CHANGE handling carry the zeros into the record, sliders and
// preview. The radio button is set afterwards, so its final state does not depend on those nested
// calls.
void OnNoOffset(HWND dialog) {
  SetDlgItemInt(dialog, kWmXEdit, 0, TRUE);
  SetDlgItemInt(dialog, kWmYEdit, 0, TRUE);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kWmXEdit, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, kWmXEdit)));
  CheckRadioButton(dialog, kWmNoOffset, kWmOffset, kWmNoOffset);
  MarkPending(dialog);
}

void OnBasePosition(HWND dialog) {
  HWND combo = GetDlgItem(dialog, kWmBasePosition);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (item < 0) return;
  // The position is the item's data, not its index, so the order of the combo box entries may
  // change freely.
  const INT position = INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(item), 0));
  SendPreview(dialog, WPM_SETBASEPOS, 1, WORD(position));
  // A new base position starts without offsets: the simulated click on 2719 runs OnNoOffset, which
  // clears both axes.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kWmNoOffset, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, kWmNoOffset)));
  if (position != Current().basePosition) {
    Current().basePosition = SHORT(position);
    MarkPending(dialog);
  }
  // Position 7 is the tiled layout, for which the preview ignores offsets and trim, so those
  // controls are disabled with it.
  const bool enable = position != 7;
  for (INT id = 1033; id <= 1038; ++id) EnableItem(dialog, id, enable);
  for (INT id = kWmTrimFirst; id <= kWmTrimFirst + 3; ++id) EnableItem(dialog, id, enable);
}

// Flips one of the four low bits but refuses to clear the last one. With jobInfo 1, a click on
// 1041 gives 0 and is dropped; with 5, a click on 1042 gives 7. All four boxes are then redrawn
// from the record, which puts a refused check mark back.
void OnJobInfoItem(HWND dialog, INT id) {
  WatermarkRecord &r = Current();
  const WORD toggled = WORD(r.jobInfo ^ (1u << (id - kWmJobInfoFirst)));
  if (toggled & 0x000F) r.jobInfo = toggled;
  for (INT bit = 0; bit < 4; ++bit)
    CheckDlgButton(dialog, kWmJobInfoFirst + bit, (r.jobInfo >> bit) & 1 ? BST_CHECKED : BST_UNCHECKED);
  ComposeJobInfoPreviewText(dialog, g_watermarkSheet, r);
  NotifySheetChanged(dialog);
}

void OnFont(HWND dialog) {
  WatermarkRecord &r = Current();
  LOGFONTW font{};
  CopyText(font.lfFaceName, 32, r.face);
  font.lfWeight = r.weight;
  font.lfItalic = r.italic;
  font.lfCharSet = r.charSet;
  HDC dc = GetDC(dialog);
  // A negative lfHeight asks for character height rather than cell height: 72 points at 96 dpi
  // give -96.
  font.lfHeight = -MulDiv(dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, r.size, 72);
  if (dc) ReleaseDC(dialog, dc);
  CHOOSEFONTW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = dialog;
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_TTONLY;
  choose.nFontType = SCREEN_FONTTYPE;
  // Cancelling leaves here, before the record or the preview has been touched.
  if (!ChooseFontW(&choose)) return;
  CopyText(r.face, 32, font.lfFaceName);
  // iPointSize is in tenths of a point, so 720 means size 72. Writing it to 1013 below also runs
  // OnSizeChange, which updates the same record.
  const INT size = WmClamp(choose.iPointSize / 10, 1, 600);
  SetDlgItemInt(dialog, kWmSizeEdit, UINT(size), FALSE);
  // The preview copies the LOGFONTW while handling the message, so passing a local variable is
  // enough.
  SendPreview(dialog, WPM_SETFONT, 1, reinterpret_cast<LPARAM>(&font));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kWmXEdit, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, kWmXEdit)));
  r.weight = font.lfWeight;
  r.italic = font.lfItalic;
  r.charSet = font.lfCharSet;
  SliderFollows(dialog, 0, size);
  r.size = WORD(size);
  // This has to follow the assignments above, because the record passed on must already carry the
  // new font and size.
  if (r.jobInfo) ComposeJobInfoPreviewText(dialog, g_watermarkSheet, r);
  MarkPending(dialog);
}

void OnColor(HWND dialog) {
  WatermarkRecord &r = Current();
  // The custom colours must be loaded before the dialog opens, since it reads and changes
  // g_customColors in place.
  LoadCustomColors();
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = dialog;
  choose.rgbResult = r.colour;
  choose.lpCustColors = g_customColors;
  choose.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (ChooseColorW(&choose)) {
    r.colour = choose.rgbResult > 0xFFFFFF ? 0xFFFFFF : choose.rgbResult;
    SendPreview(dialog, WPM_SETCOLOR, 1, LPARAM(r.colour));
    MarkPending(dialog);
  }
  // Custom colours defined in the colour dialog persist even when it is cancelled.
  SaveCustomColors();
}

void AfterRestore(HWND dialog, SheetState *sheet) {
  ReloadWatermarks(dialog, sheet);
  // The edit dialog has no list: the restored record is shown here.
  ShowWatermarkRecord(dialog, Current());
  SendWatermarkToPreview(dialog, sheet, Current());
}

// For the edit fields the filter sees every notification code and runs before the change handler,
// which acts on EN_CHANGE alone. Ids without a case go to HandleSettingSetCommand, whose handled
// flag becomes the result.
INT_PTR OnEditCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
  case kWmText:
    FilterTextEdit(dialog, code, kWmText, TEXT(""), 32, 0xFFFF, 63, g_savedText, kFilterTextChars, kTextFilterNoComma);
    if (code == EN_CHANGE) OnTextChange(dialog);
    return TRUE;
  case kWmSizeEdit:
    FilterNumericEdit(dialog, code, id, 72, 1, 600, g_savedSize, FALSE);
    if (code == EN_CHANGE) OnSizeChange(dialog);
    return TRUE;
  case kWmAngleEdit:
    FilterNumericEdit(dialog, code, id, 45, -180, 180, g_savedAngle, TRUE);
    if (code == EN_CHANGE) OnAngleChange(dialog);
    return TRUE;
  case kWmXEdit:
  case kWmYEdit:
    FilterNumericEdit(dialog, code, id, 0, -1000, 1000, id == kWmXEdit ? g_savedX : g_savedY, TRUE);
    if (code == EN_CHANGE) OnOffsetChange(dialog, id);
    return TRUE;
  case kWmNoOffset: OnNoOffset(dialog); return TRUE;
  case kWmTrimFirst:
  case kWmTrimFirst + 1:
  case kWmTrimFirst + 2:
  case kWmTrimFirst + 3:
    // The four radio buttons are consecutive and map to trim 0 to 3, so 1023 stores 2.
    Current().trim = SHORT(id - kWmTrimFirst);
    CheckRadioButton(dialog, kWmTrimFirst, kWmTrimFirst + 3, id);
    SendPreview(dialog, WPM_SETTRIM, 1, id - kWmTrimFirst);
    MarkPending(dialog);
    return TRUE;
  case kWmBasePosition:
    if (code == CBN_SELCHANGE) OnBasePosition(dialog);
    return TRUE;
  case kWmJobInfoFirst:
  case kWmJobInfoFirst + 1:
  case kWmJobInfoFirst + 2:
  case kWmJobInfoFirst + 3: OnJobInfoItem(dialog, id); return TRUE;
  case kWmFont: OnFont(dialog); return TRUE;
  case kWmColor: OnColor(dialog); return TRUE;
  case IDOK:
    // The fields are read while the controls still exist, and once more because the change
    // handlers skip some entries, such as an angle out of range.
    ReadWatermarkControls(dialog, Current());
    EndDialog(dialog, IDOK);
    return TRUE;
  case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
  case 20:
    RestoreWatermarkGroup(sheet, kRestoreModelDefaults);
    AfterRestore(dialog, sheet);
    return TRUE;
  case 21:
    RestoreDefaults(sheet);
    AfterRestore(dialog, sheet);
    return TRUE;
  case 50: HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 5760); return TRUE;
  default: break;
  }
  bool handled = false;
  HandleSettingSetCommand(dialog, sheet, wParam, &handled);
  return handled ? TRUE : FALSE;
}

} // namespace

// A field that does not parse, for instance an empty one, leaves its record value unchanged. Other
// values are clamped: an angle of 200, ignored while typing, is stored as 180 here.
void ReadWatermarkControls(HWND dialog, WatermarkRecord &r) {
  BOOL ok = FALSE;
  UINT size = GetDlgItemInt(dialog, kWmSizeEdit, &ok, FALSE);
  // Limited before the cast to WORD; 65537 would otherwise be cut to 1.
  if (ok) r.size = WORD(size == 0 ? 1 : size > 600 ? 600 : size);
  INT value = INT(GetDlgItemInt(dialog, kWmAngleEdit, &ok, TRUE));
  if (ok) r.angle = SHORT(WmClamp(value, -180, 180));
  value = INT(GetDlgItemInt(dialog, kWmXEdit, &ok, TRUE));
  if (ok) r.xOffset = WmClamp(value, -1000, 1000);
  value = INT(GetDlgItemInt(dialog, kWmYEdit, &ok, TRUE));
  if (ok) r.yOffset = WmClamp(value, -1000, 1000);
  if (r.colour > 0xFFFFFF) r.colour = 0xFFFFFF;
  // A dialog without control 1011 keeps the text already in the record.
  if (GetDlgItem(dialog, kWmText)) {
    WCHAR text[64];
    GetDlgItemTextW(dialog, kWmText, text, 64);
    CopyText(r.text, 64, text);
  }
}

INT_PTR CALLBACK WatermarkEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet || !sheet->watermarks) return FALSE;
    // Set before the controls are filled, because filling them can raise EN_CHANGE, and the
    // handlers reach the record through this pointer.
    g_watermarkSheet = sheet;
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
    WCHAR title[128];
    LoadLangString(sheet->stringModule, kIdsWatermarkEditTitle, title, 128);
    SetWindowTextW(dialog, title);
    if (sheet->dialogFont) SetDialogFont(dialog, sheet->dialogFont);
    SetControlTexts(dialog, kWatermarkCaptions, sheet->stringModule);
    RefreshWatermarkDialog(dialog, sheet, false);
    // OK stays off until there is text; OnTextChange enables it when 1011 is not empty.
    EnableItem(dialog, IDOK, false);
    DisableWhenReadOnly(dialog, sheet, kEditReadOnly);
    // Reset after the refresh, so that change notifications raised by it do not count as edits by
    // the user.
    g_editPending = false;
    InitWatermarkControls(dialog, sheet);
    return FALSE;
  }
  SheetState *sheet = g_watermarkSheet;
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND: return OnEditCommand(dialog, sheet, wParam);
  case WM_HSCROLL:
  case WM_VSCROLL:
    // The position is the signed high word: 65446 stands for -90 on the angle slider. A sender
    // that is neither slider nor spin button marks nothing.
    if (!HandleWatermarkScroll(dialog, reinterpret_cast<HWND>(lParam), LOWORD(wParam), SHORT(HIWORD(wParam))))
      return FALSE;
    MarkPending(dialog);
    return TRUE;
  case WM_NOTIFY: return HandleWatermarkNotify(dialog, sheet, reinterpret_cast<const NMHDR *>(lParam), &g_editPending);
  case WM_HELP:
  case WM_CONTEXTMENU: return ShowControlHelp(dialog, message, wParam, lParam, kEditHelp);
  case WM_USER + 1:
    // The pointer is shared by both watermark dialogs; this message points it back to the sheet
    // this window was opened with.
    if (auto *kept = reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER))) g_watermarkSheet = kept;
    return TRUE;
  default: return FALSE;
  }
}

} // namespace qxpt
