// Option auto-configuration (Qxusbext): the per-process context and the
// steps of ReadPrinterOptionUSB.
#pragma once
#include "option_reply.h"
#include "usb_io_if.h"
#include <vector>

namespace qxusbext {

// One local print queue met by the walk over the printer's port.
struct QueueNode {
  bool pausedHere; // this call paused it
  std::string name;
  std::string port;
  DWORD status;
};

// The per-process context, fields in the order of its 2176-byte form for
// 32-bit pointers; with 64-bit pointers it is wider. It lives in a movable
// global block from library load to unload and is locked for each call.
struct OptionQueryContext {
  DWORD size;
  CHAR exeFolder[MAX_PATH];
  CHAR appDataFolder[MAX_PATH];
  HMODULE usbLibrary;
  PFN_USB_IO_IF usbIoIf;
  CHAR printerName[MAX_PATH];
  CHAR driverName[MAX_PATH];
  CHAR capabilityFile[MAX_PATH];
  CHAR portName[MAX_PATH];
  CHAR autoConfig[MAX_PATH];
  DWORD installed;
  DWORD punchType;
  CHAR memory[kMemoryAnswerSize];
  LONG jobLimitation;
  std::vector<QueueNode> *queues;
  LPVOID claimView;
  HANDLE claimMapping;
  HANDLE claimMutex;
  BOOL claimed;
  SECURITY_ATTRIBUTES claimSecurity;
};

// Library load and unload: the context, the USB access library bound by
// full path from `ownFolder`, the process-wide call lock.
bool AttachProcess(LPCWSTR ownFolder);
void DetachProcess();

// The whole call; nonzero when the printer was queried and the file written.
BOOL ReadPrinterOption(LPCSTR printerName);

} // namespace qxusbext
