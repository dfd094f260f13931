// USB access library QXEXTUAC: the handle record, result codes and the
// operations of its two paths (USB printing class, vendor kernel driver).
#pragma once
#include "winapi.h"

namespace qxuac {

// Results of USB_IO_IF.
enum : LONG {
  kOk = 0,
  kBadArgument = -101,
  kBadHandle = -103,
  kDataNotLocked = -104,
  kModeRefused = -130,
  kTimedOut = -132,
  kPrinterBusy = -133,
  kReadNotStarted = -134,
  kNotReady = -135,
  kNoMemory = -140,
  kNoProgress = -151,
  kReadDenied = -160,
  kDeviceIdFailed = -170,
  kStatusFailed = -172,
};

enum : DWORD { kKindVendor = 1, kKindClass = 2 };
enum : DWORD { kFlagAsyncRunning = 1, kFlagStopRequested = 2 };
constexpr BYTE kStatusReady = 0x18;

// One running asynchronous write.
struct AsyncWriteRecord {
  DWORD state; // kFlagAsyncRunning, kFlagStopRequested
  HANDLE thread;
  HGLOBAL data;
  DWORD offset;
  DWORD remaining;
  DWORD written;
  DWORD timeout;
  const BYTE *bytes; // the data block, locked while the thread runs
  HGLOBAL device;    // the device handle, locked by the thread while it runs
};

// The record behind a device handle, fields in the order of its 104-byte
// form for 32-bit pointers; with 64-bit pointers it is wider. Callers only
// pass the handle back.
struct UsbDeviceRecord {
  DWORD size;
  DWORD flags; // kFlagAsyncRunning, kFlagStopRequested
  HANDLE mutex;
  HANDLE device;
  HANDLE writePipe;
  HANDLE readPipe;
  DWORD pipeDirection;
  LPSTR portName;
  DWORD transferBlockSize;
  DWORD writeRetryTimeout;
  DWORD readRetryTimeout;
  DWORD readIntervalTimeout;
  DWORD deviceIdReadTimeout;
  DWORD statusCheckTimeout;
  DWORD descriptorReadTimeout;
  DWORD busyCheck;
  LPWSTR devicePath; // interface path (class) or device name (vendor)
  LPWSTR writePipeName;
  LPWSTR readPipeName;
  LPWSTR driverKey;
  AsyncWriteRecord *async;
  BYTE status;
  DWORD kind;
  BOOL isXp;
  DWORD platformId;
};

// The library-wide lock around reads and the shared fields of asynchronous
// writes; it lives from library load to unload.
class SharedLock {
public:
  SharedLock();
  ~SharedLock();
  SharedLock(const SharedLock &) = delete;
  SharedLock &operator=(const SharedLock &) = delete;
};
void EnterShared();
void LeaveShared();
struct SharedScope {
  SharedScope() { EnterShared(); }
  ~SharedScope() { LeaveShared(); }
  SharedScope(const SharedScope &) = delete;
  SharedScope &operator=(const SharedScope &) = delete;
};

// Tuning (registry key per printer driver, or "Common").
void ReadTuning(LPCSTR settingsName, DWORD kind, UsbDeviceRecord &rec);

// Text helpers.
LPSTR DupA(LPCSTR s);
LPWSTR DupW(LPCWSTR s);
LPWSTR AnsiToWide(LPCSTR s);
void FreeText(LPSTR &s);
void FreeText(LPWSTR &s);
ULONGLONG NowMs();
// Whether a failed device call's error means the device was lost.
bool IsDeviceLoss(DWORD error);

// Record helpers shared by the paths.
BYTE KeptStatus(const UsbDeviceRecord &rec);
void KeepStatus(UsbDeviceRecord &rec, BYTE status);
bool AsyncRunning(const UsbDeviceRecord &rec);
HANDLE OpenSharedMutex();
void CloseSharedMutex(UsbDeviceRecord &rec);

// One overlapped write of a chunk, checked every 5 ms with the status read
// every 300 ms of the whole write (`lastStatus` carries the clock from chunk
// to chunk); `progress` (may be null) gets each growth of the count under
// the shared lock. Returns the bytes written; `complete` when all went out.
struct ChunkResult {
  DWORD done;
  bool complete;
  DWORD error;            // a write that failed to start or ended in error
  ULONGLONG progressTick; // when the count last grew (0: never)
};
ChunkResult WriteChunk(UsbDeviceRecord &rec, HANDLE target, const BYTE *data, DWORD n, DWORD timeout,
                       DWORD *progress, ULONGLONG *lastStatus);

// Chunks of at most TransferBlockSize to the path's write target, each
// after a status check when `statusEachChunk`; one reopen after a loss.
LONG WriteAll(UsbDeviceRecord &rec, const BYTE *data, DWORD n, DWORD *count, DWORD timeout, DWORD *progress,
              bool statusEachChunk);

// The device-ID request repeated until it returns at least `enough` bytes
// or `timeout` ms have passed; 500 ms between tries when the driver's own
// time-out leaves room for them, else a 1 ms pause.
enum class DeviceIdResult { Got, TimedOut, Failed };
template <class Ask>
DeviceIdResult RetryDeviceId(const UsbDeviceRecord &rec, DWORD timeout, Ask ask, DWORD *n, DWORD size, DWORD enough) {
  ULONGLONG start = NowMs();
  for (;;) {
    if (!ask()) return DeviceIdResult::Failed;
    if (*n > size) *n = size;
    if (*n >= enough) return DeviceIdResult::Got;
    if (NowMs() - start >= timeout) return DeviceIdResult::TimedOut;
    Sleep(ULONGLONG(rec.deviceIdReadTimeout) + 500 < timeout ? 500u : 1u);
  }
}

// Read passes shared by both paths: fills buf from `got` on; the result of
// the pass loop (0, -132 with the error cleared, or a failure with the
// Windows error set).
LONG ReadPasses(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *got, DWORD timeout);
// A whole read with the time-out rules and one reopen.
LONG ReadCommand(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *count, DWORD timeout);

// Path operations (kind chosen by the record).
bool Reopen(UsbDeviceRecord &rec);
bool ReadStatus(UsbDeviceRecord &rec, BYTE *status, DWORD timeout); // keeps the byte
bool DataWaiting(UsbDeviceRecord &rec, bool *waiting);               // false when the question failed
HANDLE ReadTarget(const UsbDeviceRecord &rec);
HANDLE WriteTarget(const UsbDeviceRecord &rec);
void AbortTransfer(UsbDeviceRecord &rec, HANDLE target);

// Class path.
LONG ClassOpen(HGLOBAL *out, LPCSTR settingsName, LPCSTR port);
bool ClassReopen(UsbDeviceRecord &rec);
bool ClassReadStatus(UsbDeviceRecord &rec, BYTE *status); // with one reopen
bool ClassPollStatus(UsbDeviceRecord &rec, BYTE *status);
bool ClassDataWaiting(UsbDeviceRecord &rec, bool *waiting);
LONG ClassWrite(UsbDeviceRecord &rec, const BYTE *data, DWORD n, DWORD *count, DWORD timeout);
LONG ClassDeviceId(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD timeout);
LONG ClassSoftReset(UsbDeviceRecord &rec);
LONG ClassDescriptor(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD kind);
LONG ClassVendor(UsbDeviceRecord &rec, DWORD request, ULONG_PTR *args);
void ClassClose(UsbDeviceRecord &rec);

// Vendor path.
LONG VendorOpen(HGLOBAL *out, LPCSTR settingsName, LPCSTR port);
bool VendorReopen(UsbDeviceRecord &rec);
bool VendorReadStatus(UsbDeviceRecord &rec, BYTE *status, DWORD timeout);
bool VendorDataWaiting(UsbDeviceRecord &rec, bool *waiting);
void VendorAbort(UsbDeviceRecord &rec);
LONG VendorWrite(UsbDeviceRecord &rec, const BYTE *data, DWORD n, DWORD *count, DWORD timeout);
LONG VendorAsyncBody(UsbDeviceRecord &rec, AsyncWriteRecord &job);
LONG VendorDeviceId(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD timeout);
LONG VendorSoftReset(UsbDeviceRecord &rec, DWORD timeout);
LONG VendorDescriptor(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD timeout, DWORD kind);
LONG VendorRequest(UsbDeviceRecord &rec, DWORD request, ULONG_PTR *args);
void VendorClose(UsbDeviceRecord &rec);

// Asynchronous writes (commands 5 and 6, and the stop request).
LONG AsyncStart(HGLOBAL device, UsbDeviceRecord &rec, ULONG_PTR *args);
LONG AsyncCollect(UsbDeviceRecord &rec, DWORD *done, DWORD *count);
void AsyncStop(UsbDeviceRecord &rec);

} // namespace qxuac
