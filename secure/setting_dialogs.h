// The secure-print settings dialog and the password dialog, from the
// templates of the resource library.
#pragma once
#include "winapi.h"

#include "qxsecdat.h"

namespace qxsec {

inline constexpr INT kSettingDialog = 50;
inline constexpr INT kPasswordDialog = 51;

// Controls of the two dialogs.
inline constexpr INT kIdPasswordGroup = 1000;
inline constexpr INT kIdPassword = 1001;
inline constexpr INT kIdAskPassword = 1002;
inline constexpr INT kIdBeforePicker = 1010;
inline constexpr INT kIdTimeEdit = 1011;
inline constexpr INT kIdTimePicker = 1012;
inline constexpr INT kIdMode0 = 1021;
inline constexpr INT kIdMode2 = 1023;
inline constexpr INT kIdHelpText = 1030;

// Messages and help of the resource library.
inline constexpr UINT kMsgPasswordLength = 10000;
inline constexpr UINT kMsgPasswordCharacters = 10001;
inline constexpr UINT kMsgTime = 10002;
inline constexpr UINT kHelpBase = 10100;  // + control identifier
inline constexpr UINT kHelpPassword = 11101;

inline constexpr INT kMinPassword = 4;
inline constexpr INT kMaxPassword = 12;
inline constexpr DWORD kMinKeepingTime = 0x00000005;  // 0:05
inline constexpr DWORD kMaxKeepingTime = 0x0017003B;  // 23:59

// UiFlags of the settings dialog.
inline constexpr DWORD kUiNoAskBox = 0x1;
inline constexpr DWORD kUiNoPasswordGroup = 0x2;

// The settings dialog over the record, owned by owner: 1 accepted, 0
// cancelled, -1 without the resource library or its template.
INT ShowSettingDialog(HWND owner, CryptoSetting *setting);

// The password dialog over a buffer of at least 13 bytes, pre-filled from
// it. Accepting copies a valid password and its terminator into the buffer.
// Whenever no password was given (no interactive desktop, the dialog closed,
// no resource library or template) the buffer is wiped to an empty password.
void ShowPasswordDialog(char *password);

} // namespace qxsec
