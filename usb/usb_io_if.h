// The one export of the USB access library, as its callers bind it.
#pragma once
#include "winapi.h"

// command, the handle argument (for open: where the new handle is stored),
// the pointer-sized argument slots of the command.
typedef LONG(WINAPI *PFN_USB_IO_IF)(DWORD command, LPVOID handle, ULONG_PTR *args);

namespace qxuac {
LONG Dispatch(DWORD command, LPVOID handle, ULONG_PTR *args);
} // namespace qxuac
