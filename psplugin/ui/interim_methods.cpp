// INTERIM: unsupported answers of the methods whose work later issues build
// (driver items and document pages; printer initialisation; the
// application-name hand-off). Replaced, and this file deleted, by them.
#include "interim_methods.h"

namespace psui {

HRESULT InterimCommonUIProp(UiPluginObject &, DWORD, POEMCUIPPARAM) { return E_NOTIMPL; }
HRESULT InterimDocumentPropertySheets(UiPluginObject &, PPROPSHEETUI_INFO, LPARAM) { return E_NOTIMPL; }
HRESULT InterimPrinterInitialize(UiPluginObject &, PWSTR, DWORD, LPARAM) { return E_NOTIMPL; }
HRESULT InterimDocumentEvent(UiPluginObject &, HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID, INT *) { return E_NOTIMPL; }

} // namespace psui
