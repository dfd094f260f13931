// Exported entry of QXEXTUAC.
#include "uac.h"
#include "usb_io_if.h"
#include "qx_system.h"

namespace {
// The library-wide lock lives from load to unload.
qxuac::SharedLock g_sharedLock;
} // namespace

QX_EXPORT LONG WINAPI USB_IO_IF(DWORD command, LPVOID handle, ULONG_PTR *args) {
  return qxuac::Dispatch(command, handle, args);
}
