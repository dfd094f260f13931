// The capability file: found through the driver's dependent files in the
// registry; the Compression value of a model.
#include "datafile.h"
#include "model_data.h"

namespace qxpt {

DWORD ParseCapNumber(WCHAR *p) {
  DWORD value = 0;
  bool hex = false;
  for (; *p && *p != ' '; ++p) {
    WCHAR c = *p;
    if (c == ';') {
      *p = 0;
      break;
    }
    if (!hex && c == '0' && (p[1] == 'x' || p[1] == 'X')) {
      hex = true;
      ++p;
    } else if (c >= '0' && c <= '9') {
      value = value * (hex ? 16 : 10) + DWORD(c - '0');
    } else if (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      value = value * 16 + DWORD((c | 0x20) - 'a' + 10);
    }
  }
  return value;
}

int FindCapFileByDriver(LPCWSTR driverName, LPWSTR out, int cch) {
  if (!driverName || !*driverName) return 0;
  WCHAR key[kPathChars];
  if ((GetVersion() & 0xFF) == 4) {
    lstrcpyW(key, TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-2\\"));
  } else {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    lstrcpyW(key, info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL
                      ? TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\")
                      : TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3\\"));
  }
  if (lstrlenW(key) + lstrlenW(driverName) >= kPathChars) return 0;
  lstrcatW(key, driverName);
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS) return 0;
  WCHAR files[2048 + 2] = {};
  DWORD type = 0, bytes = 4096;
  LSTATUS st = RegQueryValueExW(hkey, TEXT("Dependent Files"), nullptr, &type, reinterpret_cast<LPBYTE>(files), &bytes);
  RegCloseKey(hkey);
  if (st != ERROR_SUCCESS || type != REG_MULTI_SZ) return 0;
  files[2048] = files[2049] = 0;
  for (const WCHAR *f = files; *f; f += lstrlenW(f) + 1) {
    int len = lstrlenW(f);
    if (len <= 4 || f[len - 4] != '.' || (f[len - 3] | 0x20) != 'c' || (f[len - 2] | 0x20) != 'a' ||
        (f[len - 1] | 0x20) != 'p')
      continue;
    WCHAR path[kPathChars];
    GetDriverFolder(path, kPathChars);
    if (lstrlenW(path) + len >= cch) return 0;
    lstrcatW(path, f);
    CopyText(out, cch, path);
    return 1;
  }
  return 0;
}

DWORD GetCapCompression(LPCWSTR driverName) {
  WCHAR cap[kPathChars], section[128], value[128];
  if (!FindCapFileByDriver(driverName, cap, kPathChars)) return 0;
  if (GetPrivateProfileStringW(TEXT("Capability"), driverName, TEXT(""), section, 128, cap) == 0) return 0;
  if (GetPrivateProfileStringW(section, TEXT("Compression"), TEXT(""), value, 128, cap) == 0) return 0;
  return ParseCapNumber(value);
}

} // namespace qxpt

namespace qxpt {

int TrimBlanks(LPWSTR text) {
  int len = lstrlenW(text);
  if (len > 1023) len = 1023;
  int start = 0;
  while (start < len && (text[start] == ' ' || text[start] == '\t')) ++start;
  int end = len;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  for (int i = start; i < end; ++i) text[i - start] = text[i];
  text[end - start] = 0;
  return 1;
}

int FileExists(LPCWSTR path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

int ReadCapValueByDriver(LPCWSTR driverName, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR cap[kPathChars], section[128];
  out[0] = 0;
  if (!FindCapFileByDriver(driverName, cap, kPathChars)) return 0;
  if (GetPrivateProfileStringW(TEXT("Capability"), driverName, TEXT(""), section, 128, cap) == 0) return 0;
  return int(GetPrivateProfileStringW(section, key, TEXT(""), out, DWORD(cch), cap));
}

bool IsBareFileName(LPCWSTR name) {
  if (!name || !*name) return false;
  for (const WCHAR *p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  return !(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)));
}

int GetCapFilePathByDriver(LPCWSTR driverName, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR value[128];
  out[0] = 0;
  if (ReadCapValueByDriver(driverName, key, value, 128) == 0) return 0;
  TrimBlanks(value);
  // A file named by the capability file is a bare name inside the driver
  // folder; anything that would reach elsewhere leaves the feature off.
  if (!IsBareFileName(value)) return 0;
  WCHAR path[kPathChars];
  GetDriverFolder(path, kPathChars);
  if (lstrlenW(path) + lstrlenW(value) >= cch) return 0;
  lstrcatW(path, value);
  CopyText(out, cch, path);
  return 1;
}

int GetCcmInfoFilePathByDriver(LPCWSTR driverName, LPWSTR out, int cch) {
  if (GetCapFilePathByDriver(driverName, TEXT("CCMInfoFile"), out, cch)) return 1;
  GetDriverFolder(out, cch);
  return 0;
}

} // namespace qxpt
