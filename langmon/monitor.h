// The language monitor's table and entries.
#pragma once
#include "monitor_state.h"

namespace qxlmon {

// The monitor's table; NULL with ERROR_INVALID_PARAMETER for a NULL or
// empty registry root.
LPMONITOREX InitializeMonitor(LPWSTR registryRoot);

BOOL WINAPI OpenPortEx(LPWSTR portName, LPWSTR printerName, PHANDLE handle, MONITOR *portMonitor);
BOOL WINAPI StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL WINAPI WritePort(HANDLE handle, LPBYTE buffer, DWORD count, LPDWORD written);
BOOL WINAPI ReadPort(HANDLE handle, LPBYTE buffer, DWORD count, LPDWORD read);
BOOL WINAPI EndDocPort(HANDLE handle);
BOOL WINAPI ClosePort(HANDLE handle);
BOOL WINAPI GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD cbIn,
                                   LPWSTR outBuffer, DWORD cbOut, LPDWORD returned);

// A library from the folder of the printer's driver; none when it cannot be
// loaded or the path would exceed MAX_PATH characters.
HMODULE LoadDriverFolderLibrary(HANDLE printer, LPCWSTR fileName);

} // namespace qxlmon
