// INTERIM procedures of the font substitution and value-code dialogs until
// those dialogs are built: each ends with IDCANCEL and changes nothing.
#include "sub_dialogs.h"

namespace qxpt {
namespace {

INT_PTR CancelAtOnce(HWND dialog, UINT message) {
  if (message != WM_INITDIALOG) return FALSE;
  EndDialog(dialog, IDCANCEL);
  return TRUE;
}

} // namespace

INT_PTR CALLBACK ValCodeDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) { return CancelAtOnce(dialog, message); }
INT_PTR CALLBACK ValCodeLiteDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  return CancelAtOnce(dialog, message);
}

} // namespace qxpt

INT_PTR CALLBACK FontDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  return qxpt::CancelAtOnce(dialog, message);
}
