// The plug-ins' lookups in the printer's driver files.
#include "driver_files.h"
#include "system_modules.h"
#include <vector>

namespace psfiles {

// Needs ext in lower case, because only the letters of s are folded, and only A to Z. With
// "QXPT.CAP" and ".cap", n is 4 and the comparison starts at s[4], the dot.
bool EndsWithNoCase(const String &s, const WCHAR *ext) {
  size_t n = 0;
  while (ext[n]) ++n;
  // Keeps s.size() - n below from wrapping round when s is shorter than the ending.
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    WCHAR a = s[s.size() - n + i], b = ext[i];
    if (a >= 'A' && a <= 'Z') a = WCHAR(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

String PrinterDriverName(HANDLE printer) {
  DWORD need = 0;
  // Sizing call: it fails for want of a buffer but sets need. A need still at 0 means there is
  // nothing to fetch.
  GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &need);
  if (!need) return {};
  std::vector<BYTE> buf(need);
  if (!GetPrinterDriverW(printer, nullptr, 1, buf.data(), need, &need)) return {};
  LPCWSTR name = reinterpret_cast<DRIVER_INFO_1W *>(buf.data())->pName;
  return name ? name : TEXT("");
}

String ModelSection(HANDLE printer, const String &capPath) {
  if (capPath.empty()) return {};
  String name = PrinterDriverName(printer);
  if (name.empty()) return {};
  WCHAR section[128] = {};
  // A driver name that [Capability] does not list gives the empty default, which callers take as
  // "no model section".
  GetPrivateProfileStringW(TEXT("Capability"), name.c_str(), TEXT(""), section, 128, capPath.c_str());
  return section;
}

BOOL FindDataFiles(HANDLE printer, String &iniPath, String &capPath) {
  capPath.clear();
  DWORD need = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &need);
  if (!need) return FALSE;
  std::vector<BYTE> buf(need);
  if (!GetPrinterDriverW(printer, nullptr, 3, buf.data(), need, &need)) return FALSE;
  auto *d = reinterpret_cast<DRIVER_INFO_3W *>(buf.data());
  BOOL seen = FALSE;
  // The names stand one after another, each with its own zero, and an empty name ends the list;
  // the + 1 below steps over that zero.
  for (LPCWSTR f = d->pDependentFiles; f && *f;) {
    String name(f);
    f += name.size() + 1;
    if (EndsWithNoCase(name, TEXT(".ini"))) {
      seen = TRUE;
      WCHAR value[128] = {};
      // An INI without this key still counts as seen but leaves iniPath as it was, so an earlier
      // match or the caller's value survives.
      if (GetPrivateProfileStringW(TEXT("OEMFiles"), TEXT("OEMConfigFile1"), TEXT(""), value, 128, name.c_str()) &&
          *value)
        iniPath = name;
    } else if (EndsWithNoCase(name, TEXT(".cap"))) {
      seen = TRUE;
      capPath = name;
    }
  }
  return seen;
}

DWORD GetCapabilityString(HANDLE printer, const String &capPath, LPCWSTR key, LPWSTR buffer, DWORD size) {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  String section = ModelSection(printer, capPath);
  if (section.empty()) return 0;
  return GetPrivateProfileStringW(section.c_str(), key, TEXT(""), buffer, size, capPath.c_str());
}

BOOL BuildDriverFilePath(LPWSTR path, DWORD *size, LPCWSTR name) {
  if (!path || !size || !name) return FALSE;
  DWORD need = 0;
  // The caller's buffer receives the folder itself, so a buffer too small for the bare folder
  // fails here and *size keeps its value.
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(path), *size, &need)) return FALSE;
  String dir = String(path) + TEXT("\\3");
  String file(name);
  // Only a plain name: no folder, drive or step out of the driver folder.
  const bool plain = qxpt::IsPlainFileName(name);
  String full = dir + TEXT("\\") + file;
  // *size counts bytes while the string lengths count characters; the + 1 in both checks is the
  // closing zero.
  DWORD cap = *size / sizeof(WCHAR);
  if (dir.size() + 1 <= cap) {
    dir.copy(path, dir.size());
    path[dir.size()] = 0;
  }
  if (!plain || full.size() + 1 > cap) {
    *size = DWORD((dir.size()) * sizeof(WCHAR));
    return FALSE;
  }
  full.copy(path, full.size());
  path[full.size()] = 0;
  *size = DWORD(full.size() * sizeof(WCHAR));
  return TRUE;
}

BOOL IsPrinterSharedOrNetwork(HANDLE printer) {
  DWORD need = 0;
  GetPrinterW(printer, 2, nullptr, 0, &need);
  if (!need) return FALSE;
  std::vector<BYTE> buf(need);
  if (!GetPrinterW(printer, 2, buf.data(), need, &need)) return FALSE;
  DWORD a = reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->Attributes;
  return (a & (PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK)) ? TRUE : FALSE;
}

} // namespace psfiles
