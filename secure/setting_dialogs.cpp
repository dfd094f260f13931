/*
 * Runs two modal dialogs, one editing a settings record and one asking for a password. The
 * caller's pointer travels through the dialog parameter into DWLP_USER, where the dialog procedure
 * finds it again for later messages. On opening, the controls are filled from that memory; on OK
 * the input is checked first, and a refusal shows a warning and keeps the dialog open. Help and
 * warning texts come from a resource library object made for each use. Buffers that held a typed
 * password are wiped, and the password field is blanked before either dialog ends.
 */
#include "setting_dialogs.h"

#include <initializer_list>

#include "commctrl.h"
#include "resource_library.h"

namespace qxsec {
namespace {

constexpr INT kReadChars = 256;       // typed text is read up to 255 characters
constexpr INT kTextChars = 512;       // help and message texts (1024 bytes)
constexpr DWORD kPasswordBuffer = 13;  // the password dialog's buffer
constexpr INT kTimeChars = 5;

// ---------------------------------------------------------------- texts

void ShowHelp(HWND dialog, INT control) {
  WCHAR text[kTextChars] = {};
  ResourceLibrary library;
  // The password's help is a format that takes the length limits; for another control the text's
  // number follows from its identifier, so the time picker, 1012, has text 11112.
  if (control == kIdPassword) {
    WCHAR format[kTextChars] = {};
    library.LoadText(kHelpPassword, format, kTextChars);
    StringCchPrintfW(text, kTextChars, format, kMinPassword, kMaxPassword);
  } else {
    library.LoadText(UINT(control) + kHelpBase, text, kTextChars);
  }
  SetDlgItemTextW(dialog, kIdHelpText, text);
}

// A system-modal warning with the message's text, then the focus on field.
void Warn(HWND dialog, UINT message, HWND field) {
  WCHAR text[kTextChars] = {};
  {
    ResourceLibrary library;
    WCHAR format[kTextChars] = {};
    library.LoadText(message, format, kTextChars);
    // Only these two messages are formats. The time limits are written out here and must stay in
    // step with kMinKeepingTime and kMaxKeepingTime, 0:05 and 23:59.
    if (message == kMsgPasswordLength)
      StringCchPrintfW(text, kTextChars, format, kMinPassword, kMaxPassword);
    else if (message == kMsgTime)
      StringCchPrintfW(text, kTextChars, format, 0, 5, 23, 59);
    else
      StringCchCopyW(text, kTextChars, format);
  }
  MessageBoxW(dialog, text, nullptr, MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL);
  SetFocus(field);
}

// ---------------------------------------------------------------- passwords

// 0 for a password of 4 to 12 characters 0-9 and a-z, else its message.
UINT CheckPassword(const WCHAR *text) {
  INT n = lstrlenW(text);
  // The length is tested first, so an empty text or "abc" gets the length message, while "Abcd"
  // gets the one about characters.
  if (n < kMinPassword || n > kMaxPassword) return kMsgPasswordLength;
  for (INT i = 0; i < n; ++i) {
    WCHAR c = text[i];
    if (!((c >= TEXT('0') && c <= TEXT('9')) || (c >= TEXT('a') && c <= TEXT('z')))) return kMsgPasswordCharacters;
  }
  return 0;
}

// The password field filled from ANSI bytes (at most `limit`, up to a NUL).
void FillPassword(HWND dialog, const char *bytes, INT limit) {
  // The bytes need no terminator, since the count stops at limit; a record's password may fill all
  // 16 bytes.
  INT n = 0;
  while (n < limit && bytes[n]) ++n;
  WCHAR text[kReadChars] = {};
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes, n, text, kReadChars - 1);
  SetDlgItemTextW(dialog, kIdPassword, text);
  SecureZeroMemory(text, sizeof text);
}

// The typed password leaves the edit control's memory as the dialog ends.
void ClearPasswordField(HWND dialog) {
  HWND field = GetDlgItem(dialog, kIdPassword);
  if (!field) return;
  INT n = GetWindowTextLengthW(field);
  // Blanks of the same length go in first, because emptying the field alone may leave the old
  // characters in the control's buffer.
  if (n > 0 && n < kReadChars) {
    WCHAR blank[kReadChars] = {};
    for (INT i = 0; i < n; ++i) blank[i] = TEXT(' ');
    SetWindowTextW(field, blank);
  }
  SetWindowTextW(field, TEXT(""));
}

// ---------------------------------------------------------------- time

DWORD Packed(DWORD hours, DWORD minutes) { return hours << 16 | minutes; }

// Hours and minutes of the text of the time field: at most 5 characters,
// each a digit or ':', one or two numbers, hours 0-23 and minutes 0-59.
// False when malformed or out of range.
bool ParseTime(const WCHAR *text, DWORD *packed) {
  INT n = lstrlenW(text);
  if (n == 0 || n > kTimeChars) return false;
  for (INT i = 0; i < n; ++i)
    if (!((text[i] >= TEXT('0') && text[i] <= TEXT('9')) || text[i] == TEXT(':'))) return false;
  auto separator = [](WCHAR c) {
    return c == TEXT('/') || c == TEXT(':') || c == TEXT(' ') || c == TEXT(',') || c == TEXT('.');
  };
  // Minutes stay 0 when only one number is typed: "7" gives 7:00 and "8:5" gives 8:05. Leading
  // separators are skipped, so ":30" reads as 30 hours and is refused.
  DWORD numbers[2] = {0, 0};
  INT count = 0;
  for (INT i = 0; i < n;) {
    if (separator(text[i])) {
      ++i;
      continue;
    }
    if (count == 2) return false;
    DWORD value = 0;
    // With at most five digits the value cannot exceed 99999, so it does not overflow.
    for (; i < n && !separator(text[i]); ++i) value = value * 10 + DWORD(text[i] - TEXT('0'));
    numbers[count++] = value;
  }
  if (count == 0 || numbers[0] > 23 || numbers[1] > 59) return false;
  *packed = Packed(numbers[0], numbers[1]);
  return true;
}

// The time picker in the place of the edit field, or the edit field itself
// when no picker can be made.
void MakeTimePicker(HWND dialog, DWORD keepingTime) {
  // The picker's window class must be registered before the window can be made.
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_DATE_CLASSES};
  InitCommonControlsEx(&icc);
  HWND edit = GetDlgItem(dialog, kIdTimeEdit);
  RECT r{};
  // A child window is placed in its parent's client coordinates, so the screen rectangle is
  // converted, as two points.
  if (!edit || !GetWindowRect(edit, &r)) r = RECT{};
  else MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
  HWND picker = nullptr;
  {
    ResourceLibrary library;
    picker = library.MakeWindow(0, DATETIMEPICK_CLASSW, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN, r.left,
                                r.top, r.right - r.left, r.bottom - r.top, dialog,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kIdTimePicker)), nullptr);
  }
  WORD hours = HIWORD(keepingTime), minutes = LOWORD(keepingTime);
  // Without a picker the edit field stays in use, filled as "02:00" for two hours, a form that
  // ParseTime reads back.
  if (!picker) {
    SendDlgItemMessageW(dialog, kIdTimeEdit, EM_LIMITTEXT, kTimeChars, 0);
    WCHAR text[16] = {};
    wsprintfW(text, TEXT("%02d:%02d"), INT(hours), INT(minutes));
    SetDlgItemTextW(dialog, kIdTimeEdit, text);
    return;
  }
  DateTime_SetFormat(picker, TEXT("HH':'mm"));
  // The edit field is both hidden and disabled, so that it takes no input behind the picker.
  if (edit) {
    EnableWindow(edit, FALSE);
    ShowWindow(edit, SW_HIDE);
  }
  SYSTEMTIME range[2];
  // Both limits and the value set below carry the same date with seconds at 0, so that they differ
  // only in hour and minute.
  GetLocalTime(&range[0]);
  range[0].wHour = 0;
  range[0].wMinute = 5;
  range[0].wSecond = range[0].wMilliseconds = 0;
  range[1] = range[0];
  range[1].wHour = 23;
  range[1].wMinute = 59;
  DateTime_SetRange(picker, GDTR_MIN | GDTR_MAX, range);
  // The tab order follows the window order, so the new control is moved to just behind its
  // predecessor in the dialog.
  SetWindowPos(picker, GetDlgItem(dialog, kIdBeforePicker), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SYSTEMTIME value = range[0];
  value.wHour = hours;
  value.wMinute = minutes;
  DateTime_SetSystemtime(picker, GDT_VALID, &value);
}

// ---------------------------------------------------------------- settings

void InitSettingDialog(HWND dialog, CryptoSetting *setting) {
  // Disabling the group also tells AcceptSettings to leave the record's password and ask flag as
  // they are.
  if (setting->UiFlags & kUiNoPasswordGroup) {
    for (INT id : {kIdPasswordGroup, kIdPassword, kIdAskPassword}) EnableWindow(GetDlgItem(dialog, id), FALSE);
  } else {
    // The limit holds for typing only; a longer password set from the record still appears whole
    // and is refused on OK unless the ask box is checked.
    SendDlgItemMessageW(dialog, kIdPassword, EM_LIMITTEXT, kMaxPassword, 0);
    FillPassword(dialog, setting->Password, INT(sizeof setting->Password));
    if (setting->UiFlags & kUiNoAskBox) {
      // The flag is cleared in the record at once, so it stays 0 even when the dialog is
      // cancelled.
      setting->AskPassword = 0;
      EnableWindow(GetDlgItem(dialog, kIdAskPassword), FALSE);
    } else {
      CheckDlgButton(dialog, kIdAskPassword, setting->AskPassword ? BST_CHECKED : BST_UNCHECKED);
    }
  }
  MakeTimePicker(dialog, setting->KeepingTime);
  // Mode 1 checks control 1022. Mode 3 has no button here, so none is checked.
  for (INT id = kIdMode0; id <= kIdMode2; ++id)
    CheckDlgButton(dialog, id, DWORD(id - kIdMode0) == setting->Mode ? BST_CHECKED : BST_UNCHECKED);
}

// Validates the input and, when it is sound, writes it into the record.
bool AcceptSettings(HWND dialog, CryptoSetting *setting) {
  bool group = IsWindowEnabled(GetDlgItem(dialog, kIdPasswordGroup));
  bool ask = false;
  WCHAR typed[kReadChars] = {};
  // Wipes the typed password on every way out of the function, refusals included.
  struct Wipe {
    WCHAR *text;
    ~Wipe() { SecureZeroMemory(text, sizeof(WCHAR) * kReadChars); }
  } wipe{typed};
  if (group) {
    ask = IsDlgButtonChecked(dialog, kIdAskPassword) == BST_CHECKED;
    GetDlgItemTextW(dialog, kIdPassword, typed, kReadChars);
    // With the ask box checked the typed text is not validated, so an empty field is accepted.
    if (!ask) {
      if (UINT message = CheckPassword(typed)) {
        Warn(dialog, message, GetDlgItem(dialog, kIdPassword));
        return false;
      }
    }
  }
  // The presence of the picker decides which control is read, matching the choice made in
  // MakeTimePicker.
  HWND picker = GetDlgItem(dialog, kIdTimePicker);
  HWND timeField = picker ? picker : GetDlgItem(dialog, kIdTimeEdit);
  DWORD packed = 0;
  bool timeRead = false;
  if (picker) {
    SYSTEMTIME st{};
    if (DateTime_GetSystemtime(picker, &st) == GDT_VALID) {
      packed = Packed(st.wHour, st.wMinute);
      timeRead = true;
    }
  } else {
    WCHAR text[kReadChars] = {};
    GetDlgItemTextW(dialog, kIdTimeEdit, text, kReadChars);
    timeRead = ParseTime(text, &packed);
  }
  // With hours in the high word and minutes below 60 in the low one, packed values compare like
  // times: 0:04 is 4 and refused, 1:00 is 0x10000 and accepted.
  if (!timeRead || packed < kMinKeepingTime || packed > kMaxKeepingTime) {
    Warn(dialog, kMsgTime, timeField);
    return false;
  }
  // The record is written only from here on, after all checks, so a refused input leaves it
  // unchanged.
  if (group) {
    setting->AskPassword = ask ? 1 : 0;
    char bytes[kReadChars * 2] = {};
    INT n = WideCharToMultiByte(CP_ACP, 0, typed, -1, bytes, INT(sizeof bytes), nullptr, nullptr);
    // The count includes the terminator: "abcd" gives 5 and four bytes are copied. Capped at 13,
    // it lets at most 12 bytes through, and the zeroed rest of the field terminates them. A failed
    // conversion gives 0 and an empty password.
    if (n > kMaxPassword + 1) n = kMaxPassword + 1;
    SecureZeroMemory(setting->Password, sizeof setting->Password);
    for (INT i = 0; i + 1 < n; ++i) setting->Password[i] = bytes[i];
    SecureZeroMemory(bytes, sizeof bytes);
  }
  setting->KeepingTime = packed;
  // When no button is checked, the record keeps its mode, such as a 3 that the dialog cannot show.
  for (INT id = kIdMode0; id <= kIdMode2; ++id) {
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) {
      setting->Mode = DWORD(id - kIdMode0);
      break;
    }
  }
  return true;
}

// Ends with 1 only after AcceptSettings has filled the record, and with 0 on cancel;
// ShowSettingDialog passes these on.
INT_PTR CALLBACK CryptoSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *setting = reinterpret_cast<CryptoSetting *>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    InitSettingDialog(dialog, reinterpret_cast<CryptoSetting *>(lParam));
    return TRUE;
  case WM_COMMAND: {
    INT id = LOWORD(wParam);
    if (id == IDOK) {
      if (setting && AcceptSettings(dialog, setting)) {
        ClearPasswordField(dialog);
        EndDialog(dialog, 1);
      }
      return TRUE;
    }
    if (id == IDCANCEL) {
      ClearPasswordField(dialog);
      EndDialog(dialog, 0);
      return TRUE;
    }
    // The notification code is not examined, so whatever one of these controls reports brings up
    // its help.
    if (id == kIdPassword || id == kIdAskPassword || id == kIdTimeEdit || id == kIdTimePicker ||
        (id >= kIdMode0 && id <= kIdMode2)) {
      ShowHelp(dialog, id);
      return TRUE;
    }
    return FALSE;
  }
  // The picker announces its focus through WM_NOTIFY rather than WM_COMMAND, so its help is
  // triggered here.
  case WM_NOTIFY: {
    const auto *header = reinterpret_cast<const NMHDR *>(lParam);
    if (header && header->idFrom == UINT_PTR(kIdTimePicker) && header->code == UINT(NM_SETFOCUS)) {
      ShowHelp(dialog, kIdTimePicker);
      return TRUE;
    }
    return FALSE;
  }
  }
  return FALSE;
}

// ---------------------------------------------------------------- password

void CentreOnDesktop(HWND dialog) {
  RECT own{}, desk{};
  GetWindowRect(dialog, &own);
  GetWindowRect(GetDesktopWindow(), &desk);
  // Half the spare width goes to the left: a dialog 400 wide on a desktop 1920 wide starts at 760.
  INT x = desk.left + ((desk.right - desk.left) - (own.right - own.left)) / 2;
  INT y = desk.top + ((desk.bottom - desk.top) - (own.bottom - own.top)) / 2;
  SetWindowPos(dialog, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
  SetForegroundWindow(dialog);
}

// The caller's buffer is read once on opening and written only on an accepted OK, so it must
// outlive the dialog.
INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *buffer = reinterpret_cast<char *>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    ShowHelp(dialog, kIdPassword);
    SendDlgItemMessageW(dialog, kIdPassword, EM_LIMITTEXT, kMaxPassword, 0);
    // Reads at most 12 bytes, which keeps within the 13-byte buffer even when it lacks a
    // terminator.
    FillPassword(dialog, reinterpret_cast<const char *>(lParam), kMaxPassword);
    CentreOnDesktop(dialog);
    return TRUE;
  case WM_COMMAND:
    if (LOWORD(wParam) == IDOK) {
      WCHAR typed[kReadChars] = {};
      GetDlgItemTextW(dialog, kIdPassword, typed, kReadChars);
      if (UINT refused = CheckPassword(typed)) {
        // Wiped before the warning, since the message box waits for the user.
        SecureZeroMemory(typed, sizeof typed);
        Warn(dialog, refused, GetDlgItem(dialog, kIdPassword));
        return TRUE;
      }
      INT n = lstrlenW(typed);  // 4 to 12 characters 0-9 and a-z
      // CheckPassword has admitted ASCII characters only, so each fits one byte, and 12 of them
      // with the terminator fill the buffer exactly.
      for (INT i = 0; i < n; ++i) buffer[i] = char(typed[i]);
      buffer[n] = 0;
      SecureZeroMemory(typed, sizeof typed);
      ClearPasswordField(dialog);
      EndDialog(dialog, 1);
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {  // Esc or the close box: no password given
      ClearPasswordField(dialog);
      EndDialog(dialog, 0);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

// Whether the process has an interactive desktop (a service's session is 0).
bool InteractiveProcess() {
  DWORD session = 0;
  // A failed query counts as not interactive, so no dialog is shown that nobody could answer.
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session != 0;
}

} // namespace

INT ShowSettingDialog(HWND owner, CryptoSetting *setting) {
  // The object lives until the modal dialog has closed, so the objects made for help and warnings
  // meanwhile find the library already loaded.
  ResourceLibrary library;
  return INT(library.ShowDialog(kSettingDialog, owner, CryptoSettingDlgProc, reinterpret_cast<LPARAM>(setting)));
}

void ShowPasswordDialog(char *password) {
  if (!password) return;
  INT_PTR result = 0;
  if (InteractiveProcess()) {
    ResourceLibrary library;
    result = library.ShowDialog(kPasswordDialog, nullptr, PasswordDlgProc, reinterpret_cast<LPARAM>(password));
  }
  // Anything but 1 means no password was given: 0 for a cancel or no desktop, -1 for no dialog. A
  // pre-filled password is wiped as well.
  if (result != 1) SecureZeroMemory(password, kPasswordBuffer);
}

} // namespace qxsec
