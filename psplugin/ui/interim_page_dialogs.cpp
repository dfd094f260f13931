// INTERIM: see interim_page_dialogs.h. The dialogs open nothing (their
// templates are not in the module yet) and the routines do nothing.
#include "interim_page_dialogs.h"

namespace psui {

INT_PTR CALLBACK WatermarkListDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) EndDialog(dialog, 0);
  return FALSE;
}
void SaveWatermarkSection(DocumentSheetContext &) {}
void FreeWatermarkList(DocumentSheetContext &) {}

} // namespace psui
