// The per-job entries: StartDocPort, WritePort and EndDocPort.
#include "deflate_body.h"
#include "header_rewrite.h"
#include "job_state.h"
#include "monitor.h"
#include "pjl_text.h"
#include "port_io.h"
#include <algorithm>
#include <cstring>
#include <string>

namespace qxlmon {

namespace {

// Sends body bytes on; stops when the port takes less than offered.
BodyPass PassBody(PortState *port, PortJob *job, const BYTE *bytes, DWORD count) {
  if (job->deflate) return FeedBlock(port, job, bytes, count);
  DWORD wrote = 0;
  BOOL ok = WriteToPort(port, bytes, count, &wrote);
  return {wrote, wrote < count, !ok};
}

// Reads the job's record (level 2, ANSI); false ends StartDocPort.
bool ReadJobRecord(PortJob *job) {
  DWORD needed = 0;
  if (GetJobA(job->printer, job->jobId, 2, nullptr, 0, &needed)) return true;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed) return true; // goes on without a record
  job->jobRecord = static_cast<JOB_INFO_2A *>(HeapZeroAlloc(needed));
  if (!job->jobRecord) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return GetJobA(job->printer, job->jobId, 2, reinterpret_cast<LPBYTE>(job->jobRecord), needed, &needed) != FALSE;
}

bool InHeader(const PortJob *job) { return job->parseFlags & (kParsing | kHeaderSeen); }

// Drops the first n bytes of the carry.
void CarryConsume(PortJob *job, DWORD n) {
  BYTE *base = static_cast<BYTE *>(GlobalLock(job->carry));
  std::memmove(base, base + n, job->carryLength - n);
  std::memset(base + job->carryLength - n, 0, n);
  GlobalUnlock(job->carry);
  job->carryLength -= n;
}

// Body bytes left in the carry from the previous call go first.
BodyPass PassCarriedBody(PortState *port, PortJob *job) {
  BodyPass pass{0, false, TRUE};
  while (job->carryLength && !pass.stop) {
    BYTE *base = static_cast<BYTE *>(GlobalLock(job->carry));
    pass = PassBody(port, job, base, job->carryLength);
    GlobalUnlock(job->carry);
    CarryConsume(job, pass.taken);
  }
  return pass;
}

// A job cut off at the printer ends with a UEL, so that the printer leaves
// the job's language and the next job starts clean; it goes when the port
// takes bytes within one write's limit.
void EndCutJob(PortState *port) {
  DWORD wrote = 0;
  WriteAfterCut(port, kUel, sizeof kUel, &wrote);
}

} // namespace

BOOL WINAPI StartDocPort(HANDLE handle, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  PortState *port = FindOpenPort(handle);
  if (!port || !docInfo || !printerName || !*printerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // The busy check and the claim of the port are one step.
  LockPorts();
  const bool busy = port->flags & kPortBusy;
  port->flags |= kPortBusy;
  UnlockPorts();
  if (busy) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  auto release = [port] {
    LockPorts();
    port->flags &= ~kPortBusy;
    UnlockPorts();
  };
  size_t nameChars = std::char_traits<WCHAR>::length(printerName) + 1;
  auto *job = static_cast<PortJob *>(HeapZeroAlloc(sizeof(PortJob) + nameChars * sizeof(WCHAR)));
  if (!job) {
    release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  job->printerName = reinterpret_cast<LPWSTR>(job + 1);
  std::char_traits<WCHAR>::copy(job->printerName, printerName, nameChars);
  job->jobId = jobId;
  job->level = level;
  if (!OpenPrinterW(job->printerName, &job->printer, nullptr)) {
    job->printer = nullptr;
    DWORD error = GetLastError();
    FreeJob(job);
    release();
    SetLastError(error);
    return FALSE;
  }
  auto fail = [&](DWORD error) {
    FreeJobLibraries(port);
    FreeJob(job);
    release();
    SetLastError(error);
    return FALSE;
  };
  if (!ReadJobRecord(job)) return fail(GetLastError());
  LoadJobLibraries(port, job->printer);
  job->carry = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCarryInitialSize);
  job->carryCapacity = job->carry ? kCarryInitialSize : 0;
  if (!job->carry || !OutputInit(job->output)) return fail(ERROR_NOT_ENOUGH_MEMORY);

  if (!StartUnderlyingDoc(port, printerName, jobId, level, docInfo)) return fail(GetLastError());
  if (IsParallelPort(*port) && port->currentModes.usReadMask == ECP_SW && port->currentModes.usWriteMask == ECP_SW)
    Sleep(port->transStartWait);
  job->parseFlags = kParsing;
  LockPorts();
  job->next = port->jobs;
  port->jobs = job;
  UnlockPorts();
  return TRUE;
}

// Ends a WritePort call that stopped in the body: FALSE when the port
// failed, or when it took none of this call's bytes within the time limit.
static BOOL StoppedResult(const BodyPass &pass, DWORD taken) {
  if (pass.failed) return FALSE;
  if (taken) return TRUE;
  SetLastError(ERROR_TIMEOUT);
  return FALSE;
}

BOOL WINAPI WritePort(HANDLE handle, LPBYTE buffer, DWORD count, LPDWORD written) {
  PortState *port = FindOpenPort(handle);
  if (!port || !buffer || !written) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *written = 0;
  PortJob *job = port->jobs;
  if (!job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD taken = 0;

  // Payload of a resource write that still belongs to the header.
  if (job->owedPayload) {
    DWORD n = std::min(job->owedPayload, count);
    OutputAppend(job->output, buffer, n);
    job->owedPayload -= n;
    taken = n;
    if (job->owedPayload) {
      *written = taken;
      return TRUE;
    }
  }
  const BYTE *rest = buffer + taken;
  DWORD restLength = count - taken;

  if (InHeader(job)) {
    // A line begun in an earlier call is parsed together with these bytes.
    DWORD carried = job->carryLength;
    const BYTE *run = rest;
    DWORD runLength = restLength;
    if (carried) {
      if (!CarryAppend(job, rest, restLength)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        *written = taken;
        return FALSE;
      }
      run = static_cast<const BYTE *>(GlobalLock(job->carry));
      runLength = job->carryLength;
    }
    DWORD pos = 0;
    bool incomplete = false, failed = false;
    while (pos < runLength && InHeader(job)) {
      DWORD used = 0;
      HeaderResult r = ParseHeaderLine(port, job, run + pos, runLength - pos, &used);
      if (r == kHeaderIncomplete) {
        incomplete = true;
        break;
      }
      pos += std::min(used, runLength - pos);
      if (r == kHeaderEnds) {
        job->parseFlags &= ~(kParsing | kHeaderSeen);
        job->written = 0;
        failed = !WritePendingOutput(port, job);
      } else {
        job->parseFlags = (job->parseFlags & ~kParsing) | kHeaderSeen;
      }
      Sleep(0);
      if (failed) break;
    }
    if (carried) GlobalUnlock(job->carry);
    if (incomplete) {
      // The rest waits in the carry for the next call's bytes.
      if (carried) {
        CarryConsume(job, pos);
      } else if (!CarryAppend(job, run + pos, runLength - pos)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        *written = taken + pos;
        return FALSE;
      }
      *written = count;
      return TRUE;
    }
    DWORD callerPos = 0;
    if (carried) {
      job->carryLength = std::max(pos, carried); // this call's unconsumed bytes stay in its buffer
      CarryConsume(job, pos);
      if (pos > carried) callerPos = pos - carried;
    } else {
      callerPos = pos;
    }
    taken += callerPos;
    rest += callerPos;
    restLength -= callerPos;
    if (failed) {
      *written = taken;
      return FALSE;
    }
    if (InHeader(job)) {
      *written = taken;
      return TRUE;
    }
  }

  // Body: what the header collected goes first, then carried body bytes.
  if (job->written < job->output.length && !WritePendingOutput(port, job)) {
    *written = taken;
    return FALSE;
  }
  BodyPass pass = PassCarriedBody(port, job);
  while (!pass.stop && restLength) {
    pass = PassBody(port, job, rest, restLength);
    taken += pass.taken;
    rest += pass.taken;
    restLength -= pass.taken;
    Sleep(0);
  }
  *written = taken;
  return pass.stop ? StoppedResult(pass, taken) : TRUE;
}

BOOL WINAPI EndDocPort(HANDLE handle) {
  PortState *port = FindOpenPort(handle);
  if (!port) return FALSE;
  PortJob *job = port->jobs;
  if (!job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Whatever the job collected and carried reaches the port, also when its
  // header never ended, unless the spooler has stopped the job.
  // A port that has taken nothing for the job's retry limit ends it in error.
  job->parseFlags &= ~(kParsing | kHeaderSeen);
  bool whole = false, deleted = JobDeleting(job);
  DWORD error = ERROR_SUCCESS;
  while (!deleted) {
    if (WritePendingOutput(port, job) && !PassCarriedBody(port, job).stop) {
      whole = true;
      break;
    }
    error = GetLastError();
    if ((deleted = JobDeleting(job))) break;
    if (RetryLimitPassed(port)) break;
    Sleep(kRetryPauseMs);
  }
  if (job->deflate) {
    if (whole && !FinishBody(port, job)) {
      whole = false;
      error = GetLastError();
      deleted = JobDeleting(job);
    }
    FreeDeflateState(job);
  }
  if (!whole) EndCutJob(port);
  EndUnderlyingDoc(port);
  // Only a job that went out whole counts as printed.
  if (whole && job->printer) SetJobW(job->printer, job->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  LockPorts();
  port->jobs = job->next;
  UnlockPorts();
  FreeJob(job);
  FreeJobLibraries(port);
  LockPorts();
  port->flags &= ~kPortBusy;
  UnlockPorts();
  // A deleted job ends as asked; one the port would not take fails.
  if (whole || deleted) return TRUE;
  SetLastError(error != ERROR_SUCCESS ? error : ERROR_TIMEOUT);
  return FALSE;
}

} // namespace qxlmon
