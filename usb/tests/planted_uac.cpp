// A library named like the USB access library whose every command answers
// -999: planted in a program's folder, it must not be the one bound.
#include "winapi.h"
#include "qx_system.h"

QX_EXPORT LONG WINAPI USB_IO_IF(DWORD, LPVOID handle, ULONG_PTR *) {
  (void)handle;
  return -999;
}
