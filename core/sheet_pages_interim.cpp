// INTERIM versions of the pages, list loaders and helpers of the
// printing-preferences user interface, until that interface is built. The
// pages only keep the sheet and commit it when the user applies; the loaders
// start the sheet's lists empty; nothing is configured, registered or cached.
#include "sheet_pages.h"

namespace qxpt {
namespace {

INT_PTR MinimalPage(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto *page = reinterpret_cast<const PROPSHEETPAGEW *>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, page ? page->lParam : 0);
    return TRUE;
  }
  if (message != WM_NOTIFY || !lParam) return FALSE;
  auto *sheet = reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER));
  UINT code = reinterpret_cast<const NMHDR *>(lParam)->code;
  if (!sheet || (code != PSN_APPLY && code != PSN_RESET)) return FALSE;
  if (code == PSN_RESET) {
    sheet->sheetFlags &= WORD(~kSheetApplied);
    return TRUE;
  }
  if (sheet->editable) {
    sheet->sheetFlags |= kSheetApplied;
    CommitSession(sheet, 1);
  }
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

} // namespace

INT_PTR CALLBACK DeviceOptionDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return MinimalPage(dialog, message, lParam);
}

int AutoConfigureOptions(HANDLE, LPCWSTR, int, int) { return 0; }

void DestroyCachedIcons() {}

} // namespace qxpt
