// The language monitor's table and entries.
#pragma once
#include "monitor_state.h"
#include <string>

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
// loaded, the driver's path is not a full path or the library's path would
// exceed MAX_PATH characters.
HMODULE LoadDriverFolderLibrary(HANDLE printer, LPCWSTR fileName);
// The path of a file beside a driver: the driver's folder (its full path cut
// after the last backslash) and the file name; false for a driver path that
// is not a full one (a bare name or a relative path would be looked for in
// the current folder) or a result longer than MAX_PATH characters.
bool DriverFolderFile(LPCWSTR driverPath, LPCWSTR fileName, std::basic_string<WCHAR> &path);

} // namespace qxlmon
