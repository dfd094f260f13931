// The Color page: colour mode with its pictures, toner saving, custom
// calibration, the detail dialogs, the colour-sample utility, and the
// colour setting stored with its appearance data when the page is left.
#include "color_page.h"
#include "context_help.h"
#include "dialog_utilities.h"
#include "job_options.h"
#include "pictures.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "sheet_routines.h"

namespace psui {
namespace {

constexpr WORD kTemplateOfficeColor = 118, kTemplateGraphicsPro = 119, kTemplateOthers = 200;
// Indexed by colour mode; the bitmaps do not run in the order of the controls. Mode 1 draws bitmap
// 6104 on control 1601.
constexpr INT kModePictures[5] = {6100, 6104, 6103, 6102, 6101};  // controls 1600..1604
constexpr DWORD kTintletChars = 1024;  // the path buffer: the folder value (2048 bytes) and the program name


// Has to run after any code that enables these controls, since it only switches them off.
void DisableForNoPermission(HWND page, const DocumentSheetContext &c) {
  if (!NoPermission(c)) return;
  EnableControlRange(page, 1600, 1617, FALSE);
  EnableControlRange(page, 1212, 1215, FALSE);
  EnableControlRange(page, 1506, 1506, FALSE);
  EnableControlRange(page, 10000, 10000, FALSE);
}

// The context's address reaches the dialog through lParam. The dialog is modal, so the context
// outlives it.
INT_PTR RunDetails(HWND page, DocumentSheetContext &c, WORD id, DLGPROC proc) {
  return DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(id), page, proc, reinterpret_cast<LPARAM>(&c));
}

void StartTintlet(HWND page, DocumentSheetContext &c) {
  WCHAR path[kTintletChars] = {};
  if (TintletProgramPath(c, path, kTintletChars))
    ShellExecuteW(page, TEXT("open"), path, nullptr, nullptr, SW_SHOWNORMAL);
  else
    ShowResourceMessage(page, 10060, 10061, MB_OK | MB_ICONWARNING);
}

void Command(HWND page, DocumentSheetContext &c, INT id, UINT code) {
  auto changed = [page] { qxpt::NotifySheetChanged(page); };
  // A mode can be chosen by its radio button or its picture: 1607 and 1602 both give mode 2.
  if ((id >= 1605 && id <= 1609) || (id >= 1600 && id <= 1604)) {
    c.value[kSlotControl] = DWORD(id >= 1605 ? id - 1605 : id - 1600);
    RefreshColorPage(page, c);
    changed();
    return;
  }
  switch (id) {
  case 1506:
    c.value[kSlotOutputMode] = IsDlgButtonChecked(page, 1506) == BST_CHECKED ? 1 : 0;
    changed();
    return;
  case 1613:
    if (code != CBN_SELCHANGE) return;
    c.value[kSlotTone] = DWORD(SendDlgItemMessageW(page, 1613, CB_GETCURSEL, 0, 0));
    changed();
    return;
  case 1610:
    if (RunDetails(page, c, kTemplateOfficeColor, OfficeColorDetailsDlgProc)) changed();
    return;
  case 1616:
    if (RunDetails(page, c, kTemplateGraphicsPro, GraphicsProDetailsDlgProc)) changed();
    return;
  case 1215:
    if (RunDetails(page, c, kTemplateOthers, ColorOthersDlgProc)) changed();
    return;
  case 1614: StartTintlet(page, c); return;
  case 1392: case 10001: OpenPageLink(page, c); return;
  case 10000:
    c.value[kSlotTone] = 0;
    c.value[kSlotOutputMode] = 0;
    // The default is mode 3; the refresh then moves the radio button and enables what that mode
    // allows.
    c.value[kSlotControl] = 3;
    RefreshColorPage(page, c);
    changed();
    return;
  default: return;
  }
}

INT_PTR Notify(HWND page, DocumentSheetContext &c, const NMHDR *h) {
  switch (h->code) {
  // Refreshed on each activation, so values changed while another page was in front are shown.
  case PSN_SETACTIVE: RefreshColorPage(page, c); return FALSE;
  // Leaving the page stores its settings. The property sheet also sends this to the active page
  // before PSN_APPLY, which is why PSN_APPLY stores nothing itself.
  case PSN_KILLACTIVE:
    ApplyPageSettings(c);
    StoreColorAppearance(page, c);
    VisitDriverPageOnce(page);
    DeletePageLinkFont(c);
    // FALSE in DWLP_MSGRESULT lets the page lose activation; returning TRUE tells the dialog
    // manager to use that value.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
    return TRUE;
  case PSN_APPLY:
    if (c.sheetFunction) c.sheetFunction(c.propertySheet, CPSFUNC_SET_RESULT, 0, 1);
    DeletePageLinkFont(c);
    return FALSE;
  case PSN_RESET: DeletePageLinkFont(c); return FALSE;
  default: return FALSE;
  }
}

// The terminating zero gives -1 as well, which is what ends HexTextToBytes at the end of the text.
INT HexDigit(WCHAR ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

void ReadAppearance(LPCWSTR path, LPCWSTR section, LPCWSTR format, DWORD n, BYTE *out, DWORD maxBytes, WORD &length) {
  WCHAR key[32], text[1020] = {};
  wsprintfW(key, format, INT(n));
  // Without a path the text stays empty and the length becomes 0. The buffer holds 1019
  // characters, so one key yields at most 509 bytes.
  if (path[0]) GetPrivateProfileStringW(section, key, TEXT(""), text, 1020, path);
  length = WORD(HexTextToBytes(text, out, maxBytes));
}

} // namespace

// "1AF" gives the single byte 0x1A, since the lone F has no partner; "1G2B" gives 0x10 and 0x2B.
DWORD HexTextToBytes(LPCWSTR text, BYTE *out, DWORD maxBytes) {
  DWORD count = 0;
  for (const WCHAR *p = text; p && count < maxBytes; p += 2) {
    INT high = HexDigit(p[0]);
    // p[1] is read only once p[0] is known to be a digit, and a zero there ends the loop. The step
    // of two therefore never passes the terminator.
    if (high < 0 || p[1] == 0) break;
    INT low = HexDigit(p[1]);
    out[count++] = BYTE(high << 4 | (low < 0 ? 0 : low));
  }
  return count;
}

BOOL GetColorSettingsFilePath(POEMUIPSPARAM param, LPWSTR path, DWORD *size) {
  if (!param || !param->hPrinter || !path || !size) return FALSE;
  WCHAR name[MAX_PATH] = {};
  if (!GetCapabilityString(param->hPrinter, TEXT("CCMInfoFile"), name, MAX_PATH) || !name[0]) {
    path[0] = 0;
    return FALSE;
  }
  return BuildDriverFilePath(path, size, name);
}

BOOL TintletProgramPath(DocumentSheetContext &c, LPWSTR path, DWORD chars) {
  std::basic_string<WCHAR> keyName = CapabilityText(c, TEXT("TintletRegPath"), 522);
  // Emptied before the first return, so the caller finds an empty string on every failure.
  path[0] = 0;
  if (keyName.empty()) return FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  WCHAR folder[1025] = {};
  // 2048 bytes are 1024 characters, which keeps the last element of folder free for a terminator.
  DWORD type = 0, bytes = 2048;
  LSTATUS status = RegQueryValueExW(key, TEXT("install"), nullptr, &type, reinterpret_cast<LPBYTE>(folder), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return FALSE;
  // Registry strings need not be stored with a terminator, so one is set at the returned length:
  // 20 bytes put it at index 10.
  folder[bytes / sizeof(WCHAR) < 1024 ? bytes / sizeof(WCHAR) : 1024] = 0;
  static const WCHAR kProgram[] = TEXT("\\tintlet.exe");
  INT length = lstrlenW(folder);
  // A folder that leaves no room for the program name counts as none.
  if (!folder[0] || DWORD(length) + DWORD(lstrlenW(kProgram)) + 1 > chars) return FALSE;
  lstrcpyW(path, folder);
  lstrcatW(path, kProgram);
  return TRUE;
}

void StoreColorAppearance(HWND, DocumentSheetContext &c) {
  OemPrivateDevMode *dm = SheetPrivateDevMode(c);
  if (!dm) return;
  dm->reserved80 = 0;
  // Stored before the in-use test, so the chosen number is kept even when the user setting is off.
  // The appearance fields are then left as they were.
  dm->ColorSetting = c.colorSetting;
  WCHAR path[MAX_PATH] = {};
  DWORD size = sizeof path;
  if (!GetColorSettingsFilePath(c.psParam, path, &size)) path[0] = 0;
  DWORD word = c.colorSetting;
  if ((word >> 16) == 0) return;
  // For 0x10105 this gives number 5 in section Gamma, read from the keys CCMNT5 and CCMNV5.
  DWORD n = word & 0xFF;
  LPCWSTR section = (word & 0x100) ? TEXT("Gamma") : TEXT("Color");
  WORD ntLength = 0, nvLength = 0;
  ReadAppearance(path, section, TEXT("CCMNT%d"), n, dm->AppearanceNTData, sizeof dm->AppearanceNTData, ntLength);
  ReadAppearance(path, section, TEXT("CCMNV%d"), n, dm->AppearanceNVData, sizeof dm->AppearanceNVData, nvLength);
  // A length is 0 when the file or the key is missing, so the lengths tell how much of the arrays
  // was filled this time.
  dm->AppearanceNTLength = ntLength;
  dm->AppearanceNVLength = nvLength;
}

void InitColorPage(HWND page, DocumentSheetContext &c) {
  if (!HasCapability(c, TEXT("TintletRegPath"))) DestroyControlRange(page, 1614, 1614);
  if (POPTITEM tone = SlotItem(c, kSlotTone)) {
    for (WORD i = 0; tone->pOptType && i < tone->pOptType->Count; ++i)
      SendDlgItemMessageW(page, 1613, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tone->pOptType->pOptParam[i].pData));
  } else {
    DestroyControlRange(page, 1612, 1613);
  }
  const OemPrivateDevMode *dm = SheetPrivateDevMode(c);
  // The working copy of the setting word: the Office dialog edits it and StoreColorAppearance
  // writes it back.
  c.colorSetting = dm ? dm->ColorSetting : 0;
}

// Also called alone for repainting, so it changes no stored value. A mode above 4 is shown as the
// first radio button.
void ShowColorMode(HWND page, DocumentSheetContext &c) {
  DWORD mode = c.value[kSlotControl];
  for (INT i = 0; i < 5; ++i) DrawKeyedBitmap(page, PluginModule(), 1600 + i, kModePictures[i]);
  CheckRadioButton(page, 1605, 1609, INT(1605 + (mode <= 4 ? mode : 0)));
  EnableWindow(GetDlgItem(page, 1610), mode == 1);
  EnableWindow(GetDlgItem(page, 1616), mode == 2);
  EnableWindow(GetDlgItem(page, 1506), mode != 4);
  DisableForNoPermission(page, c);
}

void RefreshColorPage(HWND page, DocumentSheetContext &c) {
  ShowColorMode(page, c);
  if (c.value[kSlotControl] == 4) {
    // Mode 4 does not allow this option, so the stored value is cleared along with the check mark.
    // Returning to another mode does not bring it back.
    c.value[kSlotOutputMode] = 0;
    CheckDlgButton(page, 1506, BST_UNCHECKED);
    EnableWindow(GetDlgItem(page, 1506), FALSE);
  } else {
    EnableWindow(GetDlgItem(page, 1506), TRUE);
    CheckDlgButton(page, 1506, c.value[kSlotOutputMode] == 1 ? BST_CHECKED : BST_UNCHECKED);
  }
  if (HasSlot(c, kSlotTone)) SendDlgItemMessageW(page, 1613, CB_SETCURSEL, WPARAM(c.value[kSlotTone]), 0);
  RefreshPageLink(page, c);
  // Repeated although ShowColorMode has done it, because the branch above may have enabled 1506
  // again.
  DisableForNoPermission(page, c);
}

INT_PTR CALLBACK ColorPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(page, DWLP_USER));
  switch (msg) {
  case WM_INITDIALOG: {
    auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
    c = psp ? reinterpret_cast<DocumentSheetContext *>(psp->lParam) : nullptr;
    // Stored even when null, so later messages find no context and are passed over.
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(c));
    if (!c) return TRUE;
    c->colorPage = page;
    InitColorPage(page, *c);
    RefreshColorPage(page, *c);
    Process().sheetFlags |= 2;
    return TRUE;
  }
  case WM_COMMAND:
    if (c) Command(page, *c, LOWORD(wp), HIWORD(wp));
    return TRUE;
  case WM_NOTIFY: return c && lp ? Notify(page, *c, reinterpret_cast<const NMHDR *>(lp)) : FALSE;
  case WM_DRAWITEM:
    if (!c) return FALSE;
    // A draw request for one mode picture redraws all five and sets the radio buttons and detail
    // buttons again.
    if (wp >= 1600 && wp <= 1604) ShowColorMode(page, *c);
    if (wp == 10001) DrawKeyedBitmap(page, PluginModule(), 10001, 6052);
    return TRUE;
  case WM_ACTIVATE:
    if (c) ShowColorMode(page, *c);
    return FALSE;
  case WM_CTLCOLORSTATIC:
  case WM_SETCURSOR: return c ? PageLinkMessage(page, *c, msg, wp, lp) : FALSE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

} // namespace psui
