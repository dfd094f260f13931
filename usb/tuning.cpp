// Tuning values of the USB access library: per printer driver under the
// local machine, "Common" without a settings name, else the built-in set.
#include "uac.h"
#include <cstdio>
#include <string>

namespace qxuac {
namespace {

constexpr char kPrintersKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr char kSettingsFormat[] = "Software\\Varnoth\\%s\\QXUSBACC\\%s\\Settings";
constexpr char kVersion[] = "1.0";

// The path's defaults; the built-in set differs in the class path's block size on XP.
void SetDefaults(UsbDeviceRecord &rec, DWORD kind, bool builtIn) {
  rec.pipeDirection = 0;
  rec.writeRetryTimeout = 1000;
  rec.readRetryTimeout = 5000;
  rec.deviceIdReadTimeout = 1000;
  rec.statusCheckTimeout = 1000;
  rec.descriptorReadTimeout = 1000;
  rec.busyCheck = 1;
  if (kind == kKindVendor) {
    rec.transferBlockSize = 0x80000;
    rec.readIntervalTimeout = 200;
  } else {
    rec.transferBlockSize = builtIn && rec.isXp ? 0x20000 : 4096;
    rec.readIntervalTimeout = 1000;
  }
}

// The driver name of a printer, or empty when the printer or value is missing.
std::string DriverOf(LPCSTR printer) {
  HKEY key;
  std::string path = std::string(kPrintersKey) + printer;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char driver[MAX_PATH + 1] = {};
  DWORD type = 0, cb = MAX_PATH;
  LSTATUS rc = RegQueryValueExA(key, "Printer Driver", nullptr, &type, reinterpret_cast<BYTE *>(driver), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::string(driver);
}

void ReadValue(HKEY key, LPCSTR name, DWORD &value) {
  DWORD v = 0, type = 0, cb = sizeof v;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &cb) == ERROR_SUCCESS &&
      type == REG_DWORD && cb == sizeof v)
    value = v;
}

} // namespace

void ReadTuning(LPCSTR settingsName, DWORD kind, UsbDeviceRecord &rec) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  rec.isXp = version.dwMajorVersion == 5 && version.dwMinorVersion == 1;
  rec.platformId = version.dwPlatformId;

  std::string owner = "Common";
  if (settingsName) owner = DriverOf(settingsName);
  SetDefaults(rec, kind, true);
  HKEY key;
  if (!owner.empty()) {
    char path[1024];
    std::snprintf(path, sizeof path, kSettingsFormat, owner.c_str(), kVersion);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      SetDefaults(rec, kind, false);
      ReadValue(key, "PipeDirection", rec.pipeDirection);
      ReadValue(key, "TransferBlockSize", rec.transferBlockSize);
      ReadValue(key, "WriteRetryTimeout", rec.writeRetryTimeout);
      ReadValue(key, "ReadRetryTimeout", rec.readRetryTimeout);
      ReadValue(key, "ReadIntervalTimeout", rec.readIntervalTimeout);
      ReadValue(key, "DeviceIDReadTimeout", rec.deviceIdReadTimeout);
      ReadValue(key, "StatusCheckTimeout", rec.statusCheckTimeout);
      ReadValue(key, "DescriptorReadTimeout", rec.descriptorReadTimeout);
      ReadValue(key, "BusyCheck", rec.busyCheck);
      RegCloseKey(key);
    }
  }
  // A block size of 0 would never move a byte.
  if (rec.transferBlockSize == 0) rec.transferBlockSize = kind == kKindVendor ? 0x80000 : 4096;
}

} // namespace qxuac
