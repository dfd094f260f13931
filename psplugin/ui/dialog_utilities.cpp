// Control ranges, the numeric edit filter and the privilege switch.
#include "dialog_utilities.h"
#include "class_factory.h"
#include "context_help.h"
#include "plugin_object.h"
#include <cstdlib>
#include <initializer_list>

namespace psui {

// With enable TRUE this keeps each control's present state, because a disabled control stays
// disabled. In effect it only switches off; ShowControlRange is what enables.
void EnableControlRange(HWND window, INT first, INT last, BOOL enable) {
  for (INT id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(window, id)) EnableWindow(c, enable && IsWindowEnabled(c));
}

// Hidden controls are disabled too, which keeps them from the keyboard. Showing enables each
// control in the range, so finer disabling has to follow the call.
void ShowControlRange(HWND window, INT first, INT last, BOOL show) {
  for (INT id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(window, id)) {
      ShowWindow(c, show ? SW_SHOW : SW_HIDE);
      EnableWindow(c, show);
    }
}

void DestroyControlRange(HWND window, INT first, INT last) {
  for (INT id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(window, id)) DestroyWindow(c);
}

// Relies on the edit control sending EN_UPDATE before EN_CHANGE: during the check, saved still
// holds the last accepted text and can be put back. A non-null saved must have room for 12
// characters.
UINT NumericEditFilter(HWND window, UINT code, INT id, INT defaultValue, INT minimum, INT maximum, LPWSTR saved,
                       BOOL isSigned) {
  HWND edit = GetDlgItem(window, id);
  switch (code) {
  case EN_SETFOCUS:
  case EN_CHANGE:
    if (saved) GetDlgItemTextW(window, id, saved, 12);
    break;
  case EN_KILLFOCUS:
    if (GetWindowTextLengthW(edit) == 0) SetDlgItemInt(window, id, UINT(defaultValue), isSigned);
    break;
  case EN_UPDATE: {
    DWORD caret = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    // With the caret at the start there is no character before it to check.
    if (caret == 0) break;
    WCHAR text[510] = {};
    INT len = GetDlgItemTextW(window, id, text, 510);
    if (caret > DWORD(len)) caret = DWORD(len);
    WCHAR c = text[caret - 1];
    // Judges only the character before the caret. A 0 is accepted alone or from the second place
    // on, so typing 0 in front of 5 is refused. A sign is accepted only in first place and not
    // before another sign.
    bool ok = len == 0 || (c >= '1' && c <= '9') || (len == 1 && text[0] == '0') || (c == '0' && caret >= 2) ||
              (isSigned && (c == '-' || c == '+') && caret == 1 && text[1] != '-' && text[1] != '+');
    if (!ok) {
      MessageBeep(UINT(-1));
      SetDlgItemTextW(window, id, saved ? saved : TEXT(""));
      SendMessageW(edit, EM_SETSEL, caret - 1, caret - 1);
      break;
    }
    // Decimal with a leading sign; clamped into the range.
    bool negative = text[0] == '-';
    long long value = 0;
    // Stops taking digits once the value reaches 100000000000. That is far beyond the INT range,
    // so the clamp below still applies and the sum cannot overflow.
    for (INT i = (text[0] == '-' || text[0] == '+') ? 1 : 0; i < len && text[i] >= '0' && text[i] <= '9'; ++i)
      value = value < 100000000000LL ? value * 10 + (text[i] - '0') : value;
    if (negative) value = -value;
    bool number = len > 0 && !(len == 1 && (text[0] == '-' || text[0] == '+'));
    // Clamping happens while typing: with a minimum of 10, a first digit 5 becomes 10 at once. A
    // lone sign is no number yet and is left alone.
    if (number && value < minimum) SetDlgItemInt(window, id, UINT(minimum), isSigned);
    else if (number && value > maximum) SetDlgItemInt(window, id, UINT(maximum), isSigned);
    break;
  }
  }
  return code;
}

} // namespace psui

namespace psui {

HMODULE PluginModule() { return psshared::OwnModule(); }

INT ShowResourceMessage(HWND owner, UINT textId, UINT captionId, UINT type) {
  WCHAR text[600] = {}, caption[160] = {};
  LoadStringW(PluginModule(), textId, text, 600);
  if (captionId) LoadStringW(PluginModule(), captionId, caption, 160);
  // With captionId 0 the caption is null, and MessageBoxW then shows its default title.
  return MessageBoxW(owner, text, captionId ? caption : nullptr, type);
}

INT_PTR CALLBACK SharedPrinterWarningProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_INITDIALOG: {
    if (HICON icon = LoadIconW(PluginModule(), MAKEINTRESOURCEW(7000)))
      SendDlgItemMessageW(dialog, 6006, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    CheckDlgButton(dialog, 6005, BST_CHECKED);
    SetContextHelpStyle(dialog);
    return TRUE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  case WM_COMMAND:
    if (LOWORD(wp) == IDOK) {
      // 1 means the warning is to appear again. A cleared box returns 0, on which
      // ShowSharedPrinterWarning stores its flag.
      EndDialog(dialog, IsDlgButtonChecked(dialog, 6005) == BST_CHECKED ? 1 : 0);
      return TRUE;
    }
    if (LOWORD(wp) == IDCANCEL) {  // Escape or the close box
      EndDialog(dialog, 0);
      return TRUE;
    }
    break;
  }
  return FALSE;
}

void ShowSharedPrinterWarning(HWND owner, LPCWSTR pluginIni) {
  WCHAR key[32] = {};
  wsprintfW(key, TEXT("AllertFlag%ld"), 1L);
  // The key is AllertFlag1; a missing key reads as 0, so the warning appears until a nonzero value
  // is written.
  if (GetPrivateProfileIntW(TEXT("DisplayAllert"), key, 0, pluginIni) != 0) return;
  INT_PTR r = DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(301), owner, SharedPrinterWarningProc, 0);
  if (r == 0) WritePrivateProfileStringW(TEXT("DisplayAllert"), key, TEXT("1"), pluginIni);
}

} // namespace psui

namespace psui {

void VisitDriverPageOnce(HWND page) {
  ProcessState &p = Process();
  // Bit 2 of sheetFlags is set when a page or dialog is initialised, bit 1 once this visit has
  // been made.
  if (p.rightsToChangePrinterData || (p.sheetFlags & 1) || !(p.sheetFlags & 2)) return;
  // Set before the page changes, because PSM_SETCURSEL sends PSN_KILLACTIVE to the current page,
  // and the Color page's handler calls this function again.
  p.sheetFlags |= 1;
  HWND sheet = GetParent(page);
  HWND current = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  // The index is taken before the selection moves, so the last message can return to the page that
  // was in front. Index 2 selects the third page.
  const LRESULT index = SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(current), 0);
  SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
  SendMessageW(sheet, PSM_SETCURSEL, WPARAM(index), 0);
}

} // namespace psui
