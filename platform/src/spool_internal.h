// Shared internals of the spooler: registry layout, printer and driver
// records, handles, jobs, record packing and port monitors.
#pragma once
#include "internal.h"
#include "winspool.h"
#include "winsplp.h"
#include "winreg.h"
#include <map>
#include <mutex>
#include <sys/types.h>
#include <string>
#include <vector>

namespace plat::spool {

inline constexpr char16_t kPrintKey[] = u"System\\CurrentControlSet\\Control\\Print";
inline constexpr char16_t kPrintersKey[] = u"System\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr char16_t kDriversKey[] =
    u"System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
inline constexpr char16_t kProcessorsKey[] =
    u"System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors";
inline constexpr char16_t kMonitorsKey[] = u"System\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr char16_t kEnvironment[] = u"Windows x64";
inline constexpr char16_t kDriverDir[] = u"C:\\Windows\\System32\\spool\\drivers\\x64";
inline constexpr char16_t kSpoolDir[] = u"C:\\Windows\\System32\\spool\\PRINTERS";
inline constexpr char16_t kDefaultProcessor[] = u"winprint";

// One lock guards every spooler record; it is never held while a driver,
// monitor or port is called.
std::recursive_mutex &Lock();

// A registry call's answer: true for success; out of memory throws
// std::bad_alloc, so that the spooler's call fails whole rather than take it
// for a missing key or a value written; another failure is left as the last
// error.
bool RegAnswer(LSTATUS e);

// Registry helpers over HKLM (values missing read as empty/0). A registry
// call out of memory throws std::bad_alloc; the others answer false with the
// last error set (Open: ERROR_FILE_NOT_FOUND for a missing key).
class Key {
public:
  Key() = default;
  ~Key();
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;
  bool Open(std::u16string_view path, bool create = false);
  HKEY get() const { return h_; }
  std::u16string Str(const char16_t *name) const;
  DWORD Dword(const char16_t *name, DWORD dflt = 0) const;
  std::string Binary(const char16_t *name) const;
  std::vector<std::u16string> Multi(const char16_t *name) const;
  bool Has(const char16_t *name) const;
  bool SetStr(const char16_t *name, std::u16string_view v);
  bool SetDword(const char16_t *name, DWORD v);
  bool SetBinary(const char16_t *name, const std::string &v);
  bool SetMulti(const char16_t *name, const std::vector<std::u16string> &v);
  bool Delete(const char16_t *name); // a missing value counts as deleted
  std::vector<std::u16string> SubKeys() const;

private:
  HKEY h_ = nullptr;
};
// Deletes a key and everything below it (a missing key counts as deleted).
bool DeleteTree(std::u16string_view path);
std::u16string Join(std::u16string_view a, std::u16string_view b);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// A name usable as one registry key component (printer, driver, port,
// monitor): not empty, no backslash, at most 220 characters.
bool ValidName(std::u16string_view name);

struct Printer {
  std::u16string name, share, port, driver, comment, location, sepFile, processor, datatype, parameters;
  DWORD attributes = 0, priority = 1, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  DWORD dnsTimeout = 15000, txTimeout = 90, dsAction = DSPRINT_UNPUBLISH;
  std::string devmode; // global default DEVMODEW, "" for none
  std::u16string server; // print server the printer is reached through (no backslashes), "" for none
};
// True when some printer is reached through the print server (name without backslashes).
bool IsPrinterServer(std::u16string_view server);
bool LoadPrinter(std::u16string_view name, Printer &p); // registry key name -> record
// Writes the record; call inside a RegistryBatch, which a failure undoes.
bool SavePrinter(const Printer &p);
std::vector<std::u16string> PrinterNames();

struct Driver {
  std::u16string name, driverPath, dataFile, configFile, helpFile, monitor, datatype;
  std::vector<std::u16string> dependent;
  DWORD version = 3;
};
bool LoadDriver(std::u16string_view name, Driver &d); // full Windows paths
// A file of a driver as a full Windows path (a bare name lives in the
// driver folder's "3").
std::u16string DriverFile(std::u16string_view file);

// DEVMODE bytes (dmSize + dmDriverExtra) of a caller's DEVMODEW; "" when
// NULL or malformed.
std::string DevModeBytes(const DEVMODEW *dm);
std::string DevModeToAnsi(const std::string &w);
std::string DevModeFromAnsi(const DEVMODEA *dm);

// Open printer or server handles.
struct Handle {
  static constexpr uint32_t kMagic = 0x50524E54u;
  uint32_t magic = kMagic;
  bool server = false;
  std::u16string printer;
  ACCESS_MASK access = 0;
  std::u16string datatype;
  std::string devmode;
  std::u16string shownName; // a client-side rendering name the handle was opened with
  DWORD docJob = 0; // job of StartDocPrinter still open
  bool inPage = false;
};
Handle *HandleOf(HANDLE h); // last error ERROR_INVALID_HANDLE when bad
Handle *PrinterHandleOf(HANDLE h); // also refuses server handles
Handle *NewHandle();
void FreeHandle(Handle *h);

struct Job {
  DWORD id = 0;
  std::u16string printer, machine, user, document, notify, datatype, processor, parameters, driver, outputFile, port;
  std::string devmode;
  DWORD status = 0, priority = 1, position = 0, startTime = 0, untilTime = 0, totalPages = 0, pagesPrinted = 0;
  DWORD size = 0;
  SYSTEMTIME submitted{};
  bool writerOpen = false; // StartDocPrinter .. EndDocPrinter
  bool playing = false;
  bool finished = false; // EndDocPrinter done
  bool givenUp = false;  // its deletion mark is the play-out's giving up, not a deletion asked for
  std::string spoolHost;
};
// A deletion asked for: the job goes once nobody plays or writes it.
inline void MarkDeleting(Job &j) {
  j.status |= JOB_STATUS_DELETING;
  j.givenUp = false;
}
// This process's queue (spool_queue.cpp). Its first use on a machine root
// takes up the jobs that a spooler which died left in the spool folder.
std::map<DWORD, Job> &Jobs();
// Takes up what an earlier take-up had to leave (held under Lock()).
void TakeUpLeftJobs();
void ResetJobs();
void RemoveJobLocked(DWORD id); // spool file and description too; allocates nothing
// Removes a job's spool file and description, leaving the job in the queue
// (a play that holds the spool file open reads on); allocates nothing.
void RemoveJobFiles(const Job &j);
// Writes the job's description beside its spool file, whole or not at all;
// false, with the store's error as the last error, when it could not be
// written (the description already there is kept).
bool SaveJobLocked(const Job &j);
// The same naming another process as the job's spooler.
bool SaveDescription(const Job &j, pid_t owner);
// The same after a change already kept: false when the description could not
// be rewritten (out of memory included) and was left as it was.
bool ResaveJobLocked(const Job &j) noexcept;
// WriteWhole at offset `at` for a job's own bytes (its spool file, the file
// it is printed to), which PlatLimitJobFileRoom can make a disk that fills up.
int WriteJobBytes(int fd, off_t at, const void *data, size_t n, size_t *written);
DWORD CountJobs(std::u16string_view printer);

// The spool folder's lock across processes (on its job-id counter): held
// while job files are made and while a queue is taken up. Take it only
// after the process's queue is in use (Jobs()).
class QueueLock {
public:
  QueueLock();
  ~QueueLock();
  QueueLock(const QueueLock &) = delete;
  QueueLock &operator=(const QueueLock &) = delete;
  int fd() const { return fd_; } // the counter file; -1 when it could not be locked

private:
  int fd_ = -1;
};

// The spooler context: while set, the caller acts as the spooler (full
// access, no UI).
bool InSpooler();
struct SpoolerScope {
  SpoolerScope();
  ~SpoolerScope();
};

// Injected failures: true (last error set) when this use of api fails.
bool Injected(const char *api);
DWORD InjectedError(const char *api); // same for calls answering an error code

// Two-call packing of records followed by their strings and DEVMODEs.
class Packer {
public:
  Packer(size_t recordSize, bool ansi) : size_(recordSize), ansi_(ansi) {}
  void Begin(const void *fixed);
  void Str(size_t offset, std::u16string_view s);
  void OptStr(size_t offset, const std::u16string &s) {
    if (!s.empty()) Str(offset, s);
  }
  void Multi(size_t offset, const std::vector<std::u16string> &list);
  void DevMode(size_t offset, const std::string &devmodeW); // "" leaves NULL
  void Bytes(size_t offset, const void *data, size_t n, size_t align);
  // The two-call protocol: FALSE with ERROR_INSUFFICIENT_BUFFER and
  // *needed when cb is too small; counts in *returned.
  BOOL Emit(LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned = nullptr) const;

private:
  struct Blob {
    size_t record, offset, align;
    std::string bytes;
  };
  size_t size_;
  bool ansi_;
  std::vector<std::string> records_;
  std::vector<Blob> blobs_;
};

// Job records for GetJob/EnumJobs.
void PackJob(Packer &p, const Job &j, DWORD level);

// Play-out of finished jobs to their ports (spool_play.cpp).
void Despool();
// A port's write for a job: one that took nothing shows the job in error
// while its bytes are offered again; one that took bytes ends that.
void ShowWriteOutcome(DWORD jobId, bool tookNothing);
// Port monitors (spool_ports.cpp): the table of the monitor a port belongs
// to, or nullptr (last error set).
const MONITOR *PortMonitorFor(std::u16string_view port);
// Since when a port has been refusing writes in this process: the later of
// its last byte taken and the first write it took nothing of since it last
// took all it was offered (0: neither).
ULONGLONG PortRefusingSince(std::u16string_view port);
// Ends what a play wrote for a job to a file port's file (a parallel port's
// too): a play that failed or was stopped takes it all back, the file cut
// through the descriptor the job was written through (never by name) to the
// length it had when the job's document began on the port, so that it holds
// the earlier jobs only; the job's note in the port's turn goes with it. A
// play that ended whole marks its note so, and the note goes as the turn
// ends, after the job's record was saved. Called while the play holds the
// port's turn; allocates nothing.
void EndPortFileJob(DWORD jobId, bool failed) noexcept;
// Whether a write of the job to a file port's file failed: the port takes
// no more of it, so its play ends.
bool PortFileJobFailed(DWORD jobId) noexcept;
// A play's turn on a port (its lock file, held and open for reading and
// writing) keeps the start of a file job played on the port: PortStartDoc
// notes it there before the job's first byte and it lasts until the job's
// record says how the play ended, so that a note found when the turn is
// taken is a killed play's. Called once the turn is held, EnterPortTurn
// settles it (NotedJobPrinted; what a play killed part-way left in the
// port's file is cut back) and makes the turn the one the thread's
// PortStartDoc notes in until LeavePortTurn; a note that could not be
// settled keeps file jobs off the port, each refused with an event-log
// entry naming the port, its file and the turn's lock file.
void EnterPortTurn(int turnFd) noexcept;
void LeavePortTurn() noexcept;
// The Windows path of the lock file of a port's turn
// ("C:\Windows\System32\spool\PRINTERS\port-<name>.lck").
std::u16string PortTurnFile(std::u16string_view port);
// Settling a note left in a port's turn looks at the job it names first:
// whether the job was printed (its record says so, or is gone after a play
// the note says ended whole, whose record is then made to say what that
// play's end would have: printed, or removed when not kept and no live
// process holds the job), so that it is never cut back. A job not printed is cut back and played again; one gone
// after a play stopped part-way is cut back. Unknown: neither could be told
// (the note is kept). May throw std::bad_alloc.
enum class NotedJob { Printed, NotPrinted, Unknown };
NotedJob NotedJobPrinted(DWORD jobId, bool playedWhole);
// The same for a job of no queue of this process, by its record on disk.
NotedJob NotedRecordPrinted(DWORD jobId, bool playedWhole);
// Whether a job's record on disk says it was printed (1), settled so by
// another process's play, or is gone (-1); 0 otherwise.
int RecordSettledElsewhere(const Job &j);
// A test's step before each write-like host call of the spooler's own from
// a document's start on (PlatOnSpoolWrite). Allocates nothing.
void SpoolWriteStep() noexcept;
void ResetPorts();
void ResetPlay();

// Driver UI library entries (spool_printers.cpp).
void SendPrinterEvent(const std::u16string &printer, INT event);

} // namespace plat::spool
