// Lookups both PostScript plug-ins make in the printer's driver files: the
// plug-in INI and capability file among the dependent files, keys of the
// model's capability section, and paths in the driver folder.
#pragma once
#include "winapi.h"
#include <string>

namespace psfiles {

using String = std::basic_string<WCHAR>;

// Whether s ends in ext (lower case), in any letter case.
bool EndsWithNoCase(const String &s, const WCHAR *ext);
// The printer driver's name (driver information level 1); empty on failure.
String PrinterDriverName(HANDLE printer);

// Walks the driver's dependent files: the last ".ini" whose [OEMFiles] names
// an OEMConfigFile1 becomes iniPath, the last ".cap" capPath (emptied first).
// TRUE when a name with either ending was seen.
BOOL FindDataFiles(HANDLE printer, String &iniPath, String &capPath);
// The model section: the driver's name looked up in [Capability] of capPath.
String ModelSection(HANDLE printer, const String &capPath);
// The value of key in the printer's model section of capPath, copied into
// buffer (size in characters); returns its length.
DWORD GetCapabilityString(HANDLE printer, const String &capPath, LPCWSTR key, LPWSTR buffer, DWORD size);
// The local driver folder's "\3" plus a backslash and name. Only a plain
// file name is joined; FALSE for anything else or when size (bytes) is too
// small, which leaves the folder and "\3" in path; FALSE with the folder
// query's error when the driver folder cannot be had (ERROR_NOT_ENOUGH_MEMORY
// for lack of memory). size returns the path's length in bytes.
BOOL BuildDriverFilePath(LPWSTR path, DWORD *size, LPCWSTR name);
// The printer is shared or reached over the network.
BOOL IsPrinterSharedOrNetwork(HANDLE printer);

} // namespace psfiles
