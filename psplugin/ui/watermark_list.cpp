// The Watermark dialog: the list of named watermarks read from the plug-in
// INI once per sheet, edited in memory, written back at the sheet's Apply,
// and the chosen watermark copied into the private DEVMODE section.
#include "context_help.h"
#include "dialog_utilities.h"
#include "plugin_files.h"
#include "sheet_routines.h"
#include "text_routines.h"
#include "watermark.h"
#include <cstdio>

namespace psui {
namespace {

// Runs the dialog that picks, adds, edits and deletes watermarks. Slot 0 of the list is a template
// standing for no watermark, and slots 1 to watermarkCount hold the named ones. LoadWatermarkList
// parses the INI into the slots and takes a cancel copy of the named ones. The selected slot is
// then copied to watermarkWorking, which the preview draws and the editor works on. OK copies the
// selected slot into the DEVMODE and Cancel puts the copies back; neither touches the INI, which
// SaveWatermarkSection rewrites. The font file must be set before loading, because the template
// reads its default font there.
constexpr UINT kStrNone = 8050, kStrSection = 8051, kStrDefaultFace = 8052;
constexpr UINT kMsgListFull = 10040, kMsgWarning = 10041;
constexpr DWORD kMaxWatermarks = 16;

WCHAR g_fontFile[261];  // the watermark font file (522 bytes)

INT Clamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

DocumentSheetContext *Context(HWND dialog) {
  return reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
}

WatermarkEntry *NewEntry() { return new WatermarkEntry{}; }

// Nulls the pointer as well, so freeing an already empty slot does nothing.
void FreeEntry(WatermarkEntry *&e) {
  delete e;
  e = nullptr;
}

// Steps over the separator the last item ended on, unless at the end.
void Step(WCHAR *&cursor, const WCHAR *end) {
  if (cursor < end) ++cursor;
}

// Reads one number and moves past its separator, so successive calls take successive fields and
// must follow the order in the stored value.
INT NextInt(WCHAR *&cursor, const WCHAR *end) {
  INT v = qxpt::ParseIntToken(&cursor);
  Step(cursor, end);
  return v;
}

// Buttons the window lacks are skipped, which lets ShowWatermarkEntry work on a window with only
// some of the controls.
void SetCheck(HWND window, INT id, BOOL on) {
  if (GetDlgItem(window, id)) CheckDlgButton(window, id, on ? BST_CHECKED : BST_UNCHECKED);
}

} // namespace

std::basic_string<WCHAR> WatermarkString(UINT id) {
  WCHAR buffer[260] = {};
  LoadStringW(PluginModule(), id, buffer, 260);
  return buffer;
}

// max does not count the terminator, so out needs max + 1 elements: a call with 128 may write
// out[128]. Longer input is cut.
void CopyWatermarkText(LPWSTR out, LPCWSTR in, DWORD max) {
  DWORD n = 0;
  while (in[n] && n < max) {
    out[n] = in[n];
    ++n;
  }
  out[n] = 0;
}

LPCWSTR WatermarkFontFile() { return g_fontFile; }

void SetWatermarkFontFile(LPCWSTR pluginIni) {
  WCHAR name[520] = {};
  GetPrivateProfileStringW(TEXT("DependentFiles"), TEXT("WMFONT"), TEXT(""), name, 520, pluginIni);
  // The size is passed in bytes. If WMFONT is missing or the path cannot be built, the name ends
  // up empty instead of half written.
  DWORD size = sizeof g_fontFile;
  g_fontFile[0] = 0;
  if (name[0] && !BuildDriverFilePath(g_fontFile, &size, name)) g_fontFile[0] = 0;
}

void CopyWatermarkEntry(WatermarkEntry &destination, const WatermarkEntry &source) {
  if (&destination != &source) destination = source;
}

// Slot 0 must already be allocated. Its text is the label shown in the list for no watermark,
// which is why ClearNoneText empties the working copy made from it.
void InitWatermarkTemplate(DocumentSheetContext &c) {
  WatermarkEntry &e = *c.watermarks[0];
  e = WatermarkEntry{};
  e.size = 72;
  INT defaultNo = INT(GetPrivateProfileIntW(TEXT("PrinterFont"), TEXT("DefaultNo"), 0, WatermarkFontFile()));
  // DefaultNo counts from 1 and printerFont from 0, so 3 is stored as 2; zero, negative or missing
  // gives the first font.
  e.printerFont = defaultNo > 0 ? DWORD(defaultNo - 1) : 0;
  e.angle = 45;
  e.color = RGB(192, 192, 192);
  CopyWatermarkText(e.text, WatermarkString(kStrNone).c_str(), 128);
  CopyWatermarkText(e.face, WatermarkString(kStrDefaultFace).c_str(), 32);
  e.position = 3;
}

// Fields are size, font, angle, x, y, colour, text, face, weight, italic, charset, position, trim,
// background, first page and style. For example,
// 72,0,45,0,0,12632256,DRAFT,Arial,400,0,0,3,0,1,0,0 is a grey DRAFT at 45 degrees.
// FormatWatermarkValue writes the same order, so the two must change together.
void ParseWatermarkValue(WCHAR *value, WatermarkEntry &e) {
  WCHAR *p = value;
  const WCHAR *end = value + lstrlenW(value);
  e = WatermarkEntry{};
  e.size = DWORD(Clamp(NextInt(p, end), 1, 600));
  INT font = NextInt(p, end);
  e.printerFont = DWORD(font < 0 ? 0 : font);
  e.angle = SHORT(Clamp(NextInt(p, end), -180, 180));
  e.x = Clamp(NextInt(p, end), -1000, 1000);
  e.y = Clamp(NextInt(p, end), -1000, 1000);
  e.color = qxpt::ParseUIntToken(&p);
  Step(p, end);
  // The text: a backslash takes the next character literally.
  DWORD n = 0;
  while (p < end && *p != ',' && *p != ';') {
    if (*p == '\\' && p + 1 < end) ++p;
    // Characters beyond the 128th are dropped but still stepped over, so the fields after an
    // overlong text stay aligned.
    if (n < 128) e.text[n++] = *p;
    ++p;
  }
  e.text[n] = 0;
  Step(p, end);
  n = 0;
  while (p < end && *p != ',' && *p != ';') {
    if (n < 32) e.face[n++] = *p;
    ++p;
  }
  e.face[n] = 0;
  Step(p, end);
  e.weight = DWORD(NextInt(p, end));
  e.italic = BYTE(NextInt(p, end));
  e.charSet = BYTE(NextInt(p, end));
  // Only the low byte counts, and a position outside 0 to 6 falls back to 3, the centre. An
  // unknown trim below becomes 0, no frame.
  INT position = NextInt(p, end) & 0xFF;
  e.position = WORD(position <= 6 ? position : 3);
  INT trim = NextInt(p, end) & 0xFF;
  e.trim = WORD(trim <= 3 ? trim : 0);
  e.background = (NextInt(p, end) & 0xFF) ? 1 : 0;
  e.firstPageOnly = NextInt(p, end) ? 1 : 0;
  e.styleCode = WORD(NextInt(p, end) & 0xFF);
}

// Escapes backslash, comma and semicolon in the text so that the parser does not end the field
// there: A,B is stored as A\,B and read back as A,B.
std::basic_string<WCHAR> FormatWatermarkValue(const WatermarkEntry &e) {
  std::basic_string<WCHAR> text;
  for (const WCHAR *t = e.text; *t; ++t) {
    if (*t == '\\' || *t == ',' || *t == ';') text += WCHAR('\\');
    text += *t;
  }
  // Numbers are formatted as narrow text and widened one character at a time, which works because
  // they consist only of ASCII digits, signs and commas.
  char head[128];
  std::snprintf(head, sizeof head, "%d,%d,%d,%d,%d,%u,", INT(e.size), INT(e.printerFont), INT(e.angle), INT(e.x),
                INT(e.y), unsigned(e.color));
  char tail[128];
  std::snprintf(tail, sizeof tail, ",%d,%d,%d,%d,%d,%d,%d,%d", INT(e.weight), INT(e.italic), INT(e.charSet),
                INT(e.position), INT(e.trim), INT(e.background), INT(e.firstPageOnly), INT(e.styleCode));
  std::basic_string<WCHAR> out;
  for (const char *h = head; *h; ++h) out += WCHAR(*h);
  out += text;
  out += WCHAR(',');
  out += e.face;
  for (const char *h = tail; *h; ++h) out += WCHAR(*h);
  return out;
}

void ClearNoneText(HWND, DocumentSheetContext &c) {
  if (c.watermarkSelection == 0 && c.watermarkWorking) c.watermarkWorking->text[0] = 0;
}

void LoadWatermarkList(HWND dialog, OemPrivateDevMode *pdm, DocumentSheetContext &c) {
  // The INI is read only on the first opening; later openings keep the list in memory with its
  // unsaved edits. The cancel copies further down are refreshed every time.
  if (!c.watermarkListLoaded) {
    if (!c.watermarks[0]) c.watermarks[0] = NewEntry();
    if (!c.watermarkWorking) c.watermarkWorking = NewEntry();
    InitWatermarkTemplate(c);
    const std::basic_string<WCHAR> section = WatermarkString(kStrSection);
    WCHAR keys[1024] = {};
    // A null key name returns all key names of the section, each ending in a null, with an empty
    // name last. The loop therefore stops at the end, at the first key not starting with W, or
    // after 16 entries.
    GetPrivateProfileStringW(section.c_str(), nullptr, TEXT(""), keys, 1024, c.pluginIni);
    DWORD count = 0;
    for (LPCWSTR key = keys; *key == 'W' && count < kMaxWatermarks; key += lstrlenW(key) + 1) {
      WCHAR value[1024] = {};
      GetPrivateProfileStringW(section.c_str(), key, TEXT(""), value, 1024, c.pluginIni);
      // Counting up before the store leaves slot 0 to the template, so the arrays need at least 17
      // slots.
      ++count;
      FreeEntry(c.watermarks[count]);
      c.watermarks[count] = NewEntry();
      ParseWatermarkValue(value, *c.watermarks[count]);
    }
    c.watermarkListLoaded = TRUE;
    c.watermarkSelection = pdm ? pdm->WatermarkIndex : 0;
    c.watermarkCount = count;
  }
  for (DWORD i = 1; i <= c.watermarkCount; ++i) {
    if (!c.watermarkCancel[i]) c.watermarkCancel[i] = NewEntry();
    CopyWatermarkEntry(*c.watermarkCancel[i], *c.watermarks[i]);
  }
  // The index may come from a DEVMODE saved with a longer list. With index 5 and three entries it
  // falls back to 0, before it is used to pick a slot below.
  if (c.watermarkSelection > c.watermarkCount) c.watermarkSelection = 0;
  c.watermarkSavedCount = c.watermarkCount;
  c.watermarkSavedSelection = c.watermarkSelection;
  CopyWatermarkEntry(*c.watermarkWorking, *c.watermarks[c.watermarkSelection]);
  ClearNoneText(dialog, c);
  if (c.watermarkSelection != 0) {
    EnableWindow(GetDlgItem(dialog, kWmEdit), TRUE);
    EnableWindow(GetDlgItem(dialog, kWmDelete), TRUE);
  }
}

// Fills the controls from the selected slot, while the preview draws the working copy, so callers
// bring the two in line first.
void ShowWatermarkEntry(HWND window, DocumentSheetContext &c) {
  const WatermarkEntry &e = *c.watermarks[c.watermarkSelection];
  if (HWND list = GetDlgItem(window, kWmList)) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Row numbers serve as slot numbers in both directions, so the list box must not sort its
    // strings. Row 0 is the template.
    for (DWORD i = 0; i <= c.watermarkCount; ++i)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.watermarks[i]->text));
    // LB_SETCURSEL sends no LBN_SELCHANGE, so this does not run the kWmList handler again.
    SendMessageW(list, LB_SETCURSEL, c.watermarkSelection, 0);
  }
  if (GetDlgItem(window, kWmText)) SetDlgItemTextW(window, kWmText, c.watermarkSelection ? e.text : TEXT(""));
  // The bars are set by sending the window the scroll message a user's drag would cause, leaving
  // its own handler to update what depends on them. A negative angle travels as 16 bits: -45
  // becomes 65491.
  if (HWND bar = GetDlgItem(window, kWmSizeBar))
    SendMessageW(window, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, WORD(e.size)), reinterpret_cast<LPARAM>(bar));
  if (HWND bar = GetDlgItem(window, kWmAngleBar))
    SendMessageW(window, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, WORD(e.angle)), reinterpret_cast<LPARAM>(bar));
  SetCheck(window, kWmFirstPage, e.firstPageOnly);
  SetCheck(window, kWmBackground, e.background);
  if (GetDlgItem(window, kWmX)) SetDlgItemInt(window, kWmX, UINT(e.x), TRUE);
  if (GetDlgItem(window, kWmY)) SetDlgItemInt(window, kWmY, UINT(e.y), TRUE);
  if (HWND list = GetDlgItem(window, kWmPosition)) SendMessageW(list, LB_SETCURSEL, e.position, 0);
  // The four trim buttons need consecutive IDs in the order of the trim values 0 to 3.
  for (INT id = kWmTrimNone; id <= kWmTrimNone + 3; ++id) SetCheck(window, id, id - kWmTrimNone == e.trim);
  InvalidateRect(GetDlgItem(window, kWmPreview), nullptr, FALSE);
  DrawWatermarkPreview(window);
}

// The template in slot 0 can be neither deleted nor edited.
void UpdateWatermarkButtons(HWND window, DocumentSheetContext &c) {
  EnableWindow(GetDlgItem(window, kWmDelete), c.watermarkSelection != 0);
  EnableWindow(GetDlgItem(window, kWmEdit), c.watermarkSelection != 0);
}

void StoreWatermarkInDevMode(OemPrivateDevMode *pdm, DocumentSheetContext &c) {
  if (!pdm || !c.watermarks[c.watermarkSelection]) return;
  const WatermarkEntry &e = *c.watermarks[c.watermarkSelection];
  pdm->WatermarkIndex = c.watermarkSelection;
  pdm->WatermarkSize = e.size;
  pdm->WatermarkPrinterFont = e.printerFont;
  pdm->WatermarkAngle = e.angle;
  pdm->WatermarkX = e.x;
  pdm->WatermarkY = e.y;
  pdm->WatermarkColor = e.color;
  pdm->WatermarkWeight = e.weight;
  pdm->WatermarkItalic = e.italic;
  pdm->WatermarkCharSet = e.charSet;
  pdm->WatermarkPosition = e.position;
  pdm->WatermarkTrim = e.trim;
  pdm->WatermarkBackground = e.background;
  pdm->WatermarkFirstPageOnly = e.firstPageOnly;
  pdm->WatermarkFontStyle = e.styleCode;
  CopyWatermarkText(pdm->WatermarkText, e.text, 128);
  CopyWatermarkText(pdm->WatermarkFace, e.face, 32);
  // The colour is also stored as three fractions: 255, 128, 0 gives "1.00 0.50 0.00". That is 14
  // characters, within the limit of 15, and the field is zeroed first so that no old text remains
  // behind it.
  char rgb[32] = {};
  std::snprintf(rgb, sizeof rgb, "%1.2f %1.2f %1.2f", GetRValue(e.color) / 255.0, GetGValue(e.color) / 255.0,
                GetBValue(e.color) / 255.0);
  for (size_t i = 0; i < sizeof pdm->WatermarkRgbText; ++i) pdm->WatermarkRgbText[i] = 0;
  for (size_t i = 0; i < 15 && rgb[i]; ++i) pdm->WatermarkRgbText[i] = rgb[i];
}

void SaveWatermarkSection(DocumentSheetContext &c) {
  // Without a loaded list there is nothing to write back, and deleting the section below would
  // lose the stored watermarks.
  if (!c.watermarkListLoaded) return;
  const std::basic_string<WCHAR> section = WatermarkString(kStrSection);
  // A null key deletes the whole section, so entries removed from the list do not survive under
  // their old keys.
  WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, c.pluginIni);
  for (DWORD i = 1; i <= c.watermarkCount; ++i) {
    // Keys are renumbered from 1, with the number written over the terminator after six
    // characters. They must begin with W, or LoadWatermarkList stops reading.
    WCHAR key[16] = TEXT("WTMK00");
    qxpt::IntToText(INT(i), key + 6);
    WritePrivateProfileStringW(section.c_str(), key, FormatWatermarkValue(*c.watermarks[i]).c_str(), c.pluginIni);
  }
}

void FreeWatermarkList(DocumentSheetContext &c) {
  // Walks all slots and not just the counted ones, since the cancel copies can outnumber the
  // current entries.
  for (DWORD i = 0; i < kWatermarkSlots; ++i) {
    FreeEntry(c.watermarks[i]);
    FreeEntry(c.watermarkCancel[i]);
  }
  FreeEntry(c.watermarkWorking);
  c.watermarkCount = 0;
}

INT_PTR CALLBACK WatermarkListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // The context arrives with WM_INITDIALOG and is kept in DWLP_USER. Messages sent before that
  // find null there and are left to the default handling.
  DocumentSheetContext *c = msg == WM_INITDIALOG ? reinterpret_cast<DocumentSheetContext *>(lp) : Context(dialog);
  if (!c) return FALSE;
  switch (msg) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    // Must come before LoadWatermarkList, which reads the default font number from this file.
    // Likewise DWLP_USER is set first because the preview fetches the context from it.
    SetWatermarkFontFile(c->pluginIni);
    SetContextHelpStyle(dialog);
    LoadWatermarkList(dialog, SheetPrivateDevMode(*c), *c);
    ShowWatermarkEntry(dialog, *c);
    UpdateWatermarkButtons(dialog, *c);
    return TRUE;
  case WM_DRAWITEM:
    DrawWatermarkPreview(dialog, PreviewItemDC(lp));
    UpdateWatermarkButtons(dialog, *c);
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  case WM_COMMAND: break;
  default: return FALSE;
  }
  const INT id = LOWORD(wp);
  switch (id) {
  case kWmList:
    if (HIWORD(wp) != LBN_SELCHANGE) return FALSE;
    {
      LRESULT sel = SendDlgItemMessageW(dialog, kWmList, LB_GETCURSEL, 0, 0);
      // LB_GETCURSEL returns a negative value when nothing is selected; that counts as slot 0.
      c->watermarkSelection = sel < 0 || DWORD(sel) > c->watermarkCount ? 0 : DWORD(sel);
    }
    CopyWatermarkEntry(*c->watermarkWorking, *c->watermarks[c->watermarkSelection]);
    ClearNoneText(dialog, *c);
    ShowWatermarkEntry(dialog, *c);
    UpdateWatermarkButtons(dialog, *c);
    qxpt::NotifySheetChanged(dialog);
    return TRUE;
  case kWmDelete: {
    DWORD sel = c->watermarkSelection;
    if (sel == 0 || sel > c->watermarkCount) return TRUE;
    FreeEntry(c->watermarks[sel]);
    // Closes the gap by moving pointers: deleting 2 of 4 moves 3 to 2 and 4 to 3. The last slot is
    // then nulled, since slots 3 and 4 would otherwise own the same entry and it would be freed
    // twice.
    for (DWORD i = sel; i < c->watermarkCount; ++i) c->watermarks[i] = c->watermarks[i + 1];
    c->watermarks[c->watermarkCount] = nullptr;
    --c->watermarkCount;
    c->watermarkSelection = 0;
    CopyWatermarkEntry(*c->watermarkWorking, *c->watermarks[0]);
    c->watermarkWorking->text[0] = 0;
    ShowWatermarkEntry(dialog, *c);
    qxpt::NotifySheetChanged(dialog);
    UpdateWatermarkButtons(dialog, *c);
    // The Delete button has just been disabled, and keyboard focus must not stay on a disabled
    // control.
    SetFocus(GetDlgItem(dialog, kWmNew));
    return TRUE;
  }
  case kWmNew: {
    if (c->watermarkCount >= kMaxWatermarks) {
      ShowResourceMessage(dialog, kMsgListFull, kMsgWarning, MB_OK | MB_ICONWARNING);
      return TRUE;
    }
    const DWORD remembered = c->watermarkSelection;
    // Selecting slot 0 makes the editor start from the template with empty text. The old selection
    // is kept so that a cancelled editor can return to it.
    c->watermarkSelection = 0;
    CopyWatermarkEntry(*c->watermarkWorking, *c->watermarks[0]);
    ClearNoneText(dialog, *c);
    INT_PTR r = DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kWatermarkEditorTemplate), dialog,
                                WatermarkEditorDlgProc, reinterpret_cast<LPARAM>(c));
    if (r == IDOK) {
      // The list grows only after the editor returns IDOK, so a cancelled one leaves no half-made
      // entry. The limit test above keeps n at 16 or less.
      const DWORD n = ++c->watermarkCount;
      FreeEntry(c->watermarks[n]);
      c->watermarks[n] = NewEntry();
      CopyWatermarkEntry(*c->watermarks[n], *c->watermarkWorking);
      c->watermarkSelection = n;
      ShowWatermarkEntry(dialog, *c);
      qxpt::NotifySheetChanged(dialog);
      UpdateWatermarkButtons(dialog, *c);
    } else {
      c->watermarkSelection = remembered;
      CopyWatermarkEntry(*c->watermarkWorking, *c->watermarks[remembered]);
      ClearNoneText(dialog, *c);
      ShowWatermarkEntry(dialog, *c);
    }
    return TRUE;
  }
  case kWmEdit: {
    if (c->watermarkSelection == 0) return TRUE;
    INT_PTR r = DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kWatermarkEditorTemplate), dialog,
                                WatermarkEditorDlgProc, reinterpret_cast<LPARAM>(c));
    // Only IDOK carries the working copy back into the slot; any other result reloads the working
    // copy from the slot and drops the edits.
    if (r == IDOK) {
      CopyWatermarkEntry(*c->watermarks[c->watermarkSelection], *c->watermarkWorking);
      ShowWatermarkEntry(dialog, *c);
      qxpt::NotifySheetChanged(dialog);
    } else {
      CopyWatermarkEntry(*c->watermarkWorking, *c->watermarks[c->watermarkSelection]);
      ClearNoneText(dialog, *c);
    }
    return TRUE;
  }
  case kWmFirstPage:
  case kWmBackground: {
    // Flips the flag directly in the slot, also for slot 0. Cancel undoes this for named entries
    // through their cancel copies and for slot 0 through the two context fields.
    WatermarkEntry &e = *c->watermarks[c->watermarkSelection];
    if (id == kWmFirstPage) e.firstPageOnly = e.firstPageOnly ? 0 : 1;
    else e.background = e.background ? 0 : 1;
    UpdateWatermarkButtons(dialog, *c);
    return TRUE;
  }
  case IDOK:
    for (DWORD i = 1; i < kWatermarkSlots; ++i) FreeEntry(c->watermarkCancel[i]);
    StoreWatermarkInDevMode(SheetPrivateDevMode(*c), *c);
    // Slot 0 has no cancel copy, so its two flags are remembered here as the state a later Cancel
    // returns to.
    c->watermarkFirstPageOnly = c->watermarks[0]->firstPageOnly;
    c->watermarkBackground = c->watermarks[0]->background;
    EndDialog(dialog, IDOK);
    return TRUE;
  case IDCANCEL:
    // Current entries are freed before the cancel copies move in, and the count is reset only
    // afterwards. With two entries at opening and one added, slots 1 to 3 are freed and two copies
    // return. Nulling the cancel slots hands over ownership, so nothing is freed twice.
    for (DWORD i = 1; i <= c->watermarkCount; ++i) FreeEntry(c->watermarks[i]);
    for (DWORD i = 1; i <= c->watermarkSavedCount; ++i) {
      c->watermarks[i] = c->watermarkCancel[i];
      c->watermarkCancel[i] = nullptr;
    }
    c->watermarkCount = c->watermarkSavedCount;
    c->watermarkSelection = c->watermarkSavedSelection;
    c->watermarks[0]->background = WORD(c->watermarkBackground);
    c->watermarks[0]->firstPageOnly = BYTE(c->watermarkFirstPageOnly);
    EndDialog(dialog, 0);
    return TRUE;
  default: return FALSE;
  }
}

} // namespace psui
