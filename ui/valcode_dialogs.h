// The value-code dialogs: the full dialog (3200) with its custom texts and
// CSV path, the simple one (3300), the access dialog (3400) and the device
// dialog (3500). Each edits the working settings at once and puts back on
// Cancel what it found when it opened.
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr INT kValCodeTemplate = 3200, kValCodeLiteTemplate = 3300, kValCodeAccessTemplate = 3400,
              kDeviceValCodeTemplate = 3500;
// String of the library's own table: custom texts that could not be saved.
constexpr UINT kIdsValCodeTextsNotWritten = 2071;

INT_PTR CALLBACK ValCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ValCodeLiteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ValCodeAccessDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DeviceValCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qxpt
