// Spooler client API: documents, spool files and job records.
#include "spool_internal.h"
#include "paths.h"
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>

using namespace plat;
using namespace plat::spool;

namespace {
// Takes a document from its start to the queue and lets callers inspect and change queued jobs.
// Starting one claims an id and spool file, writes the job's description, puts the job in Jobs()
// and leaves its id in the handle's docJob. Writes then add bytes to the spool file at the job's
// size, and ending the document marks the job finished and calls Despool(), while aborting removes
// it. Jobs() is shared by all handles and used under Lock(), which is released before Despool().
// Ending a document or setting a job saves the new description before the job in memory changes.
DWORD g_nextJobId = 1;
// Short writes: each WritePrinter takes at most this many bytes (~0: all).
DWORD g_writeLimit = ~DWORD(0);
// A lasting write failure: the WritePrinter calls from number stopFrom on
// (counted in stopCount) fail with stopError, or take nothing when it is 0.
DWORD g_stopFrom = 0, g_stopCount = 0, g_stopError = 0;
// Puts the fallback id counter and the write limits back to their starting values; a g_stopFrom of
// 0 switches the lasting failure off.
ResetHook g_reset([] {
  g_nextJobId = 1;
  g_writeLimit = ~DWORD(0);
  g_stopFrom = g_stopCount = g_stopError = 0;
});

// Case does not matter, the version does: "raw" passes, "NT EMF 1.003" does not. An empty name
// fails too, so a document needs a datatype from the caller or from its handle.
bool ValidJobDatatype(std::u16string_view d) {
  return EqualNoCase(d, u"RAW") || EqualNoCase(d, u"NT EMF 1.008") || EqualNoCase(d, u"TEXT");
}

// Job 42 gives 00042.SPL. The buffer holds even a ten-digit id: ten digits, four characters of
// suffix and the terminator make 15 bytes.
std::u16string SpoolFileName(DWORD id) {
  char n[16];
  std::snprintf(n, sizeof n, "%05u.SPL", id);
  return std::u16string(kSpoolDir) + u"\\" + FromUtf8(n);
}

// The next job id of the machine root: one counter in the spool folder,
// read and advanced under the queue lock, so that every process on the
// root numbers its jobs from the same sequence. 0 when it cannot be read.
DWORD NextJobId(const QueueLock &lock) {
  const int fd = lock.fd();
  if (fd < 0) return 0;
  // Zeroed and read one byte short, so the text is terminated for strtoul whatever the counter
  // file holds.
  char text[16] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  // An empty counter counts as a last id of 0, which makes the first job 1.
  unsigned long last = n > 0 ? std::strtoul(text, nullptr, 10) : 0;
  // The result runs from 1 to 99999 and is never 0, which is kept for failure: 41 gives 42, 99998
  // gives 99999, and 99999 wraps to 1.
  DWORD id = DWORD(last % 99999) + 1; // five digits in the spool file's name
  int length = std::snprintf(text, sizeof text, "%u", id);
  SpoolWriteStep();
  // The cut matters when the number gets shorter: after the wrap, "1" written over "99999" would
  // otherwise read back as 19999. A counter that could not be advanced yields 0, since its id
  // could be handed out again.
  if (::pwrite(fd, text, size_t(length), 0) != length || ::ftruncate(fd, length) != 0) id = 0;
  return id;
}

// The job of a printer handle, or nullptr with ERROR_INVALID_PARAMETER.
Job *FindJob(Handle *h, DWORD id) {
  auto it = Jobs().find(id);
  // A job of another printer is answered like one that does not exist, so a handle reaches only
  // its own printer's jobs.
  if (it == Jobs().end() || !EqualNoCase(it->second.printer, h->printer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Points into the map: it stays good while other jobs come and go, but not once this job is
  // removed, so callers hold Lock() for as long as they use it.
  return &it->second;
}

// The job's one-based rank among its printer's jobs in id order, counted afresh instead of read
// from the position field. With jobs 3 and 7 on one printer and 5 on another, job 7 is at position
// 2. Call it under Lock(), as it walks the queue.
DWORD PositionOf(const Job &j) {
  DWORD pos = 0;
  for (auto &[id, other] : Jobs()) {
    if (EqualNoCase(other.printer, j.printer)) ++pos;
    if (id == j.id) break;
  }
  return pos;
}

// Shared by the W and A calls; api names the call for injected failures and ansi picks the string
// form. The needed size is zeroed first, so a call refused before packing leaves 0 there. The job
// is looked up before the level is checked, so an unknown job with a bad level reports
// ERROR_INVALID_PARAMETER.
BOOL GetJobImpl(const char *api, HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                LPDWORD pcbNeeded, bool ansi) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (Injected(api)) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  Job *j = FindJob(h, JobId);
  if (!j) return FALSE;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // The W size serves both forms, because the A records differ only in the character type their
  // pointers refer to.
  Packer pk(Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W), ansi);
  PackJob(pk, *j, Level);
  return pk.Emit(pJob, cbBuf, pcbNeeded);
}

BOOL EnumJobsImpl(const char *api, HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                  LPDWORD pcbNeeded, LPDWORD pcReturned, bool ansi) {
  if (Injected(api)) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  Packer pk(Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W), ansi);
  // Counts this printer's jobs only. With FirstJob 1, NoJobs 2 and four jobs, the first is skipped
  // (0 < 1), the second and third are packed (2 - 1 and 3 - 1 are within 2), and the fourth ends
  // the loop (4 - 1 is 3).
  DWORD index = 0;
  for (auto &[id, j] : Jobs()) {
    if (!EqualNoCase(j.printer, h->printer)) continue;
    if (index++ < FirstJob) continue;
    if (index - FirstJob > NoJobs) break;
    PackJob(pk, j, Level);
  }
  return pk.Emit(pJob, cbBuf, pcbNeeded, pcReturned);
}

// A new job's spool file and description (NNNNN.SPL, NNNNN.SHD), removed
// when it goes unless the job was queued. Nothing here allocates.
struct UnqueuedFiles {
  char spl[4096], shd[4096];
  bool queued = false;
  // Expects a host path ending in .SPL and swaps the last four characters for the description's
  // name: 00042.SPL gives 00042.SHD.
  explicit UnqueuedFiles(const char *host) {
    std::snprintf(spl, sizeof spl, "%s", host);
    std::snprintf(shd, sizeof shd, "%s", host);
    size_t n = std::strlen(shd);
    if (n >= 4) std::memcpy(shd + n - 4, ".SHD", 4);
  }
  // In StartDocImpl this object is declared after both locks, so it is destroyed first and the
  // files go while the locks are still held. A description that was never written is no problem,
  // as the result of remove is ignored.
  ~UnqueuedFiles() {
    if (queued) return;
    std::remove(shd);
    std::remove(spl);
  }
  // A copy would remove the files again when it went, even those of a job queued since.
  UnqueuedFiles(const UnqueuedFiles &) = delete;
  UnqueuedFiles &operator=(const UnqueuedFiles &) = delete;
};

// Changes a job as its description keeps it: the description is written
// with the change before the job takes it. When it cannot be written (false,
// the store's error) or memory runs out, the job and its description stay
// as they were.
template <class Change> bool KeepJobChange(Job &j, Change change) {
  Job changed = j;
  // Runs on the copy, but anything it sets outside the job stays set when the save fails; callers
  // must return before using that.
  change(changed);
  if (!SaveJobLocked(changed)) return false;
  // Moving strings and plain values cannot fail, so once the description is written the job is
  // sure to match it.
  j = std::move(changed);
  return true;
}

// Returns the new job's id, or 0 with the handle still without a document, so the caller can try
// again. All checks on the request come before the first file is made.
DWORD StartDocImpl(Handle *h, LPCWSTR docName, LPCWSTR outputFile, LPCWSTR datatype) {
  if (!(h->access & PRINTER_ACCESS_USE) && !(h->access & PRINTER_ACCESS_ADMINISTER)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (h->docJob) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  // An empty datatype string counts as none given, and the handle's own is used.
  std::u16string type = datatype && *datatype ? std::u16string(datatype) : h->datatype;
  if (!ValidJobDatatype(type)) {
    SetLastError(ERROR_INVALID_DATATYPE);
    return 0;
  }
  Printer p;
  if (!LoadPrinter(h->printer, p)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  // The printer's settings are copied into the job here, so a later change to the printer's record
  // does not alter a job already started.
  Job j;
  WCHAR buf[260];
  DWORD n = 260;
  // On success n is the name's length without its terminator, hence the string built from a count.
  // GetUserNameW counts the terminator as well, so its result is read up to the terminator
  // instead.
  if (GetComputerNameW(buf, &n)) j.machine = u"\\\\" + std::u16string(buf, n);
  n = 260;
  if (GetUserNameW(buf, &n)) j.user = buf;
  j.printer = p.name;
  j.document = docName && *docName ? docName : u"No Document Name";
  j.notify = j.user;
  j.datatype = type;
  j.processor = p.processor.empty() ? kDefaultProcessor : p.processor;
  j.parameters = p.parameters;
  j.driver = p.driver;
  j.port = p.port;
  j.outputFile = outputFile ? outputFile : u"";
  j.devmode = h->devmode;
  // The handle's DEVMODE wins; the printer's default is used only when the handle has none.
  if (j.devmode.empty()) j.devmode = p.devmode;
  // A default priority of 0 means none set and becomes 1, the lowest.
  j.priority = p.defaultPriority ? p.defaultPriority : 1;
  j.status = JOB_STATUS_SPOOLING;
  GetSystemTime(&j.submitted);
  // While this is set, SetJobW only marks the job as deleting and does not remove it under its
  // writer.
  j.writerOpen = true;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Jobs(); // the queue is taken up before its lock is held
  QueueLock lock;
  // A job never takes the id or spool file of a job that is still there
  // (the id counter can wrap).
  char host[4096];
  for (int attempt = 0;; ++attempt) {
    j.id = NextJobId(lock);
    // With no shared counter the process numbers its own jobs. Such an id may already be taken by
    // another process, which the exclusive open below finds out.
    if (!j.id) j.id = g_nextJobId++;
    std::u16string file = SpoolFileName(j.id);
    // Tries 101 ids (attempts 0 to 100) before giving up, so a long run of taken names cannot hold
    // the locks forever.
    if (attempt > 100 || !PlatHostPath(file.c_str(), host, sizeof host)) {
      SetLastError(ERROR_NO_SPOOL_SPACE);
      return 0;
    }
    // The file check alone is not enough: RemoveJobFiles can leave a job in the queue without its
    // spool file, and its id must not be reused.
    if (Jobs().count(j.id)) continue;
    if (!MakeHostFolders(std::filesystem::path(host).parent_path())) return 0;
    SpoolWriteStep();
    // O_EXCL makes creating the file the claim on the id: of two processes trying the same name,
    // one gets EEXIST and moves on to another id.
    int fd = ::open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) {
      SetLastError(ERROR_NO_SPOOL_SPACE);
      return 0;
    }
  }
  // Until the job is in the queue, a failure (out of memory included) takes
  // its spool file and description with it.
  UnqueuedFiles files(host);
  j.spoolHost = host;
  // A job whose description cannot be kept beside its spool file is refused.
  if (!SaveJobLocked(j)) {
    SetLastError(ERROR_NO_SPOOL_SPACE);
    return 0;
  }
  DWORD id = j.id;
  Jobs()[id] = std::move(j);
  // Set only after the insertion, which can run out of memory; until then the destructor still
  // removes both files.
  files.queued = true;
  h->docJob = id;
  h->inPage = false;
  return id;
}

} // namespace

namespace plat::spool {

// Counts jobs in every state, including those still spooling or marked as deleting. The lock is
// recursive, so a caller may already hold it.
DWORD CountJobs(std::u16string_view printer) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DWORD n = 0;
  for (auto &[id, j] : Jobs())
    if (EqualNoCase(j.printer, printer)) ++n;
  return n;
}

// Any level but 1 is packed as level 2, so callers check the level first. They also hold Lock(),
// because the position is worked out from the live queue.
void PackJob(Packer &pk, const Job &j, DWORD level) {
  if (level == 1) {
    // Starts zeroed, so the members not filled below, such as pStatus, reach the caller as NULL or
    // 0.
    JOB_INFO_1W r{};
    r.JobId = j.id;
    r.Status = j.status;
    r.Priority = j.priority;
    r.Position = PositionOf(j);
    r.TotalPages = j.totalPages;
    r.PagesPrinted = j.pagesPrinted;
    r.Submitted = j.submitted;
    // Begin opens the record that the following Str and DevMode calls belong to, so it has to come
    // first. Each of them names its pointer member by offset, as the caller's buffer is not known
    // until Emit.
    pk.Begin(&r);
    pk.Str(offsetof(JOB_INFO_1W, pPrinterName), j.printer);
    pk.Str(offsetof(JOB_INFO_1W, pMachineName), j.machine);
    pk.Str(offsetof(JOB_INFO_1W, pUserName), j.user);
    pk.Str(offsetof(JOB_INFO_1W, pDocument), j.document);
    pk.Str(offsetof(JOB_INFO_1W, pDatatype), j.datatype);
    return;
  }
  JOB_INFO_2W r{};
  r.JobId = j.id;
  r.Status = j.status;
  r.Priority = j.priority;
  r.Position = PositionOf(j);
  r.StartTime = j.startTime;
  r.UntilTime = j.untilTime;
  r.TotalPages = j.totalPages;
  r.Size = j.size;
  r.Submitted = j.submitted;
  r.PagesPrinted = j.pagesPrinted;
  pk.Begin(&r);
  pk.Str(offsetof(JOB_INFO_2W, pPrinterName), j.printer);
  pk.Str(offsetof(JOB_INFO_2W, pMachineName), j.machine);
  pk.Str(offsetof(JOB_INFO_2W, pUserName), j.user);
  pk.Str(offsetof(JOB_INFO_2W, pDocument), j.document);
  pk.Str(offsetof(JOB_INFO_2W, pNotifyName), j.notify);
  pk.Str(offsetof(JOB_INFO_2W, pDatatype), j.datatype);
  pk.Str(offsetof(JOB_INFO_2W, pPrintProcessor), j.processor);
  pk.Str(offsetof(JOB_INFO_2W, pParameters), j.parameters);
  pk.Str(offsetof(JOB_INFO_2W, pDriverName), j.driver);
  pk.DevMode(offsetof(JOB_INFO_2W, pDevMode), j.devmode);
}

} // namespace plat::spool

extern "C" {

// A limit of 0 makes each write succeed while taking nothing.
void PlatLimitWritePrinter(BOOL on, DWORD maxBytesPerCall) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  g_writeLimit = on ? maxBytesPerCall : ~DWORD(0);
}

// Counting starts again with this call. With nth 3 and error 0, two writes go through and the
// third and later ones succeed with 0 bytes; nth 0 turns it off.
void PlatStopWritePrinter(DWORD nth, DWORD error) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  g_stopFrom = nth;
  g_stopCount = 0;
  g_stopError = error;
}

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) try {
  PLAT_API_CALL;
  if (Injected("StartDocPrinterW")) return 0;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return 0;
  if (Level < 1 || Level > 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  // The level 2 and 3 records begin with the same three pointers as level 1, and only those are
  // read, so one cast serves all three.
  auto *d = reinterpret_cast<DOC_INFO_1W *>(pDocInfo);
  if (!d) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return StartDocImpl(h, d->pDocName, d->pOutputFile, d->pDatatype);
} PLAT_OUT_OF_MEMORY(DWORD(0))

DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) try {
  PLAT_API_CALL;
  auto *d = reinterpret_cast<DOC_INFO_1A *>(pDocInfo);
  if (!d) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name = WideFromAnsi(d->pDocName), out = WideFromAnsi(d->pOutputFile),
                 type = WideFromAnsi(d->pDatatype);
  // Strings that were NULL stay NULL, so the W call applies its own defaults. The record points
  // into the local strings, which outlive the call.
  DOC_INFO_1W w{d->pDocName ? name.data() : nullptr, d->pOutputFile ? out.data() : nullptr,
                d->pDatatype ? type.data() : nullptr};
  return StartDocPrinterW(hPrinter, Level, reinterpret_cast<LPBYTE>(&w));
} PLAT_OUT_OF_MEMORY(DWORD(0))

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) try {
  PLAT_API_CALL;
  if (Injected("StartPagePrinter")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!h->docJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  // Only notes that a page is open; the page is counted when it ends, so starting twice in a row
  // still gives one page.
  h->inPage = true;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) try {
  PLAT_API_CALL;
  if (Injected("EndPagePrinter")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!h->docJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  auto it = Jobs().find(h->docJob);
  // An end without a start adds nothing. The count changes in memory only and reaches the
  // description with the job's next save, such as the one in EndDocPrinter.
  if (it != Jobs().end() && h->inPage) ++it->second.totalPages;
  h->inPage = false;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) try {
  PLAT_API_CALL;
  if (pcWritten) *pcWritten = 0;
  if (Injected("WritePrinter")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  if (!pcWritten || (!pBuf && cbBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = h->docJob ? Jobs().find(h->docJob) : Jobs().end();
  if (it == Jobs().end()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  Job &j = it->second;
  // A job deleted while its document is open stays queued, and this is where its writer learns of
  // it.
  if (j.status & JOB_STATUS_DELETING) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
  }
  // With a limit of 100, a call offering 250 bytes succeeds with 100 in *pcWritten, and the caller
  // must offer the other 150 again.
  DWORD take = std::min(cbBuf, g_writeLimit);
  // Calls are counted only while a stop is set, and only those that got past the checks above.
  if (g_stopFrom && ++g_stopCount >= g_stopFrom) {
    if (g_stopError) {
      SetLastError(g_stopError);
      return FALSE;
    }
    take = 0;
  }
  if (take) {
    // The piece goes in after the bytes the job holds (over any that a failed
    // piece left behind); one that did not reach the file whole is taken
    // back, so that the spool file never holds more than the job counts.
    int error = 0;
    {
      UniqueFd fd(::open(j.spoolHost.c_str(), O_WRONLY | O_CLOEXEC));
      size_t written = 0;
      SpoolWriteStep();
      error = fd.get() < 0 ? errno : WriteJobBytes(fd.get(), off_t(j.size), pBuf, take, &written);
      // Closing can report a write error that came late, so it counts as a failure of the piece.
      // The descriptor is released first so that it is not closed twice.
      if (!error && ::close(fd.release()) != 0) error = errno;
    }
    if (error) {
      SpoolWriteStep();
      (void)::truncate(j.spoolHost.c_str(), off_t(j.size));
      SetLastError(ErrorFromErrno(error, j.spoolHost));
      return FALSE;
    }
  }
  // Moves on only after the whole piece is in the file, as it is also the offset of the next
  // piece.
  j.size += take;
  *pcWritten = take;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) try {
  PLAT_API_CALL;
  if (Injected("EndDocPrinter")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!h->docJob) {
      SetLastError(ERROR_SPL_NO_STARTDOC);
      return FALSE;
    }
    auto it = Jobs().find(h->docJob);
    if (it != Jobs().end()) {
      Job &j = it->second;
      if (j.status & JOB_STATUS_DELETING) {
        // The deletion was put off while the document was open; now that the writer is done, the
        // job goes without being played.
        RemoveJobLocked(j.id);
      } else if (!KeepJobChange(j, [](Job &ended) {
                   ended.status &= ~JOB_STATUS_SPOOLING;
                   ended.finished = true;
                   ended.writerOpen = false;
                 })) {
        // A job whose description says it is not spooled whole is never
        // played: the document stays open, for the caller to abort or end again.
        return FALSE;
      }
    }
    h->docJob = 0;
    h->inPage = false;
  }
  // Called after the block above has released Lock(), which must not be held while a monitor or
  // port is called.
  Despool();
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI AbortPrinter(HANDLE hPrinter) try {
  PLAT_API_CALL;
  if (Injected("AbortPrinter")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!h->docJob) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  // Removes the job whatever its state, so none of the document is left to be played.
  RemoveJobLocked(h->docJob);
  h->docJob = 0;
  h->inPage = false;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return GetJobImpl("GetJobW", hPrinter, JobId, Level, pJob, cbBuf, pcbNeeded, false);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) try {
  PLAT_API_CALL;
  return GetJobImpl("GetJobA", hPrinter, JobId, Level, pJob, cbBuf, pcbNeeded, true);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) try {
  PLAT_API_CALL;
  if (Injected("SetJobW")) return FALSE;
  Handle *h = PrinterHandleOf(hPrinter);
  if (!h) return FALSE;
  bool wake = false;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Job *j = FindJob(h, JobId);
    if (!j) return FALSE;
    // Level 0 carries no record: pJob is ignored and only the command applies.
    if (Level > 2 || (Level && !pJob)) {
      SetLastError(Level > 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Level records: strings given replace the job's, NULL keeps them.
    LPWSTR document = nullptr, user = nullptr, datatype = nullptr, notify = nullptr, parameters = nullptr;
    DWORD priority = 0;
    if (Level == 1) {
      auto *r = reinterpret_cast<JOB_INFO_1W *>(pJob);
      document = r->pDocument, user = r->pUserName, datatype = r->pDatatype, priority = r->Priority;
    } else if (Level == 2) {
      auto *r = reinterpret_cast<JOB_INFO_2W *>(pJob);
      document = r->pDocument, user = r->pUserName, datatype = r->pDatatype, priority = r->Priority;
      notify = r->pNotifyName, parameters = r->pParameters;
    }
    // Everything is checked before the first change, so a refused request leaves the job as it
    // was, even when it also asks for deletion.
    if (datatype && !ValidJobDatatype(datatype)) {
      SetLastError(ERROR_INVALID_DATATYPE);
      return FALSE;
    }
    if (priority > MAX_PRIORITY) {
      SetLastError(ERROR_INVALID_PRIORITY);
      return FALSE;
    }
    if (Command > JOB_CONTROL_RELEASE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A job nobody plays or writes is removed at once, and the rest of the record is ignored.
    // Otherwise the command marks it below, and whoever is using the job finishes the removal.
    if ((Command == JOB_CONTROL_CANCEL || Command == JOB_CONTROL_DELETE) && !j->playing && !j->writerOpen) {
      RemoveJobLocked(JobId);
      return TRUE;
    }
    auto change = [&](Job &c) {
      if (document) c.document = document;
      if (user) c.user = user;
      if (datatype) c.datatype = datatype;
      if (notify) c.notify = notify;
      if (parameters) c.parameters = parameters;
      // 0 keeps the present priority, like NULL for the strings.
      if (priority) c.priority = priority;
      if (Level == 2) {
        auto *r = reinterpret_cast<JOB_INFO_2W *>(pJob);
        // The times have no value meaning "keep": a level 2 record replaces both, zeros included,
        // so a caller changing something else must pass the present times back.
        c.startTime = r->StartTime;
        c.untilTime = r->UntilTime;
      }
      switch (Command) {
      case JOB_CONTROL_PAUSE:
        c.status |= JOB_STATUS_PAUSED;
        break;
      case JOB_CONTROL_RESUME:
        // Resuming a job that was not paused changes nothing and needs no play-out.
        wake = (c.status & JOB_STATUS_PAUSED) != 0;
        c.status &= ~JOB_STATUS_PAUSED;
        break;
      case JOB_CONTROL_CANCEL:
      case JOB_CONTROL_DELETE:
        MarkDeleting(c);
        break;
      case JOB_CONTROL_RESTART:
        // A job still being spooled or played is left as it is, though the call still succeeds.
        if (c.finished && !c.playing) {
          c.status &= ~(JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_ERROR);
          c.status |= JOB_STATUS_RESTART;
          c.pagesPrinted = 0;
          wake = true;
        }
        break;
      case JOB_CONTROL_SENT_TO_PRINTER:
        c.status |= JOB_STATUS_COMPLETE;
        break;
      case JOB_CONTROL_LAST_PAGE_EJECTED:
        c.status |= JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED;
        c.pagesPrinted = c.totalPages;
        break;
      case JOB_CONTROL_RETAIN:
        c.status |= JOB_STATUS_RETAINED;
        break;
      case JOB_CONTROL_RELEASE:
        c.status &= ~JOB_STATUS_RETAINED;
        break;
      default:
        break;
      }
    };
    // A change the job's description does not keep is not made.
    if (!KeepJobChange(*j, change)) return FALSE;
  }
  if (wake) Despool();
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  PLAT_API_CALL;
  return EnumJobsImpl("EnumJobsW", hPrinter, FirstJob, NoJobs, Level, pJob, cbBuf, pcbNeeded, pcReturned, false);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  PLAT_API_CALL;
  // The W and A calls pass their own names, so a failure can be injected into one and not the
  // other.
  return EnumJobsImpl("EnumJobsA", hPrinter, FirstJob, NoJobs, Level, pJob, cbBuf, pcbNeeded, pcReturned, true);
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"
