// The spooler's play-out of finished jobs: each job goes to its port through
// the port monitor, or through the language monitor its driver names
// (loaded with InitializePrintMonitor, the port opened once with
// OpenPortEx). Bytes a monitor does not take are offered again, the job
// shown in error meanwhile, until the job is deleted, the port has taken
// no byte for the printer's transmission-retry time-out or a file port's
// write of the job failed (it takes no more of it); a job given up on
// is marked as being deleted while its document ends, so that a monitor
// stops it, and then stays in error.
#include "spool_internal.h"
#include "files.h"
#include "paths.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace plat;
using namespace plat::spool;

namespace {

constexpr DWORD kChunk = 4096;      // bytes offered per WritePort
constexpr size_t kPiece = 64 * 1024; // bytes of the spool file held at once
constexpr DWORD kRetryPauseMs = 100; // pause after a call that took nothing

struct LanguageMonitor {
  HMODULE module = nullptr;
  LPMONITOREX table = nullptr;
  std::map<std::u16string, HANDLE> ports; // folded port name -> monitor's handle
};

struct PlayState {
  std::mutex m;
  std::map<std::u16string, LanguageMonitor> monitors; // folded monitor name
  MONITOR portTableCopy{};
};
PlayState &Play() {
  static PlayState s;
  return s;
}

thread_local bool t_despooling = false;

std::u16string Fold(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) out += FoldChar(c);
  return out;
}

// The language monitor of a name, loaded on first use (nullptr, last error
// set, when it cannot be).
LanguageMonitor *MonitorFor(const std::u16string &name) {
  std::lock_guard<std::mutex> g(Play().m);
  auto it = Play().monitors.find(Fold(name));
  if (it != Play().monitors.end()) return &it->second;
  Key k;
  std::u16string root = Join(kMonitorsKey, name);
  if (!ValidName(name) || !k.Open(root)) {
    SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
    return nullptr;
  }
  std::u16string dll = k.Str(u"Driver");
  if (dll.find(u'\\') == std::u16string::npos) dll = u"C:\\Windows\\System32\\" + dll;
  HMODULE mod = LoadLibraryW(dll.c_str());
  if (!mod) return nullptr;
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(reinterpret_cast<void *>(GetProcAddress(mod, "InitializePrintMonitor")));
  LPMONITOREX table = init ? init(root.data()) : nullptr;
  if (!table || table->dwMonitorSize < sizeof(MONITOR)) {
    FreeLibrary(mod);
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  LanguageMonitor &lm = Play().monitors[Fold(name)];
  lm.module = mod;
  lm.table = table;
  return &lm;
}

// One job at a time per port on the whole machine root, whichever thread
// or process despools it: an exclusive lock on a file of the spool folder
// named after the port, which also keeps where a file job began from before
// its first byte until its record says how its play ended. Waiting sleeps
// on the platform's clock with a short real pause, so that the holder's own
// waits can run; in a private root it lasts as long as the holder plays. For
// a lock file that another user can hold the wait is bounded; past it, as
// when the lock file cannot be opened, the job is not played.
class PortTurn {
public:
  explicit PortTurn(std::u16string_view port) {
    char host[4096];
    if (!PlatHostPath(PortTurnFile(port).c_str(), host, sizeof host)) return;
    if (!MakeHostFolders(std::filesystem::path(host).parent_path())) return;
    SpoolWriteStep();
    fd_ = ::open(host, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    busy_ = fd_ < 0 || !LockExclusive(fd_, [] {
      Sleep(1);
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    });
    // The lock file keeps a file job's start while it plays (EnterPortTurn).
    if (!busy_) EnterPortTurn(fd_);
  }
  ~PortTurn() {
    if (!busy_) LeavePortTurn();
    if (fd_ >= 0) ::close(fd_); // closing the file ends the lock
  }
  PortTurn(const PortTurn &) = delete;
  PortTurn &operator=(const PortTurn &) = delete;
  bool busy() const { return busy_; }

private:
  int fd_ = -1;
  bool busy_ = true; // until the lock is held
};

bool JobDeleting(DWORD id) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Jobs().find(id);
  return it == Jobs().end() || (it->second.status & JOB_STATUS_DELETING);
}

// Marks a job given up on as being deleted, unless a deletion was asked for.
void GiveUp(DWORD id) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Jobs().find(id);
  if (it == Jobs().end() || (it->second.status & JOB_STATUS_DELETING)) return;
  it->second.status |= JOB_STATUS_DELETING;
  it->second.givenUp = true;
}

// Sends one job, the port's turn held; false (job in error) when it could
// not be delivered.
bool PlayJob(const Job &job, DWORD retrySeconds) {
  // What is sent is the bytes the job spooled, no more: a spool file that
  // holds fewer is not sent at all, and one that cannot be read to the end
  // fails the job.
  UniqueFd in(::open(job.spoolHost.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || ULONGLONG(st.st_size) < job.size) return false;
  // The spool file is read a piece at a time: [offset, length) of `piece`
  // is what has not been taken yet.
  std::vector<char> piece(kPiece);
  size_t offset = 0, length = 0;
  ULONGLONG unread = job.size;
  bool readFailed = false;
  // Keeps at least a chunk ahead while the job has more.
  auto refill = [&] {
    if (length - offset >= kChunk || !unread) return;
    std::memmove(piece.data(), piece.data() + offset, length - offset);
    length -= offset;
    offset = 0;
    const size_t want = size_t(std::min<ULONGLONG>(piece.size() - length, unread));
    ssize_t n;
    do n = ::read(in.get(), piece.data() + length, want);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      readFailed = true;
      unread = 0;
      return;
    }
    length += size_t(n);
    unread -= ULONGLONG(n);
  };
  if (!job.outputFile.empty()) {
    char host[4096];
    if (!PlatHostPath(job.outputFile.c_str(), host, sizeof host) || RefusesWriting(host) ||
        !MakeHostFolders(std::filesystem::path(host).parent_path()))
      return false;
    UniqueFd out(::open(host, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) return false;
    // Every byte must reach the file: a write or a close that fails, the
    // disk full included, fails the job.
    off_t at = 0;
    for (refill(); offset < length; refill()) {
      size_t written = 0;
      if (WriteJobBytes(out.get(), at, piece.data() + offset, length - offset, &written)) return false;
      at += off_t(written);
      offset = length;
    }
    return !readFailed && ::close(out.release()) == 0;
  }
  const MONITOR *portMonitor = PortMonitorFor(job.port);
  if (!portMonitor) return false;
  Driver driver;
  LoadDriver(job.driver, driver);
  const MONITOR *target = portMonitor;
  HANDLE port = nullptr;
  bool ownPort = true;
  std::u16string portName = job.port, printer = job.printer;
  if (!driver.monitor.empty()) {
    LanguageMonitor *lm = MonitorFor(driver.monitor);
    if (!lm) return false;
    target = &lm->table->Monitor;
    // The monitor's port is kept open once its entry is made.
    auto [it, made] = lm->ports.try_emplace(Fold(portName), nullptr);
    if (made) {
      MONITOR copy = *portMonitor;
      if (!target->pfnOpenPortEx || !target->pfnOpenPortEx(portName.data(), printer.data(), &it->second, &copy)) {
        lm->ports.erase(it);
        return false;
      }
    }
    port = it->second;
    ownPort = false;
  } else if (!target->pfnOpenPort || !target->pfnOpenPort(portName.data(), &port)) {
    return false;
  }
  // The port and the document begun are ended however the play ends; a job
  // that failed or was stopped leaves nothing of it in a file port's file.
  // The port's turn is held till after, and till the job's record is saved.
  bool inDoc = false, ok = false;
  AtScopeEnd end([&] {
    if (inDoc) {
      GiveUp(job.id);
      if (target->pfnEndDocPort) target->pfnEndDocPort(port);
    }
    if (ownPort && target->pfnClosePort) target->pfnClosePort(port);
    EndPortFileJob(job.id, !ok || JobDeleting(job.id));
  });
  std::u16string document = job.document, datatype = job.datatype;
  DOC_INFO_1W doc{document.data(), nullptr, datatype.data()};
  if (target->pfnStartDocPort &&
      target->pfnStartDocPort(port, printer.data(), job.id, 1, reinterpret_cast<LPBYTE>(&doc))) {
    inDoc = true;
    // The wait counts from when the port began refusing, whoever offered it
    // the bytes, so that a pause with nothing to send does not count.
    const ULONGLONG started = GetTickCount64();
    ok = true;
    for (refill(); offset < length; refill()) {
      if (JobDeleting(job.id)) break;
      DWORD offer = DWORD(std::min<size_t>(kChunk, length - offset)), taken = 0;
      BOOL wrote = target->pfnWritePort(port, reinterpret_cast<LPBYTE>(piece.data() + offset), offer, &taken);
      taken = std::min(taken, offer);
      offset += taken;
      if (!wrote || !taken) {
        // A file port whose write failed takes no more of the job: it ends
        // now rather than at the retry time.
        if (PortFileJobFailed(job.id) ||
            GetTickCount64() - std::max(started, PortRefusingSince(job.port)) >= ULONGLONG(retrySeconds) * 1000) {
          ok = false;
          break;
        }
        Sleep(kRetryPauseMs);
      }
    }
    // A job given up on, or whose spool file ended early, is being deleted
    // before its document ends, so that a monitor sends nothing more of it.
    if (readFailed) ok = false;
    if (!ok) GiveUp(job.id);
    // A document end that could not deliver what it held fails the job.
    inDoc = false;
    if (target->pfnEndDocPort && !target->pfnEndDocPort(port)) ok = false;
  }
  return ok;
}

// Ends a job's play-out: printed (and removed unless kept), or in error.
// Allocates nothing, so that it follows a play however it ended.
void FinishPlay(DWORD id, bool ok, bool keep) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Jobs().find(id);
  if (it == Jobs().end()) return;
  Job &j = it->second;
  j.playing = false;
  // The error shown while bytes were offered again ends with the play-out.
  j.status &= ~(JOB_STATUS_PRINTING | JOB_STATUS_ERROR);
  if (j.givenUp) j.status &= ~JOB_STATUS_DELETING;
  j.givenUp = false;
  if (j.status & JOB_STATUS_DELETING) {
    RemoveJobLocked(j.id);
  } else if (!ok) {
    // A monitor may have reported the job done before it failed.
    j.status = (j.status & ~(JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE)) | JOB_STATUS_ERROR;
    j.pagesPrinted = 0;
    // A description that cannot say so stays as it stood during the play: a
    // spooler taking the job up after this one ends does with it what it does
    // with a job whose spooler died during its play.
    ResaveJobLocked(j);
  } else {
    j.status |= JOB_STATUS_PRINTED;
    j.pagesPrinted = j.totalPages;
    // A kept job whose description cannot say it was printed goes as one not
    // kept does: a spooler taking it up would print it again.
    if (!keep || !ResaveJobLocked(j)) RemoveJobLocked(j.id);
  }
}

} // namespace

namespace plat::spool {

void Despool() {
  if (t_despooling) return; // the loop below picks up what a nested call would
  t_despooling = true;
  struct Done {
    ~Done() { t_despooling = false; }
  } done;
  // The play is the spooler's own work, not the call that woke it; the
  // monitors' calls into the platform answer for themselves. Out of memory
  // fails the job being chosen or played, never the call, and the play goes
  // on with the rest of the queue: no finished job is left waiting with
  // nothing to wake it.
  ForeignCall foreign;
  SpoolerScope scope;
  try {
    std::lock_guard<std::recursive_mutex> g(Lock());
    TakeUpLeftJobs();
  } catch (const std::bad_alloc &) {
    // The jobs left are taken up at the next wake; the queue's own play now.
  }
  for (;;) {
    Job job;
    DWORD retry = 90;
    bool keep = false, chosen = false;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      Job *next = nullptr;
      for (auto &[id, j] : Jobs()) {
        if (!j.finished || j.playing ||
            (j.status & (JOB_STATUS_PAUSED | JOB_STATUS_PRINTED | JOB_STATUS_ERROR | JOB_STATUS_DELETING)))
          continue;
        // Out of memory in choosing the job fails it as in playing it.
        bool held = false;
        try {
          Printer p;
          held = !LoadPrinter(j.printer, p) || (p.status & PRINTER_STATUS_PAUSED);
          if (!held) {
            retry = p.txTimeout ? p.txTimeout : 90;
            keep = (p.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS) != 0;
            job = j;
            chosen = true;
          }
        } catch (const std::bad_alloc &) {
        }
        if (held) continue;
        next = &j;
        break;
      }
      if (!next) break;
      next->playing = true;
      next->status = (next->status | JOB_STATUS_PRINTING) & ~JOB_STATUS_RESTART;
      if (!chosen) job.id = next->id;
    }
    // The job's record is saved in its port's turn, so that a file job's
    // note lasts until the record says how its play ended. A job whose
    // record another process's settling of a killed play said printed is
    // not played again; one whose record is gone (removed from outside, or
    // by a settling that could not say printed) is not played either, and
    // goes in error with its record written anew.
    bool ok = false;
    std::optional<PortTurn> turn;
    if (chosen) {
      try {
        turn.emplace(job.port);
        if (!turn->busy()) {
          const int settled = RecordSettledElsewhere(job);
          ok = settled > 0 || (settled == 0 && PlayJob(job, retry));
        }
      } catch (const std::bad_alloc &) {
      }
    }
    FinishPlay(job.id, ok, keep);
    turn.reset();
  }
}

NotedJob NotedJobPrinted(DWORD id, bool playedWhole) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Jobs().find(id);
  if (it == Jobs().end()) return NotedRecordPrinted(id, playedWhole);
  const Job &j = it->second;
  if (j.status & JOB_STATUS_PRINTED) return NotedJob::Printed;
  if (!playedWhole) return NotedJob::NotPrinted;
  // Played whole, its record not saved: what the play's end would have kept.
  Printer p;
  FinishPlay(id, true, LoadPrinter(j.printer, p) && (p.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS));
  return NotedJob::Printed;
}

std::u16string PortTurnFile(std::u16string_view port) {
  std::u16string name = u"C:\\Windows\\System32\\spool\\PRINTERS\\port-";
  static const char16_t kHex[] = u"0123456789abcdef";
  for (char16_t c : port) {
    c = FoldChar(c);
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
      name += c;
    } else {
      name += u'_';
      for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(c >> shift) & 0xF];
    }
  }
  return name + u".lck";
}

void ShowWriteOutcome(DWORD jobId, bool tookNothing) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Jobs().find(jobId);
  if (it == Jobs().end()) return;
  if (tookNothing) it->second.status |= JOB_STATUS_ERROR;
  else it->second.status &= ~JOB_STATUS_ERROR;
}

void ResetPlay() {
  std::map<std::u16string, LanguageMonitor> monitors;
  {
    std::lock_guard<std::mutex> g(Play().m);
    monitors.swap(Play().monitors);
  }
  SpoolerScope scope;
  ForeignCall foreign;
  for (auto &[name, lm] : monitors) {
    for (auto &[port, h] : lm.ports)
      if (lm.table->Monitor.pfnClosePort) lm.table->Monitor.pfnClosePort(h);
    FreeLibrary(lm.module);
  }
}

} // namespace plat::spool

extern "C" void PlatRunSpooler(void) { Despool(); }
