// The plug-in's lookups in the printer's driver files, over the ones both
// plug-ins share; the capability file found last is kept for the process.
#include "plugin_files.h"
#include "driver_files.h"

namespace psui {
namespace {

using String = std::basic_string<WCHAR>;

String &CapPath() {
  static auto *s = new String;
  return *s;
}

} // namespace

const String &CapabilityFile() { return CapPath(); }

BOOL FindPluginFiles(HANDLE printer, String &iniPath) { return psfiles::FindDataFiles(printer, iniPath, CapPath()); }

DWORD GetCapabilityString(HANDLE printer, LPCWSTR key, LPWSTR buffer, DWORD size) {
  return psfiles::GetCapabilityString(printer, CapPath(), key, buffer, size);
}

UINT GetCompressionCapability(HANDLE printer) {
  String section = psfiles::ModelSection(printer, CapPath());
  if (section.empty()) return 0;
  return GetPrivateProfileIntW(section.c_str(), TEXT("Compression"), 0, CapPath().c_str());
}

WORD CompressionLevelFor(UINT compression) {
  static const WORD kLevels[10] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  UINT nibble = (compression >> 8) & 0xF;
  return nibble < 10 ? kLevels[nibble] : 3;
}

BOOL BuildDriverFilePath(LPWSTR path, DWORD *size, LPCWSTR name) { return psfiles::BuildDriverFilePath(path, size, name); }

BOOL IsPrinterSharedOrNetwork(HANDLE printer) { return psfiles::IsPrinterSharedOrNetwork(printer); }

} // namespace psui
