// INTERIM: the plug-in methods whose work comes with later issues (driver
// items and document pages, printer initialisation). Until then they answer as for an unsupported case.
#pragma once
#include "plugin_object.h"

namespace psui {

HRESULT InterimCommonUIProp(UiPluginObject &self, DWORD mode, POEMCUIPPARAM p);
HRESULT InterimDocumentPropertySheets(UiPluginObject &self, PPROPSHEETUI_INFO info, LPARAM lParam);
HRESULT InterimPrinterInitialize(UiPluginObject &self, PWSTR name, DWORD flags, LPARAM lParam);

} // namespace psui
