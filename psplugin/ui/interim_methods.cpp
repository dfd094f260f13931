// INTERIM: the page procedures of the document pages (Job Options and support
// page: issue 68; Color page: issue 70), which keep their context and do
// nothing more. Replaced, and this file deleted, by those issues.
#include "sheet_context.h"

namespace psui {
namespace {

INT_PTR InterimPage(HWND page, UINT msg, LPARAM lp) {
  if (msg != WM_INITDIALOG) return FALSE;
  auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
  SetWindowLongPtrW(page, DWLP_USER, psp ? psp->lParam : 0);
  return TRUE;
}

} // namespace

INT_PTR CALLBACK JobOptionsPageProc(HWND page, UINT msg, WPARAM, LPARAM lp) { return InterimPage(page, msg, lp); }
INT_PTR CALLBACK ColorPageProc(HWND page, UINT msg, WPARAM, LPARAM lp) { return InterimPage(page, msg, lp); }
INT_PTR CALLBACK SupportPageProc(HWND page, UINT msg, WPARAM, LPARAM lp) { return InterimPage(page, msg, lp); }

} // namespace psui
