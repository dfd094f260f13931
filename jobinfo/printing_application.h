// GetPrintingApplication: the file description and file name of the
// executable of the calling process.
#pragma once
#include "winapi.h"

namespace qxji {

DWORD PrintingApplication(INT flag, char *info, DWORD *size);

} // namespace qxji
