// Ports and the spooler's built-in port monitors: file ports, raw TCP ports,
// parallel ports answering IEEE 1284 controls, device ports, ports only
// listed, and test ports with scripted behaviour. Every port call is logged.
#include "spool_internal.h"
#include "files.h"
#include "paths.h"
#include "spool_socket.h"
#include "usb_internal.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <linux/fs.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;
using namespace plat::spool;

namespace {

constexpr char16_t kLocalPort[] = u"Local Port";
constexpr char16_t kTcpPort[] = u"Standard TCP/IP Port";
constexpr char16_t kUsbPort[] = u"USB Monitor";
constexpr char16_t kTestPortMonitor[] = u"QX Test Port";

enum class Kind { File, Parallel, Tcp, Device, Test, Listed };

struct TestState {
  PlatTestPort cfg{};
  PlatTestParallel lpt{0, NIBBLE, CENTRONICS, 0, 0, {}};
  DWORD writes = 0;
  std::string data;
};

// Where a job began in the file of the port it plays on: the descriptor the
// job is written through (a copy of the port's) and the file's length then.
struct FileJobStart {
  UniqueFd file;
  off_t length = 0;
  bool failed = false; // a write of the job failed: the port takes no more of it
};

struct PortLogs {
  std::mutex m;
  std::map<std::u16string, std::string> logs; // folded port name -> lines
  std::map<std::u16string, TestState> tests;
  std::map<DWORD, FileJobStart> fileJobs; // job id -> its start, until its play ends (or a reset)
  // Folded port name -> tick of its last byte taken, and of the first write
  // it took nothing of since it last took all it was offered (0: none).
  std::map<std::u16string, std::pair<ULONGLONG, ULONGLONG>> waits;
};
PortLogs &Logs() {
  static PortLogs l;
  return l;
}

// The room a test leaves the files of file ports (PlatLimitPortFileRoom).
HostRoom g_portFileRoom;
ResetHook g_resetPortFileRoom([] { PlatLimitPortFileRoom(0, 0); });

// The start of a file job, noted in the lock file of the port's turn from
// before the job's first byte until its record says how its play ended: the
// job, whether its play ended whole, and the port's file as the job began on
// it (device, inode, length, host path) with what tells it from a file made
// anew at its name that the file system gave the freed inode:
//   QX port file job 5\n<P|W>\n<job> <dev> <inode> <length> <path bytes>\n<tell>\n<path>\nEnd\n
// P while the job plays, W once its play ended whole (one byte written over
// the P). The tell is the first the file system offers of
//   B <s> <ns> <end>   the file's birth time;
//   G <n> <end>        its inode generation (a new inode at the number gets
//                      another);
//   D <before> <count> <first> <end>   where it offers neither, the file's
//                own bytes: a digest of its first 4 KiB and last 60 KiB
//                before the job's start, and of the job's first <count>
//                bytes as they reach the file (count 0 until the job's first
//                write, written over in place before it);
//   N            none of these (not a regular file, or one that cannot be
//                read): such a file is never cut back.
// <end>, 20 digits, is the length the job's writes begun so far make the
// file: the job's start until its first write, written over in place before
// each. A file longer than that holds bytes added after the job's and is
// not cut back, whatever tells it.
// A note is whole or it is no note: written in one go into the empty lock
// file, it ends with "End". A note of an earlier format is cleared and cuts
// nothing.
constexpr char kNoteMagic[] = "QX port file job 5\n";
constexpr char kNoteEnd[] = "\nEnd\n";
constexpr size_t kNoteState = sizeof kNoteMagic - 1; // offset of P or W
constexpr size_t kNoteMax = 4096 + 512;
constexpr DWORD kEventPortNoteLeft = 21; // event id of a file job refused for a note left unsettled
constexpr off_t kDigestHead = 4096, kDigestTail = 60 * 1024; // bytes before the job's start a D tell digests
constexpr size_t kDigestBytes = 32;                             // SHA-256
constexpr size_t kFirstField = 5 + 1 + 2 * kDigestBytes;        // "<count> <first>" of a D tell
constexpr size_t kEndField = 20;                                // "<end>" of a B, G or D tell
constexpr size_t kWriteFields = kFirstField + 1 + kEndField;    // "<count> <first> <end>" of a D tell

// The lock file of the port's turn the thread's play holds (-1: none), the
// error that left a killed play's note unsettled at the turn's start, and
// whether the thread's play marked its note whole (cleared as the turn ends,
// once the job's record is saved).
thread_local int t_turnFd = -1;
thread_local int t_noteLeft = 0;
thread_local bool t_noteWhole = false;

// What a test leaves file ports to tell a port's file by (PlatLimitPortFileTells).
std::atomic<DWORD> g_tellLevel{0};
ResetHook g_resetTellLevel([] { PlatLimitPortFileTells(0); });

// Empties the turn's lock file; a file that cannot be emptied loses its
// note's first byte. Allocates nothing.
void ClearNote(int turnFd) noexcept {
  SpoolWriteStep();
  if (::ftruncate(turnFd, 0) != 0) (void)::pwrite(turnFd, "\n", 1, 0);
}

// Reads a number of the note ended by `stop`; nullptr when there is none.
const char *NoteNumber(const char *at, char stop, unsigned long long *out) {
  const char *begin = at;
  unsigned long long v = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (v > (~0ull - 9) / 10) return nullptr;
    v = v * 10 + unsigned(*at - '0');
  }
  if (at == begin || *at != stop) return nullptr;
  *out = v;
  return at + 1;
}

// Reads a digest of the note in hex ended by `stop`; nullptr when there is none.
const char *NoteDigest(const char *at, char stop, unsigned char (&out)[kDigestBytes]) {
  for (size_t i = 0; i < 2 * kDigestBytes; ++i, ++at) {
    const char c = *at;
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return nullptr;
    out[i / 2] = (unsigned char)(i % 2 ? out[i / 2] | v : v << 4);
  }
  return *at == stop ? at + 1 : nullptr;
}

void HexDigest(const unsigned char (&digest)[kDigestBytes], char *out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < kDigestBytes; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
}

// What tells a port's file from any other.
enum class Tell : char { None = 'N', Birth = 'B', Generation = 'G', Bytes = 'D' };
struct FileIdentity {
  unsigned long long dev = 0, ino = 0;
  Tell tell = Tell::None;
  unsigned long long birthSec = 0, birthNsec = 0, generation = 0;
  unsigned char before[kDigestBytes] = {}; // Bytes: the file's first and last bytes before the job
  unsigned long long firstCount = 0;
  unsigned char first[kDigestBytes] = {}; // Bytes: the job's first bytes
  unsigned long long end = 0;             // the length the job's writes begun make the file
};

bool BirthOf(int fd, unsigned long long &sec, unsigned long long &nsec) noexcept {
  struct statx sx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return false;
  sec = (unsigned long long)sx.stx_btime.tv_sec;
  nsec = sx.stx_btime.tv_nsec;
  return true;
}

// The inode generation of a regular file opened for reading or writing; 0
// where the file system keeps none (or answers 0, which tells nothing).
unsigned long long GenerationOf(int fd) noexcept {
  long generation = 0;
  return ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0 ? (unsigned long long)(unsigned long)generation : 0;
}

// A SHA-256 digest taken piece by piece: Finish is false when a step
// failed. Allocates nothing of the C++ heap.
class Digest {
public:
  Digest() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest(const Digest &) = delete;
  Digest &operator=(const Digest &) = delete;
  void Add(const void *data, size_t n) { ok_ = ok_ && EVP_DigestUpdate(ctx_, data, n) == 1; }
  bool Finish(unsigned char (&out)[kDigestBytes]) {
    unsigned size = 0;
    return ok_ && EVP_DigestFinal_ex(ctx_, out, &size) == 1 && size == kDigestBytes;
  }

private:
  EVP_MD_CTX *ctx_;
  bool ok_ = false;
};

// The digest of ranges of an open file, each [offset, offset + length);
// false when a range cannot be read whole.
bool DigestOf(int fd, std::initializer_list<std::pair<off_t, off_t>> ranges, unsigned char (&out)[kDigestBytes]) noexcept {
  Digest digest;
  char buffer[4096];
  for (auto [at, left] : ranges) {
    while (left > 0) {
      const ssize_t n = ::pread(fd, buffer, size_t(std::min<off_t>(left, off_t(sizeof buffer))), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      digest.Add(buffer, size_t(n));
      at += n;
      left -= n;
    }
  }
  return digest.Finish(out);
}

// The digest of a D tell: the file's first 4 KiB and its last 60 KiB before `length`.
bool DigestBefore(int fd, off_t length, unsigned char (&out)[kDigestBytes]) noexcept {
  const off_t head = std::min(length, kDigestHead), tail = std::max(head, length - kDigestTail);
  return DigestOf(fd, {{0, head}, {tail, length - tail}}, out);
}

// Opens the regular file at `path` for reading (`access` O_RDONLY) or
// writing (O_WRONLY), without following a link; -1 when it is not the file
// of `st`.
int OpenRegular(const char *path, const struct stat &st, int access) noexcept {
  UniqueFd fd(::open(path, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now{};
  if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino)
    return -1;
  return fd.release();
}

// The identity of the file a job is written through (`file`, its host path
// `path`) and its status: the first tell the file system offers; false when
// the status cannot be had.
bool IdentityOf(int file, const char *path, FileIdentity &id, struct stat &st) noexcept {
  if (::fstat(file, &st) != 0) return false;
  id = {};
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  if (!S_ISREG(st.st_mode)) return true; // never cut back: no tell is needed
  const DWORD level = g_tellLevel.load();
  if (level < 1 && BirthOf(file, id.birthSec, id.birthNsec)) {
    id.tell = Tell::Birth;
  } else if (level < 2 && (id.generation = GenerationOf(file)) != 0) {
    id.tell = Tell::Generation;
  } else {
    UniqueFd read(OpenRegular(path, st, O_RDONLY));
    if (read.get() >= 0 && DigestBefore(read.get(), st.st_size, id.before)) id.tell = Tell::Bytes;
  }
  return true;
}

// Whether an open file has the noted device and inode, is a regular file of
// the caller's and is longer than the job's start, and no longer than the
// job's writes begun could make it.
bool SameFile(int fd, const FileIdentity &noted, unsigned long long length, struct stat &st) noexcept {
  return ::fstat(fd, &st) == 0 && st.st_dev == noted.dev && st.st_ino == noted.ino && S_ISREG(st.st_mode) &&
         st.st_uid == ::geteuid() && ULONGLONG(st.st_size) > length && ULONGLONG(st.st_size) <= noted.end;
}

// Whether the file at `look` (opened without following links, at `path`) is
// the noted one, told by the note's tell, of the caller's, longer than the
// job's start and no longer than the job's writes begun could make it: one a
// killed play's bytes can be cut from. `held`
// keeps the file of a G or D tell open, so that its inode is given to no
// other file until it is cut (StillNotedFile).
bool HoldsNotedJob(int look, const char *path, const FileIdentity &noted, unsigned long long length,
                   struct stat &st, UniqueFd &held) noexcept {
  if (!SameFile(look, noted, length, st)) return false;
  unsigned long long sec = 0, nsec = 0;
  switch (noted.tell) {
  case Tell::Birth:
    return BirthOf(look, sec, nsec) && sec == noted.birthSec && nsec == noted.birthNsec;
  case Tell::Generation:
    // The generation needs no right to the file: a file its owner cannot
    // read is asked through a descriptor for writing.
    held.reset(OpenRegular(path, st, O_RDONLY));
    if (held.get() < 0) held.reset(OpenRegular(path, st, O_WRONLY));
    return held.get() >= 0 && GenerationOf(held.get()) == noted.generation;
  case Tell::Bytes: {
    unsigned char before[kDigestBytes], first[kDigestBytes];
    held.reset(OpenRegular(path, st, O_RDONLY));
    return held.get() >= 0 && noted.firstCount && ULONGLONG(st.st_size) >= length + noted.firstCount &&
           DigestBefore(held.get(), off_t(length), before) &&
           std::memcmp(before, noted.before, kDigestBytes) == 0 &&
           DigestOf(held.get(), {{off_t(length), off_t(noted.firstCount)}}, first) &&
           std::memcmp(first, noted.first, kDigestBytes) == 0;
  }
  case Tell::None:
    break;
  }
  return false;
}

// Whether the file opened to be cut back is the one HoldsNotedJob told.
bool StillNotedFile(int file, const FileIdentity &noted, unsigned long long length, struct stat &st) noexcept {
  unsigned long long sec = 0, nsec = 0;
  return SameFile(file, noted, length, st) &&
         (noted.tell != Tell::Birth || (BirthOf(file, sec, nsec) && sec == noted.birthSec && nsec == noted.birthNsec));
}

// Settles what a play that did not end left in its port's file: a note in
// the turn's lock file (held by the caller) names the job and where it began.
// The job's record is looked at first (NotedJobPrinted): a job printed, or
// whose play the note says ended whole, is never cut back; otherwise the
// port's file is cut back to the job's start when it is still that file
// (same device and inode, told by its tell; a regular file of the caller's,
// opened without following links), longer and no longer than the job's
// writes begun could make it, and not marked read-only. The
// note goes once settled. 0, or the host's error that left the file as it
// was (the note is kept; ENOMEM or EAGAIN when the record could not be
// looked at).
int SettleLeftNote(int turnFd) noexcept {
  char note[kNoteMax + 1];
  ssize_t n;
  do n = ::pread(turnFd, note, kNoteMax, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (n == 0) return 0;
  note[n] = '\0';
  // Only a lock file no one but its owner, the caller, can write is believed.
  struct stat lock{};
  const bool trusted = ::fstat(turnFd, &lock) == 0 && lock.st_uid == ::geteuid() && !(lock.st_mode & 022);
  const size_t magic = sizeof kNoteMagic - 1, end = sizeof kNoteEnd - 1;
  unsigned long long job = 0, length = 0, pathBytes = 0;
  FileIdentity noted;
  const char *at = size_t(n) > magic + 2 && std::memcmp(note, kNoteMagic, magic) == 0 &&
                           (note[kNoteState] == 'P' || note[kNoteState] == 'W') && note[kNoteState + 1] == '\n'
                       ? note + kNoteState + 2
                       : nullptr;
  for (unsigned long long *field : {&job, &noted.dev, &noted.ino, &length})
    if (at) at = NoteNumber(at, ' ', field);
  if (at) at = NoteNumber(at, '\n', &pathBytes);
  if (at) {
    noted.tell = Tell(*at);
    const char *fields = at[0] && at[1] == ' ' ? at + 2 : nullptr;
    switch (noted.tell) {
    case Tell::Birth:
      at = fields ? NoteNumber(fields, ' ', &noted.birthSec) : nullptr;
      if (at) at = NoteNumber(at, ' ', &noted.birthNsec);
      if (at) at = NoteNumber(at, '\n', &noted.end);
      break;
    case Tell::Generation:
      at = fields ? NoteNumber(fields, ' ', &noted.generation) : nullptr;
      if (at) at = NoteNumber(at, '\n', &noted.end);
      break;
    case Tell::Bytes:
      at = fields ? NoteDigest(fields, ' ', noted.before) : nullptr;
      if (at) at = NoteNumber(at, ' ', &noted.firstCount);
      if (at) at = NoteDigest(at, ' ', noted.first);
      if (at) at = NoteNumber(at, '\n', &noted.end);
      break;
    case Tell::None:
      at = at[1] == '\n' ? at + 2 : nullptr;
      break;
    default:
      at = nullptr;
    }
  }
  const bool whole = at && pathBytes && pathBytes <= size_t(note + n - at) &&
                     size_t(note + n - at) - pathBytes == end && std::memcmp(at + pathBytes, kNoteEnd, end) == 0 &&
                     !std::memchr(at, '\0', pathBytes) && length <= ULONGLONG(std::numeric_limits<off_t>::max()) &&
                     noted.firstCount <= ULONGLONG(kDigestHead) && job && job <= ~DWORD(0);
  int error = 0;
  if (trusted && whole) {
    note[at - note + pathBytes] = '\0';
    const char *path = at;
    NotedJob record = NotedJob::Unknown;
    try {
      record = NotedJobPrinted(DWORD(job), note[kNoteState] == 'W');
    } catch (const std::bad_alloc &) {
      return ENOMEM;
    }
    if (record == NotedJob::Unknown) return EAGAIN;
    const bool printed = record == NotedJob::Printed;
    // The file at the port's name is looked at without opening it for
    // writing: nothing there, something else than the job's file, or a file
    // that cannot be told from one made anew, is left alone.
    struct stat st{};
    UniqueFd look(printed ? -1 : ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC)), held;
    if (!printed && look.get() < 0) {
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) error = errno;
    } else if (look.get() >= 0 && HoldsNotedJob(look.get(), path, noted, length, st, held)) {
      // A file marked read-only is not written, whoever settles it.
      try {
        if (RefusesWriting(path, st)) return EACCES;
      } catch (const std::bad_alloc &) {
        return ENOMEM;
      }
      SpoolWriteStep();
      UniqueFd file(::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (file.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENXIO && errno != EISDIR) error = errno;
      } else if (StillNotedFile(file.get(), noted, length, st)) {
        SpoolWriteStep();
        if (::ftruncate(file.get(), off_t(length)) != 0) error = errno;
      }
    }
  }
  if (!error) ClearNote(turnFd);
  return error;
}

// Where in a file job's note its writes are noted before each (NoteJobWrite).
struct NoteWrites {
  off_t endAt = -1;        // the <end> field (-1: not to be noted)
  bool firstBytes = false; // the job's first bytes are noted too, with its first write (a D tell)
};

// Notes the start of a file job in the turn the thread's play holds (none:
// nothing is noted): 0, or the host's error. `writes` says where in the note
// the job's writes are to be noted before each. Allocates nothing of the C++
// heap.
int NoteFileJobStart(DWORD jobId, int file, const std::string &hostFile, NoteWrites *writes) {
  *writes = {};
  t_noteWhole = false;
  if (t_turnFd < 0) return 0;
  FileIdentity id;
  struct stat st{};
  if (!IdentityOf(file, hostFile.c_str(), id, st)) return errno;
  char note[kNoteMax], tell[3 + 2 * kDigestBytes + kWriteFields + 1] = "N";
  const int endWidth = int(kEndField);
  const unsigned long long start = (unsigned long long)st.st_size;
  if (id.tell == Tell::Birth) {
    std::snprintf(tell, sizeof tell, "B %llu %llu %0*llu", id.birthSec, id.birthNsec, endWidth, start);
  } else if (id.tell == Tell::Generation) {
    std::snprintf(tell, sizeof tell, "G %llu %0*llu", id.generation, endWidth, start);
  } else if (id.tell == Tell::Bytes) {
    // "D <before> 00000 000... <start>": no first bytes yet, nothing written.
    tell[0] = 'D';
    tell[1] = ' ';
    HexDigest(id.before, tell + 2);
    std::snprintf(tell + 2 + 2 * kDigestBytes, sizeof tell - 2 - 2 * kDigestBytes, " %05d %0*d %0*llu", 0,
                  int(2 * kDigestBytes), 0, endWidth, start);
  }
  const int head = std::snprintf(note, sizeof note, "%sP\n%lu %llu %llu %llu %zu\n%s\n", kNoteMagic,
                                 (unsigned long)jobId, id.dev, id.ino, start,
                                 hostFile.size(), tell);
  const size_t end = sizeof kNoteEnd - 1;
  if (head < 0 || hostFile.empty() || size_t(head) + hostFile.size() + end > sizeof note) return ENAMETOOLONG;
  std::memcpy(note + head, hostFile.data(), hostFile.size());
  std::memcpy(note + head + hostFile.size(), kNoteEnd, end);
  SpoolWriteStep();
  if (::ftruncate(t_turnFd, 0) != 0) return errno;
  SpoolWriteStep();
  const int error = WriteWhole(t_turnFd, note, size_t(head) + hostFile.size() + end, 0);
  if (error) ClearNote(t_turnFd);
  else if (id.tell != Tell::None) *writes = {off_t(head) - 1 - off_t(kEndField), id.tell == Tell::Bytes};
  return error;
}

// Notes a write of a job in place in its note, before the write: the length
// the file has once it is done (`end`) and, where `first` (a D tell's first
// write, at `start` of the port's file), the job's first bytes: 0, or the
// host's error. No more are noted than reach the file's next 4 KiB, which a
// write stopped part-way holds whole (the kernel copies a page at a time,
// and stops only between pages).
int NoteJobWrite(off_t endAt, bool first, off_t start, off_t end, const void *bytes, size_t n) noexcept {
  if (t_turnFd < 0) return 0;
  char fields[kWriteFields + 1];
  if (first) {
    n = std::min(n, size_t(kDigestHead - start % kDigestHead));
    unsigned char digest[kDigestBytes];
    Digest firstBytes;
    firstBytes.Add(bytes, n);
    if (!firstBytes.Finish(digest)) return ENOMEM;
    std::snprintf(fields, sizeof fields, "%05zu ", n);
    HexDigest(digest, fields + 6);
  }
  std::snprintf(fields + kFirstField, sizeof fields - kFirstField, " %0*llu", int(kEndField), (unsigned long long)end);
  SpoolWriteStep();
  const size_t from = first ? 0 : kFirstField + 1;
  return WriteWhole(t_turnFd, fields + from, kWriteFields - from, endAt - off_t(kFirstField + 1 - from));
}

// The event-log entry of a file job refused because a killed play's note
// could not be settled: it names the port, its file, the lock file of its
// turn and the three ways out. An entry that cannot be made is left out.
void ReportNoteLeft(const std::u16string &port, const std::u16string &file, DWORD error) noexcept {
  try {
    char16_t text[512] = {};
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                        DWORD(std::size(text)), nullptr))
      text[0] = 0;
    std::u16string reason = std::u16string(text);
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' || reason.back() == u' '))
      reason.pop_back();
    const std::u16string lock = PortTurnFile(port);
    const std::u16string message =
        u"The port " + port + u" takes no job: a play stopped part-way left the start of its job in " + file +
        u", which cannot be cut back to it (error " + FromUtf8(std::to_string(error)) + u": " + reason +
        u"). Make " + file + u" writable, or remove it, or remove " + lock +
        u" to keep the file as it stands; the next job on the port then prints.";
    HANDLE source = RegisterEventSourceW(nullptr, u"Print");
    if (!source) return;
    LPCWSTR strings[3] = {port.c_str(), file.c_str(), message.c_str()};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kEventPortNoteLeft, nullptr, 3, 0, strings, nullptr);
    DeregisterEventSource(source);
  } catch (const std::bad_alloc &) {
  }
}

std::u16string FoldName(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) out += FoldChar(c);
  return out;
}

// A line that cannot be made for memory is left out: the log never fails
// a port call.
void Log(const std::u16string &port, const std::string &line) noexcept {
  try {
    const std::u16string name = FoldName(port);
    std::lock_guard<std::mutex> g(Logs().m);
    Logs().logs[name] += line + "\n";
  } catch (const std::bad_alloc &) {
  }
}

struct PortHandle {
  static constexpr uint32_t kMagic = 0x504F5254u;
  uint32_t magic = kMagic;
  std::u16string name;
  Kind kind = Kind::File;
  std::string hostFile;
  std::u16string windowsFile; // the port's file as the port names it
  UniqueFd out;             // the file, during a document
  off_t startLength = 0;    // its length when the document began
  NoteWrites noteWrites;     // where the job's writes go in its note before each
  off_t written = 0;        // the job's bytes written
  bool outFailed = false;   // a write of the document failed
  std::string address;
  WORD tcpPort = 0;
  int sock = -1;
  std::string deviceId;
  WORD caps = 0;
  PARCLASS_NEGOTIATION_MASK defaults{}, current{};
  COMMTIMEOUTS timeouts{};
  bool inDoc = false;
  DWORD jobId = 0; // the job of the document on the port
  bool controls = false;          // answers the IEEE 1284 and time-out controls
  DWORD failControls[4] = {};     // controls answered with failure
};

PortHandle *PortOf(HANDLE h) {
  auto *p = static_cast<PortHandle *>(h);
  if (!p || p->magic != PortHandle::kMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

// The registry entry of a port: its monitor's key and the port's key.
bool FindPort(std::u16string_view port, std::u16string &monitor, std::u16string &keyPath) {
  if (!ValidName(port)) return false;
  Key mons;
  if (!mons.Open(kMonitorsKey)) return false;
  for (auto &m : mons.SubKeys()) {
    std::u16string path = Join(Join(Join(kMonitorsKey, m), u"Ports"), port);
    Key k;
    if (k.Open(path)) {
      monitor = m;
      keyPath = path;
      return true;
    }
  }
  return false;
}

// Adds a port, replacing one of the same name under any monitor, whole or
// not at all; `fill` writes the kind's own values.
BOOL AddPort(LPCWSTR portName, const char16_t *monitor, bool (*fill)(Key &, const void *), const void *arg,
             const char16_t *description, DWORD kind) {
  if (!portName || !ValidName(portName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RegistryBatch batch;
  if (!batch.ok()) return FALSE;
  std::u16string oldMonitor, oldPath;
  if (FindPort(portName, oldMonitor, oldPath) && !DeleteTree(oldPath)) return FALSE;
  Key k;
  if (!k.Open(Join(Join(Join(kMonitorsKey, monitor), u"Ports"), portName), true)) {
    SetLastError(ERROR_CANTWRITE);
    return FALSE;
  }
  return k.SetStr(u"Description", description) && k.SetDword(u"Kind", kind) && (!fill || fill(k, arg)) &&
         batch.Keep();
}

// Test ports named "LPT..." answer the parallel-port controls as a parallel
// port with the settings of PlatSetTestPortParallel would.
bool IsLptName(std::u16string_view name) {
  return name.size() >= 3 && FoldChar(name[0]) == FoldChar(u'L') && FoldChar(name[1]) == FoldChar(u'P') &&
         FoldChar(name[2]) == FoldChar(u'T');
}

void ApplyTestParallel(PortHandle &h, const PlatTestParallel &s) {
  h.controls = true;
  h.caps = s.deviceCaps;
  h.defaults = {s.defaultReadMode, s.defaultWriteMode};
  h.current = h.defaults;
  h.timeouts.ReadTotalTimeoutConstant = s.readTimeoutMs;
  h.timeouts.WriteTotalTimeoutConstant = s.writeTimeoutMs;
  std::copy(std::begin(s.failControls), std::end(s.failControls), std::begin(h.failControls));
}

BOOL WINAPI PortOpen(LPWSTR pName, PHANDLE pHandle) try {
  PLAT_API_CALL;
  if (!pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string monitor, path;
  if (!FindPort(pName, monitor, path)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  Log(pName, "OpenPort " + ToUtf8(pName));
  Key k;
  k.Open(path);
  auto h = std::make_unique<PortHandle>();
  h->name = pName;
  h->kind = static_cast<Kind>(k.Dword(u"Kind", DWORD(Kind::Listed)));
  switch (h->kind) {
  case Kind::File:
  case Kind::Parallel: {
    char host[4096];
    std::u16string file = k.Str(u"Path");
    if (file.empty() || !PlatHostPath(file.c_str(), host, sizeof host)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    h->hostFile = host;
    h->windowsFile = file;
    h->deviceId = ToUtf8(k.Str(u"DeviceId"));
    h->caps = WORD(k.Dword(u"DeviceCaps"));
    h->defaults.usReadMask = WORD(k.Dword(u"DefaultReadMode", NIBBLE));
    h->defaults.usWriteMask = WORD(k.Dword(u"DefaultWriteMode", CENTRONICS));
    h->current = h->defaults;
    h->timeouts.ReadTotalTimeoutConstant = k.Dword(u"ReadTimeout");
    h->timeouts.WriteTotalTimeoutConstant = k.Dword(u"WriteTimeout");
    h->controls = h->kind == Kind::Parallel;
    break;
  }
  case Kind::Tcp:
    h->address = ToUtf8(k.Str(u"HostAddress"));
    h->tcpPort = WORD(k.Dword(u"PortNumber", 9100));
    break;
  case Kind::Device:
    // A device port reaches the USB printer named like the port.
    if (!UsbPortPresent(pName)) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return FALSE;
    }
    break;
  case Kind::Test: {
    std::lock_guard<std::mutex> g(Logs().m);
    auto it = Logs().tests.find(FoldName(pName));
    if (it == Logs().tests.end()) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return FALSE;
    }
    if (it->second.cfg.failOpen) {
      SetLastError(it->second.cfg.failError ? it->second.cfg.failError : ERROR_GEN_FAILURE);
      return FALSE;
    }
    if (IsLptName(pName)) ApplyTestParallel(*h, it->second.lpt);
    break;
  }
  case Kind::Listed:
  default:
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *pHandle = h.release();
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortStartDoc(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) try {
  PLAT_API_CALL;
  (void)pDocInfo;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  Log(h->name, "StartDocPort " + ToUtf8(View(pPrinterName)) + " " + std::to_string(JobId) + " " + std::to_string(Level));
  if (h->inDoc) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (h->kind == Kind::File || h->kind == Kind::Parallel) {
    // What a killed play left on the port that could not be settled when
    // the turn began keeps more from being written to the file; the event
    // log says why and how to settle it.
    if (t_turnFd >= 0 && t_noteLeft && (t_noteLeft = SettleLeftNote(t_turnFd)) != 0) {
      const DWORD error = ErrorFromErrno(t_noteLeft, h->hostFile);
      ReportNoteLeft(h->name, h->windowsFile, error);
      SetLastError(error);
      return FALSE;
    }
    if (RefusesWriting(h->hostFile) || !MakeHostFolders(std::filesystem::path(h->hostFile).parent_path()))
      return FALSE;
    SpoolWriteStep();
    UniqueFd out(::open(h->hostFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    struct stat st{};
    if (out.get() < 0 || ::fstat(out.get(), &st) != 0) {
      SetLastError(ERROR_OPEN_FAILED);
      return FALSE;
    }
    // The job is cut back through a descriptor of its own file, never by
    // name; its start is noted in the port's turn before its first byte.
    UniqueFd job(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (job.get() < 0) {
      SetLastError(ErrorFromErrno(errno, h->hostFile));
      return FALSE;
    }
    {
      std::lock_guard<std::mutex> g(Logs().m);
      FileJobStart &start = Logs().fileJobs[JobId];
      start.file.reset(job.release());
      start.length = st.st_size;
      start.failed = false;
    }
    NoteWrites writes;
    const int unnoted =
        t_turnFd >= 0 && Injected("PortFileNote") ? -1 : NoteFileJobStart(JobId, out.get(), h->hostFile, &writes);
    if (unnoted) {
      const DWORD error = unnoted < 0 ? GetLastError() : ErrorFromErrno(unnoted, h->hostFile);
      {
        std::lock_guard<std::mutex> g(Logs().m);
        Logs().fileJobs.erase(JobId);
      }
      SetLastError(error);
      return FALSE;
    }
    h->out.reset(out.release());
    h->startLength = st.st_size;
    h->noteWrites = writes;
    h->written = 0;
    h->outFailed = false;
  } else if (h->kind == Kind::Tcp) {
    h->sock = TcpConnect(h->address.c_str(), h->tcpPort);
    if (h->sock < 0) {
      SetLastError(ValidIpv4(h->address.c_str()) ? ERROR_CONNECTION_REFUSED : ERROR_BAD_NETPATH);
      return FALSE;
    }
  }
  h->inDoc = true;
  h->jobId = JobId;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortWrite(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) try {
  PLAT_API_CALL;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  if (!pcbWritten || (!pBuffer && cbBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbWritten = 0;
  // A write answers what it wrote: what can fail for memory comes before the
  // bytes go out, and a log line that cannot be made after is left out.
  const std::u16string folded = FoldName(h->name);
  {
    std::lock_guard<std::mutex> g(Logs().m);
    Logs().waits.try_emplace(folded);
  }
  DWORD taken = 0;
  BOOL ok = TRUE;
  DWORD error = 0;
  if (!h->inDoc) {
    ok = FALSE;
    error = ERROR_INVALID_PARAMETER;
  } else if (h->kind == Kind::File || h->kind == Kind::Parallel) {
    // A write that fails takes back all the job wrote, and the job takes no
    // more: the file holds the earlier jobs only, never part of one. How
    // long the write makes the file (and, where the note tells the file by
    // its bytes, the job's first bytes) is noted first; a note that cannot
    // say so fails the write.
    bool failed = h->outFailed;
    if (!failed && h->noteWrites.endAt >= 0 && cbBuf)
      failed = NoteJobWrite(h->noteWrites.endAt, h->noteWrites.firstBytes && h->written == 0, h->startLength,
                            h->startLength + h->written + off_t(cbBuf), pBuffer, cbBuf) != 0;
    if (!failed) SpoolWriteStep();
    if (!failed && !g_portFileRoom.Write(h->out.get(), pBuffer, cbBuf)) {
      taken = cbBuf;
      h->written += off_t(cbBuf);
    } else {
      if (!h->outFailed) {
        SpoolWriteStep();
        (void)::ftruncate(h->out.get(), h->startLength);
        std::lock_guard<std::mutex> g(Logs().m);
        if (auto it = Logs().fileJobs.find(h->jobId); it != Logs().fileJobs.end()) it->second.failed = true;
      }
      h->outFailed = true;
      ok = FALSE, error = ERROR_WRITE_FAULT;
    }
  } else if (h->kind == Kind::Tcp) {
    while (taken < cbBuf) {
      long n = TcpSend(h->sock, pBuffer + taken, cbBuf - taken);
      if (n <= 0) {
        ok = taken > 0;
        error = ERROR_NET_WRITE_FAULT;
        break;
      }
      taken += DWORD(n);
    }
  } else if (h->kind == Kind::Device) {
    if (UsbPortDeliver(h->name, pBuffer, cbBuf, &error)) taken = cbBuf;
    else ok = FALSE;
  } else if (h->kind == Kind::Test) {
    std::lock_guard<std::mutex> g(Logs().m);
    TestState &t = Logs().tests[folded];
    DWORD call = ++t.writes;
    if (t.cfg.failCount && call >= t.cfg.failFrom && ULONGLONG(call) < ULONGLONG(t.cfg.failFrom) + t.cfg.failCount) {
      ok = FALSE;
      error = t.cfg.failError ? t.cfg.failError : ERROR_GEN_FAILURE;
    } else if (ClockTickMs() >= t.cfg.stallUntilTick) {
      taken = t.cfg.bytesPerCall && t.cfg.bytesPerCall < cbBuf ? t.cfg.bytesPerCall : cbBuf;
      t.data.append(reinterpret_cast<const char *>(pBuffer), taken);
    }
  }
  *pcbWritten = taken;
  try {
    Log(h->name, "WritePort " + std::to_string(cbBuf) + " -> " + std::to_string(taken) +
                     (ok ? "" : " failed " + std::to_string(error)));
  } catch (const std::bad_alloc &) {
  }
  if (cbBuf) {
    std::lock_guard<std::mutex> g(Logs().m);
    if (auto it = Logs().waits.find(folded); it != Logs().waits.end()) {
      auto &[lastTaken, refusedSince] = it->second;
      if (taken) lastTaken = ClockTickMs();
      if (taken == cbBuf) refusedSince = 0;
      else if (!taken && !refusedSince) refusedSince = ClockTickMs();
    }
  }
  if (h->inDoc && cbBuf) ShowWriteOutcome(h->jobId, taken == 0);
  if (!ok) SetLastError(error);
  return ok;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortRead(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) try {
  PLAT_API_CALL;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  if (!pBuffer || !pcbRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Log(h->name, "ReadPort " + std::to_string(cbBuffer));
  *pcbRead = 0; // no printer here sends anything back
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortEndDoc(HANDLE hPort) try {
  PLAT_API_CALL;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  Log(h->name, "EndDocPort");
  h->out.reset();
  if (h->sock >= 0) {
    TcpClose(h->sock);
    h->sock = -1;
  }
  h->inDoc = false;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortClose(HANDLE hPort) try {
  PLAT_API_CALL;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  Log(h->name, "ClosePort");
  if (h->inDoc) PortEndDoc(hPort);
  h->magic = 0;
  delete h;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortGetData(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer, DWORD cbInBuffer,
                        LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned) try {
  PLAT_API_CALL;
  (void)pValueName;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", ControlID);
  std::string line = std::string("GetPrinterDataFromPort ") + hex;
  auto *in = reinterpret_cast<const BYTE *>(lpInBuffer);
  auto *out = reinterpret_cast<BYTE *>(lpOutBuffer);
  auto reply = [&](const void *data, DWORD n) {
    if (!out || cbOutBuffer < n || !lpcbReturned) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(out, data, n);
    *lpcbReturned = n;
    return TRUE;
  };
  BOOL ok = FALSE;
  if (!h->controls || ControlID == 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
  } else if (std::find(std::begin(h->failControls), std::end(h->failControls), ControlID) != std::end(h->failControls)) {
    SetLastError(ERROR_GEN_FAILURE);
  } else {
    switch (ControlID) {
    case IOCTL_PAR_GET_DEFAULT_MODES:
      ok = reply(&h->defaults, 4);
      break;
    case IOCTL_IEEE1284_GET_MODE:
      ok = reply(&h->current, 4);
      break;
    case IOCTL_PAR_GET_DEVICE_CAPS:
      ok = reply(&h->caps, 2);
      break;
    case IOCTL_IEEE1284_NEGOTIATE:
      if (!in || cbInBuffer < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
      }
      PARCLASS_NEGOTIATION_MASK m;
      std::memcpy(&m, in, 4);
      std::snprintf(hex, sizeof hex, " %04X/%04X", m.usReadMask, m.usWriteMask);
      line += hex;
      // A mode the device cannot do falls back to the defaults.
      if ((m.usReadMask & ~(h->caps | h->defaults.usReadMask)) || (m.usWriteMask & ~(h->caps | h->defaults.usWriteMask)))
        m = h->defaults;
      h->current = m;
      ok = reply(&m, 4);
      break;
    case IOCTL_SERIAL_GET_TIMEOUTS:
      ok = reply(&h->timeouts, sizeof h->timeouts);
      break;
    case IOCTL_PAR_QUERY_DEVICE_ID: {
      if (h->deviceId.empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        break;
      }
      // Two-byte big-endian length (itself included), then the text.
      std::string id;
      size_t n = h->deviceId.size() + 2;
      id.push_back(char(n >> 8));
      id.push_back(char(n & 0xFF));
      id += h->deviceId;
      ok = reply(id.data(), DWORD(id.size()));
      break;
    }
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
    }
  }
  Log(h->name, line + (ok ? "" : " failed"));
  return ok;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI PortSetTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved) try {
  PLAT_API_CALL;
  (void)reserved;
  PortHandle *h = PortOf(hPort);
  if (!h) return FALSE;
  if (!lpCTO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  h->timeouts = *lpCTO;
  Log(h->name, "SetPortTimeOuts " + std::to_string(lpCTO->ReadIntervalTimeout) + " " +
                   std::to_string(lpCTO->ReadTotalTimeoutMultiplier) + " " + std::to_string(lpCTO->ReadTotalTimeoutConstant) +
                   " " + std::to_string(lpCTO->WriteTotalTimeoutMultiplier) + " " +
                   std::to_string(lpCTO->WriteTotalTimeoutConstant));
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

MONITOR MakeTable() {
  MONITOR m{};
  m.pfnOpenPort = PortOpen;
  m.pfnStartDocPort = PortStartDoc;
  m.pfnWritePort = PortWrite;
  m.pfnReadPort = PortRead;
  m.pfnEndDocPort = PortEndDoc;
  m.pfnClosePort = PortClose;
  m.pfnGetPrinterDataFromPort = PortGetData;
  m.pfnSetPortTimeOuts = PortSetTimeOuts;
  return m;
}
const MONITOR g_table = MakeTable();

bool FillPath(Key &k, const void *arg) { return k.SetStr(u"Path", static_cast<LPCWSTR>(arg)); }

} // namespace

namespace plat::spool {

const MONITOR *PortMonitorFor(std::u16string_view port) {
  std::u16string monitor, path;
  if (!FindPort(port, monitor, path)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return nullptr;
  }
  return &g_table;
}

void EndPortFileJob(DWORD jobId, bool failed) noexcept {
  bool settled = true, known = false;
  {
    std::lock_guard<std::mutex> g(Logs().m);
    auto it = Logs().fileJobs.find(jobId);
    if (it == Logs().fileJobs.end()) return;
    known = true;
    if (failed) {
      SpoolWriteStep();
      settled = ::ftruncate(it->second.file.get(), it->second.length) == 0;
    }
    Logs().fileJobs.erase(it);
  }
  if (!known || t_turnFd < 0) return;
  if (failed) {
    // A job not cut back leaves its note to the port's next play.
    if (settled) ClearNote(t_turnFd);
    return;
  }
  // Played whole: the note says so until the job's record does (it goes as
  // the turn ends). A note that cannot say so goes now, as it would be
  // taken for a play stopped part-way.
  SpoolWriteStep();
  if (::pwrite(t_turnFd, "W", 1, off_t(kNoteState)) == 1) t_noteWhole = true;
  else ClearNote(t_turnFd);
}

bool PortFileJobFailed(DWORD jobId) noexcept {
  std::lock_guard<std::mutex> g(Logs().m);
  auto it = Logs().fileJobs.find(jobId);
  return it != Logs().fileJobs.end() && it->second.failed;
}

void EnterPortTurn(int turnFd) noexcept {
  t_noteWhole = false;
  t_noteLeft = SettleLeftNote(turnFd);
  t_turnFd = turnFd;
}

void LeavePortTurn() noexcept {
  if (t_noteWhole && t_turnFd >= 0) ClearNote(t_turnFd);
  t_noteWhole = false;
  t_turnFd = -1;
  t_noteLeft = 0;
}

void ResetPorts() {
  std::lock_guard<std::mutex> g(Logs().m);
  Logs().logs.clear();
  Logs().tests.clear();
  Logs().waits.clear();
  Logs().fileJobs.clear();
}

ULONGLONG PortRefusingSince(std::u16string_view port) {
  std::lock_guard<std::mutex> g(Logs().m);
  auto it = Logs().waits.find(FoldName(port));
  return it == Logs().waits.end() ? 0 : std::max(it->second.first, it->second.second);
}

} // namespace plat::spool

extern "C" {

BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  PLAT_API_CALL;
  if (Injected("EnumPortsW")) return FALSE;
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  if (pName && *pName) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  Packer pk(Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W), false);
  Key mons;
  if (mons.Open(kMonitorsKey)) {
    for (auto &m : mons.SubKeys()) {
      Key ports;
      if (!ports.Open(Join(Join(kMonitorsKey, m), u"Ports"))) continue;
      for (auto &name : ports.SubKeys()) {
        Key k;
        k.Open(Join(Join(Join(kMonitorsKey, m), u"Ports"), name));
        PORT_INFO_2W r{};
        r.fPortType = PORT_TYPE_WRITE;
        if (k.Dword(u"Kind") == DWORD(Kind::Parallel)) r.fPortType |= PORT_TYPE_READ;
        pk.Begin(&r);
        pk.Str(offsetof(PORT_INFO_2W, pPortName), name);
        if (Level == 2) {
          pk.Str(offsetof(PORT_INFO_2W, pMonitorName), m);
          pk.Str(offsetof(PORT_INFO_2W, pDescription), k.Str(u"Description"));
        }
      }
    }
  }
  return pk.Emit(pPort, cbBuf, pcbNeeded, pcReturned);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatAddFilePort(LPCWSTR portName, LPCWSTR windowsFile) try {
  PLAT_API_CALL;
  if (!windowsFile || !*windowsFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return AddPort(portName, kLocalPort, FillPath, windowsFile, u"Local Port", DWORD(Kind::File));
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatAddTcpPort(LPCWSTR portName, const char *address, WORD port) try {
  PLAT_API_CALL;
  struct Arg {
    const char *address;
    WORD port;
  } arg{address, port};
  if (!ValidIpv4(address)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return AddPort(
      portName, kTcpPort,
      [](Key &k, const void *a) {
        auto *p = static_cast<const Arg *>(a);
        return k.SetStr(u"HostAddress", FromUtf8(p->address)) && k.SetDword(u"PortNumber", p->port);
      },
      &arg, u"Standard TCP/IP Port", DWORD(Kind::Tcp));
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatAddParallelPort(LPCWSTR portName, const PlatParallelPort *s) try {
  PLAT_API_CALL;
  if (!s || !s->windowsFile || !*s->windowsFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return AddPort(
      portName, kLocalPort,
      [](Key &k, const void *a) {
        auto *p = static_cast<const PlatParallelPort *>(a);
        return k.SetStr(u"Path", p->windowsFile) && (!p->deviceId || k.SetStr(u"DeviceId", FromUtf8(p->deviceId))) &&
               k.SetDword(u"DeviceCaps", p->deviceCaps) && k.SetDword(u"DefaultReadMode", p->defaultReadMode) &&
               k.SetDword(u"DefaultWriteMode", p->defaultWriteMode) && k.SetDword(u"ReadTimeout", p->readTimeoutMs) &&
               k.SetDword(u"WriteTimeout", p->writeTimeoutMs);
      },
      s, u"Local Port", DWORD(Kind::Parallel));
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatAddDevicePort(LPCWSTR portName, LPCWSTR devicePath) try {
  PLAT_API_CALL;
  return AddPort(
      portName, kUsbPort,
      [](Key &k, const void *a) { return k.SetStr(u"Device", a ? static_cast<LPCWSTR>(a) : u""); }, devicePath,
      u"Virtual printer port for USB", DWORD(Kind::Device));
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatAddListedPort(LPCWSTR portName, LPCWSTR monitorName, LPCWSTR description) try {
  PLAT_API_CALL;
  if (!monitorName || !ValidName(monitorName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return AddPort(portName, monitorName, nullptr, nullptr, description ? description : u"", DWORD(Kind::Listed));
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatAddTestPort(LPCWSTR portName, const PlatTestPort *behaviour) try {
  PLAT_API_CALL;
  // The port's state is made before the port is kept; a port added afresh
  // starts empty: no data, no log, no waits.
  const std::u16string name = FoldName(View(portName));
  std::unique_lock<std::mutex> g(Logs().m);
  const bool made = Logs().tests.try_emplace(name).second;
  g.unlock();
  if (!AddPort(portName, kTestPortMonitor, nullptr, nullptr, u"Test port", DWORD(Kind::Test))) {
    g.lock();
    if (made) Logs().tests.erase(name);
    return FALSE;
  }
  g.lock();
  if (auto it = Logs().tests.find(name); it != Logs().tests.end()) {
    it->second = TestState();
    if (behaviour) it->second.cfg = *behaviour;
  }
  Logs().logs.erase(name);
  Logs().waits.erase(name);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL PlatSetTestPortParallel(LPCWSTR portName, const PlatTestParallel *settings) {
  if (!portName || !settings) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(Logs().m);
  auto it = Logs().tests.find(FoldName(portName));
  if (it == Logs().tests.end() || !IsLptName(portName)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  it->second.lpt = *settings;
  return TRUE;
}

DWORD PlatGetTestPortLog(LPCWSTR portName, char *buffer, DWORD cch) {
  std::lock_guard<std::mutex> g(Logs().m);
  std::string log = Logs().logs[FoldName(View(portName))];
  DWORD need = DWORD(log.size() + 1);
  if (buffer && cch >= need) std::memcpy(buffer, log.c_str(), need);
  return need;
}

void PlatLimitPortFileRoom(ULONGLONG room, int hostError) { g_portFileRoom.Limit(room, hostError); }

void PlatLimitPortFileTells(DWORD level) { g_tellLevel = level; }

DWORD PlatGetTestPortData(LPCWSTR portName, BYTE *buffer, DWORD cb) {
  std::lock_guard<std::mutex> g(Logs().m);
  auto it = Logs().tests.find(FoldName(View(portName)));
  if (it == Logs().tests.end()) return 0;
  DWORD need = DWORD(it->second.data.size());
  if (buffer && cb >= need) std::memcpy(buffer, it->second.data.data(), need);
  return need;
}

} // extern "C"
