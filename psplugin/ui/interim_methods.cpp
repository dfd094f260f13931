// INTERIM: the Color page's procedure (issue 70), which keeps its context and
// does nothing more. Replaced, and this file deleted, by that issue.
#include "sheet_context.h"

namespace psui {

INT_PTR CALLBACK ColorPageProc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  if (msg != WM_INITDIALOG) return FALSE;
  auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
  SetWindowLongPtrW(page, DWLP_USER, psp ? psp->lParam : 0);
  return TRUE;
}

} // namespace psui
