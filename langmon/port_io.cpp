// Port writes, time-outs and IEEE 1284 modes.
#include "port_io.h"
#include <algorithm>
#include <string>

namespace qxlmon {

namespace {

using WString = std::basic_string<WCHAR>;

constexpr WORD kDefaultReadMode = NIBBLE;
constexpr WORD kDefaultWriteMode = CENTRONICS;
constexpr DWORD kDefaultTransferMode = 3;
constexpr DWORD kDefaultTransStartWait = 10;
constexpr DWORD kMinReadTimeout = 200;
constexpr DWORD kMinWriteTimeout = 1000;

// An I/O control through the port monitor's GetPrinterDataFromPort.
bool PortControl(PortState *port, DWORD control, void *in, DWORD cbIn, void *out, DWORD cbOut) {
  if (!port->portMonitor.pfnGetPrinterDataFromPort) return false;
  DWORD returned = 0;
  return port->portMonitor.pfnGetPrinterDataFromPort(port->portHandle, control, nullptr, static_cast<LPWSTR>(in), cbIn,
                                                     static_cast<LPWSTR>(out), cbOut, &returned) != FALSE;
}

bool NoPortHandle(PortState *port) {
  if (port->portHandle) return false;
  SetLastError(ERROR_INVALID_HANDLE);
  return true;
}

// The printer's transmission-retry time-out; 0 when the printer cannot be read.
DWORD TransmissionRetryTimeout(LPCWSTR printerName) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return 0;
  DWORD size = sizeof(PRINTER_INFO_5W), needed = 0, timeout = 0;
  BYTE *buffer = static_cast<BYTE *>(HeapZeroAlloc(size));
  while (buffer) {
    if (GetPrinterW(printer, 5, buffer, size, &needed)) {
      timeout = reinterpret_cast<PRINTER_INFO_5W *>(buffer)->TransmissionRetryTimeout;
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) break;
    HeapRelease(buffer);
    size = needed;
    buffer = static_cast<BYTE *>(HeapZeroAlloc(size));
  }
  HeapRelease(buffer);
  ClosePrinter(printer);
  return timeout;
}

bool NewerThanNt4(const OSVERSIONINFOW &v) { return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 5; }

BOOL WriteLoop(PortState *port, const BYTE *bytes, DWORD count, DWORD *written, bool withinRetryLimit) {
  if (!port || !bytes || !written) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *written = 0;
  if (NoPortHandle(port)) return FALSE;
  if (count == 0) return TRUE;
  DWORD lastProgress = GetTickCount();
  BOOL result = TRUE;
  for (;;) {
    DWORD remaining = count - *written, took = 0;
    result = port->portMonitor.pfnWritePort(port->portHandle, const_cast<BYTE *>(bytes + *written), remaining, &took);
    took = std::min(took, remaining);
    if (took == remaining) port->refusedSince = 0;
    else if (!took && !port->refusedSince) port->refusedSince = GetTickCount64();
    if (took) {
      *written += took;
      lastProgress = GetTickCount();
      port->lastTaken = GetTickCount64();
    } else if (!result) {
      Sleep(kRetryPauseMs);
    }
    if (*written == count) return TRUE;
    Sleep(0);
    if (GetTickCount() - lastProgress >= kWriteCallLimitMs || (withinRetryLimit && RetryLimitPassed(port))) break;
  }
  return *written ? TRUE : result;
}

} // namespace

BOOL WriteToPort(PortState *port, const BYTE *bytes, DWORD count, DWORD *written) {
  return WriteLoop(port, bytes, count, written, true);
}

BOOL WriteAfterCut(PortState *port, const BYTE *bytes, DWORD count, DWORD *written) {
  return WriteLoop(port, bytes, count, written, false);
}

bool RetryLimitPassed(const PortState *port) {
  const ULONGLONG limit = std::max<ULONGLONG>(port->writeTimeout, ULONGLONG(port->retrySeconds) * 1000);
  return GetTickCount64() - std::max(port->lastTaken, port->refusedSince) >= limit;
}

BOOL OpenUnderlyingPort(PortState *port, LPWSTR portName) {
  if (!port->portMonitor.pfnOpenPort(portName, &port->portHandle)) {
    port->portHandle = nullptr;
    return FALSE;
  }
  if (IsParallelPort(*port)) {
    PARCLASS_NEGOTIATION_MASK modes{};
    if (NewerThanNt4(port->osVersion) &&
        PortControl(port, IOCTL_PAR_GET_DEFAULT_MODES, nullptr, 0, &modes, sizeof modes))
      port->defaultModes = modes;
    else
      port->defaultModes = {kDefaultReadMode, kDefaultWriteMode};
    // Until a job reads the port's mode, the defaults stand for it.
    port->currentModes = port->defaultModes;
    port->startModes = port->defaultModes;
  }
  return TRUE;
}

BOOL StartUnderlyingDoc(PortState *port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  if (!port || !printerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (NoPortHandle(port)) return FALSE;
  if (IsParallelPort(*port)) {
    if (!ReadPrinterDriverValue(printerName, TEXT("TransferMode"), &port->transferMode))
      port->transferMode = kDefaultTransferMode;
    if (!ReadPrinterDriverValue(printerName, TEXT("TransStartWait"), &port->transStartWait))
      port->transStartWait = kDefaultTransStartWait;
    if (!ReadPrinterDriverValue(printerName, TEXT("SoftEcp"), &port->softEcp)) port->softEcp = 0;
    PARCLASS_NEGOTIATION_MASK modes{};
    if (PortControl(port, IOCTL_IEEE1284_GET_MODE, nullptr, 0, &modes, sizeof modes)) {
      port->startModes = modes;
      port->currentModes = modes;
    }
    WORD caps = 0, zero = 0;
    if (port->transferMode == 3 && PortControl(port, IOCTL_PAR_GET_DEVICE_CAPS, &zero, sizeof zero, &caps, sizeof caps))
      NegotiateParallelMode(port, caps);
    else
      NegotiateParallelMode(port, 0);
  }
  BOOL result = port->portMonitor.pfnStartDocPort(port->portHandle, printerName, jobId, level, docInfo);
  DWORD error = GetLastError();
  DWORD read = 0, write = 0;
  QueryPortTimeouts(port, printerName, &read, &write);
  ApplyPortTimeouts(port, read, write);
  // The retry time counts in seconds here, as the spooler counts it.
  port->retrySeconds = TransmissionRetryTimeout(printerName);
  if (!port->retrySeconds) port->retrySeconds = kDefaultRetrySeconds;
  // The job's wait for the port counts from here until the port takes a byte.
  port->lastTaken = GetTickCount64();
  port->refusedSince = 0;
  SetLastError(error);
  return result;
}

BOOL EndUnderlyingDoc(PortState *port) {
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (NoPortHandle(port)) return FALSE;
  if (IsParallelPort(*port)) NegotiateParallelMode(port, 0);
  return port->portMonitor.pfnEndDocPort(port->portHandle);
}

BOOL ReadUnderlyingPort(PortState *port, LPBYTE buffer, DWORD count, LPDWORD read) {
  if (!buffer || !read) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (NoPortHandle(port)) return FALSE;
  return port->portMonitor.pfnReadPort(port->portHandle, buffer, count, read);
}

BOOL CloseUnderlyingPort(PortState *port) {
  if (NoPortHandle(port)) return FALSE;
  if (!port->portMonitor.pfnClosePort) return TRUE;
  return port->portMonitor.pfnClosePort(port->portHandle);
}

BOOL NegotiateParallelMode(PortState *port, WORD mask) {
  if (!port->portMonitor.pfnGetPrinterDataFromPort) return FALSE;
  PARCLASS_NEGOTIATION_MASK modes;
  if (mask & ECP_HW_IRQ) {
    modes = {ECP_HW_IRQ, ECP_HW_IRQ};
  } else if (mask & ECP_HW_NOIRQ) {
    modes = {ECP_HW_NOIRQ, ECP_HW_NOIRQ};
  } else if (mask & ECP_SW) {
    if (!port->softEcp) return TRUE;
    modes = {ECP_SW, ECP_SW};
  } else if (mask & 0x8000) {
    modes = port->defaultModes;
  } else {
    modes = port->startModes;
  }
  port->currentModes = modes;
  PARCLASS_NEGOTIATION_MASK answer{};
  return PortControl(port, IOCTL_IEEE1284_NEGOTIATE, &modes, sizeof modes, &answer, sizeof answer) ? TRUE : FALSE;
}

void QueryPortTimeouts(PortState *port, LPCWSTR printerName, DWORD *read, DWORD *write) {
  COMMTIMEOUTS timeouts{};
  bool serial = IsParallelPort(*port) &&
                PortControl(port, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, &timeouts, sizeof timeouts);
  if (serial && timeouts.WriteTotalTimeoutConstant) {
    *write = timeouts.WriteTotalTimeoutConstant;
    *read = timeouts.ReadTotalTimeoutConstant;
    return;
  }
  *write = TransmissionRetryTimeout(printerName);
  *read = serial ? timeouts.ReadTotalTimeoutConstant : 0;
}

void ApplyPortTimeouts(PortState *port, DWORD read, DWORD write) {
  port->readTimeout = std::max(read, kMinReadTimeout);
  port->writeTimeout = std::max(write, kMinWriteTimeout);
  if (!port->portMonitor.pfnSetPortTimeOuts) return;
  COMMTIMEOUTS timeouts{0xFFFFFFFF, 0, port->readTimeout, 0, port->writeTimeout};
  port->portMonitor.pfnSetPortTimeOuts(port->portHandle, &timeouts, 0);
}

bool ReadPrinterDriverValue(LPCWSTR printerName, LPCWSTR valueName, DWORD *value) {
  WString path = TEXT("System\\CurrentControlSet\\Control\\Print\\Printers\\");
  path += printerName;
  path += TEXT("\\PrinterDriverData");
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof(DWORD), data = 0;
  LONG status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || size != sizeof(DWORD)) return false;
  *value = data;
  return true;
}

} // namespace qxlmon
