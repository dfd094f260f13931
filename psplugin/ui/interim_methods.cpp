// INTERIM: unsupported answers of the methods whose work later issues build
// (driver items and document pages; printer initialisation). Replaced, and this file deleted, by them.
#include "interim_methods.h"

namespace psui {

HRESULT InterimCommonUIProp(UiPluginObject &, DWORD, POEMCUIPPARAM) { return E_NOTIMPL; }
HRESULT InterimDocumentPropertySheets(UiPluginObject &, PPROPSHEETUI_INFO, LPARAM) { return E_NOTIMPL; }
HRESULT InterimPrinterInitialize(UiPluginObject &, PWSTR, DWORD, LPARAM) { return E_NOTIMPL; }

} // namespace psui
