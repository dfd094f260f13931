// File handles: CreateFile with share modes and dispositions, reads, writes,
// file pointer, size, times.
#include "files.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

// Implements Windows-style file handles on host descriptors. CreateFileW routes device and pipe
// names elsewhere, resolves other names to host paths, and records each file it opens in a table
// keyed by device and inode, which share-mode checks consult. ReadFile and WriteFile go through
// the IoObject interface, so FileObject's Transfer loop does the work for files. The last close
// takes the object out of the table and carries out a pending delete. One lock guards the table,
// and CreateFileW holds it from its first look at the path until the new handle is recorded.
enum Rights : DWORD { kRead = 1, kWrite = 2, kDelete = 4 };

// Reduces the many access bits to the three that sharing rules care about. Execute access counts
// as reading. Delete-on-close implies delete access even when the caller did not ask for it, so
// other handles must share delete for such an open to succeed.
DWORD RightsOf(DWORD access, DWORD flags) {
  DWORD r = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) r |= kRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) r |= kWrite;
  if (access & (DELETE | GENERIC_ALL)) r |= kDelete;
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) r |= kDelete;
  return r;
}

// Identifies a file by inode rather than by path, so two hard links or differently spelled paths
// to one file meet in the same table entry and their share modes are checked against each other.
struct Key {
  dev_t dev;
  ino_t ino;
  bool operator<(const Key &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct FileObject;
// Open state of one file, shared by its handles. While deletePending is set, CreateFileW refuses
// new opens with ERROR_ACCESS_DENIED, and pendingHost is the name to remove when `opens` becomes
// empty. The pointers do not own the objects; OnLastClose takes each one out.
struct Node {
  std::vector<FileObject *> opens;
  bool deletePending = false;
  std::string pendingHost;
};

std::mutex &TableLock() { static std::mutex m; return m; }
std::map<Key, Node> &Table() { static std::map<Key, Node> t; return t; }

constexpr const char *kAttrName = "user.qx.attributes";
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct FileObject : IoObject {
  int fd = -1;
  Key key{};
  std::string host;
  DWORD rights = 0;
  DWORD share = 0;
  bool isDir = false;

  const char *Kind() const override { return "File"; }
  DWORD FileType() const override { return FILE_TYPE_DISK; }

  // Runs under the table lock, so no CreateFileW can find the entry between the removal of this
  // handle and the delete. The descriptor is closed last: while it is open the host cannot reuse
  // the inode number, which keeps the comparison with `key` meaningful.
  void OnLastClose() override {
    std::lock_guard<std::mutex> g(TableLock());
    auto it = Table().find(key);
    if (it != Table().end()) {
      auto &opens = it->second.opens;
      std::erase(opens, this);
      if (opens.empty()) {
        if (it->second.deletePending) {
          // Remove the name only while it still names this file.
          struct stat st;
          const std::string &p = it->second.pendingHost;
          if (lstat(p.c_str(), &st) == 0 && st.st_dev == key.dev && st.st_ino == key.ino)
            S_ISDIR(st.st_mode) ? rmdir(p.c_str()) : unlink(p.c_str());
        }
        // `p` above refers to a string inside this entry, so the entry may go only after the name
        // has been dealt with.
        Table().erase(it);
      }
    }
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // `need` is a single right. Folders are refused first with ERROR_INVALID_FUNCTION, whatever
  // rights they were opened with, so reads, writes, flushes and SetEndOfFile work on plain files
  // only.
  bool Check(DWORD need) {
    if (isDir) { SetLastError(ERROR_INVALID_FUNCTION); return false; }
    if (!(rights & need)) { SetLastError(ERROR_ACCESS_DENIED); return false; }
    return true;
  }

  // Read or write loop: op(position or -1, bytes done) makes one host call.
  // With `ov` the transfer is positioned and the file pointer ends after it.
  template <class Op> BOOL Transfer(DWORD need, DWORD n, DWORD *done, LPOVERLAPPED ov, Op op) {
    if (done) *done = 0;
    if (!Check(need)) return FALSE;
    // The two halves form a 64-bit position: OffsetHigh 1 and Offset 16 give 4294967312. Without
    // `ov` the value -1 tells the read and write lambdas to use the descriptor's own file pointer.
    off_t off = ov ? off_t((ULONGLONG(ov->OffsetHigh) << 32) | ov->Offset) : -1;
    size_t total = 0;
    while (total < n) {
      ssize_t r = op(ov ? off + off_t(total) : off_t(-1), total);
      // A signal may interrupt the host call before it moves any data; the same step is then
      // repeated with `total` unchanged.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        DWORD error = ErrorFromErrno(errno, host);
        // Bytes moved by earlier rounds are still reported although the call fails. With `ov` the
        // file pointer is not moved on this path.
        if (done) *done = DWORD(total);
        if (ov) CompleteOverlapped(ov, error, total);
        SetLastError(error);
        return FALSE;
      }
      if (r == 0) break;
      total += size_t(r);
    }
    if (done) *done = DWORD(total);
    if (ov) {
      // pread and pwrite leave the file pointer alone, so it is set by hand. A transfer of 100
      // bytes at offset 4096 leaves it at 4196.
      lseek(fd, off + off_t(total), SEEK_SET);
      // End of file is an error only for a positioned read that asked for bytes and got none. A
      // short read succeeds with its count, and a read without `ov` at the end returns TRUE with 0
      // bytes.
      bool eof = need == kRead && total == 0 && n > 0;
      CompleteOverlapped(ov, eof ? ERROR_HANDLE_EOF : 0, total);
      if (eof) { SetLastError(ERROR_HANDLE_EOF); return FALSE; }
    }
    return TRUE;
  }

  BOOL Read(void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) override {
    return Transfer(kRead, n, done, ov, [&](off_t at, size_t t) {
      char *p = static_cast<char *>(buf) + t;
      return at < 0 ? read(fd, p, n - t) : pread(fd, p, n - t, at);
    });
  }

  BOOL Write(const void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) override {
    return Transfer(kWrite, n, done, ov, [&](off_t at, size_t t) {
      const char *p = static_cast<const char *>(buf) + t;
      return at < 0 ? write(fd, p, n - t) : pwrite(fd, p, n - t, at);
    });
  }

  BOOL Flush() override {
    if (!Check(kWrite)) return FALSE;
    // EINVAL means the descriptor's file type does not support syncing, so there is nothing to
    // report and the flush counts as done.
    if (fdatasync(fd) != 0 && errno != EINVAL) { SetLastError(ErrorFromErrno(errno, host)); return FALSE; }
    return TRUE;
  }
};

FileObject *FileOf(HANDLE h) {
  KObject *obj = FromHandle(h);
  if (!obj) return nullptr;
  auto *f = dynamic_cast<FileObject *>(obj);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Whether a new open with `rights` and `share` is compatible with every open
// handle of the file.
// Opens without read, write or delete access are not checked and do not
// constrain others.
bool Compatible(const Node &n, DWORD rights, DWORD share) {
  if (!rights) return true;
  for (const FileObject *o : n.opens) {
    if (((rights & kRead) && !(o->share & FILE_SHARE_READ)) || ((rights & kWrite) && !(o->share & FILE_SHARE_WRITE)) ||
        ((rights & kDelete) && !(o->share & FILE_SHARE_DELETE)))
      return false;
    if (((o->rights & kRead) && !(share & FILE_SHARE_READ)) || ((o->rights & kWrite) && !(share & FILE_SHARE_WRITE)) ||
        ((o->rights & kDelete) && !(share & FILE_SHARE_DELETE)))
      return false;
  }
  return true;
}

std::mutex &OpenersLock() { static std::mutex m; return m; }
std::vector<DeviceOpener> &Openers() { static std::vector<DeviceOpener> v; return v; }

// Takes ownership of `fd` when one is passed. The descriptor is closed before the last error is
// set, so the error the caller sees is the one given here.
HANDLE Fail(DWORD error, int fd = -1) {
  if (fd >= 0) close(fd);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE OpenDevice(std::u16string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  std::vector<DeviceOpener> openers;
  {
    std::lock_guard<std::mutex> g(OpenersLock());
    // The list is copied so that the openers run without the lock; one that registers another
    // opener, or opens a further device, would otherwise deadlock on it. INVALID_HANDLE_VALUE is
    // not null, so an opener's own failure ends the loop with its error kept.
    openers = Openers();
  }
  for (DeviceOpener open : openers)
    if (HANDLE h = open(name, access, share, disposition, flags)) return h;
  return Fail(ERROR_FILE_NOT_FOUND);
}

// Delete-only and no-access opens fall through to O_RDONLY, since the host has no open mode for
// either.
int OpenFlags(DWORD rights) {
  if ((rights & kRead) && (rights & kWrite)) return O_RDWR;
  if (rights & kWrite) return O_WRONLY;
  return O_RDONLY;
}

} // namespace

// The count and status are stored before the event is set, so a thread woken by the event finds
// the finished result. ERROR_HANDLE_EOF, which is 38, is stored as 0xE0000026.
void CompleteOverlapped(LPOVERLAPPED ov, DWORD error, size_t transferred) {
  ov->InternalHigh = transferred;
  ov->Internal = error ? (kOverlappedFailed | error) : 0;
  if (ov->hEvent) SetEvent(ov->hEvent);
}

void RegisterDeviceOpener(DeviceOpener opener) {
  std::lock_guard<std::mutex> g(OpenersLock());
  Openers().push_back(opener);
}

// The descriptor still belongs to the file object, which closes it on last close; a caller that
// needs it for longer must duplicate it.
int FdOfFileHandle(HANDLE h) {
  FileObject *f = FileOf(h);
  return f ? f->fd : -1;
}

std::string HostPathOfFileHandle(HANDLE h) {
  FileObject *f = FileOf(h);
  return f ? f->host : std::string();
}

// Asks as an opener that wants delete access and shares everything, so only the share modes of
// existing handles can refuse. A path that cannot be examined passes, leaving the later host call
// to report the error.
bool CheckDeleteSharing(const std::string &host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return true;
  std::lock_guard<std::mutex> g(TableLock());
  auto it = Table().find(Key{st.st_dev, st.st_ino});
  if (it == Table().end() || Compatible(it->second, kDelete, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return true;
  SetLastError(ERROR_SHARING_VIOLATION);
  return false;
}

DWORD AttributesOf(const std::string &host, const struct stat &st) {
  DWORD a = 0;
  bool dir = S_ISDIR(st.st_mode);
  if (dir) a |= FILE_ATTRIBUTE_DIRECTORY;
  else if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  uint8_t raw[4];
  // The attribute counts only when it is exactly four bytes, lowest byte first: 0x22 (hidden and
  // archive) is held as 22 00 00 00. A missing attribute, or one of another size, falls to the
  // default below.
  if (getxattr(host.c_str(), kAttrName, raw, sizeof raw) == 4) {
    DWORD stored = DWORD(raw[0]) | DWORD(raw[1]) << 8 | DWORD(raw[2]) << 16 | DWORD(raw[3]) << 24;
    a |= stored & (kStoredAttributes | FILE_ATTRIBUTE_READONLY);
  } else if (!dir) {
    a |= FILE_ATTRIBUTE_ARCHIVE;
  }
  // FILE_ATTRIBUTE_NORMAL is reported only when no other bit is set, for instance for a file whose
  // stored value is 0.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

bool RefusesWriting(const std::string &host, const struct stat &st) {
  if (S_ISDIR(st.st_mode) || !(AttributesOf(host, st) & FILE_ATTRIBUTE_READONLY)) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool RefusesWriting(const std::string &host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && RefusesWriting(host, st);
}

// The read-only attribute is kept with the others, not in the mode: the
// owner's write bit stays, so the file's attributes and security can still be
// stored whoever runs the platform. A file the host made unwritable reads as
// read-only too, and gets the bit back when the attribute is cleared.
bool StoreAttributes(const std::string &host, DWORD attributes) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777;
  bool dir = S_ISDIR(st.st_mode);
  bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
  bool giveWrite = !dir && !readOnly && !(st.st_mode & S_IWUSR);
  // Write permission has to come back before setxattr, because the host demands it for attributes
  // in the user namespace.
  if (giveWrite && chmod(host.c_str(), mode | S_IWUSR) != 0) return false;
  DWORD stored = attributes & (kStoredAttributes | FILE_ATTRIBUTE_READONLY);
  uint8_t raw[4] = {uint8_t(stored), uint8_t(stored >> 8), uint8_t(stored >> 16), uint8_t(stored >> 24)};
  if (setxattr(host.c_str(), kAttrName, raw, sizeof raw, 0) == 0) return true;
  int error = errno;
  if (error == ENOTSUP) {
    // File systems without user attributes keep only the read-only bit, in
    // the mode.
    if (dir || !readOnly || chmod(host.c_str(), mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    error = errno;
  }
  // Not stored: the mode stays as it was.
  if (giveWrite) chmod(host.c_str(), mode);
  errno = error;
  return false;
}

// FILETIME counts 100 ns units from 1601, so the Unix epoch becomes 116444736000000000. A time
// before 1970 has a negative tv_sec, and the unsigned sum still wraps to the right value from 1601
// onwards.
FILETIME FileTimeOf(const struct timespec &ts) {
  ULONGLONG t = (ULONGLONG(ts.tv_sec) + 11644473600ull) * 10000000ull + ULONGLONG(ts.tv_nsec) / 100;
  return FILETIME{DWORD(t), DWORD(t >> 32)};
}

// Inverse of FileTimeOf. The subtraction is signed, so times before 1970 give negative seconds
// while tv_nsec stays from 0 to 999999900. 116444736000000015 becomes 0 seconds and 1500 ns.
struct timespec TimespecOf(const FILETIME &ft) {
  ULONGLONG t = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct timespec ts;
  ts.tv_sec = time_t(t / 10000000ull) - time_t(11644473600ll);
  ts.tv_nsec = long(t % 10000000ull) * 100;
  return ts;
}

namespace {
void TimesFromStatx(int dirfd, const char *path, int flags, const struct stat &st, FILETIME *creation,
                    FILETIME *access, FILETIME *write) {
  struct timespec birth = st.st_mtim;
  struct statx sx;
  // statx can succeed on a file system that keeps no birth time, so the returned mask is tested as
  // well. Otherwise the modification time stands in for creation.
  if (creation && statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    birth.tv_sec = sx.stx_btime.tv_sec;
    birth.tv_nsec = sx.stx_btime.tv_nsec;
  }
  if (creation) *creation = FileTimeOf(birth);
  if (access) *access = FileTimeOf(st.st_atim);
  if (write) *write = FileTimeOf(st.st_mtim);
}
} // namespace

void TimesOf(const std::string &host, const struct stat &st, FILETIME *creation, FILETIME *access, FILETIME *write) {
  TimesFromStatx(AT_FDCWD, host.c_str(), 0, st, creation, access, write);
}

} // namespace plat

using namespace plat;

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD flags, HANDLE) try {
  PLAT_API_CALL;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string_view name = View(lpFileName);
  if (name.size() >= 4 && name[0] == u'\\' && name[1] == u'\\' && name[2] == u'.' && name[3] == u'\\')
    return OpenDevice(name, access, share, disposition, flags);
  if (HANDLE pipe = OpenPipeClient(name, access, flags)) return pipe;
  // "\\?\" names other than drive and UNC paths are device-interface paths.
  if (name.size() >= 6 && name.substr(0, 4) == u"\\\\?\\" && name[5] != u':' && !FoldEqual(name.substr(4, 4), u"UNC\\"))
    return OpenDevice(name, access, share, disposition, flags);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
  DWORD rights = RightsOf(access, flags);
  if (disposition == TRUNCATE_EXISTING && !(rights & kWrite)) return Fail(ERROR_INVALID_PARAMETER);
  ResolvedPath r;
  if (!ResolvePathOrFail(lpFileName, r)) return INVALID_HANDLE_VALUE;

  // Held until return, so the share check, the open and the entry in `opens` are one step to other
  // threads. It is declared before the cleanup objects below and therefore released after them,
  // which lets them change the table.
  std::lock_guard<std::mutex> g(TableLock());
  struct stat st;
  bool exists = stat(r.host.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail(ErrorFromErrno(errno, r.host));
  // Attributes and FILE_FLAG_ options arrive in the same argument; the mask keeps just the
  // attributes that can be stored.
  DWORD created = flags & (FILE_ATTRIBUTE_READONLY | kStoredAttributes);
  int fd = -1;
  DWORD lastError = 0;
  bool isDir = false;
  bool truncates = false;
  if (exists && S_ISDIR(st.st_mode)) {
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)
      return Fail(ERROR_ACCESS_DENIED);
    isDir = true;
  } else if (exists) {
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // RefusesWriting has already set the last error, so this returns directly. Truncation is
    // tested separately because CREATE_ALWAYS empties the file even when write access was not
    // requested.
    if (((rights & (kWrite | kDelete)) || truncates) && RefusesWriting(r.host, st)) return INVALID_HANDLE_VALUE;
    // Replacing a hidden or system file must keep those attributes.
    if (disposition == CREATE_ALWAYS &&
        (AttributesOf(r.host, st) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~flags))
      return Fail(ERROR_ACCESS_DENIED);
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    return Fail(ErrorFromErrno(ENOENT, r.host));
  }

  if (exists) {
    auto it = Table().find(Key{st.st_dev, st.st_ino});
    if (it != Table().end()) {
      if (it->second.deletePending) return Fail(ERROR_ACCESS_DENIED);
      if (!Compatible(it->second, rights, share)) return Fail(ERROR_SHARING_VIOLATION);
    }
    fd = isDir ? open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : open(r.host.c_str(), OpenFlags(rights) | O_CLOEXEC);
    // A caller that asked for no access may still query a file it cannot read. O_PATH gives a
    // descriptor that works for fstat but not for reading or writing.
    if (fd < 0 && !rights) fd = open(r.host.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return Fail(ErrorFromErrno(errno, r.host));
    // Kept aside and set just before returning, since the calls in between may change the last
    // error. The open still succeeds.
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) lastError = ERROR_ALREADY_EXISTS;
  } else {
    // O_EXCL ensures that the file is this call's own, so the cleanup below cannot unlink one that
    // another process created after the stat above.
    fd = open(r.host.c_str(), OpenFlags(rights) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, r.host));
  }
  // Until the handle is made, a failure closes the descriptor and leaves the
  // file as it was: not truncated, and a file this call made is removed.
  UniqueFd owned(fd);
  bool kept = false;
  std::map<Key, Node>::iterator slot;
  bool slotAdded = false;
  AtScopeEnd undo([&] {
    if (kept) return;
    if (slotAdded && slot->second.opens.empty()) Table().erase(slot);
    if (!exists) unlink(r.host.c_str());
  });
  // `st` is read again from the descriptor, because a file just created had no inode when the path
  // was examined. The key must match the file actually opened.
  if (fstat(fd, &st) != 0) return Fail(ErrorFromErrno(errno, r.host));

  auto f = std::make_unique<FileObject>();
  f->key = Key{st.st_dev, st.st_ino};
  f->host = r.host;
  f->rights = rights;
  f->share = share;
  f->isDir = isDir;
  std::string pendingHost = (flags & FILE_FLAG_DELETE_ON_CLOSE) ? r.host : std::string();
  std::tie(slot, slotAdded) = Table().try_emplace(f->key);
  Node &node = slot->second;
  // Room is made now so that push_back below cannot throw after the file has been changed.
  // pendingHost is copied early for the same reason and only moved later.
  node.opens.reserve(node.opens.size() + 1);
  HANDLE h = MakeHandle(f.get());
  // Nothing below allocates: the file changes only now.
  if (truncates && ftruncate(fd, 0) != 0) {
    DWORD error = ErrorFromErrno(errno, r.host);
    TakeBackHandle(f.get());
    return Fail(error);
  }
  // CREATE_ALWAYS replaces the old attributes with the requested ones plus ARCHIVE. A failure to
  // store them does not fail the open.
  if (disposition == CREATE_ALWAYS && exists) StoreAttributes(r.host, created | FILE_ATTRIBUTE_ARCHIVE);
  // A new file with no special attributes needs nothing stored, as AttributesOf reports ARCHIVE by
  // default. With READONLY requested, 0x21 is stored, yet this handle can still write because its
  // descriptor is already open.
  if (!exists && (created & ~FILE_ATTRIBUTE_ARCHIVE)) StoreAttributes(r.host, created | FILE_ATTRIBUTE_ARCHIVE);
  // Ownership of the descriptor passes to the object only here. On earlier failures `owned` closes
  // it while f->fd is still -1, so it is never closed twice.
  f->fd = owned.release();
  node.opens.push_back(f.get());
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
    node.deletePending = true;
    node.pendingHost = std::move(pendingHost);
  }
  f.release();
  kept = true;
  SetLastError(lastError);
  return h;
} PLAT_OUT_OF_MEMORY(INVALID_HANDLE_VALUE)

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE tmpl) try {
  PLAT_API_CALL;
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string name = WideFromAnsi(lpFileName);
  return CreateFileW(name.c_str(), access, share, sa, disposition, flags, tmpl);
} PLAT_OUT_OF_MEMORY(INVALID_HANDLE_VALUE)

BOOL WINAPI ReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  auto *io = FromHandleAs<IoObject>(h);
  if (!io) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  // A null buffer is accepted when no bytes are requested.
  if (!buf && n) { SetLastError(ERROR_INVALID_USER_BUFFER); return FALSE; }
  return io->Read(buf, n, done, ov);
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  auto *io = FromHandleAs<IoObject>(h);
  if (!io) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  if (!buf && n) { SetLastError(ERROR_INVALID_USER_BUFFER); return FALSE; }
  return io->Write(buf, n, done, ov);
}

BOOL WINAPI GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  if (!ov) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  DevicesRunDue();
  // A finished transfer holds 0 or a value with the kOverlappedFailed bits, so neither can be
  // mistaken for STATUS_PENDING.
  if (DWORD(ov->Internal) == STATUS_PENDING) {
    if (!wait) { SetLastError(ERROR_IO_INCOMPLETE); return FALSE; }
    WaitForSingleObject(ov->hEvent ? ov->hEvent : h, INFINITE);
  }
  if (transferred) *transferred = DWORD(ov->InternalHigh);
  if (ov->Internal & kOverlappedFailed) {
    SetLastError(DWORD(ov->Internal & ~kOverlappedFailed));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE h) {
  auto *io = FromHandleAs<IoObject>(h);
  if (!io) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  return io->Flush();
}

DWORD WINAPI GetFileType(HANDLE h) {
  auto *io = FromHandleAs<IoObject>(h);
  if (!io) { SetLastError(ERROR_INVALID_HANDLE); return FILE_TYPE_UNKNOWN; }
  // FILE_TYPE_UNKNOWN can also be a valid answer, so clearing the last error lets the caller tell
  // it from a failure.
  SetLastError(NO_ERROR);
  return io->FileType();
}

BOOL WINAPI SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD method) {
  FileObject *f = FileOf(h);
  if (!f) return FALSE;
  off_t base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = lseek(f->fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat st;
      if (fstat(f->fd, &st) != 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
      base = st.st_size;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  if (base < 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
  LONGLONG pos;
  // The position is checked before the pointer moves, so a refused seek changes nothing. Seeking
  // -10 from FILE_CURRENT at position 4 gives -6 and ERROR_NEGATIVE_SEEK. Positions past the end
  // are accepted, and the file does not grow until something is written.
  if (__builtin_add_overflow(LONGLONG(base), distance.QuadPart, &pos) || pos < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  if (lseek(f->fd, off_t(pos), SEEK_SET) < 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
  if (newPointer) newPointer->QuadPart = pos;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  LARGE_INTEGER d, pos;
  // With a high part, the low part is taken as unsigned: high -1 and low -16 join to
  // 0xFFFFFFFFFFFFFFF0, which is -16. Without one, `distance` is sign-extended by itself.
  d.QuadPart = distanceHigh ? LONGLONG((ULONGLONG(DWORD(*distanceHigh)) << 32) | DWORD(distance)) : distance;
  if (!distanceHigh && FileOf(h)) {
    // Without the high part the new position must fit in 32 bits.
    LARGE_INTEGER cur{}, zero{};
    if (!SetFilePointerEx(h, zero, &cur, FILE_CURRENT)) return INVALID_SET_FILE_POINTER;
    if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
    // The limit is one below the 32-bit maximum because 0xFFFFFFFF is INVALID_SET_FILE_POINTER.
    // The seek has already happened by now, so the saved position is restored.
    if (pos.QuadPart > 0xFFFFFFFELL) {
      SetFilePointerEx(h, cur, nullptr, FILE_BEGIN);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  } else if (!SetFilePointerEx(h, d, &pos, method)) {
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = LONG(pos.QuadPart >> 32);
  // With a high part, a valid low half may equal INVALID_SET_FILE_POINTER; NO_ERROR marks it as a
  // success.
  SetLastError(NO_ERROR);
  return DWORD(pos.QuadPart);
}

BOOL WINAPI SetEndOfFile(HANDLE h) {
  FileObject *f = FileOf(h);
  if (!f || !f->Check(kWrite)) return FALSE;
  // The file is cut or extended to the current file pointer, which transfers with an OVERLAPPED
  // also move.
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  FileObject *f = FileOf(h);
  if (!f) return FALSE;
  if (!size) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  struct stat st;
  if (fstat(f->fd, &st) != 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
  size->QuadPart = f->isDir ? 0 : st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
  if (high) *high = DWORD(ULONGLONG(size.QuadPart) >> 32);
  // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so callers rely on NO_ERROR
  // to recognise success.
  SetLastError(NO_ERROR);
  return DWORD(size.QuadPart);
}

BOOL WINAPI GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  FileObject *f = FileOf(h);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
  // The empty path with AT_EMPTY_PATH makes statx examine the descriptor itself, so the answer
  // stays right after the file is renamed.
  TimesFromStatx(f->fd, "", AT_EMPTY_PATH, st, creation, access, write);
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE h, const FILETIME *, const FILETIME *access, const FILETIME *write) {
  FileObject *f = FileOf(h);
  if (!f) return FALSE;
  if (!(f->rights & kWrite)) { SetLastError(ERROR_ACCESS_DENIED); return FALSE; }
  // The creation time is kept by the host file system and cannot be set.
  struct timespec ts[2];
  auto pick = [](const FILETIME *ft, struct timespec &out) {
    // A null or all-zero time means "leave unchanged"; UTIME_OMIT tells futimens to skip that
    // entry and ignore its tv_sec.
    if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0)) out.tv_nsec = UTIME_OMIT;
    else out = TimespecOf(*ft);
  };
  pick(access, ts[0]);
  pick(write, ts[1]);
  if (futimens(f->fd, ts) != 0) { SetLastError(ErrorFromErrno(errno, f->host)); return FALSE; }
  return TRUE;
}

} // extern "C"
