// The capability file: found among the driver's dependent files (from the
// spooler or the driver's registry entry), the model's section and its keys,
// library paths in the driver folder, the Compression value, and the
// colour-matching settings file it names.
#include "capfile.h"
#include "model_data.h"
#include "printer_queries.h"
#include "text_routines.h"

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
    } else if (hex && HexDigit(c) >= 0) {
      value = value * 16 + DWORD(HexDigit(c));
    } else if (!hex && c >= '0' && c <= '9') {
      value = value * 10 + DWORD(c - '0');
    }
  }
  return value;
}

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

bool IsBareFileName(LPCWSTR name) {
  if (!name || !*name) return false;
  for (const WCHAR *p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  return !(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)));
}

namespace {

// Longer than four characters and ending in ".CAP", any case.
bool IsCapFileName(LPCWSTR f) {
  int len = lstrlenW(f);
  return len > 4 && f[len - 4] == '.' && (f[len - 3] | 0x20) == 'c' && (f[len - 2] | 0x20) == 'a' &&
         (f[len - 1] | 0x20) == 'p';
}

// Most readers use 127 characters of a section name; the colour-matching
// readers accept 519.
constexpr int kSectionChars = 128;
constexpr int kCcmSectionChars = kPathChars;

int ReadModelCapValue(LPCWSTR cap, LPCWSTR model, int sectionChars, LPCWSTR key, LPWSTR out, int cch) {
  out[0] = 0;
  if (!model || !*model) return 0;
  WCHAR section[kCcmSectionChars];
  if (GetPrivateProfileStringW(TEXT("Capability"), model, TEXT(""), section, DWORD(sectionChars), cap) == 0)
    return 0;
  return int(GetPrivateProfileStringW(section, key, TEXT(""), out, DWORD(cch), cap));
}

// The value, trimmed, put after the driver folder when it is a bare name.
int DriverFolderPath(LPWSTR value, LPWSTR out, int cch) {
  out[0] = 0;
  TrimBlanks(value);
  // A file named by the capability file is a bare name inside the driver
  // folder; anything that would reach elsewhere leaves the feature off.
  if (!IsBareFileName(value)) return 0;
  return DriverFolderFile(value, out, cch);
}

} // namespace

int DriverFolderFile(LPCWSTR name, LPWSTR out, int cch) {
  WCHAR path[kPathChars];
  GetDriverFolder(path, kPathChars);
  if (lstrlenW(path) + lstrlenW(name) >= cch || lstrlenW(path) + lstrlenW(name) >= kPathChars) return 0;
  lstrcatW(path, name);
  CopyText(out, cch, path);
  return 1;
}

int FindCapFile(HANDLE printer, LPCWSTR, LPWSTR out, int cch) {
  auto *info = static_cast<DRIVER_INFO_3W *>(GetDriverInfo(printer, 3));
  if (!info) return 0;
  int found = 0;
  for (LPCWSTR f = info->pDependentFiles; f && *f && !found; f += lstrlenW(f) + 1) {
    if (IsCapFileName(f) && lstrlenW(f) < cch) {
      CopyText(out, cch, f);
      found = 1;
    }
  }
  GlobalFree(info);
  return found;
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
    if (IsCapFileName(f)) return DriverFolderFile(f, out, cch);
  }
  return 0;
}

int ReadCapValue(HANDLE printer, LPCWSTR model, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR cap[kPathChars];
  out[0] = 0;
  if (!FindCapFile(printer, model, cap, kPathChars)) return 0;
  return ReadModelCapValue(cap, model, kSectionChars, key, out, cch);
}

int ReadCapValueByDriver(LPCWSTR driverName, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR cap[kPathChars];
  out[0] = 0;
  if (!FindCapFileByDriver(driverName, cap, kPathChars)) return 0;
  return ReadModelCapValue(cap, driverName, kSectionChars, key, out, cch);
}

int GetCapFilePath(HANDLE printer, LPCWSTR model, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR value[kSectionChars];
  out[0] = 0;
  if (ReadCapValue(printer, model, key, value, kSectionChars) == 0) return 0;
  return DriverFolderPath(value, out, cch);
}

int GetCapFilePathByDriver(LPCWSTR driverName, LPCWSTR key, LPWSTR out, int cch) {
  WCHAR value[kSectionChars];
  out[0] = 0;
  if (ReadCapValueByDriver(driverName, key, value, kSectionChars) == 0) return 0;
  return DriverFolderPath(value, out, cch);
}

int GetJobInfoDllPath(HANDLE printer, LPCWSTR model, LPWSTR out, int cch) {
  return GetCapFilePath(printer, model, TEXT("JobInfoDll"), out, cch);
}

int GetJobInfoWmkDllPath(HANDLE printer, LPCWSTR model, LPWSTR out, int cch) {
  return GetCapFilePath(printer, model, TEXT("JobInfoWMK"), out, cch);
}

int GetUaDllPath(HANDLE printer, LPCWSTR model, LPWSTR out, int cch) {
  return GetCapFilePath(printer, model, TEXT("UA_DLL"), out, cch);
}

int GetUserAuthDllPath(HANDLE printer, LPCWSTR model, LPWSTR out, int cch) {
  return GetCapFilePath(printer, model, TEXT("EFI_UserAuthDLL"), out, cch);
}

DWORD GetCapCompression(LPCWSTR driverName) {
  WCHAR value[kSectionChars];
  if (ReadCapValueByDriver(driverName, TEXT("Compression"), value, kSectionChars) == 0) return 0;
  return ParseCapNumber(value);
}

// ---- colour-matching settings file ----

namespace {

int CcmPathFrom(LPCWSTR cap, LPCWSTR model, LPWSTR out, int cch) {
  WCHAR value[kPathChars];
  if (cap && ReadModelCapValue(cap, model, kCcmSectionChars, TEXT("CCMInfoFile"), value, kPathChars) > 0 &&
      DriverFolderPath(value, out, cch))
    return 1;
  GetDriverFolder(out, cch);
  return 0;
}

// Gamma ids at 0..103, colour ids at 104..207.
SHORT g_ccmSettingIds[2 * kCcmSettingSlots] = {};
bool g_ccmIdsSet[2 * kCcmSettingSlots] = {};

int ReadCcmSetting(HANDLE printer, LPCWSTR model, LPCWSTR section, int slotBase, int n, LPWSTR out, int cch) {
  if (out && cch > 0) out[0] = 0;
  if (n < 0 || n >= kCcmSettingSlots || !out || cch <= 0) return 0;
  WCHAR path[kPathChars];
  if (!GetCcmInfoFilePath(printer, model, path, kPathChars)) return 0;
  WCHAR key[32];
  wsprintfW(key, TEXT("SettingID%d"), n);
  INT id = INT(GetPrivateProfileIntW(section, key, -1, path));
  if (id == -1) return 0;
  {
    LibLock lock;
    g_ccmSettingIds[slotBase + n] = SHORT(id);
    g_ccmIdsSet[slotBase + n] = true;
  }
  wsprintfW(key, TEXT("SettingName%d"), id);
  GetPrivateProfileStringW(section, key, TEXT(""), out, DWORD(cch < 1024 ? cch : 1024), path);
  return 1;
}

int CcmSettingId(int slot) {
  LibLock lock;
  return g_ccmIdsSet[slot] ? g_ccmSettingIds[slot] : -1;
}

} // namespace

int GetCcmInfoFilePath(HANDLE printer, LPCWSTR model, LPWSTR out, int cch) {
  WCHAR cap[kPathChars];
  return CcmPathFrom(FindCapFile(printer, model, cap, kPathChars) ? cap : nullptr, model, out, cch);
}

int GetCcmInfoFilePathByDriver(LPCWSTR driverName, LPWSTR out, int cch) {
  WCHAR cap[kPathChars];
  return CcmPathFrom(FindCapFileByDriver(driverName, cap, kPathChars) ? cap : nullptr, driverName, out, cch);
}

int ReadColorSetting(HANDLE printer, LPCWSTR model, int n, LPWSTR out, int cch) {
  return ReadCcmSetting(printer, model, TEXT("Color"), kCcmSettingSlots, n, out, cch);
}

int ReadGammaSetting(HANDLE printer, LPCWSTR model, int n, LPWSTR out, int cch) {
  return ReadCcmSetting(printer, model, TEXT("Gamma"), 0, n, out, cch);
}

int GetColorSettingId(int n) { return n >= 0 && n < kCcmSettingSlots ? CcmSettingId(kCcmSettingSlots + n) : -1; }

int GetGammaSettingId(int n) { return n >= 0 && n < kCcmSettingSlots ? CcmSettingId(n) : -1; }

} // namespace qxpt
