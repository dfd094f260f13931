// Lookups of the user-interface plug-in in the printer's driver files: the
// plug-in INI and capability file among the dependent files, keys of the
// model's capability section, and paths in the driver folder.
#pragma once
#include "winapi.h"
#include <string>

namespace psui {

// Whether s ends in ext (lower case), in any letter case.
bool EndsWithNoCase(const std::basic_string<WCHAR> &s, const WCHAR *ext);
// The printer driver's name (driver information level 1); empty on failure.
std::basic_string<WCHAR> PrinterDriverName(HANDLE printer);
// The capability file found by the last FindPluginFiles (empty: none).
const std::basic_string<WCHAR> &CapabilityFile();
// Searches the driver's dependent files: the last ".ini" naming an
// OEMConfigFile1 becomes iniPath, the last ".cap" the capability file.
// TRUE when a file of either kind was seen.
BOOL FindPluginFiles(HANDLE printer, std::basic_string<WCHAR> &iniPath);
// The value of key in the printer's model section of the capability file,
// copied into buffer (size in characters); returns its length.
DWORD GetCapabilityString(HANDLE printer, LPCWSTR key, LPWSTR buffer, DWORD size);
// The integer key "Compression" of the model section, 0 when absent.
UINT GetCompressionCapability(HANDLE printer);
// CompressionLevel for a Compression value: bits 8-11 through the level
// table, values past it at the table's top.
WORD CompressionLevelFor(UINT compression);
// The local driver folder's "\3" plus a backslash and name. Only a plain
// file name is joined; FALSE for anything else or when size (bytes) is too
// small, which leaves the folder and "\3" in path. size returns the path's
// length in bytes.
BOOL BuildDriverFilePath(LPWSTR path, DWORD *size, LPCWSTR name);
BOOL IsPrinterSharedOrNetwork(HANDLE printer);

} // namespace psui
