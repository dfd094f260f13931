// What both paths share: the library-wide lock, text helpers, the kept
// status byte, one overlapped write of a chunk and the read passes.
#include "uac.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace qxuac {
namespace {

// Moves bytes to and from an open device in pieces that can be watched, timed out and aborted, and
// reopens the device once when an error looks like a loss. A write goes from WriteAll to
// WriteChunk, a read from ReadCommand through ReadPasses to ReadOnce. The lock guards the kept
// status, the running flag and the progress count, and ReadCommand holds it for a whole read. A
// critical section can be entered again by its own thread, so the small helpers may lock inside a
// held scope.
CRITICAL_SECTION g_shared;
constexpr WCHAR kMutexName[] = TEXT("Mutex_Object_Qxusbacc");

} // namespace

// The section is one global, so a single SharedLock must exist at a time, built before the first
// EnterShared and destroyed after the last LeaveShared.
SharedLock::SharedLock() { InitializeCriticalSection(&g_shared); }
SharedLock::~SharedLock() { DeleteCriticalSection(&g_shared); }
void EnterShared() { EnterCriticalSection(&g_shared); }
void LeaveShared() { LeaveCriticalSection(&g_shared); }

LPSTR DupA(LPCSTR s) {
  size_t n = std::strlen(s) + 1;
  auto *d = new (std::nothrow) CHAR[n];
  if (d) std::memcpy(d, s, n);
  return d;
}

LPWSTR DupW(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  auto *d = new (std::nothrow) WCHAR[n + 1];
  if (d) std::memcpy(d, s, (n + 1) * sizeof(WCHAR));
  return d;
}

LPWSTR AnsiToWide(LPCSTR s) {
  // A source length of -1 makes the count include the NUL, so "abc" asks for 4 characters and the
  // second call ends the text itself.
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  auto *d = new (std::nothrow) WCHAR[size_t(n)];
  if (d && MultiByteToWideChar(CP_ACP, 0, s, -1, d, n) <= 0) {
    delete[] d;
    return nullptr;
  }
  return d;
}

void FreeText(LPSTR &s) {
  delete[] s;
  s = nullptr;
}

void FreeText(LPWSTR &s) {
  delete[] s;
  s = nullptr;
}

ULONGLONG NowMs() { return GetTickCount64(); }

// Every other error counts as a loss, so even ERROR_ACCESS_DENIED makes the callers try a reopen.
bool IsDeviceLoss(DWORD error) { return error != 0 && error != ERROR_GEN_FAILURE && error != ERROR_IO_PENDING; }

BYTE KeptStatus(const UsbDeviceRecord &rec) {
  SharedScope lock;
  return rec.status;
}

void KeepStatus(UsbDeviceRecord &rec, BYTE status) {
  SharedScope lock;
  rec.status = status;
}

bool AsyncRunning(const UsbDeviceRecord &rec) {
  SharedScope lock;
  return (rec.flags & kFlagAsyncRunning) != 0;
}

HANDLE OpenSharedMutex() { return CreateMutexW(nullptr, FALSE, kMutexName); }

void CloseSharedMutex(UsbDeviceRecord &rec) {
  if (rec.mutex) CloseHandle(rec.mutex);
  rec.mutex = nullptr;
}

ChunkResult WriteChunk(UsbDeviceRecord &rec, HANDLE target, const BYTE *data, DWORD n, DWORD timeout,
                       DWORD *progress, ULONGLONG *lastStatus) {
  ChunkResult r{0, false, 0, 0};
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) {
    r.error = GetLastError();
    return r;
  }
  if (!WriteFile(target, data, n, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
    r.error = GetLastError();
    CloseHandle(ov.hEvent);
    return r;
  }
  DWORD seen = 0;
  // Takes the running total of this chunk and adds just the growth, since *progress spans several
  // chunks: totals of 1024 and then 4096 add 1024 and 3072.
  auto count = [&](DWORD now) {
    if (now <= seen) return false;
    if (progress) {
      SharedScope lock;
      *progress += now - seen;
    }
    seen = now;
    r.progressTick = NowMs();
    return true;
  };
  ULONGLONG lastProgress = NowMs();
  while (!HasOverlappedIoCompleted(&ov)) {
    WaitForSingleObject(ov.hEvent, 5);
    DWORD now = 0;
    if (GetOverlappedResult(target, &ov, &now, FALSE) || HasOverlappedIoCompleted(&ov)) break;
    if (count(DWORD(ov.InternalHigh))) lastProgress = NowMs();
    ULONGLONG tick = NowMs();
    if (tick - *lastStatus >= 300) {
      *lastStatus = tick;
      BYTE status = 0;
      if (!ReadStatus(rec, &status, rec.statusCheckTimeout) || status != kStatusReady) break;
    }
    // The time-out measures silence, not the whole chunk: growth of the count restarts it.
    if (tick - lastProgress >= timeout) break;
  }
  if (!HasOverlappedIoCompleted(&ov)) {
    Sleep(5);
    AbortTransfer(rec, target);
  }
  DWORD done = 0;
  // Waits for the write to end even after an abort, because ov and data stay in use until then;
  // done still gets the bytes that went out before the cut.
  BOOL ok = GetOverlappedResult(target, &ov, &done, TRUE);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(ov.hEvent);
  count(done);
  r.done = done;
  r.complete = ok && done == n;
  r.error = error == ERROR_OPERATION_ABORTED ? 0 : error;
  return r;
}

LONG WriteAll(UsbDeviceRecord &rec, const BYTE *data, DWORD n, DWORD *count, DWORD timeout, DWORD *progress,
              bool statusEachChunk) {
  DWORD sent = 0;
  bool reopened = false;
  ULONGLONG lastStatus = NowMs();
  while (sent < n) {
    // Fetched anew on each turn, because a reopen replaces the handles.
    HANDLE target = WriteTarget(rec);
    if (!target) return kBadHandle;
    if (statusEachChunk) {
      BYTE status = 0;
      if (!ReadStatus(rec, &status, rec.statusCheckTimeout) || status != kStatusReady) return kNotReady;
    }
    DWORD chunk = std::min(n - sent, rec.transferBlockSize);
    ChunkResult c = WriteChunk(rec, target, data + sent, chunk, timeout, progress, &lastStatus);
    sent += c.done;
    *count = sent;
    if (c.complete) continue;
    // After a reopen the loop goes on at data + sent, so bytes already counted are not sent again;
    // a second loss in the same call ends the write.
    if (c.error && IsDeviceLoss(c.error) && !reopened) {
      reopened = true;
      if (Reopen(rec)) continue;
    }
    // Without an error the chunk was cut or came up short, be it through silence or a status other
    // than ready.
    return c.error ? kBadArgument : kTimedOut;
  }
  return kOk;
}

namespace {

// One overlapped read of at most `want` bytes, cut after `wait` ms without
// progress. Returns the bytes read; `cut` when the wait ran out.
bool ReadOnce(UsbDeviceRecord &rec, HANDLE target, BYTE *buf, DWORD want, DWORD wait, DWORD *n, bool *cut,
              bool *started) {
  *n = 0;
  *cut = false;
  *started = false;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return false;
  if (!ReadFile(target, buf, want, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
    // Saved first, since CloseHandle may change the last error that ReadPasses hands on.
    DWORD error = GetLastError();
    CloseHandle(ov.hEvent);
    SetLastError(error);
    return false;
  }
  *started = true;
  DWORD seen = 0;
  ULONGLONG last = NowMs();
  while (!HasOverlappedIoCompleted(&ov)) {
    WaitForSingleObject(ov.hEvent, 1);
    DWORD now = 0;
    if (GetOverlappedResult(target, &ov, &now, FALSE) || HasOverlappedIoCompleted(&ov)) break;
    if (DWORD(ov.InternalHigh) > seen) {
      seen = DWORD(ov.InternalHigh);
      last = NowMs();
    }
    if (NowMs() - last >= wait) {
      *cut = true;
      Sleep(5);
      AbortTransfer(rec, target);
      break;
    }
  }
  // buf and ov must outlive the read, so this waits for its end; n also gets what arrived before a
  // cut.
  BOOL ok = GetOverlappedResult(target, &ov, n, TRUE);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(ov.hEvent);
  if (*cut) return true;
  if (!ok) SetLastError(error);
  return ok != FALSE;
}

} // namespace

LONG ReadPasses(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *got, DWORD timeout) {
  DWORD wait = timeout ? timeout : rec.readRetryTimeout;
  ULONGLONG lastData = NowMs();
  for (;;) {
    bool waiting = false;
    bool asked = DataWaiting(rec, &waiting);
    DWORD n = 0, want = 0;
    // When the question itself fails, the read is tried anyway and its own time-out decides.
    if (!asked || waiting) {
      want = std::min(size - *got, rec.transferBlockSize);
      HANDLE target = ReadTarget(rec);
      if (!target) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return kBadArgument;
      }
      bool cut = false, started = false;
      if (!ReadOnce(rec, target, buf + *got, want, wait, &n, &cut, &started)) {
        *got += n;
        return started ? kBadArgument : kReadNotStarted;
      }
      if (cut) {
        *got += n;
        SetLastError(0);
        return kTimedOut;
      }
    }
    if (n > 0) {
      *got += n;
      lastData = NowMs();
      // A short read ends the data. With 4096-byte blocks, 4096 and then 500 bytes return 4596,
      // while a full block leads to another pass under the interval time-out.
      if (n < want || *got >= size) return kOk;
      Sleep(100);
      wait = rec.readIntervalTimeout;
      continue;
    }
    if (*got > 0) return kOk;
    if (asked && waiting) {
      Sleep(100);
      wait = timeout ? timeout : rec.readRetryTimeout;
    }
    // With a timeout of 0, the first pass that brings nothing ends here.
    if (NowMs() - lastData >= timeout) {
      SetLastError(0);
      return kTimedOut;
    }
    Sleep(10);
  }
}

LONG ReadCommand(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *count, DWORD timeout) {
  if (AsyncRunning(rec) && KeptStatus(rec) == kStatusReady) return kOk;
  SharedScope lock;
  DWORD got = 0;
  for (int attempt = 0;; ++attempt) {
    if (got >= size) break;
    LONG r = ReadPasses(rec, buf, size, &got, timeout);
    DWORD error = GetLastError();
    *count = got;
    // A time-out is no failure to the caller: it gets kOk and the bytes that came, perhaps 0.
    if (r == kOk || (r == kTimedOut && error == 0) || error == ERROR_GEN_FAILURE || error == ERROR_IO_PENDING) break;
    // got survives the reopen, so the second attempt fills buf from where the first one stopped.
    if (attempt == 0 && IsDeviceLoss(error) && Reopen(rec)) continue;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE)
      return kReadDenied;
    return error ? LONG(error) : r;
  }
  *count = got;
  return kOk;
}

} // namespace qxuac
