// DeviceIoControl and CancelIo over the handles of the device namespace.
#include "usb_internal.h"
#include "files.h"

using namespace plat;

extern "C" {

BOOL WINAPI DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD nIn, LPVOID out, DWORD nOut, LPDWORD returned,
                            LPOVERLAPPED ov) {
  KObject *obj = FromHandle(h);
  if (!obj) return FALSE;
  auto *dev = dynamic_cast<DeviceObject *>(obj);
  if (!dev) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!returned && !ov) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DevicesRunDue();
  // Controls complete at once; an overlapped caller finds the result in its OVERLAPPED.
  DWORD n = 0;
  BOOL ok = dev->Control(code, in, nIn, out, nOut, &n);
  DWORD error = ok ? 0 : GetLastError();
  if (returned) *returned = n;
  if (ov) CompleteOverlapped(ov, error, n);
  if (!ok) SetLastError(error);
  return ok;
}

BOOL WINAPI CancelIo(HANDLE h) {
  KObject *obj = FromHandle(h);
  if (!obj) return FALSE;
  if (CancelPipeIo(obj)) return TRUE;
  DevicesRunDue();
  auto *dev = dynamic_cast<DeviceObject *>(obj);
  return dev ? dev->Cancel() : TRUE; // other handles finish their I/O at once
}

} // extern "C"
