// Control ranges, the numeric edit filter and the privilege switch.
#include "dialog_utilities.h"
#include <cstdlib>

namespace psui {

void EnableControlRange(HWND window, INT first, INT last, BOOL enable) {
  for (INT id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(window, id)) EnableWindow(c, enable && IsWindowEnabled(c));
}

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
    if (caret == 0) break;
    WCHAR text[510] = {};
    INT len = GetDlgItemTextW(window, id, text, 510);
    if (caret > DWORD(len)) caret = DWORD(len);
    WCHAR c = text[caret - 1];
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
    for (INT i = (text[0] == '-' || text[0] == '+') ? 1 : 0; i < len && text[i] >= '0' && text[i] <= '9'; ++i)
      value = value < 100000000000LL ? value * 10 + (text[i] - '0') : value;
    if (negative) value = -value;
    bool number = len > 0 && !(len == 1 && (text[0] == '-' || text[0] == '+'));
    if (number && value < minimum) SetDlgItemInt(window, id, UINT(minimum), isSigned);
    else if (number && value > maximum) SetDlgItemInt(window, id, UINT(maximum), isSigned);
    break;
  }
  }
  return code;
}

BOOL EnableTakeOwnershipPrivilege(BOOL on) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return FALSE;
  TOKEN_PRIVILEGES tp{};
  BOOL ok = FALSE;
  if (on) {
    if (LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &tp.Privileges[0].Luid)) {
      tp.PrivilegeCount = 1;
      tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      SetLastError(0);
      AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr);
      ok = GetLastError() == 0;
    }
  } else {
    SetLastError(0);
    AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr);
    ok = GetLastError() == 0;
  }
  CloseHandle(token);
  return ok;
}

} // namespace psui
