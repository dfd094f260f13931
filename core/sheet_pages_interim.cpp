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

INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return MinimalPage(dialog, message, lParam);
}
INT_PTR CALLBACK JobOptionDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return MinimalPage(dialog, message, lParam);
}
INT_PTR CALLBACK ImageDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return MinimalPage(dialog, message, lParam);
}
INT_PTR CALLBACK DeviceOptionDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return MinimalPage(dialog, message, lParam);
}
INT_PTR CALLBACK AskPageDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return MinimalPage(dialog, message, lParam);
}

int AutoConfigureOptions(HANDLE, LPCWSTR, int, int) { return 0; }

int LoadDefinedOverlays(SheetState *sheet) {
  if (!sheet || !sheet->overlays) return 1;
  NodeListClear(sheet->overlays);
  NodeListInit(sheet->overlays, kOverlayItemSize);
  return 0;
}

void DestroyCachedIcons() {}

} // namespace qxpt

// ---- INTERIM constraint check, until the constraint checker and the
// conflict dialog are built: only the media-against-paper rule is checked,
// and the conflict dialog (template 2200) offers OK and Cancel without
// applying fixes.
#include "constraints.h"
#include "lang_modules.h"
#include "model_record_queries.h"

namespace qxpt {
namespace {

INT_PTR CALLBACK InterimConflictDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
    return TRUE;
  }
  return FALSE;
}

} // namespace

int CheckConstraints(HWND owner, SheetState *sheet, int row, int, int media, int, int, int, int, int, DWORD) {
  sheet->ConflictWord1 = sheet->ConflictWord2 = 0;
  int paper = GetPaperIdOfRow(&sheet->model, row);
  if ((media >= 1 && media <= 7) || (media >= 9 && media <= 13)) {
    bool special = paper == 19 || paper == 20 || paper == 27 || paper == 28 || paper == 30 || paper == 37 ||
                   paper == 73 || paper == 74 || paper == 91 || paper == 259 || (paper >= 272 && paper <= 274);
    bool allowed = media <= 5 || media == 7 || media == 12 || media == 13;
    if ((special && !allowed) || paper == 43 || paper == 82 || paper == 271) sheet->ConflictWord1 |= 0x2;
  }
  if (!sheet->ConflictWord1 && !sheet->ConflictWord2) return 1;
  INT_PTR r = LangDialogBox(g_instance, sheet->dialogModule, 2200, owner, InterimConflictDlgProc,
                            reinterpret_cast<LPARAM>(sheet));
  return r == 1 ? 1 : 2;
}

} // namespace qxpt
