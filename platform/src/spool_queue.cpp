// The spooler's queue kept on disk: each job's description lies beside its
// spool file (00001.SHD beside 00001.SPL), replaced whole through a
// temporary file, so that a spooler starting on the machine root takes up
// the jobs of one that died and plays them from their beginning.
//
// Every process on a root is a spooler of its own jobs. It marks itself
// alive with a lock on the byte at its process id in "spooler.lck" (the
// system drops it when the process dies), and each description names its
// process. The first use of the queue in a process (and after a fork) takes
// up the jobs whose process is gone: a finished job goes back in the queue,
// anything that cannot be played whole is removed with an event-log entry.
// A job is taken up only once its description names the process that took
// it (until then another process may take it up as well); one that could
// not be, or a queue whose lock could not be had, waits for the next
// play-out.
#include "spool_internal.h"
#include "paths.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;
using namespace plat::spool;

namespace {

constexpr char kMagic[] = "QX job description 1";
constexpr DWORD kEventJobRemoved = 20; // event id of a job removed when the queue is taken up

// The room a test leaves the jobs' own files (PlatLimitJobFileRoom).
HostRoom g_jobFileRoom;
ResetHook g_resetJobFileRoom([] { PlatLimitJobFileRoom(0, 0); });

struct QueueState {
  std::map<DWORD, Job> jobs;
  pid_t pid = 0;      // process the queue belongs to
  std::string root;   // machine root it was taken up on
  int aliveFd = -1;   // "spooler.lck", this process's byte locked
  bool restoring = false;
  bool takeUpAgain = false; // the last take-up left jobs of dead processes
};
QueueState &State() {
  static QueueState s;
  return s;
}

std::string SpoolFolderHost() {
  char host[4096];
  if (!PlatHostPath(kSpoolDir, host, sizeof host)) return {};
  return host;
}

std::string IdName(DWORD id, const char *suffix) {
  char n[48];
  std::snprintf(n, sizeof n, "%05u%s", id, suffix);
  return n;
}

// The lock of one byte at a process's id.
struct flock ProcessByte(pid_t pid, short type) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = off_t(pid);
  l.l_len = 1;
  return l;
}

// Whether another process that spools on this root is alive; unsure counts
// as alive, so that nothing of it is touched.
bool OtherAlive(pid_t pid) {
  QueueState &s = State();
  if (s.aliveFd < 0) return true;
  if (pid <= 0) return false;
  struct flock l = ProcessByte(pid, F_WRLCK);
  if (::fcntl(s.aliveFd, F_GETLK, &l) != 0) return true;
  return l.l_type != F_UNLCK;
}

void MarkAlive(const std::string &folder) {
  QueueState &s = State();
  if (s.aliveFd >= 0) ::close(s.aliveFd); // after a fork the parent's lock stays the parent's
  s.aliveFd = -1;
  if (folder.empty() || !MakeHostFolders(folder)) return;
  s.aliveFd = ::open((folder + "/spooler.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (s.aliveFd < 0) return;
  struct flock l = ProcessByte(s.pid, F_WRLCK);
  if (::fcntl(s.aliveFd, F_SETLK, &l) != 0) {
    ::close(s.aliveFd);
    s.aliveFd = -1;
  }
}

std::string Hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string &text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += char(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

struct Description {
  Job job;
  pid_t owner = 0;
};

// The fields a description keeps, by name.
constexpr std::pair<const char *, std::u16string Job::*> kTexts[] = {
    {"Printer", &Job::printer},     {"Machine", &Job::machine},       {"User", &Job::user},
    {"Document", &Job::document},   {"Notify", &Job::notify},         {"Datatype", &Job::datatype},
    {"Processor", &Job::processor}, {"Parameters", &Job::parameters}, {"Driver", &Job::driver},
    {"OutputFile", &Job::outputFile}, {"Port", &Job::port}};
constexpr std::pair<const char *, DWORD Job::*> kNumbers[] = {
    {"Id", &Job::id},         {"Status", &Job::status},         {"Priority", &Job::priority},
    {"StartTime", &Job::startTime}, {"UntilTime", &Job::untilTime}, {"TotalPages", &Job::totalPages},
    {"PagesPrinted", &Job::pagesPrinted}, {"Size", &Job::size}};
constexpr std::pair<const char *, WORD SYSTEMTIME::*> kSubmitted[] = {
    {"Year", &SYSTEMTIME::wYear},     {"Month", &SYSTEMTIME::wMonth},   {"DayOfWeek", &SYSTEMTIME::wDayOfWeek},
    {"Day", &SYSTEMTIME::wDay},       {"Hour", &SYSTEMTIME::wHour},     {"Minute", &SYSTEMTIME::wMinute},
    {"Second", &SYSTEMTIME::wSecond}, {"Milliseconds", &SYSTEMTIME::wMilliseconds}};

// The status a description keeps: not what a play-out shows only while it
// lasts (the error of bytes offered again, the deletion mark of a job given up on).
DWORD LastingStatus(const Job &j) {
  DWORD status = j.status;
  if (j.playing) status &= ~JOB_STATUS_ERROR;
  if (j.givenUp) status &= ~JOB_STATUS_DELETING;
  return status;
}

std::string Describe(const Job &j, pid_t owner) {
  std::string t = std::string(kMagic) + "\n";
  for (auto [name, field] : kTexts) t += std::string(name) + "=" + EscapeLineText(j.*field) + "\n";
  for (auto [name, field] : kNumbers)
    t += std::string(name) + "=" + std::to_string(field == &Job::status ? LastingStatus(j) : j.*field) + "\n";
  for (auto [name, field] : kSubmitted)
    t += std::string("Submitted") + name + "=" + std::to_string(j.submitted.*field) + "\n";
  t += "DevMode=" + Hex(j.devmode) + "\n";
  t += std::string("Spooled=") + (j.finished ? "1" : "0") + "\n";
  t += "Process=" + std::to_string(owner) + "\n";
  t += "End\n";
  return t;
}

// Reads a description; false when it is not one whole description of job id.
bool ReadDescription(const std::string &path, DWORD id, Description &d) {
  std::string text;
  {
    UniqueFile f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) text.append(buf, n);
  }
  std::map<std::string, std::string> v;
  size_t at = 0;
  bool end = false;
  for (bool first = true; at < text.size() && !end; first = false) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (first) {
      if (line != kMagic) return false;
    } else if (line == "End") {
      end = true;
    } else {
      size_t eq = line.find('=');
      if (eq == std::string::npos) return false;
      v[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  if (!end) return false;
  auto number = [&](const std::string &name, unsigned long long *out) {
    auto it = v.find(name);
    if (it == v.end() || it->second.empty()) return false;
    char *stop = nullptr;
    *out = std::strtoull(it->second.c_str(), &stop, 10);
    return *stop == '\0';
  };
  Job &j = d.job;
  unsigned long long n = 0;
  for (auto [name, field] : kTexts) {
    if (!v.count(name)) return false;
    j.*field = UnescapeLineText(v[name]);
  }
  for (auto [name, field] : kNumbers) {
    if (!number(name, &n)) return false;
    j.*field = DWORD(n);
  }
  for (auto [name, field] : kSubmitted) {
    if (!number(std::string("Submitted") + name, &n)) return false;
    j.submitted.*field = WORD(n);
  }
  j.devmode = Unhex(v["DevMode"]);
  if (j.id != id || !number("Spooled", &n)) return false;
  j.finished = n != 0;
  if (!number("Process", &n)) return false;
  d.owner = pid_t(n);
  return true;
}

void ReportRemoved(const std::string &files, const char16_t *reason) {
  HANDLE source = RegisterEventSourceW(nullptr, u"Print");
  if (!source) return;
  std::u16string what = FromUtf8(files);
  LPCWSTR strings[2] = {what.c_str(), reason};
  ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, kEventJobRemoved, nullptr, 2, 0, strings, nullptr);
  DeregisterEventSource(source);
}

// Takes up the jobs of spoolers that died, under the queue lock; false when
// it left some for later.
bool TakeUpQueue(std::map<DWORD, Job> &jobs, const std::string &folder) {
  QueueLock lock;
  if (lock.fd() < 0) return false;
  UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return true;
  std::set<DWORD> ids;
  std::vector<std::string> temporary;
  while (dirent *e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name.size() < 9 || name[5] != '.' || name.find_first_not_of("0123456789") != 5) continue;
    const std::string rest = name.substr(6);
    if (rest == "SPL" || rest == "SHD") {
      ids.insert(DWORD(std::strtoul(name.c_str(), nullptr, 10)));
    } else if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".tmp") == 0 &&
               rest.find_first_not_of("0123456789") == rest.size() - 4) {
      const pid_t pid = pid_t(std::strtol(rest.c_str(), nullptr, 10));
      if (pid != State().pid && !OtherAlive(pid)) temporary.push_back(name);
    }
  }
  dir.reset();
  for (const std::string &name : temporary) std::remove((folder + "/" + name).c_str());
  bool whole = true;
  for (DWORD id : ids) {
    if (jobs.count(id)) continue;
    const std::string spl = folder + "/" + IdName(id, ".SPL"), shd = folder + "/" + IdName(id, ".SHD");
    const bool hasSpl = ::access(spl.c_str(), F_OK) == 0, hasShd = ::access(shd.c_str(), F_OK) == 0;
    Description d;
    const bool readable = hasShd && ReadDescription(shd, id, d);
    // A live spooler's job, or one a spooler has just removed (spool file first).
    const bool live = readable && d.owner != State().pid && OtherAlive(d.owner);
    const bool gone = !hasSpl && (!hasShd || ::access(shd.c_str(), F_OK) != 0);
    if (live || gone) continue;
    auto drop = [&](const char16_t *reason) {
      std::string files;
      if (hasSpl) files = IdName(id, ".SPL");
      if (hasShd) {
        if (!files.empty()) files += ' ';
        files += IdName(id, ".SHD");
      }
      std::remove(spl.c_str());
      std::remove(shd.c_str());
      if (reason) ReportRemoved(files, reason);
    };
    if (!hasShd) {
      drop(u"the spool file has no job description");
      continue;
    }
    if (!readable) {
      drop(u"the job description cannot be read");
      continue;
    }
    if (!hasSpl) {
      drop(u"the job description has no spool file");
      continue;
    }
    struct stat st{};
    Printer p;
    if (!d.job.finished || ::stat(spl.c_str(), &st) != 0 || ULONGLONG(st.st_size) < d.job.size) {
      drop(u"the job was not spooled whole");
    } else if (d.job.status & JOB_STATUS_DELETING) {
      drop(nullptr); // deleted before its spooler died
    } else if (!LoadPrinter(d.job.printer, p)) {
      drop(u"the job's printer is gone");
    } else if ((d.job.status & JOB_STATUS_PRINTED) && !(p.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS)) {
      drop(nullptr); // printed, settled so while its spooler lived, and not kept
    } else {
      // A job that was printing starts again from its beginning.
      Job j = std::move(d.job);
      j.status &= ~(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING);
      j.spoolHost = spl;
      if (SaveJobLocked(j)) jobs[id] = std::move(j);
      else whole = false;
    }
  }
  return whole;
}

// Marks the queue as being restored for the scope's lifetime.
class Restoring {
public:
  explicit Restoring(bool &flag) : flag_(flag) { flag_ = true; }
  ~Restoring() { flag_ = false; }
  Restoring(const Restoring &) = delete;
  Restoring &operator=(const Restoring &) = delete;

private:
  bool &flag_;
};

} // namespace

namespace plat::spool {

QueueLock::QueueLock() {
  if (Injected("QueueLock")) return;
  const std::string folder = SpoolFolderHost();
  if (folder.empty() || !MakeHostFolders(folder)) return;
  fd_ = ::open((folder + "/jobid.cnt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A counter file another user can hold is waited for a bounded time.
  if (fd_ >= 0 && !LockExclusive(fd_)) {
    ::close(fd_);
    fd_ = -1;
  }
}

QueueLock::~QueueLock() {
  if (fd_ >= 0) ::close(fd_); // closing the file ends the lock
}

std::map<DWORD, Job> &Jobs() {
  QueueState &s = State();
  if (s.restoring) return s.jobs;
  // The queue in use costs no allocation: its jobs go after changes kept.
  std::string_view root = PlatGetMachineRoot();
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (s.pid != ::getpid() || s.root != root) {
    Restoring restoring(s.restoring);
    if (s.pid != ::getpid()) s.jobs.clear(); // a forked process: the parent's jobs stay the parent's
    s.pid = ::getpid();
    s.root = root;
    const std::string folder = root.empty() ? std::string() : SpoolFolderHost();
    MarkAlive(folder);
    // A take-up cut short (out of memory) is tried again.
    s.takeUpAgain = !folder.empty();
    s.takeUpAgain = s.takeUpAgain && !TakeUpQueue(s.jobs, folder);
  }
  return s.jobs;
}

void TakeUpLeftJobs() {
  QueueState &s = State();
  Jobs();
  if (!s.takeUpAgain || s.restoring) return;
  const std::string folder = SpoolFolderHost();
  Restoring restoring(s.restoring);
  s.takeUpAgain = !folder.empty() && !TakeUpQueue(s.jobs, folder);
}

void ResetJobs() {
  QueueState &s = State();
  s.jobs.clear();
  if (s.aliveFd >= 0) ::close(s.aliveFd);
  s.aliveFd = -1;
  s.takeUpAgain = false;
  s.pid = 0;
  s.root.clear();
}

namespace {
// The description kept beside a job's spool file: its name with .SHD for
// .SPL.
std::string DescriptionPath(const Job &j) { return j.spoolHost.substr(0, j.spoolHost.size() - 4) + ".SHD"; }
} // namespace

bool SaveJobLocked(const Job &j) { return SaveDescription(j, ::getpid()); }

bool SaveDescription(const Job &j, pid_t owner) {
  if (Injected("SaveJobDescription")) return false;
  if (j.spoolHost.size() < 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string shd = DescriptionPath(j);
  const std::string temporary = j.spoolHost.substr(0, j.spoolHost.size() - 4) + "." + std::to_string(::getpid()) + ".tmp";
  const std::string text = Describe(j, owner);
  SpoolWriteStep();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno, temporary));
    return false;
  }
  SpoolWriteStep();
  int error = WriteWhole(fd, text.data(), text.size());
  if (::close(fd) != 0 && !error) error = errno;
  if (!error) SpoolWriteStep();
  if (!error && std::rename(temporary.c_str(), shd.c_str()) != 0) error = errno;
  if (error) {
    std::remove(temporary.c_str());
    SetLastError(ErrorFromErrno(error, shd));
    return false;
  }
  return true;
}

bool ResaveJobLocked(const Job &j) noexcept {
  try {
    return SaveJobLocked(j);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

void RemoveJobFiles(const Job &j) {
  const std::string &spl = j.spoolHost;
  // The spool file goes first: a description left alone is never played.
  // Nothing is allocated: a job goes after a change already kept.
  char shd[4096];
  if (spl.size() > 4 && spl.size() < sizeof shd) {
    SpoolWriteStep();
    std::remove(spl.c_str());
    std::memcpy(shd, spl.data(), spl.size() - 4);
    std::memcpy(shd + spl.size() - 4, ".SHD", 5);
    SpoolWriteStep();
    std::remove(shd);
  }
}

void RemoveJobLocked(DWORD id) {
  auto it = Jobs().find(id);
  if (it == Jobs().end()) return;
  RemoveJobFiles(it->second);
  Jobs().erase(it);
}

NotedJob NotedRecordPrinted(DWORD id, bool playedWhole) {
  const std::string folder = SpoolFolderHost();
  if (folder.empty()) return NotedJob::Unknown;
  const std::string spl = folder + "/" + IdName(id, ".SPL"), shd = folder + "/" + IdName(id, ".SHD");
  QueueLock lock;
  if (lock.fd() < 0) return NotedJob::Unknown;
  const NotedJob gone = playedWhole ? NotedJob::Printed : NotedJob::NotPrinted;
  Description d;
  if (::access(shd.c_str(), F_OK) != 0) return errno == ENOENT ? gone : NotedJob::Unknown;
  // A description that cannot be read is never played: as a job gone.
  if (!ReadDescription(shd, id, d)) return gone;
  if (d.job.status & JOB_STATUS_PRINTED) return NotedJob::Printed;
  if (!playedWhole) return NotedJob::NotPrinted;
  // Its play ended whole: what that play's end would have kept. A process
  // that holds the job (it looks before playing it) finds it printed and
  // removes it when not kept; a job nobody holds that is not kept goes now.
  // A description that cannot say printed goes with its spool file, and the
  // process holding the job puts it in error.
  d.job.spoolHost = spl;
  d.job.status = (d.job.status & ~(JOB_STATUS_PRINTING | JOB_STATUS_ERROR)) | JOB_STATUS_PRINTED;
  d.job.pagesPrinted = d.job.totalPages;
  Printer p;
  const bool keep = LoadPrinter(d.job.printer, p) && (p.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  const bool held = d.owner != State().pid && OtherAlive(d.owner);
  if ((!keep && !held) || !SaveDescription(d.job, d.owner)) RemoveJobFiles(d.job);
  return NotedJob::Printed;
}

int RecordSettledElsewhere(const Job &j) {
  if (j.spoolHost.size() < 4) return 0;
  const std::string shd = DescriptionPath(j);
  Description d;
  if (::access(shd.c_str(), F_OK) != 0) return errno == ENOENT ? -1 : 0;
  return ReadDescription(shd, j.id, d) && (d.job.status & JOB_STATUS_PRINTED) ? 1 : 0;
}

namespace {
void (*g_writeStep)(void *) = nullptr;
void *g_writeStepContext = nullptr;
ResetHook g_resetWriteStep([] { PlatOnSpoolWrite(nullptr, nullptr); });
} // namespace

void SpoolWriteStep() noexcept {
  if (g_writeStep) g_writeStep(g_writeStepContext);
}

int WriteJobBytes(int fd, off_t at, const void *data, size_t n, size_t *written) {
  return g_jobFileRoom.Write(fd, data, n, at, written);
}

} // namespace plat::spool

void PlatLimitJobFileRoom(ULONGLONG room, int hostError) { g_jobFileRoom.Limit(room, hostError); }

void PlatOnSpoolWrite(void (*step)(void *context), void *context) {
  g_writeStep = step;
  g_writeStepContext = context;
}
