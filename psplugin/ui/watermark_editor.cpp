// The watermark editor, the Font dialog over the watermark font file, and the
// custom colours of the colour dialog kept in the plug-in INI.
#include "context_help.h"
#include "dialog_utilities.h"
#include "sheet_routines.h"
#include "text_routines.h"
#include "watermark.h"

namespace psui {
namespace {

// Runs the watermark editor and its Font dialog, which both change the sheet's working entry and
// leave the listed one alone. The editor copies the selected entry into it; from then on the
// controls are the source, and text, size, angle and offsets are read back before each preview.
// The Font dialog gathers its choices in g_font and hands them over on OK. OK in the editor
// derives the PostScript face and style code from the font file. Custom colours are loaded from
// the plug-in INI before the colour dialog and saved after it.
constexpr UINT kStrCustomColor = 8053, kStrPositions = 8054, kStrSizes = 8061, kStrStyles = 8077;
// Must run parallel to the 16 size strings from kStrSizes on, because a list index picks the size
// here.
constexpr WORD kSizeTable[16] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr WCHAR kJapanese[] = {0x65E5, 0x672C, 0};  // the marker that item 4 of a Japanese line begins with

// The Font dialog's values, loaded from the working entry when it starts.
struct FontValues {
  DWORD printerFont;
  DWORD size;
  DWORD weight;
  BYTE italic;
};
FontValues g_font;
WCHAR g_numberText[12];  // the last accepted text of the editor's number fields
COLORREF g_custom[16] = {RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192),
                         RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192),
                         RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192),
                         RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192)};
// The one buffer behind NextListItemStatic; each call overwrites the item before.
WCHAR g_item[1024];

DocumentSheetContext *Context(HWND dialog) {
  return reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Without an input context the field takes no IME composition. The dialogs repeat this on the
// fields' notifications.
void ImeOff(HWND dialog, INT id) { ImmAssociateContext(GetDlgItem(dialog, id), nullptr); }

INT Clamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

// The line of a printer font (number from 0) of the watermark font file.
void FontLine(DWORD printerFont, LPWSTR line, DWORD size) {
  WCHAR key[16] = {};
  qxpt::IntToText(INT(printerFont + 1), key);
  line[0] = 0;
  GetPrivateProfileStringW(TEXT("PrinterFont"), key, TEXT(""), line, size, WatermarkFontFile());
}

void UpdateEditorButtons(HWND dialog, DocumentSheetContext &c) {
  // UpdateWatermarkButtons serves the list dialog's buttons; a dialog without a Delete button is
  // left alone.
  if (GetDlgItem(dialog, kWmDelete)) UpdateWatermarkButtons(dialog, c);
}

void LoadFontValues(const WatermarkEntry &e) {
  g_font = FontValues{e.printerFont, e.size, e.weight, e.italic};
}

// X or Y: digits and a leading '-' only, limited to -1000..1000.
LONG ReadOffset(HWND dialog, INT id, INT upDown) {
  WCHAR text[64] = {};
  INT len = GetDlgItemTextW(dialog, id, text, 64);
  WCHAR kept[64] = {};
  INT n = 0;
  for (INT i = 0; i < len; ++i)
    if ((text[i] >= '0' && text[i] <= '9') || (text[i] == '-' && n == 0)) kept[n++] = text[i];
  kept[n] = 0;
  INT value = Clamp(qxpt::TextToInt(kept), -1000, 1000);
  if (SendDlgItemMessageW(dialog, upDown, UDM_GETPOS32, 0, 0) != value || n != len)
    SendDlgItemMessageW(dialog, upDown, UDM_SETPOS32, 0, value);
  // Rewriting the field moves the caret, so it goes back behind the last kept character.
  if (n != len) SendDlgItemMessageW(dialog, id, EM_SETSEL, WPARAM(n), LPARAM(n));
  return value;
}

void ReadWatermarkEditor(HWND dialog, DocumentSheetContext &c) {
  static bool reading = false;  // the up-down writes its field back
  // Setting an up-down position changes its edit field, whose notification leads back here. The
  // nested call returns at once, so it can't read the fields while the outer one is halfway
  // through them.
  if (reading) return;
  reading = true;
  WatermarkEntry &w = *c.watermarkWorking;
  const WatermarkEntry &selected = *c.watermarks[c.watermarkSelection];
  GetDlgItemTextW(dialog, kWmText, w.text, 129);
  BOOL ok = FALSE;
  UINT size = GetDlgItemInt(dialog, kWmSize, &ok, FALSE);
  // An empty or unreadable field falls back to the selected list entry, not to the last working
  // value: with 72 in the list, clearing the field gives 72.
  w.size = ok ? WORD(size) : selected.size;
  INT angle = INT(GetDlgItemInt(dialog, kWmAngle, &ok, TRUE));
  w.angle = ok ? SHORT(angle) : selected.angle;
  w.x = ReadOffset(dialog, kWmX, kWmUpDownX);
  w.y = ReadOffset(dialog, kWmY, kWmUpDownY);
  reading = false;
}

void OnWatermarkNumberEdit(HWND dialog, INT id, UINT code) {
  switch (id) {
  case kWmSize: NumericEditFilter(dialog, code, id, 72, 1, 600, g_numberText, FALSE); break;
  case kWmAngle: NumericEditFilter(dialog, code, id, 45, -180, 180, g_numberText, TRUE); break;
  default: NumericEditFilter(dialog, code, id, 0, -1000, 1000, g_numberText, TRUE); break;
  }
  // The scroll bar follows a typed number. SetScrollPos sends no scroll message, so this doesn't
  // start OnEditorScroll.
  if (code == EN_CHANGE && (id == kWmSize || id == kWmAngle)) {
    BOOL ok = FALSE;
    INT v = INT(GetDlgItemInt(dialog, id, &ok, id == kWmAngle));
    if (ok) SetScrollPos(GetDlgItem(dialog, id == kWmSize ? kWmSizeBar : kWmAngleBar), SB_CTL, v, TRUE);
  }
}

void InitWatermarkEditor(HWND dialog, DocumentSheetContext &c) {
  SetContextHelpStyle(dialog);
  SendDlgItemMessageW(dialog, kWmText, EM_LIMITTEXT, 128, 0);
  SetScrollRange(GetDlgItem(dialog, kWmSizeBar), SB_CTL, 1, 600, FALSE);
  SetScrollRange(GetDlgItem(dialog, kWmAngleBar), SB_CTL, -180, 180, FALSE);
  // Five characters are just enough for "-1000".
  SendDlgItemMessageW(dialog, kWmX, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dialog, kWmY, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dialog, kWmUpDownX, UDM_SETRANGE32, WPARAM(-1000), 1000);
  SendDlgItemMessageW(dialog, kWmUpDownY, UDM_SETRANGE32, WPARAM(-1000), 1000);
  HWND list = GetDlgItem(dialog, kWmPosition);
  for (UINT i = 0; i < 7; ++i) {
    LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WatermarkString(kStrPositions + i).c_str()));
    // The item data carries the position code, so the selection handler needn't rely on the order
    // of the list.
    SendMessageW(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
  }
  // The working entry must be filled before ShowWatermarkEntry shows it. All later edits go to
  // this copy.
  CopyWatermarkEntry(*c.watermarkWorking, *c.watermarks[c.watermarkSelection]);
  ClearNoneText(dialog, c);
}

// The PostScript face and style code of the working entry's font and style.
void ResolveFace(WatermarkEntry &w) {
  WCHAR line[1024] = {};
  FontLine(w.printerFont, line, 1024);
  WCHAR items[4][1024] = {};
  LPCWSTR cursor = line;
  for (auto &item : items) {
    NextListItem(cursor, item, 1024);
    // Steps over the separator but not past the end, so a short line gives empty items for the
    // rest.
    if (*cursor) ++cursor;
  }
  const BOOL bold = w.weight == 700;
  if (items[3][0] == kJapanese[0] && items[3][1] == kJapanese[1]) {
    CopyWatermarkText(w.face, items[2], 32);
    w.styleCode = WORD((w.italic ? 1 : 0) + (bold ? 2 : 0));
  } else {
    // The face chosen below already carries the bold weight, so the code tells only italic (5)
    // from upright (0).
    w.styleCode = w.italic ? 5 : 0;
    CopyWatermarkText(w.face, items[(w.italic ? 1 : 0) + (bold ? 2 : 0)], 32);
  }
}

void OnEditorScroll(HWND dialog, WPARAM wp, HWND bar) {
  const bool size = bar == GetDlgItem(dialog, kWmSizeBar);
  // Scroll messages from other controls, such as the up-downs, are ignored.
  if (!size && bar != GetDlgItem(dialog, kWmAngleBar)) return;
  INT pos = GetScrollPos(bar, SB_CTL);
  switch (LOWORD(wp)) {
  case SB_LINELEFT: pos -= 1; break;
  case SB_LINERIGHT: pos += 1; break;
  case SB_PAGELEFT: pos -= 10; break;
  case SB_PAGERIGHT: pos += 10; break;
  // The position comes as 16 unsigned bits; SHORT restores the sign, so 65446 is an angle of -90.
  case SB_THUMBTRACK: pos = SHORT(HIWORD(wp)); break;
  default: break;
  }
  pos = size ? Clamp(pos, 1, 600) : Clamp(pos, -180, 180);
  if (LOWORD(wp) != SB_ENDSCROLL) SetScrollPos(bar, SB_CTL, pos, TRUE);
  // Writing the number raises the field's change notification, which brings it into the working
  // entry and repaints the preview. Only the angle is written as signed.
  SetDlgItemInt(dialog, size ? kWmSize : kWmAngle, UINT(pos), !size);
}

void ChooseWatermarkColor(HWND dialog, DocumentSheetContext &c) {
  LoadCustomColors(c.pluginIni);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = dialog;
  cc.rgbResult = c.watermarkWorking->color;
  cc.lpCustColors = g_custom;
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (ChooseColorW(&cc)) c.watermarkWorking->color = cc.rgbResult;
  // The colour dialog changes the custom colours in place even when cancelled, so they are saved
  // in both cases.
  SaveCustomColors(c.pluginIni);
}

void FillPrinterFontList(HWND dialog) {
  HWND list = GetDlgItem(dialog, kWfFontList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // Stops at the first missing key, so the font numbers must run without a gap; fonts behind one
  // would not be listed.
  for (DWORD n = 0;; ++n) {
    WCHAR line[1024] = {};
    FontLine(n, line, 1024);
    if (!line[0]) break;
    LPCWSTR cursor = line;
    LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(NextListItemStatic(cursor)));
    // The font number is kept with the item, as a sorted list may place it elsewhere.
    SendMessageW(list, LB_SETITEMDATA, WPARAM(at), LPARAM(n));
    if (n == g_font.printerFont) SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
  }
  SendDlgItemMessageW(dialog, kWfFontEdit, EM_LIMITTEXT, 30, 0);
  WCHAR line[1024] = {};
  FontLine(g_font.printerFont, line, 1024);
  LPCWSTR cursor = line;
  SetDlgItemTextW(dialog, kWfFontEdit, NextListItemStatic(cursor));
}

void ShowStyle(HWND dialog, UINT style) {
  SetDlgItemTextW(dialog, kWfStyleEdit, WatermarkString(kStrStyles + style).c_str());
}

void SelectSize(HWND dialog) {
  UINT index = FontSizeIndex(g_font.size);
  // A size outside the table, such as 17, clears the selection; the edit field still shows it.
  SendDlgItemMessageW(dialog, kWfSizeList, LB_SETCURSEL, index == 255 ? WPARAM(-1) : WPARAM(index), 0);
}

void InitWatermarkFontDialog(HWND dialog, DocumentSheetContext &c) {
  // Must come first: the lists and fields below are filled from g_font.
  LoadFontValues(*c.watermarkWorking);
  SetContextHelpStyle(dialog);
  // A starting limit only: the font field is cut to 30 by FillPrinterFontList, the style and size
  // fields to 5 below. The limit binds typing, not text set by the program.
  for (INT id : {kWfFontEdit, kWfStyleEdit, kWfSizeEdit}) SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 128, 0);
  FillPrinterFontList(dialog);
  for (UINT i = 0; i < 4; ++i) {
    LRESULT at = SendDlgItemMessageW(dialog, kWfStyleList, LB_ADDSTRING, 0,
                                     reinterpret_cast<LPARAM>(WatermarkString(kStrStyles + i).c_str()));
    SendDlgItemMessageW(dialog, kWfStyleList, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
  }
  // The style number is bold 2 plus italic 1, in the order of the four style strings: 3 is bold
  // italic.
  const UINT style = (g_font.weight == 700 ? 2 : 0) + (g_font.italic ? 1 : 0);
  SendDlgItemMessageW(dialog, kWfStyleList, LB_SETCURSEL, style, 0);
  SendDlgItemMessageW(dialog, kWfStyleEdit, EM_LIMITTEXT, 5, 0);
  ShowStyle(dialog, style);
  for (UINT i = 0; i < 16; ++i) {
    LRESULT at = SendDlgItemMessageW(dialog, kWfSizeList, LB_ADDSTRING, 0,
                                     reinterpret_cast<LPARAM>(WatermarkString(kStrSizes + i).c_str()));
    SendDlgItemMessageW(dialog, kWfSizeList, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
  }
  SelectSize(dialog);
  SendDlgItemMessageW(dialog, kWfSizeEdit, EM_LIMITTEXT, 5, 0);
  SetDlgItemInt(dialog, kWfSizeEdit, g_font.size, FALSE);
}

} // namespace

// An item too long for the buffer is cut, but the cursor still runs to its separator, so the next
// item starts in the right place. On "AB,CD" the first call gives "AB" and stops at the comma; the
// caller must step over it, or the next call returns an empty item. With size 0 nothing is
// written.
LPWSTR NextListItem(LPCWSTR &cursor, LPWSTR buffer, DWORD size) {
  DWORD n = 0;
  while (*cursor && *cursor != ',' && *cursor != ';') {
    if (n + 1 < size) buffer[n++] = *cursor;
    ++cursor;
  }
  if (size) buffer[n] = 0;
  return buffer;
}

LPWSTR NextListItemStatic(LPCWSTR &cursor) { return NextListItem(cursor, g_item, 1024); }

// Size 14 gives 5. The 255 lies outside the 16 indexes, so it can't be taken for one.
UINT FontSizeIndex(UINT size) {
  for (UINT i = 0; i < 16; ++i)
    if (kSizeTable[i] == size) return i;
  return 255;
}

COLORREF *CustomColors() { return g_custom; }

void LoadCustomColors(LPCWSTR pluginIni) {
  const std::basic_string<WCHAR> section = WatermarkString(kStrCustomColor);
  WCHAR keys[512] = {};
  // A null key name returns all key names of the section, each ending with a NUL and the list with
  // one more.
  GetPrivateProfileStringW(section.c_str(), nullptr, TEXT(""), keys, 512, pluginIni);
  UINT n = 0;
  // Colours are assigned by the order of the keys, not by the number in their names. With fewer
  // than 16 keys the remaining colours keep their values.
  for (LPCWSTR key = keys; *key && n < 16; key += lstrlenW(key) + 1, ++n) {
    WCHAR value[32] = {};
    GetPrivateProfileStringW(section.c_str(), key, TEXT(""), value, 32, pluginIni);
    INT rgb[3] = {};
    LPCWSTR p = value;
    for (INT &component : rgb) {
      // Each component is limited to a byte: 300 becomes 255.
      component = Clamp(qxpt::TextToInt(qxpt::CopyCommaToken(p)), 0, 255);
      while (*p && *p != ',') ++p;
      if (*p) ++p;
    }
    g_custom[n] = RGB(rgb[0], rgb[1], rgb[2]);
  }
}

void SaveCustomColors(LPCWSTR pluginIni) {
  const std::basic_string<WCHAR> section = WatermarkString(kStrCustomColor);
  // A null key deletes the whole section, so the keys written next stand in order Color0 to
  // Color15, the order LoadCustomColors relies on.
  WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, pluginIni);
  for (INT i = 0; i < 16; ++i) {
    WCHAR key[16] = TEXT("Color");
    qxpt::IntToText(i, key + 5);
    WCHAR value[40] = {};
    LPWSTR v = value;
    for (BYTE component : {GetRValue(g_custom[i]), GetGValue(g_custom[i]), GetBValue(g_custom[i])}) {
      if (v != value) *v++ = ',';
      // IntToText returns the number of characters written, which moves v to the end of the text;
      // the result looks like "192,192,192".
      v += qxpt::IntToText(component, v);
    }
    WritePrivateProfileStringW(section.c_str(), key, value, pluginIni);
  }
}

INT_PTR CALLBACK WatermarkEditorDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_INITDIALOG brings the context in lp; later messages take it from DWLP_USER. Messages that
  // arrive before it find null and are left to the system.
  DocumentSheetContext *c = msg == WM_INITDIALOG ? reinterpret_cast<DocumentSheetContext *>(lp) : Context(dialog);
  if (!c || !c->watermarkWorking) return FALSE;
  switch (msg) {
  case WM_INITDIALOG:
    // Stored before the controls are filled, since filling them sends notifications that need the
    // context.
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    InitWatermarkEditor(dialog, *c);
    ShowWatermarkEntry(dialog, *c);
    UpdateEditorButtons(dialog, *c);
    EnableWindow(GetDlgItem(dialog, IDOK), c->watermarkWorking->text[0] != 0);
    return TRUE;
  case WM_HSCROLL:
  case WM_VSCROLL: OnEditorScroll(dialog, wp, reinterpret_cast<HWND>(lp)); return TRUE;
  case WM_DRAWITEM:
    // Picks up what the fields hold now, so the repaint doesn't show older values.
    ReadWatermarkEditor(dialog, *c);
    DrawWatermarkPreview(dialog, PreviewItemDC(lp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  case WM_COMMAND: break;
  default: return FALSE;
  }
  const INT id = LOWORD(wp);
  const UINT code = HIWORD(wp);
  switch (id) {
  case kWmText:
    ImeOff(dialog, kWmText);
    // One notification per change is enough; the others would only repeat the reading and drawing.
    if (code != EN_UPDATE) return TRUE;
    ReadWatermarkEditor(dialog, *c);
    DrawWatermarkPreview(dialog);
    UpdateEditorButtons(dialog, *c);
    EnableWindow(GetDlgItem(dialog, IDOK), c->watermarkWorking->text[0] != 0);
    return TRUE;
  case kWmSize:
  case kWmAngle:
    ImeOff(dialog, kWmSize);
    ImeOff(dialog, kWmAngle);
    OnWatermarkNumberEdit(dialog, id, code);
    break;
  case kWmX:
  case kWmY:
    ImeOff(dialog, kWmX);
    ImeOff(dialog, kWmY);
    break;
  case kWmFontButton:
    if (DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kWatermarkFontTemplate), dialog, WatermarkFontDlgProc,
                        reinterpret_cast<LPARAM>(c)) != IDOK)
      return TRUE;
    // The new size must reach the size field, because the reading below takes the size from there
    // and would restore the old one. Going through the scroll handler also moves the bar and
    // limits the size to 1..600.
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, WORD(c->watermarkWorking->size)),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kWmSizeBar)));
    break;
  case kWmColorButton: ChooseWatermarkColor(dialog, *c); break;
  case kWmTrimNone:
  case kWmTrimNone + 1:
  case kWmTrimNone + 2:
  case kWmTrimNone + 3:
    c->watermarkWorking->trim = WORD(id - kWmTrimNone);
    ReadWatermarkEditor(dialog, *c);
    DrawWatermarkPreview(dialog);
    return TRUE;
  case kWmPosition: {
    if (code != LBN_SELCHANGE) return TRUE;
    // A new position starts without offsets. The fields are cleared as well as the entry, since
    // the reading below would otherwise bring the old numbers back.
    SetDlgItemInt(dialog, kWmX, 0, TRUE);
    SetDlgItemInt(dialog, kWmY, 0, TRUE);
    c->watermarkWorking->x = c->watermarkWorking->y = 0;
    LRESULT sel = SendDlgItemMessageW(dialog, kWmPosition, LB_GETCURSEL, 0, 0);
    if (sel >= 0)
      c->watermarkWorking->position = WORD(SendDlgItemMessageW(dialog, kWmPosition, LB_GETITEMDATA, WPARAM(sel), 0) & 0xFF);
    break;
  }
  case IDOK:
    // Face and style code are settled only here, once font, weight and italic are final.
    ResolveFace(*c->watermarkWorking);
    EndDialog(dialog, IDOK);
    return TRUE;
  case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
  default: return FALSE;
  }
  ReadWatermarkEditor(dialog, *c);
  DrawWatermarkPreview(dialog);
  UpdateEditorButtons(dialog, *c);
  return TRUE;
}

INT_PTR CALLBACK WatermarkFontDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  DocumentSheetContext *c = msg == WM_INITDIALOG ? reinterpret_cast<DocumentSheetContext *>(lp) : Context(dialog);
  if (!c || !c->watermarkWorking) return FALSE;
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    InitWatermarkFontDialog(dialog, *c);
    return TRUE;
  }
  if (msg == WM_CONTEXTMENU) return HandleContextHelp(msg, wp, lp, TRUE);
  if (msg != WM_COMMAND) return FALSE;
  const INT id = LOWORD(wp);
  const UINT code = HIWORD(wp);
  switch (id) {
  case kWfFontList: {
    if (code != LBN_SELCHANGE) return TRUE;
    LRESULT sel = SendDlgItemMessageW(dialog, kWfFontList, LB_GETCURSEL, 0, 0);
    if (sel < 0) return TRUE;
    g_font.printerFont = DWORD(SendDlgItemMessageW(dialog, kWfFontList, LB_GETITEMDATA, WPARAM(sel), 0));
    // Refilling selects the item again and shows its name. LB_SETCURSEL sends no LBN_SELCHANGE, so
    // this doesn't repeat itself.
    FillPrinterFontList(dialog);
    return TRUE;
  }
  case kWfStyleList: {
    if (code != LBN_SELCHANGE) return TRUE;
    LRESULT sel = SendDlgItemMessageW(dialog, kWfStyleList, LB_GETCURSEL, 0, 0);
    if (sel < 0) return TRUE;
    UINT style = UINT(SendDlgItemMessageW(dialog, kWfStyleList, LB_GETITEMDATA, WPARAM(sel), 0)) & 3;
    // Reverses the style number: 0 and 1 are weight 400, 2 and 3 are 700, and the odd ones are
    // italic.
    g_font.weight = style < 2 ? 400 : 700;
    g_font.italic = BYTE(style & 1);
    ShowStyle(dialog, style);
    return TRUE;
  }
  case kWfSizeList: {
    if (code != LBN_SELCHANGE) return TRUE;
    LRESULT sel = SendDlgItemMessageW(dialog, kWfSizeList, LB_GETCURSEL, 0, 0);
    // The index is used directly, so the list must keep the order in which the sizes were added.
    g_font.size = sel >= 0 && sel < 16 ? kSizeTable[sel] : 255;
    SetDlgItemInt(dialog, kWfSizeEdit, g_font.size, FALSE);
    return TRUE;
  }
  case kWfSizeEdit: {
    ImeOff(dialog, kWfSizeEdit);
    INT size = SHORT(GetDlgItemInt(dialog, kWfSizeEdit, nullptr, FALSE));
    // 650 becomes 600, while the field keeps its text. An empty field counts as 0, which the
    // editor's scroll handler raises to 1 after OK.
    g_font.size = DWORD(size < 0 ? 1 : size > 600 ? 600 : size);
    SelectSize(dialog);
    return TRUE;
  }
  case IDOK: {
    WatermarkEntry &w = *c->watermarkWorking;
    w.size = g_font.size;
    w.printerFont = g_font.printerFont;
    w.weight = g_font.weight;
    w.italic = g_font.italic;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  case IDCANCEL:
    // Drops the choices made, so g_font again matches the working entry.
    LoadFontValues(*c->watermarkWorking);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  default: return FALSE;
  }
}

} // namespace psui
