// INTERIM: the plug-in method whose work comes with a later part of this
// work (installable options). Until then they answer as for an unsupported case.
#pragma once
#include "plugin_object.h"

namespace psui {

HRESULT InterimPrinterCommonUIProp(UiPluginObject &self, POEMCUIPPARAM p);

} // namespace psui
