// Installed options of a printer: printer data and, from Windows 6 on, the
// printer's "<printer>, Device Option" section of QXPT.INI, copied into every
// DEVMODE the driver builds and written back from it.
#include <string>

#include "device_options.h"
#include "printer_queries.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

bool HasIniMirror() { return (GetVersion() & 0xFF) >= 6; }

bool ReadPrinterDword(HANDLE printer, LPCWSTR name, DWORD *value) {
  DWORD type = 0, needed = 0, data = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&data), sizeof data,
                      &needed) != ERROR_SUCCESS)
    return false;
  *value = data;
  return true;
}

DWORD WritePrinterDword(HANDLE printer, LPCWSTR name, DWORD value) {
  return SetPrinterDataW(printer, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                         sizeof value);
}

// The INI mirror first (a missing key reads -1), then printer data.
bool ReadOption(HANDLE printer, const WString &section, LPCWSTR name, DWORD *value) {
  if (!section.empty()) {
    DWORD v = GetPrivateProfileIntW(section.c_str(), name, -1, g_iniPath);
    if (v != DWORD(-1)) {
      *value = v;
      return true;
    }
  }
  return ReadPrinterDword(printer, name, value);
}

} // namespace

std::basic_string<WCHAR> DeviceOptionSection(HANDLE printer) {
  WString section;
  if (PRINTER_INFO_2W *info = GetPrinterInfo2(printer)) {
    if (info->pPrinterName && *info->pPrinterName) section = WString(info->pPrinterName) + TEXT(", Device Option");
    GlobalFree(info);
  }
  return section;
}

void SaveDeviceOptions(HANDLE printer, const DriverDevMode *devMode) {
  if (!devMode) return;
  const DevModePrivate &p = devMode->priv;
  WritePrinterDword(printer, TEXT("DeviceOption"), p.installedOptions);
  WritePrinterDword(printer, TEXT("SourceOption"), p.sourceOption);
  WritePrinterDword(printer, TEXT("PunchUnit"), p.punchUnit);
  WritePrinterDword(printer, TEXT("EnvDocContents"), DWORD(INT(p.documentContentsOption)));
  WritePrinterDword(printer, TEXT("EnvWarningDisplay"), DWORD(INT(p.environmentWarningDisplay)));
  WritePrinterDword(printer, TEXT("PrinterAccess"), DWORD(INT(p.valueCodeAccess)));
  if (!HasIniMirror()) return;
  WString section = DeviceOptionSection(printer);
  if (section.empty()) return;
  const struct {
    LPCWSTR key;
    INT value;
  } keys[] = {{TEXT("SourceOption"), p.sourceOption},
              {TEXT("DeviceOption"), p.installedOptions},
              {TEXT("PunchUnit"), p.punchUnit}};
  for (const auto &k : keys) {
    WCHAR text[16];
    wsprintfW(text, TEXT("%d"), k.value);
    WritePrivateProfileStringW(section.c_str(), k.key, text, g_iniPath);
  }
}

bool SaveDeviceOption(HANDLE printer, LPCWSTR name, DWORD value) {
  bool stored = WritePrinterDword(printer, name, value) == ERROR_SUCCESS;
  if (!HasIniMirror()) return stored;
  WString section = DeviceOptionSection(printer);
  if (section.empty()) return stored;
  WCHAR text[16];
  wsprintfW(text, TEXT("%d"), INT(value));
  WritePrivateProfileStringW(section.c_str(), name, text, g_iniPath);
  return stored;
}

bool ApplyDeviceOptions(HANDLE printer, DriverDevMode *devMode) {
  if (!devMode) return true;
  DEVMODEW &pub = devMode->pub;
  DevModePrivate &p = devMode->priv;
  WString section;
  if (HasIniMirror()) {
    SetLastError(ERROR_SUCCESS);
    section = DeviceOptionSection(printer);
    if (section.empty() && GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return false;
  }
  DWORD v = 0;
  // A missing value: the DEVMODE's values are written back.
  auto saved = [&] {
    SaveDeviceOptions(printer, devMode);
    return true;
  };

  if (!ReadOption(printer, section, TEXT("DeviceOption"), &v)) return saved();
  p.installedOptions = WORD(v & 0xF);
  if (v & 8)
    pub.dmFields |= DM_DUPLEX;
  else
    pub.dmFields &= ~DWORD(DM_DUPLEX);
  if (!(v & 1)) { // no finisher
    if (p.outputBin == 17 || p.outputBin == 18) p.outputBin = 1;
    p.finishingWord = 0;
    p.finishingPosition = p.staplePosition = p.punchHoles = 0;
  }
  if (!(v & 8)) { // no duplex unit
    pub.dmDuplex = DMDUP_SIMPLEX;
    if (p.pageLayoutMode == 1) p.pageLayoutMode = 0;
  }

  if (!ReadOption(printer, section, TEXT("SourceOption"), &v)) return saved();
  p.sourceOption = WORD(v);

  if (!ReadOption(printer, section, TEXT("PunchUnit"), &v)) return saved();
  p.punchUnit = BYTE(v);
  if (p.punchUnit == 0) {
    p.finishingWord &= 0xFFFF;
    p.punchHoles = 0;
  }

  if (!ReadPrinterDword(printer, TEXT("EnvDocContents"), &v)) return saved();
  p.documentContentsOption = SHORT(v);
  if (!ReadPrinterDword(printer, TEXT("EnvWarningDisplay"), &v)) return saved();
  p.environmentWarningDisplay = SHORT(v);
  if (!ReadPrinterDword(printer, TEXT("PrinterAccess"), &v)) return saved();
  p.valueCodeAccess = SHORT(v & 0xFFFF);
  return true;
}

} // namespace qxpt
