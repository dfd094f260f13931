// INTERIM: the plug-in methods whose work comes with later issues (printer
// initialisation, installable options). Until then they answer as for an unsupported case.
#pragma once
#include "plugin_object.h"

namespace psui {

HRESULT InterimPrinterCommonUIProp(UiPluginObject &self, POEMCUIPPARAM p);
HRESULT InterimPrinterInitialize(UiPluginObject &self, PWSTR name, DWORD flags, LPARAM lParam);

} // namespace psui
