// Job records, the job libraries and the carry buffer.
#include "job_state.h"
#include "deflate_body.h"
#include "monitor.h"
#include "port_io.h"
#include <cstring>
#include <string>

namespace qxlmon {

// Also takes a half-built job: StartDocPort calls it on its failure paths, and the zero-filled
// record makes unset members skip their release. The printer name shares the record's block and
// goes with it. A job already in the port's list must be unlinked first, as EndDocPort does.
void FreeJob(PortJob *job) {
  if (!job) return;
  FreeDeflateState(job);
  OutputFree(job->output);
  if (job->carry) GlobalFree(job->carry);
  if (job->printer) ClosePrinter(job->printer);
  HeapRelease(job->jobRecord);
  HeapRelease(job);
}

// The job's status says it is being deleted, or the job is gone.
bool JobDeleting(PortJob *job) {
  DWORD needed = 0;
  // This call only asks for the size; none reported is taken as a job that is gone.
  GetJobW(job->printer, job->jobId, 1, nullptr, 0, &needed);
  if (!needed) return true;
  BYTE *info = static_cast<BYTE *>(HeapZeroAlloc(needed));
  // Without memory the job counts as still alive, so EndDocPort keeps retrying up to its limit.
  if (!info) return false;
  bool deleting = !GetJobW(job->printer, job->jobId, 1, info, needed, &needed) ||
                  (reinterpret_cast<JOB_INFO_1W *>(info)->Status & JOB_STATUS_DELETING);
  HeapRelease(info);
  return deleting;
}

bool DriverFolderFile(LPCWSTR driverPath, LPCWSTR fileName, std::basic_string<WCHAR> &path) {
  path = driverPath ? driverPath : TEXT("");
  const bool drive = path.size() >= 3 && path[1] == TEXT(':') && path[2] == TEXT('\\') &&
                     ((path[0] >= TEXT('A') && path[0] <= TEXT('Z')) || (path[0] >= TEXT('a') && path[0] <= TEXT('z')));
  const bool unc = path.size() >= 2 && path[0] == TEXT('\\') && path[1] == TEXT('\\');
  if (!drive && !unc) return false;
  path.erase(path.rfind(TEXT('\\')) + 1);
  path += fileName;
  return path.size() <= MAX_PATH;
}

HMODULE LoadDriverFolderLibrary(HANDLE printer, LPCWSTR fileName) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (!needed) return nullptr;
  BYTE *info = static_cast<BYTE *>(HeapZeroAlloc(needed));
  if (!info) return nullptr;
  std::basic_string<WCHAR> path;
  bool found = GetPrinterDriverW(printer, nullptr, 3, info, needed, &needed) &&
               DriverFolderFile(reinterpret_cast<DRIVER_INFO_3W *>(info)->pDriverPath, fileName, path);
  // The driver path points into this block, so the full path is built before the release.
  HeapRelease(info);
  return found ? LoadLibraryW(path.c_str()) : nullptr;
}

// Afterwards each library and its entry pointer are either both set or both null.
void LoadJobLibraries(PortState *port, HANDLE printer) {
  FreeJobLibraries(port);
  if ((port->jobInfoLibrary = LoadDriverFolderLibrary(printer, TEXT("qxjobinf.dll")))) {
    port->getJobInfoCmd =
        reinterpret_cast<PFN_GetJobInfoCmd>(reinterpret_cast<void *>(GetProcAddress(port->jobInfoLibrary, "GetJobInfoCmd")));
    if (!port->getJobInfoCmd) {
      FreeLibrary(port->jobInfoLibrary);
      port->jobInfoLibrary = nullptr;
    }
  }
  if ((port->accountingLibrary = LoadDriverFolderLibrary(printer, TEXT("qxlogext.dll")))) {
    port->readJobAccountId = reinterpret_cast<PFN_ReadJobAccountID>(
        reinterpret_cast<void *>(GetProcAddress(port->accountingLibrary, "ReadJobAccountID")));
    if (!port->readJobAccountId) {
      FreeLibrary(port->accountingLibrary);
      port->accountingLibrary = nullptr;
    }
  }
}

// Clearing the pointers lets this run again without freeing a library twice.
void FreeJobLibraries(PortState *port) {
  if (port->jobInfoLibrary) FreeLibrary(port->jobInfoLibrary);
  if (port->accountingLibrary) FreeLibrary(port->accountingLibrary);
  port->jobInfoLibrary = nullptr;
  port->getJobInfoCmd = nullptr;
  port->accountingLibrary = nullptr;
  port->readJobAccountId = nullptr;
}

bool CarryAppend(PortJob *job, const BYTE *bytes, size_t n) {
  size_t needed = size_t(job->carryLength) + n;
  if (needed > 0xFFFFFFFFu) return false;
  if (needed > job->carryCapacity) {
    // At least doubles: with capacity 10240, a need of 10500 gives 20480, while a need of 25000
    // gives 25000.
    size_t capacity = std::max<size_t>(needed, size_t(job->carryCapacity) * 2);
    if (capacity > 0xFFFFFFFFu) capacity = needed;
    // The block may move, so bytes must not point into the carry. On failure the old block and its
    // contents stay valid.
    HGLOBAL grown = GlobalReAlloc(job->carry, capacity, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown) return false;
    job->carry = grown;
    job->carryCapacity = DWORD(capacity);
  }
  if (n) {
    BYTE *base = static_cast<BYTE *>(GlobalLock(job->carry));
    std::memcpy(base + job->carryLength, bytes, n);
    GlobalUnlock(job->carry);
    job->carryLength += DWORD(n);
  }
  return true;
}

// Progress is kept in the job, so a later call resumes after a partial write: with 100 of 300
// bytes written and 150 more taken, the next write offers the last 50.
bool WritePendingOutput(PortState *port, PortJob *job) {
  while (job->written < job->output.length) {
    DWORD wrote = 0;
    BOOL ok = WriteToPort(port, job->output.data + job->written, job->output.length - job->written, &wrote);
    job->written += wrote;
    if (!wrote) {
      // A failed write keeps the port's own error for the caller.
      if (ok) SetLastError(ERROR_TIMEOUT);
      return false;
    }
  }
  return true;
}

} // namespace qxlmon
