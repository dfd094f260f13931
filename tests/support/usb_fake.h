// What a fake USB printer logged and received, as strings.
#pragma once
#include <string>
#include <vector>
#include "platform_control.h"

namespace qxtest {

inline std::string UsbLog(DWORD id) {
  std::string s(PlatUsbGetLog(id, nullptr, 0), '\0');
  if (s.empty()) return s;
  PlatUsbGetLog(id, s.data(), DWORD(s.size()));
  s.pop_back();
  return s;
}

inline std::string UsbReceived(DWORD id) {
  std::string s(PlatUsbGetReceived(id, nullptr, 0), '\0');
  PlatUsbGetReceived(id, reinterpret_cast<BYTE *>(s.data()), DWORD(s.size()));
  return s;
}

// A printer of the USB printing class ("Base Name" base, or none when null)
// behind the hubs on ports `hubs` of host controller `hcd`; 0 when refused.
inline DWORD AddUsbClassPrinter(const WCHAR *base, DWORD portNumber, std::vector<BYTE> hubs = {}, DWORD port = 1,
                                DWORD hcd = 0) {
  PlatUsbPrinter p{};
  p.personality = PLAT_USB_CLASS;
  p.baseName = base;
  p.portNumber = portNumber;
  p.hubPorts = hubs.data();
  p.hubDepth = DWORD(hubs.size());
  p.port = port;
  p.hostController = hcd;
  return PlatAddUsbPrinter(&p);
}

// A printer of the vendor driver, device "\\.\<name>", on root-hub port 2.
inline DWORD AddUsbVendorPrinter(const WCHAR *name, BOOL pipesReversed = FALSE) {
  PlatUsbPrinter p{};
  p.personality = PLAT_USB_VENDOR;
  p.deviceName = name;
  p.port = 2;
  p.pipesReversed = pipesReversed;
  return PlatAddUsbPrinter(&p);
}

} // namespace qxtest
