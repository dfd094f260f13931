// Stand-in for the network port library. IsValidPort is nonzero when the
// printer's port belongs to the "Standard TCP/IP Port" monitor, whose jobs
// carry the sending computer's IPv4 address as their port name.
#include "winapi.h"
#include "qx_system.h"

#include <vector>

namespace {

bool SameNoCase(LPCWSTR a, LPCWSTR b) {
  return a && b && lstrcmpiW(a, b) == 0;
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL IsValidPort(LPCSTR printerName) {
  HANDLE printer = nullptr;
  if (!printerName || !OpenPrinterA(const_cast<LPSTR>(printerName), &printer, nullptr)) return FALSE;
  DWORD needed = 0, count = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  BOOL ok = needed && GetPrinterW(printer, 2, info.data(), needed, &needed);
  ClosePrinter(printer);
  if (!ok) return FALSE;
  LPCWSTR port = reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pPortName;
  needed = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return FALSE;
  std::vector<BYTE> ports(needed);
  if (!EnumPortsW(nullptr, 2, ports.data(), needed, &needed, &count)) return FALSE;
  auto *list = reinterpret_cast<PORT_INFO_2W *>(ports.data());
  for (DWORD i = 0; i < count; ++i)
    if (SameNoCase(list[i].pPortName, port)) return SameNoCase(list[i].pMonitorName, TEXT("Standard TCP/IP Port"));
  return FALSE;
}
