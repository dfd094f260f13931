// Installed options learnt from the printer itself: the network extension
// library for network ports, the USB option library for local USB ports, the
// option data file either writes, and the two stores the result goes to.
#include <string>
#include "device_options.h"
#include "device_options_page.h"
#include "model_data.h"
#include "network_extension.h"
#include "printer_events.h"
#include "printer_queries.h"
#include "system_modules.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

constexpr DWORD kNetworkReadFlags = 0xA00000;
constexpr int kDataPathBytes = 260;

typedef BOOL(WINAPI *PFN_ReadPrinterOptionUSB)(LPCSTR printerName);

// A missing module and a missing export both give null, so callers need just one test before the
// call.
template <class F> F Export(HMODULE module, const char *name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}

// Null, empty and unconvertible text all give an empty string.
std::string WideToAnsi(LPCWSTR text) {
  if (!text || !*text) return std::string();
  int n = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, -1, out.data(), n, nullptr, nullptr);
  // The length of -1 makes the conversion count and write the terminator; the string must not
  // contain it, so it is cut off.
  out.resize(size_t(n - 1));
  return out;
}

// Ignores case, so usb001 matches. A port shorter than three characters mismatches at its
// terminator, which ends the loop before it reads past the end.
bool BeginsWithUsb(LPCWSTR port) {
  if (!port) return false;
  for (int i = 0; i < 3; ++i) {
    WCHAR c = port[i];
    if (c >= 'a' && c <= 'z') c = WCHAR(c - 'a' + 'A');
    if (c != TEXT("USB")[i]) return false;
  }
  return true;
}

// The network extension library's data file for the printer, after a read
// that reported success; empty otherwise.
WString NetworkOptionFile(HMODULE library, const std::string &name, bool read) {
  // The port is checked first, then the capability, and a refusal at either ends the attempt. With
  // read false both are still asked, but no options are read.
  auto isValidPort = Export<PFN_IsValidPort>(library, "IsValidPort");
  if (!isValidPort || !isValidPort(name.c_str())) return WString();
  auto capability = Export<PFN_GetNetextCapability>(library, "GetNetextCapability");
  if (!capability || !capability(name.c_str()) || !read) return WString();
  auto readOptions = Export<PFN_ReadPrinterOptionFlag32>(library, "ReadPrinterOptionFlag32");
  auto dataFile = Export<PFN_GetDataFileName>(library, "GetDataFileName");
  // The read has to report 1 before the file name is requested, so a failed read is not mistaken
  // for fresh data.
  if (!readOptions || !dataFile || readOptions(name.c_str(), nullptr, 0, 0, kNetworkReadFlags) != 1) return WString();
  char path[kDataPathBytes] = {};
  dataFile(name.c_str(), path, kDataPathBytes);
  path[kDataPathBytes - 1] = '\0';
  return AnsiToWide(path);
}

// "QXUSBEXT.DAT" of the user's roaming folder after a successful USB query;
// empty otherwise.
WString UsbOptionFile(HMODULE library, const std::string &name) {
  auto query = Export<PFN_ReadPrinterOptionUSB>(library, "ReadPrinterOptionUSB");
  if (!query || !query(name.c_str())) return WString();
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder))) return WString();
  return WString(folder) + TEXT("\\QXUSBEXT.DAT");
}

// A stored value: printer data first, then the INI section. A value neither
// store holds, or one stored as -1 (never a valid option value), is missing.
bool ReadStoredValue(HANDLE printer, const WString &section, LPCWSTR key, DWORD *value) {
  // On false *value is left untouched. AutoConfigureOptions depends on this, having put the
  // model's own value there beforehand.
  DWORD type = 0, needed = 0, data = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(key), &type, reinterpret_cast<LPBYTE>(&data), sizeof data,
                      &needed) == ERROR_SUCCESS &&
      data != DWORD(-1)) {
    *value = data;
    return true;
  }
  if (section.empty()) return false;
  // The default of -1 makes an absent key look the same as a stored -1, and the next test rejects
  // both.
  data = DWORD(GetPrivateProfileIntW(section.c_str(), key, -1, g_iniPath));
  if (data == DWORD(-1)) return false;
  *value = data;
  return true;
}

} // namespace

std::basic_string<WCHAR> AnsiToWide(const std::string &text) {
  if (text.empty()) return WString();
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return WString();
  WString out(size_t(n), 0);
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, out.data(), n);
  // Drops the terminator that the conversion counted in n.
  out.resize(size_t(n - 1));
  return out;
}

// Packs the model flags into the deviceOption bits: 1 finisher, 2 hard disk, 4 UDCriptJobOnly, 8
// duplex unit. A model with disk and duplex unit gives 10.
DWORD ModelDeviceOption(const DefaultSettings *d) {
  if (!d) return 0;
  return (d->UDHdd ? 2u : 0u) | (d->UDFinisher ? 1u : 0u) | (d->UDDuplex ? 8u : 0u) | (d->UDCriptJobOnly ? 4u : 0u);
}

// The source option is the tray count less one.
DWORD TrayCountOfInstalled(DWORD installed) { return SourceOptionFromInstalled(installed) + 1; }

DeviceOptionValues MapInstalledOptions(DWORD deviceOption, DWORD installed, DWORD punchType,
                                       const DefaultSettings *d) {
  // Where the model hides the disk or duplex option, its bit is kept from deviceOption; the
  // finisher bit is taken from installed and bit 2 passes through. With nothing hidden,
  // deviceOption 4 and installed 0xA0 give 4 + 2 + 8 = 14.
  DWORD option = deviceOption;
  if (!(d && d->UDHideHDD)) option = (option & ~2u) | ((installed & 0x80) ? 2u : 0u);
  if (!(d && d->UDHideDuplex)) option = (option & ~8u) | ((installed & 0x20) ? 8u : 0u);
  option = (option & ~1u) | ((installed & 0x40) ? 1u : 0u);
  return {option, SourceOptionFromInstalled(installed), PunchUnitFromType(punchType, false)};
}

// Returns 1 when an option file supplied the values, else 0. A result of 0 can still mean that
// values were saved, except when the printer information could not be read.
int AutoConfigureOptions(HANDLE printer, LPCWSTR model, int networkQuery, int usbQuery) {
  const DefaultSettings *defaults = model ? FindModelDefaults(model) : nullptr;
  const DeviceOptionValues start{ModelDeviceOption(defaults), 0, 0};

  PRINTER_INFO_2W *info = GetPrinterInfo2(printer);
  if (!info) return 0;
  // Everything needed from info is copied out before it is freed below.
  const std::string name = WideToAnsi(info->pPrinterName);
  const bool usbPort = BeginsWithUsb(info->pPortName);
  const bool connection = (info->Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
  GlobalFree(info);

  HMODULE library = nullptr;
  WString file;
  // Any port not named USB takes the network route. A USB port on a printer connection loads no
  // library and goes on to the stored values.
  if (!usbPort) {
    library = LoadSystemModule(TEXT("QXNETEXT.DLL"));
    if (library) file = NetworkOptionFile(library, name, networkQuery != 0);
  } else if (!connection && usbQuery) {
    library = LoadSystemModule(TEXT("QXUSBEXT.DLL"));
    if (library) file = UsbOptionFile(library, name);
  }

  DeviceOptionValues values = start;
  if (!file.empty()) {
    const WString section = AnsiToWide(name);
    // A key missing from the file reads as 0, which counts as not installed.
    const DWORD installed = DWORD(GetPrivateProfileIntW(section.c_str(), TEXT("Installed"), 0, file.c_str()));
    const DWORD punchType = DWORD(GetPrivateProfileIntW(section.c_str(), TEXT("PunchType"), 0, file.c_str()));
    values = MapInstalledOptions(start.deviceOption, installed, punchType, defaults);
  } else {
    // A value found in neither store keeps the model's own value.
    const WString section = DeviceOptionSection(printer);
    // Bits above the four known options are discarded from a stored value.
    if (ReadStoredValue(printer, section, TEXT("DeviceOption"), &values.deviceOption)) values.deviceOption &= 0xF;
    ReadStoredValue(printer, section, TEXT("SourceOption"), &values.sourceOption);
    ReadStoredValue(printer, section, TEXT("PunchUnit"), &values.punchUnit);
  }

  // Both branches end here, so defaults that came from the model are written to the stores as
  // well.
  SaveDeviceOption(printer, TEXT("SourceOption"), values.sourceOption);
  SaveDeviceOption(printer, TEXT("DeviceOption"), values.deviceOption);
  SaveDeviceOption(printer, TEXT("PunchUnit"), values.punchUnit);
  // Freed last, after the calls through its exports are finished.
  if (library) FreeLibrary(library);
  return file.empty() ? 0 : 1;
}

} // namespace qxpt
