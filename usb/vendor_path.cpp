// INTERIM: the vendor-driver path is not built yet; its opens fail.
#include "uac.h"

namespace qxuac {

LONG VendorOpen(HGLOBAL *, LPCSTR, LPCSTR) { return kBadArgument; }
bool VendorReopen(UsbDeviceRecord &) { return false; }
bool VendorReadStatus(UsbDeviceRecord &, BYTE *, DWORD) { return false; }
bool VendorDataWaiting(UsbDeviceRecord &, bool *) { return false; }
void VendorAbort(UsbDeviceRecord &) {}
LONG VendorWrite(UsbDeviceRecord &, const BYTE *, DWORD, DWORD *, DWORD) { return kBadHandle; }
LONG VendorAsyncBody(UsbDeviceRecord &, AsyncWriteRecord &) { return kBadHandle; }
LONG VendorDeviceId(UsbDeviceRecord &, BYTE *, DWORD, DWORD *, DWORD) { return kBadHandle; }
LONG VendorSoftReset(UsbDeviceRecord &, DWORD) { return kBadHandle; }
LONG VendorDescriptor(UsbDeviceRecord &, BYTE *, DWORD, DWORD *, DWORD, DWORD) { return kBadHandle; }
LONG VendorRequest(UsbDeviceRecord &, DWORD, ULONG_PTR *) { return 1; }
void VendorClose(UsbDeviceRecord &) {}

} // namespace qxuac
