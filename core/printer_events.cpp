// Printer events and driver upgrade: the set-up every printer of the driver
// gets when it is created, when its caches are refreshed and after an upgrade,
// and the installed options read from the option file of the installation.
#include "printer_events.h"
#include "capfile.h"
#include "device_options.h"
#include "driver_devmode.h"
#include "lang_modules.h"
#include "library.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "font_substitutions.h"
#include "print_time.h"
#include "printer_queries.h"
#include "system_modules.h"

namespace qxpt {
namespace {

constexpr UINT kIdsDefaultFont = 3300;
constexpr DWORD kInstalledDuplex = 0x20;
constexpr DWORD kInstalledHdd = 0x80;

int WindowsMajor() { return int(GetVersion() & 0xFF); }

// The printer last given the print processor in this process.
WCHAR g_lastPrinter[kPathChars];

void WriteDword(HANDLE printer, LPCWSTR name, DWORD value) {
  SetPrinterDataW(printer, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value);
}

void SetProcessorOnce(HANDLE printer, PRINTER_INFO_2W *info) {
  if (!info || (info->pServerName && *info->pServerName) || !info->pPrinterName) return;
  if (CompareNoCase(g_lastPrinter, info->pPrinterName)) return;
  CopyText(g_lastPrinter, kPathChars, info->pPrinterName);
  info->pPrintProcessor = const_cast<LPWSTR>(kPrintProcessorName);
  SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), 0);
}

void WriteFirstRunData(HANDLE printer, const ModelRecord *record) {
  WriteDword(printer, TEXT("PrinterData"), 1);
  WriteDword(printer, TEXT("FreeMem"), record ? record->defAvlMemory : 0);
  WriteDword(printer, TEXT("DirectRaster"), record && (record->flags & kFlagDirectRaster) ? 2 : 0);
  WCHAR font[64] = {};
  if (HMODULE strings = LoadLangModule(TEXT("QXPTS%s.DLL"))) {
    LoadLangString(strings, kIdsDefaultFont, font, 64);
    FreeLangModule(strings);
  }
  SetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("DefaultFont")), REG_SZ, reinterpret_cast<LPBYTE>(font),
                  DWORD((lstrlenW(font) + 1) * sizeof(WCHAR)));
}

// ---- access for every user ----

// What every user needs of the files: reading and writing them; not running,
// deleting or renaming them, nor any right over their permissions or owner.
constexpr DWORD kUserAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE;

struct WellKnown {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  bool Make(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof sid;
    return CreateWellKnownSid(type, nullptr, sid, &size) != FALSE;
  }
};

// Full control for SYSTEM and the Administrators, read and write for
// authenticated users; null when it cannot be built (freed with LocalFree).
PACL SharedFileDacl() {
  WellKnown system, admins, users;
  if (!system.Make(WinLocalSystemSid) || !admins.Make(WinBuiltinAdministratorsSid) ||
      !users.Make(WinAuthenticatedUserSid))
    return nullptr;
  EXPLICIT_ACCESS_W entries[3] = {};
  const struct {
    WellKnown *who;
    DWORD rights;
    TRUSTEE_TYPE type;
  } grants[] = {{&system, FILE_ALL_ACCESS, TRUSTEE_IS_USER},
                {&admins, FILE_ALL_ACCESS, TRUSTEE_IS_GROUP},
                {&users, kUserAccess, TRUSTEE_IS_WELL_KNOWN_GROUP}};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = grants[i].rights;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = NO_INHERITANCE;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = grants[i].type;
    entries[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(grants[i].who->sid);
  }
  PACL acl = nullptr;
  return SetEntriesInAclW(3, entries, nullptr, &acl) == ERROR_SUCCESS ? acl : nullptr;
}

// Enables or restores the take-ownership privilege of the process; the
// state before is kept in previous.
bool EnableTakeOwnership(HANDLE token, TOKEN_PRIVILEGES *previous) {
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &wanted.Privileges[0].Luid)) return false;
  DWORD size = sizeof *previous;
  return AdjustTokenPrivileges(token, FALSE, &wanted, sizeof *previous, previous, &size) &&
         GetLastError() == ERROR_SUCCESS;
}

// Gives the file the shared DACL; when that is refused, the Administrators
// take ownership of it first. Failures are not reported.
void ShareFileWithUsers(LPCWSTR path, PACL dacl) {
  LPWSTR name = const_cast<LPWSTR>(path);
  if (SetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr) ==
      ERROR_SUCCESS)
    return;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES previous{};
  if (EnableTakeOwnership(token, &previous)) {
    WellKnown admins;
    if (admins.Make(WinBuiltinAdministratorsSid) &&
        SetNamedSecurityInfoW(name, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, admins.sid, nullptr, nullptr,
                              nullptr) == ERROR_SUCCESS)
      SetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

// QXPT.INI and the colour-matching information file may be written by every user.
void ShareSettingFiles(HANDLE printer, LPCWSTR model) {
  PACL dacl = SharedFileDacl();
  if (!dacl) return;
  if (FileExists(g_iniPath)) ShareFileWithUsers(g_iniPath, dacl);
  WCHAR ccm[kPathChars];
  if (GetCcmInfoFilePath(printer, model, ccm, kPathChars)) {
    int n = lstrlenW(ccm);
    if (n >= 4 && CompareNoCase(ccm + n - 4, TEXT(".CCM")) && FileExists(ccm)) ShareFileWithUsers(ccm, dacl);
  }
  LocalFree(dacl);
}

bool HasPrinterData(HANDLE printer) {
  DWORD type = 0, value = 0, needed = 0;
  return GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("PrinterData")), &type, reinterpret_cast<LPBYTE>(&value),
                         sizeof value, &needed) == ERROR_SUCCESS;
}

// Installed options of QELOPT.DAT written as printer data and to QXPT.INI.
void ApplyOptionFile(HANDLE printer, LPCWSTR printerName, const ModelRecord *record, const DefaultSettings *defaults) {
  WCHAR windows[MAX_PATH] = {}, path[kPathChars];
  GetWindowsDirectoryW(windows, MAX_PATH);
  wsprintfW(path, TEXT("%s\\%s"), windows, TEXT("QELOPT.DAT"));
  DWORD installed = GetPrivateProfileIntW(printerName, TEXT("Installed"), 0, path);
  if (defaults && defaults->UDHideHDD)
    installed = defaults->UDHdd ? installed | kInstalledHdd : installed & ~kInstalledHdd;
  if (defaults && defaults->UDHideDuplex)
    installed = defaults->UDDuplex ? installed | kInstalledDuplex : installed & ~kInstalledDuplex;
  if (installed && SaveDeviceOption(printer, TEXT("DeviceOption"), DeviceOptionFromInstalled(installed)))
    SaveDeviceOption(printer, TEXT("SourceOption"), SourceOptionFromInstalled(installed));
  DWORD punch = GetPrivateProfileIntW(printerName, TEXT("PunchType"), 0, path);
  if (punch)
    SaveDeviceOption(printer, TEXT("PunchUnit"),
                     PunchUnitFromType(punch, record && (record->flags & kFlagJapan)));
}

} // namespace

DWORD DeviceOptionFromInstalled(DWORD b) {
  DWORD word = (b & kInstalledHdd) ? 2 : 0;
  if (b & kInstalledDuplex) word = (b & kInstalledHdd) ? 10 : 8;
  if (b & 0x40) word |= 1;
  return word;
}

DWORD SourceOptionFromInstalled(DWORD b) {
  if (!(b & 0x1)) return 0;
  if (!(b & 0x2)) return 1;
  if (!(b & 0x4)) return 2;
  return (b & 0x8) ? 4 : 3;
}

DWORD PunchUnitFromType(DWORD type, bool japan) {
  if (japan) return type == 2 ? 1 : 0;
  switch (type) {
  case 1: return 6;
  case 2: return 1;
  case 3: return 8;
  case 4: return 16;
  default: return 0;
  }
}

void PrinterSetup(HANDLE printer) {
  if (WindowsMajor() >= 6) {
    WCHAR folder[kPathChars] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) == S_OK) {
      lstrcatW(folder, TEXT("\\QXPT"));
      CreateDirectoryW(folder, nullptr);
    }
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_iniPath); // flush the profile cache
  }
  PRINTER_INFO_2W *info = GetPrinterInfo2(printer);
  if (!info || !info->pDriverName) {
    if (info) GlobalFree(info);
    return;
  }
  WCHAR model[65];
  CopyText(model, 65, info->pDriverName);
  LoadModelData(model, nullptr, TRUE);
  const ModelRecord *record = GetModelRecord(model);
  if (record && (record->flags & kFlagResidentFont) && !MakeDefaultFontSubstitutions(printer, record)) {
    GlobalFree(info);
    return;
  }
  ShareSettingFiles(printer, model);
  if (!HasPrinterData(printer)) {
    WriteFirstRunData(printer, record);
    SetProcessorOnce(printer, info);
    GlobalAddAtomW(kPrintProcessorName);
  }
  GlobalFree(info);
}

void SetPrintProcessor(const PRINTER_INFO_2W *info) {
  if (!info || (info->pServerName && *info->pServerName) || !info->pPrinterName) return;
  if (info->pPrintProcessor && CompareNoCase(info->pPrintProcessor, kPrintProcessorName)) return;
  DWORD needed = 0, count = 0;
  EnumPrintProcessorsW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  if (!needed) return;
  auto *block = static_cast<PRINTPROCESSOR_INFO_1W *>(GlobalAlloc(GPTR, needed));
  if (!block) return;
  bool installed = false;
  if (EnumPrintProcessorsW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(block), needed, &needed, &count))
    for (DWORD i = 0; i < count && !installed; ++i)
      installed = block[i].pName && CompareNoCase(block[i].pName, kPrintProcessorName);
  GlobalFree(block);
  if (!installed) return;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(info->pPrinterName, &printer, &access)) return;
  if (PRINTER_INFO_2W *current = GetPrinterInfo2(printer)) {
    current->pPrintProcessor = const_cast<LPWSTR>(kPrintProcessorName);
    SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(current), 0);
    GlobalFree(current);
  }
  ClosePrinter(printer);
}

BOOL PrinterEventBody(LPWSTR printerName, INT event, DWORD, LPARAM) {
  if (event != PRINTER_EVENT_INITIALIZE && event != PRINTER_EVENT_CACHE_REFRESH) return TRUE;
  if (event == PRINTER_EVENT_CACHE_REFRESH && WindowsMajor() > 5) return TRUE;
  HMODULE spoolss = nullptr;
  HANDLE(WINAPI * revert)(void) = nullptr;
  BOOL(WINAPI * impersonate)(HANDLE) = nullptr;
  HANDLE token = nullptr;
  HANDLE printer = nullptr;
  if (event == PRINTER_EVENT_CACHE_REFRESH) {
    spoolss = LoadSystemModule(TEXT("spoolss.dll"));
    if (spoolss) {
      revert = reinterpret_cast<HANDLE(WINAPI *)(void)>(
          reinterpret_cast<void *>(GetProcAddress(spoolss, "RevertToPrinterSelf")));
      impersonate = reinterpret_cast<BOOL(WINAPI *)(HANDLE)>(
          reinterpret_cast<void *>(GetProcAddress(spoolss, "ImpersonatePrinterClient")));
    }
    if (!revert || !impersonate) {
      if (spoolss) FreeLibrary(spoolss);
      return FALSE;
    }
    token = revert();
    OpenPrinterW(printerName, &printer, nullptr);
  } else {
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    OpenPrinterW(printerName, &printer, &access);
  }
  if (printer) {
    PrinterSetup(printer);
    if (PRINTER_INFO_2W *info = GetPrinterInfo2(printer)) {
      WCHAR model[65];
      CopyText(model, 65, info->pDriverName ? info->pDriverName : TEXT(""));
      ApplyOptionFile(printer, info->pPrinterName ? info->pPrinterName : printerName, GetModelRecord(model),
                      FindModelDefaults(model));
      GlobalFree(info);
    }
    ClosePrinter(printer);
  }
  if (spoolss) {
    if (token) impersonate(token);
    FreeLibrary(spoolss);
  }
  return TRUE;
}

BOOL UpgradePrinterBody(DWORD level, LPBYTE info) {
  LPWSTR name = info ? *reinterpret_cast<LPWSTR *>(info) : nullptr;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (level != 1 || !name || !OpenPrinterW(name, &printer, &access)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    LibLock lock;
    FreeModelCache();
  }
  WCHAR file[kPathChars];
  if (GetCacheFileName(TEXT("Common"), TEXT("InitDataFile1"), file, kPathChars)) DeleteFileW(file);
  if (auto *driver = static_cast<DRIVER_INFO_2W *>(GetDriverInfo(printer, 2))) {
    if (driver->pName && GetCacheFileName(driver->pName, TEXT("DefaultFile"), file, kPathChars)) DeleteFileW(file);
    GlobalFree(driver);
  }
  PrinterSetup(printer);
  ClosePrinter(printer);
  return TRUE;
}

} // namespace qxpt
