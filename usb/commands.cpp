// The command table of USB_IO_IF: argument checks, the handle check and the
// path operations behind each command.
#include "uac.h"
#include "usb_io_if.h"
#include <algorithm>

namespace qxuac {

// Routes numbered commands to the class or the vendor functions, chosen by the kind kept in the
// device record. Dispatch sends command 1 to Open; for the other commands it handles, it locks the
// handle's memory block, checks the record, and then either closes it or passes it to Run. The
// record lives inside that block, so its pointer is used only between the lock and the unlock. The
// helpers ahead of Open hide the kind from code that only holds a record.
bool Reopen(UsbDeviceRecord &rec) { return rec.kind == kKindClass ? ClassReopen(rec) : VendorReopen(rec); }

bool ReadStatus(UsbDeviceRecord &rec, BYTE *status, DWORD timeout) {
  return rec.kind == kKindClass ? ClassPollStatus(rec, status) : VendorReadStatus(rec, status, timeout);
}

bool DataWaiting(UsbDeviceRecord &rec, bool *waiting) {
  return rec.kind == kKindClass ? ClassDataWaiting(rec, waiting) : VendorDataWaiting(rec, waiting);
}

HANDLE ReadTarget(const UsbDeviceRecord &rec) { return rec.kind == kKindClass ? rec.device : rec.readPipe; }
HANDLE WriteTarget(const UsbDeviceRecord &rec) { return rec.kind == kKindClass ? rec.device : rec.writePipe; }

// CancelIo stops only requests issued by the calling thread, so for a class device this has to run
// on the thread that started the transfer.
void AbortTransfer(UsbDeviceRecord &rec, HANDLE target) {
  if (rec.kind == kKindClass) CancelIo(target);
  else VendorAbort(rec);
}

namespace {

LONG Open(HGLOBAL *out, ULONG_PTR *args) {
  if (!out) return kBadArgument;
  *out = nullptr;
  if (!args) return kBadArgument;
  auto settingsName = reinterpret_cast<LPCSTR>(args[0]);
  auto port = reinterpret_cast<LPCSTR>(args[1]);
  if (!port) return kBadArgument;
  if (args[2] == 2) return kModeRefused;
  bool usb = true;
  // Letter case is ignored and the loop ends at the first mismatch, so a short name is not read
  // past its terminator: usb001 goes to ClassOpen, while US fails on its terminator and goes to
  // VendorOpen.
  for (int i = 0; i < 3 && usb; ++i) {
    char c = port[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    usb = c == "USB"[i];
  }
  return usb ? ClassOpen(out, settingsName, port) : VendorOpen(out, settingsName, port);
}

void Close(UsbDeviceRecord &rec) {
  if (rec.async) {
    // A write still running is stopped between chunks and waited for.
    {
      // The inner scope releases the lock before the wait below; holding it there would block a
      // writer that needs the same lock to finish.
      SharedScope lock;
      rec.flags |= kFlagStopRequested;
      rec.async->state |= kFlagStopRequested;
    }
    DWORD done = 0, count = 0;
    // The wait has no limit because Dispatch frees the record right after Close, and the thread
    // must not outlive it.
    WaitForSingleObject(rec.async->thread, INFINITE);
    AsyncCollect(rec, &done, &count);
  }
  if (rec.kind == kKindClass) ClassClose(rec);
  else VendorClose(rec);
}

template <class T> T *Slot(ULONG_PTR *args, int i) { return reinterpret_cast<T *>(args[i]); }

LONG Run(DWORD command, HGLOBAL handle, UsbDeviceRecord &rec, ULONG_PTR *args) {
  bool cls = rec.kind == kKindClass;
  switch (command) {
  case 9:
    return kOk;
  case 3: {
    if (!args || !Slot<DWORD>(args, 2)) return kBadArgument;
    // The count is cleared before the remaining checks, so a refused write reports 0 bytes. A null
    // buffer passes only with length 0.
    DWORD *count = Slot<DWORD>(args, 2);
    *count = 0;
    if (!Slot<BYTE>(args, 0) && args[1]) return kBadArgument;
    if (rec.busyCheck == 0) return kPrinterBusy;
    const BYTE *data = Slot<BYTE>(args, 0);
    return cls ? ClassWrite(rec, data, DWORD(args[1]), count, DWORD(args[3]))
               : VendorWrite(rec, data, DWORD(args[1]), count, DWORD(args[3]));
  }
  case 4: {
    if (!args || !Slot<DWORD>(args, 2)) return kBadArgument;
    DWORD *count = Slot<DWORD>(args, 2);
    *count = 0;
    if (!Slot<BYTE>(args, 0) && args[1]) return kBadArgument;
    return ReadCommand(rec, Slot<BYTE>(args, 0), DWORD(args[1]), count, DWORD(args[3]));
  }
  case 5:
    if (!args) return kBadArgument;
    return AsyncStart(handle, rec, args);
  case 6:
    if (!args || !Slot<DWORD>(args, 0) || !Slot<DWORD>(args, 1)) return kBadArgument;
    return AsyncCollect(rec, Slot<DWORD>(args, 0), Slot<DWORD>(args, 1));
  case 10:
    if (!args || !Slot<BYTE>(args, 0) || !Slot<DWORD>(args, 2)) return kBadArgument;
    return cls ? ClassDeviceId(rec, Slot<BYTE>(args, 0), DWORD(args[1]), Slot<DWORD>(args, 2), DWORD(args[3]))
               : VendorDeviceId(rec, Slot<BYTE>(args, 0), DWORD(args[1]), Slot<DWORD>(args, 2), DWORD(args[3]));
  case 11:
    return cls ? ClassSoftReset(rec) : VendorSoftReset(rec, args ? DWORD(args[0]) : 0);
  case 12: {
    if (!args || !Slot<BYTE>(args, 0)) return kBadArgument;
    BYTE *out = Slot<BYTE>(args, 0);
    // During a background write the caller gets the kept status and the device is not asked.
    if (AsyncRunning(rec)) {
      *out = KeptStatus(rec);
      return kOk;
    }
    BYTE status = 0;
    if (cls ? !ClassReadStatus(rec, &status) : !VendorReadStatus(rec, &status, DWORD(args[1]))) return kStatusFailed;
    *out = status;
    return kOk;
  }
  case 13:
    if (!args || !Slot<BYTE>(args, 0) || !Slot<DWORD>(args, 2)) return kBadArgument;
    return cls ? ClassDescriptor(rec, Slot<BYTE>(args, 0), DWORD(args[1]), Slot<DWORD>(args, 2), DWORD(args[4]))
               : VendorDescriptor(rec, Slot<BYTE>(args, 0), DWORD(args[1]), Slot<DWORD>(args, 2), DWORD(args[3]),
                                  DWORD(args[4]));
  case 3000: {
    if (!args) return kBadArgument;
    auto *own = Slot<ULONG_PTR>(args, 1);
    return cls ? ClassVendor(rec, DWORD(args[0]), own) : VendorRequest(rec, DWORD(args[0]), own);
  }
  default:
    return kOk;
  }
}

// Locks a handle's record; null when the handle is closed, discarded, not
// lockable or not one of ours.
UsbDeviceRecord *LockRecord(HGLOBAL handle) {
  if (!handle) return nullptr;
  UINT flags = GlobalFlags(handle);
  if (flags == GMEM_INVALID_HANDLE || (flags & GMEM_DISCARDED)) return nullptr;
  // The block must be large enough before its size field can be read. That field then has to match
  // exactly, which also turns away a record whose size Dispatch has zeroed.
  if (GlobalSize(handle) < sizeof(UsbDeviceRecord)) return nullptr;
  auto *rec = static_cast<UsbDeviceRecord *>(GlobalLock(handle));
  if (rec && rec->size != sizeof(UsbDeviceRecord)) {
    GlobalUnlock(handle);
    return nullptr;
  }
  return rec;
}

} // namespace

LONG Dispatch(DWORD command, LPVOID handleArg, ULONG_PTR *args) {
  switch (command) {
  case 1:
    return Open(static_cast<HGLOBAL *>(handleArg), args);
  case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 11: case 12: case 13: case 3000:
    break;
  default: // 7, 8 and unknown commands
    return kOk;
  }
  auto handle = static_cast<HGLOBAL>(handleArg);
  UsbDeviceRecord *rec = LockRecord(handle);
  if (!rec) return kBadHandle;
  if (rec->kind != kKindClass && rec->kind != kKindVendor) {
    GlobalUnlock(handle);
    return kBadArgument;
  }
  if (command == 2) {
    Close(*rec);
    // A zero size marks the record as closed for LockRecord. The unlock comes before GlobalFree,
    // which expects an unlocked block.
    rec->size = 0;
    GlobalUnlock(handle);
    GlobalFree(handle);
    return kOk;
  }
  LONG result = Run(command, handle, *rec, args);
  GlobalUnlock(handle);
  return result;
}

} // namespace qxuac
