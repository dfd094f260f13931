// The support page: a template of the support library and a button that
// opens the model's support address.
#include "context_help.h"
#include "job_options.h"
#include "pictures.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "sheet_routines.h"

namespace psui {
namespace {

// Shows a picture from the support library and, on button 1002, opens the web address the
// capability file gives. The page procedure keeps the sheet context in DWLP_USER and repaints the
// picture on initialisation, activation and owner-draw requests. Without the support library no
// picture is drawn.
void DrawSupportPicture(HWND page) {
  if (HMODULE library = Process().supportLibrary) DrawFramedPaletteBitmap(page, library, 1100, 1001);
}

void OpenSupportAddress(HWND page, const DocumentSheetContext &c) {
  HANDLE printer = SheetPrinter(c);
  WCHAR url[522] = {};
  if (!printer) return;
  GetCapabilityString(printer, TEXT("AskQelURL"), url, 522);
  // Only a web address is opened: the capability file names no programs.
  if (qxpt::IsWebAddress(url)) ShellExecuteW(page, TEXT("open"), url, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

INT_PTR CALLBACK SupportPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(page, DWLP_USER));
  switch (msg) {
  case WM_INITDIALOG: {
    auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
    // Earlier messages find 0 here and so a null context, which is why the button tests c first.
    SetWindowLongPtrW(page, DWLP_USER, psp ? psp->lParam : 0);
    DrawSupportPicture(page);
    Process().sheetFlags |= 2;
    return TRUE;
  }
  case WM_ACTIVATE: DrawSupportPicture(page); return FALSE;
  case WM_NOTIFY:
    if (lp && reinterpret_cast<const NMHDR *>(lp)->code == PSN_SETACTIVE) DrawSupportPicture(page);
    return FALSE;
  case WM_DRAWITEM:
    // Each owner-drawn control has its own bitmap; other ids, or 1101 without the library, return
    // FALSE as not handled.
    if (wp == 1001) DrawSupportPicture(page);
    else if (wp == 1101 && Process().supportLibrary) DrawKeyedBitmap(page, Process().supportLibrary, 1101, 1003);
    else return FALSE;
    return TRUE;
  case WM_COMMAND:
    if (LOWORD(wp) == 1002 && c) OpenSupportAddress(page, *c);
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

} // namespace psui
