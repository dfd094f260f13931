// The network extension library ("QXNETEXT.DLL"), an outside component that
// reads a network printer's installed options into an option data file. Every
// call takes the printer name in the ANSI code page.
#pragma once
#include "winapi.h"

namespace qxpt {

// Nonzero when the library serves the printer's port.
typedef BOOL(WINAPI *PFN_IsValidPort)(LPCSTR printerName);
// Nonzero when the printer's options can be read.
typedef BOOL(WINAPI *PFN_GetNetextCapability)(LPCSTR printerName);
// 1 when the options were read into the library's data file.
typedef INT(WINAPI *PFN_ReadPrinterOptionFlag32)(LPCSTR printerName, HWND owner, DWORD reserved1, DWORD reserved2,
                                                 DWORD flags);
typedef INT(WINAPI *PFN_ReadPrinterOption32)(LPCSTR printerName, HWND owner, DWORD reserved1, DWORD reserved2);
// Fills buffer (size bytes) with the path of the data file; nonzero on success.
typedef BOOL(WINAPI *PFN_GetDataFileName)(LPCSTR printerName, LPSTR buffer, DWORD size);

} // namespace qxpt
