// Asynchronous writes: a thread per write, its progress and status kept
// under the library-wide lock, collected with the status command.
#include "uac.h"
#include <algorithm>
#include <new>

namespace qxuac {
namespace {

// Runs a device's write on a thread of its own, one job at a time. AsyncStart locks the caller's
// data block, hangs the job on rec.async and starts the thread, which unlocks the data and clears
// the running flags when it ends. AsyncCollect reports progress and, once the job is over, joins
// the thread and frees the job; until then no new write can start. AsyncStop raises a flag and
// waits, leaving the job to be collected.
DWORD WINAPI AsyncThread(LPVOID param) {
  auto *job = static_cast<AsyncWriteRecord *>(param);
  auto *rec = static_cast<UsbDeviceRecord *>(GlobalLock(job->device));
  LONG result = kBadHandle;
  if (rec) {
    if (rec->kind == kKindClass) {
      DWORD count = 0;
      result = WriteAll(*rec, job->bytes + job->offset, job->remaining, &count, job->timeout, &job->written, false);
      if (result != kOk && KeptStatus(*rec) != kStatusReady) result = kPrinterBusy;
    } else {
      result = VendorAsyncBody(*rec, *job);
    }
  }
  GlobalUnlock(job->data);
  {
    SharedScope lock;
    job->state &= ~DWORD(kFlagAsyncRunning | kFlagStopRequested);
    if (rec) rec->flags &= ~DWORD(kFlagAsyncRunning | kFlagStopRequested);
  }
  if (rec) GlobalUnlock(job->device);
  return DWORD(result);
}

} // namespace

LONG AsyncStart(HGLOBAL device, UsbDeviceRecord &rec, ULONG_PTR *args) {
  if (rec.async) return kBadArgument; // the last one is not collected yet
  if (rec.busyCheck == 0) return kPrinterBusy;
  auto *job = new (std::nothrow) AsyncWriteRecord{};
  if (!job) return kNoMemory;
  auto data = reinterpret_cast<HGLOBAL>(args[0]);
  auto *bytes = data ? static_cast<const BYTE *>(GlobalLock(data)) : nullptr;
  if (!bytes) {
    delete job;
    return kDataNotLocked;
  }
  SIZE_T size = GlobalSize(data);
  ULONG_PTR offset = args[1], length = args[2];
  // Subtracting avoids an overflow in offset + length: with size 100 and offset 40, at most 60
  // bytes may be written.
  if (offset > size || length > size - offset) {
    GlobalUnlock(data);
    delete job;
    return kBadArgument;
  }
  job->data = data;
  job->bytes = bytes;
  job->offset = DWORD(offset);
  job->remaining = DWORD(length);
  job->timeout = std::max({DWORD(args[3]), DWORD(1000), rec.writeRetryTimeout});
  job->device = device;
  job->state = kFlagAsyncRunning;
  {
    SharedScope lock;
    // Raised before the thread exists, so that the thread's own clearing comes later.
    rec.flags |= kFlagAsyncRunning;
  }
  rec.async = job;
  DWORD id = 0;
  job->thread = CreateThread(nullptr, 0, AsyncThread, job, 0, &id);
  if (!job->thread) {
    DWORD error = GetLastError();
    {
      SharedScope lock;
      rec.flags &= ~DWORD(kFlagAsyncRunning);
    }
    rec.async = nullptr;
    GlobalUnlock(data);
    delete job;
    return LONG(error);
  }
  return kOk;
}

LONG AsyncCollect(UsbDeviceRecord &rec, DWORD *done, DWORD *count) {
  AsyncWriteRecord *job = rec.async;
  if (!job) return kBadHandle;
  bool running;
  DWORD written;
  {
    SharedScope lock;
    running = (job->state & kFlagAsyncRunning) != 0;
    written = job->written;
  }
  *count = written;
  if (running) {
    *done = 0;
    return kOk;
  }
  *done = 1;
  // The thread clears the running flag shortly before it returns and still reads the job after
  // that, so the job must not be deleted before this wait ends.
  WaitForSingleObject(job->thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(job->thread, &code);
  CloseHandle(job->thread);
  delete job;
  rec.async = nullptr;
  {
    SharedScope lock;
    rec.flags &= ~DWORD(kFlagAsyncRunning);
  }
  // Negative codes are errors of the write; others are reported as kOk.
  return LONG(code) < 0 ? LONG(code) : kOk;
}

void AsyncStop(UsbDeviceRecord &rec) {
  if (!AsyncRunning(rec)) return;
  {
    SharedScope lock;
    rec.flags |= kFlagStopRequested;
    if (rec.async) rec.async->state |= kFlagStopRequested;
  }
  while (AsyncRunning(rec)) Sleep(1);
}

} // namespace qxuac
