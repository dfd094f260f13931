// INTERIM: see interim_page_dialogs.h. The dialog opens nothing (its
// template is not in the module yet) and the routines do nothing.
#include "interim_page_dialogs.h"

namespace psui {

INT_PTR CALLBACK OverlayListDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) EndDialog(dialog, 0);
  return FALSE;
}
void LoadOverlaySections(DocumentSheetContext &) {}
void SaveOverlaySections(DocumentSheetContext &) {}
void FreeOverlayData(DocumentSheetContext &) {}

} // namespace psui
