// Mutexes and page-file mappings. Named ones live in files in /dev/shm so
// that every process of the same machine root and host user (root's, for
// Global ones) sees them; a robust mutex tells a waiter when its owner died
// (WAIT_ABANDONED).
#include "internal.h"
#include "paths.h"
#include "security.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

uint64_t Fnv(std::string_view s, uint64_t h) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Where this process's walk found the root (judged first), else its name.
std::string RootKey() { return MachineRoot(); }

} // namespace plat

using plat::Fnv;
using plat::RootKey;

namespace {

constexpr uint32_t kMagic = 0x4F4B5851u; // "QXKO"
constexpr size_t kHeader = 4096;         // the mapping's data starts a page in
constexpr int kMaxAttach = 256;
constexpr ULONGLONG kGranularity = 65536;
constexpr size_t kSecurityRoom = 1024;

enum class Type : uint32_t { Mutex = 1, Mapping = 2 };

// First page of every segment.
struct Header {
  uint32_t magic;
  Type type;
  uint64_t size;      // mapping: bytes of data
  uint32_t protect;   // mapping: PAGE_* it was created with
  uint32_t abandoned; // mutex: owner died and no waiter has been told yet
  pthread_mutex_t mutex;
  struct {
    int32_t pid;
    uint32_t count;
  } attached[kMaxAttach]; // processes holding handles, with their handle counts
  uint32_t securitySize;   // the descriptor the object was created with (self-relative)
  uint8_t security[kSecurityRoom];
};
static_assert(sizeof(Header) <= kHeader);

// ---- names ----------------------------------------------------------------

// The namespace ("Global", a session) and the name of a kernel object name.
// False for an empty name or a malformed prefix.
bool SplitName(std::u16string_view name, std::string &space, std::string &base) {
  auto starts = [&](std::u16string_view p) { return name.substr(0, p.size()) == p; };
  DWORD session = 1;
  ProcessIdToSessionId(GetCurrentProcessId(), &session); // "Local\\" is the caller's session
  if (starts(u"Global\\")) {
    space = "global";
    name.remove_prefix(7);
  } else if (starts(u"Local\\")) {
    name.remove_prefix(6);
    space = "session" + std::to_string(session);
  } else if (starts(u"Session\\")) {
    name.remove_prefix(8);
    size_t slash = name.find(u'\\');
    if (slash == 0 || slash == std::u16string_view::npos || slash > 9) return false;
    session = 0;
    for (char16_t c : name.substr(0, slash)) {
      if (c < u'0' || c > u'9') return false;
      session = session * 10 + (c - u'0');
    }
    name.remove_prefix(slash + 1);
    space = "session" + std::to_string(session);
  } else {
    space = "session" + std::to_string(session);
  }
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return false;
  base = plat::ToUtf8(name);
  return true;
}

// The file of a named object: its name inside the folder of its namespace.
struct Place {
  bool global = false;
  std::string file;
};

Place PlaceOf(const std::string &space, const std::string &base) {
  char buf[64];
  uint64_t root = Fnv(RootKey());
  uint64_t obj = Fnv(space + '\0' + base, root);
  std::snprintf(buf, sizeof buf, "qxk-%016llx-%016llx", static_cast<unsigned long long>(root),
                static_cast<unsigned long long>(obj));
  return {space == "global", buf};
}

// ---- folders --------------------------------------------------------------------

// Each host user's objects live in a folder of her own in /dev/shm, made
// mode 0700 by her; Global ones in one folder of root's, mode 0755, where
// only root creates objects. A folder is used only when it is a directory
// (not a link) owned by whom it belongs to and without the mode bits it must
// not have. When its name is taken by anything else (another user planted
// it), the next name of a short series is used: the first of the series
// that is the owner's, or else the first absent one, made now; so every
// process of the owner agrees on it. Past the series the call is refused.
constexpr int kFolderNames = 8; // <base>, <base>-1 .. <base>-7

struct FolderRule {
  std::string base;
  uid_t owner;
  mode_t forbidden; // mode bits the folder must not have
  mode_t mode;      // the mode it is made with
  bool mayCreate;   // the caller may make the folder and objects in it
};

uid_t OwnerOf(bool global) { return global ? 0 : geteuid(); }

FolderRule RuleFor(bool global) {
  uid_t self = geteuid();
  if (global) return {"/dev/shm/qxk-global", OwnerOf(true), S_IWGRP | S_IWOTH, 0755, self == 0};
  return {"/dev/shm/qxk-u" + std::to_string(self), OwnerOf(false), S_IRWXG | S_IRWXO, 0700, true};
}

std::string FolderName(const FolderRule &rule, int i) {
  return i ? rule.base + '-' + std::to_string(i) : rule.base;
}

enum class Found { Usable, Absent, Taken, Failed };

// Opens the folder at `path` without following a link; Usable with `fd`
// set when it may be used, Failed with errno set when the host refused for
// lack of resources.
Found TryFolder(const std::string &path, const FolderRule &rule, int &fd) {
  fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Found::Absent;
    return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? Found::Failed : Found::Taken;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == rule.owner && !(st.st_mode & rule.forbidden))
    return Found::Usable;
  int err = errno;
  close(fd);
  fd = -1;
  errno = err;
  return Found::Taken;
}

// The descriptor of the folder of a namespace (`path` tells its name), made
// when absent if `create` and the caller may; -1 with `error` set otherwise.
int OpenFolder(bool global, bool create, std::string &path, DWORD &error) {
  const FolderRule rule = RuleFor(global);
  int firstAbsent = -1;
  for (int i = 0; i < kFolderNames; ++i) {
    int fd;
    path = FolderName(rule, i);
    switch (TryFolder(path, rule, fd)) {
      case Found::Usable: return fd;
      case Found::Failed: error = plat::ErrorFromErrno(errno, ""); return -1;
      case Found::Absent: if (firstAbsent < 0) firstAbsent = i; break;
      case Found::Taken: break;
    }
  }
  if (firstAbsent < 0) {
    error = ERROR_ACCESS_DENIED;
    return -1;
  }
  path = FolderName(rule, firstAbsent);
  if (!create || !rule.mayCreate) {
    error = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return -1;
  }
  for (int i = firstAbsent, tries = 0; i < kFolderNames && tries < 4 * kFolderNames; ++tries) {
    path = FolderName(rule, i);
    bool made = mkdir(path.c_str(), rule.mode) == 0;
    if (!made && errno != EEXIST) {
      error = plat::ErrorFromErrno(errno, "");
      return -1;
    }
    int fd;
    switch (TryFolder(path, rule, fd)) {
      case Found::Usable:
        if (made) fchmod(fd, rule.mode); // whatever the umask took away
        return fd;
      case Found::Failed: error = plat::ErrorFromErrno(errno, ""); return -1;
      case Found::Absent: break; // removed again: made anew
      case Found::Taken: ++i; break;
    }
  }
  error = ERROR_ACCESS_DENIED;
  return -1;
}

// ---- locks and the objects this process holds -----------------------------

// Creating, opening and the last close of a named object are serialised
// across processes by a lock on the object's own file, which exactly the
// processes that may open the object can take, and within this process by
// g_lock, which also guards the list of named segments this process holds.
std::mutex g_lock;
struct Segment;
Segment *g_held = nullptr;
// The process that listed a segment last: a forked child that opened none
// of its own leaves the list alone (even one copied with g_lock held).
std::atomic<pid_t> g_heldBy{0};

bool Alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Drops processes that ended without closing; returns the live handle count.
uint32_t Prune(Header *h) {
  uint32_t live = 0;
  for (auto &a : h->attached) {
    if (a.pid && !Alive(a.pid)) a.pid = 0, a.count = 0;
    live += a.count;
  }
  return live;
}

bool Attach(Header *h) {
  int32_t self = getpid();
  for (auto &a : h->attached)
    if (a.pid == self) return ++a.count, true;
  for (auto &a : h->attached)
    if (a.pid == 0) return a.pid = self, a.count = 1, true;
  return false;
}

void InitMutex(pthread_mutex_t *m, bool shared) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

// A segment: the header page and, for mappings, the data behind it.
struct Segment {
  std::string shm; // the file's name in its folder; empty for an unnamed object
  int fd = -1;
  int dir = -1; // the folder of a named object
  Header *h = nullptr;
  plat::Bytes security; // given to the object when this call creates it
  // A named segment counted in its object's header for `opener` stays on the
  // list of held segments (g_held) until that count is given back.
  pid_t opener = 0;
  Segment *prev = nullptr, *next = nullptr;
  bool held = false;

  // Creates (create = true) or opens the named segment. `existed` tells which.
  // Sets the Windows error on failure.
  bool Open(const Place &place, Type type, uint64_t size, DWORD protect, bool create, bool &existed) {
    std::string kept = place.file; // copied before anything is held
    std::lock_guard<std::mutex> guard(g_lock);
    existed = false;
    std::string folder;
    DWORD error = ERROR_SUCCESS;
    dir = OpenFolder(place.global, create, folder, error);
    if (dir < 0) return Fail(error);
    const char *file = kept.c_str();
    for (;;) {
      fd = openat(dir, file, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create) {
        fd = openat(dir, file, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
      }
      if (fd < 0) return FailErrno(errno);
      struct stat st;
      if (fstat(fd, &st) != 0) return FailErrno(errno);
      // Only a file of the folder's owner is an object; nothing else is
      // locked or mapped.
      if (!S_ISREG(st.st_mode) || st.st_uid != OwnerOf(place.global)) return Fail(ERROR_ACCESS_DENIED);
      if (!plat::LockExclusive(fd)) return Fail(GetLastError());
      if (fstat(fd, &st) != 0) return FailErrno(errno);
      if (st.st_nlink == 0) { // removed while this call waited for it
        close(fd);
        continue;
      }
      if (st.st_size >= off_t(kHeader)) {
        Header *old = MapHeader();
        if (!old) return Fail(ERROR_INVALID_HANDLE);
        if (old->magic == kMagic && Prune(old) > 0) {
          h = old;
          if (old->type != type) return Fail(ERROR_INVALID_HANDLE); // the name is taken by another kind
          if (!Attach(old)) return Fail(ERROR_NO_SYSTEM_RESOURCES);
          existed = true;
          return Opened(std::move(kept));
        }
        munmap(old, kHeader);
      } else if (st.st_size == 0 && create && st.st_uid == geteuid()) {
        // Made by this call, or left empty by a creator of this user that
        // died before setting it up: this call sets it up.
        if (DWORD error = Init(type, size, protect, true)) {
          unlinkat(dir, file, 0);
          return Fail(error);
        }
        return Opened(std::move(kept));
      }
      // Left over by processes that all ended: gone, as on Windows.
      if (unlinkat(dir, file, 0) != 0 && errno != ENOENT) return FailErrno(errno);
      close(fd);
      fd = -1;
      if (!create) return Fail(ERROR_FILE_NOT_FOUND);
    }
  }

  // An object of this process alone.
  bool OpenPrivate(Type type, uint64_t size, DWORD protect) {
    fd = memfd_create("qxk", MFD_CLOEXEC);
    if (fd < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    DWORD error = Init(type, size, protect, false);
    return error ? Fail(error) : true;
  }

  // Sizes and sets up a new segment; a Windows error on failure.
  // The pages are reserved before they are mapped, so that a full /dev/shm
  // fails the call rather than a later touch of the mapping (SIGBUS).
  DWORD Init(Type type, uint64_t size, DWORD protect, bool shared) {
    if (size > uint64_t(std::numeric_limits<off_t>::max()) - kHeader) return ERROR_NOT_ENOUGH_MEMORY;
    int err;
    while ((err = posix_fallocate(fd, 0, off_t(kHeader + size))) == EINTR) {
    }
    if (err) return err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY;
    h = MapHeader();
    if (!h) return ERROR_NOT_ENOUGH_MEMORY;
    h->type = type;
    h->size = size;
    h->protect = protect;
    h->securitySize = uint32_t(security.size());
    std::memcpy(h->security, security.data(), security.size());
    InitMutex(&h->mutex, shared);
    Attach(h);
    h->magic = kMagic;
    return ERROR_SUCCESS;
  }

  // The end of a successful Open, g_lock held: the segment joins the held
  // list and its file's lock is released.
  bool Opened(std::string &&name) {
    shm = std::move(name);
    opener = getpid();
    held = true;
    g_heldBy = opener;
    next = g_held;
    if (next) next->prev = this;
    g_held = this;
    flock(fd, LOCK_UN);
    return true;
  }

  Header *MapHeader() {
    void *p = mmap(nullptr, kHeader, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<Header *>(p);
  }

  bool Fail(DWORD error) {
    if (h) munmap(h, kHeader);
    if (fd >= 0) close(fd); // releases the lock
    if (dir >= 0) close(dir);
    h = nullptr;
    fd = dir = -1;
    SetLastError(error);
    return false;
  }
  bool FailErrno(int err) { return Fail(err == ELOOP ? ERROR_ACCESS_DENIED : plat::ErrorFromErrno(err, "")); }

  // Gives this segment's handle count back to its object, g_lock held; the
  // last one removes the object's file. A forked child leaves the count of
  // its parent alone.
  void DetachLocked() {
    if (!held) return;
    held = false;
    (prev ? prev->next : g_held) = next;
    if (next) next->prev = prev;
    if (opener != getpid() || !plat::LockExclusive(fd)) return; // left to be pruned
    for (auto &a : h->attached)
      if (a.pid == opener && a.count && --a.count == 0) a.pid = 0;
    if (Prune(h) == 0) unlinkat(dir, shm.c_str(), 0);
    flock(fd, LOCK_UN);
  }

  void Close() {
    if (!h) return;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      DetachLocked();
    }
    munmap(h, kHeader);
    close(fd);
    if (dir >= 0) close(dir);
    h = nullptr;
    fd = dir = -1;
  }
};

// At a normal exit the objects still open in this process are given back
// as their last close would (on Windows they go with the process); the
// mappings stay mapped for whatever still runs.
struct ReleaseAtExit {
  ~ReleaseAtExit() {
    if (g_heldBy != getpid()) return;
    std::lock_guard<std::mutex> guard(g_lock);
    for (Segment *s = g_held, *next; s; s = next) {
      next = s->next;
      if (s->opener == getpid()) s->DetachLocked();
    }
  }
} g_releaseAtExit;

// The descriptor an object made by this call keeps; false with the last
// error set when the one given is not sound or too large.
bool PrepareSecurity(Segment &seg, const SECURITY_ATTRIBUTES *sa) {
  DWORD error = plat::NewObjectSecurity(sa, seg.security);
  if (!error && seg.security.size() > kSecurityRoom) error = ERROR_INVALID_PARAMETER;
  if (error) SetLastError(error);
  return !error;
}

// ---- mutexes ------------------------------------------------------------------

struct MutexObject : plat::KObject {
  Segment seg;
  const char *Kind() const override { return "mutex"; }
  bool Waitable() const override { return true; }
  bool Polled() const override { return !seg.shm.empty(); }
  Take TryTake() override {
    int r = pthread_mutex_trylock(&seg.h->mutex);
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(&seg.h->mutex);
      seg.h->abandoned = 0;
      return Take::Abandoned;
    }
    if (r != 0) return Take::NotReady;
    if (seg.h->abandoned) {
      seg.h->abandoned = 0;
      return Take::Abandoned;
    }
    return Take::Taken;
  }
  void Untake(Take t) override {
    if (t == Take::Abandoned) seg.h->abandoned = 1;
    pthread_mutex_unlock(&seg.h->mutex);
  }
  void OnLastClose() override { seg.Close(); }
};

// The handle of an object whose segment is open. When it cannot be recorded
// (out of memory) the segment is closed before the failure goes on.
HANDLE HandOut(std::unique_ptr<plat::KObject> obj) {
  try {
    HANDLE h = plat::MakeHandle(obj.get());
    obj.release();
    return h;
  } catch (const std::bad_alloc &) {
    obj->OnLastClose();
    throw;
  }
}

HANDLE NewMutex(const SECURITY_ATTRIBUTES *sa, BOOL owned, LPCWSTR name) {
  auto m = std::make_unique<MutexObject>();
  bool existed = false;
  std::string space, base;
  if (name && !SplitName(name, space, base)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (!PrepareSecurity(m->seg, sa)) return nullptr;
  bool ok = name ? m->seg.Open(PlaceOf(space, base), Type::Mutex, 0, 0, true, existed)
                 : m->seg.OpenPrivate(Type::Mutex, 0, 0);
  if (!ok) return nullptr;
  pthread_mutex_t *mutex = &m->seg.h->mutex;
  HANDLE h = HandOut(std::move(m));
  if (owned && !existed) pthread_mutex_lock(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// ---- mappings -----------------------------------------------------------------

struct MappingObject : plat::KObject {
  Segment seg;
  const char *Kind() const override { return "file mapping"; }
  void OnLastClose() override { seg.Close(); }
};

struct View {
  MappingObject *mapping;
  size_t length;
};
std::mutex g_viewLock;
std::map<const void *, View> g_views;

HANDLE NewMapping(HANDLE file, const SECURITY_ATTRIBUTES *sa, DWORD protect, ULONGLONG size, LPCWSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    // Mappings of files are not needed by the system; only page-file ones.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DWORD page = protect & 0xFF;
  if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY && page != PAGE_EXECUTE_READ &&
      page != PAGE_EXECUTE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string space, base;
  if (name && !SplitName(name, space, base)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  auto m = std::make_unique<MappingObject>();
  bool existed = false;
  bool ok;
  if (!PrepareSecurity(m->seg, sa)) {
    ok = false;
  } else if (size == 0) { // a page-file mapping needs its size
    ok = false;
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (name) {
    ok = m->seg.Open(PlaceOf(space, base), Type::Mapping, size, page, true, existed);
  } else {
    ok = m->seg.OpenPrivate(Type::Mapping, size, page);
  }
  if (!ok) return nullptr;
  HANDLE h = HandOut(std::move(m));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenNamed(LPCWSTR name, Type type) {
  std::string space, base;
  if (!name || !SplitName(name, space, base)) {
    SetLastError(name ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<plat::KObject> obj;
  Segment *seg;
  if (type == Type::Mutex) {
    auto m = std::make_unique<MutexObject>();
    seg = &m->seg;
    obj = std::move(m);
  } else {
    auto m = std::make_unique<MappingObject>();
    seg = &m->seg;
    obj = std::move(m);
  }
  bool existed;
  if (!seg->Open(PlaceOf(space, base), type, 0, 0, false, existed)) return nullptr;
  return HandOut(std::move(obj));
}

std::u16string Wide(LPCSTR s) { return plat::WideFromAnsi(s); }

} // namespace

std::string plat::NamedObjectFile(std::u16string_view name) {
  std::string space, base;
  if (!SplitName(name, space, base)) return "";
  Place place = PlaceOf(space, base);
  std::string folder;
  DWORD error;
  int dir = OpenFolder(place.global, true, folder, error);
  if (dir >= 0) close(dir);
  return folder + '/' + place.file;
}

bool plat::ObjectSecurityOf(HANDLE handle, Bytes &out) {
  Segment *seg = nullptr;
  if (auto *m = plat::FromHandleAs<MutexObject>(handle)) seg = &m->seg;
  else if (auto *f = plat::FromHandleAs<MappingObject>(handle)) seg = &f->seg;
  if (!seg || !seg->h) return false;
  size_t n = std::min<size_t>(seg->h->securitySize, kSecurityRoom);
  out.assign(seg->h->security, seg->h->security + n);
  return true;
}

extern "C" {

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL owned, LPCWSTR name) try {
  PLAT_API_CALL;
  return NewMutex(sa, owned, name);
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL owned, LPCSTR name) try {
  PLAT_API_CALL;
  if (!name) return CreateMutexW(sa, owned, nullptr);
  return CreateMutexW(sa, owned, Wide(name).c_str());
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR name) try {
  PLAT_API_CALL;
  return OpenNamed(name, Type::Mutex);
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) try {
  PLAT_API_CALL;
  if (!name) return OpenMutexW(access, inherit, nullptr);
  return OpenMutexW(access, inherit, Wide(name).c_str());
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

BOOL WINAPI ReleaseMutex(HANDLE h) {
  auto *m = plat::FromHandleAs<MutexObject>(h);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pthread_mutex_unlock(&m->seg.h->mutex) != 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  plat::WakeWaiters();
  return TRUE;
}

HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low,
                                 LPCWSTR name) try {
  PLAT_API_CALL;
  return NewMapping(file, sa, protect, (ULONGLONG(high) << 32) | low, name);
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low,
                                 LPCSTR name) try {
  PLAT_API_CALL;
  if (!name) return CreateFileMappingW(file, sa, protect, high, low, nullptr);
  return CreateFileMappingW(file, sa, protect, high, low, Wide(name).c_str());
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI OpenFileMappingW(DWORD, BOOL, LPCWSTR name) try {
  PLAT_API_CALL;
  return OpenNamed(name, Type::Mapping);
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) try {
  PLAT_API_CALL;
  if (!name) return OpenFileMappingW(access, inherit, nullptr);
  return OpenFileMappingW(access, inherit, Wide(name).c_str());
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

LPVOID WINAPI MapViewOfFile(HANDLE h, DWORD access, DWORD high, DWORD low, SIZE_T bytes) try {
  PLAT_API_CALL;
  auto *m = plat::FromHandleAs<MappingObject>(h);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ULONGLONG offset = (ULONGLONG(high) << 32) | low;
  ULONGLONG size = m->seg.h->size;
  if (offset % kGranularity) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset > size || (bytes && bytes > size - offset) || (!bytes && offset == size)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!bytes) bytes = size - offset;
  bool write = access & FILE_MAP_WRITE;
  bool copy = (access & FILE_MAP_COPY) && !write;
  DWORD page = m->seg.h->protect;
  if ((write && page != PAGE_READWRITE && page != PAGE_EXECUTE_READWRITE) ||
      (!(access & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY)))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void *p = mmap(nullptr, bytes, prot, copy ? MAP_PRIVATE : MAP_SHARED, m->seg.fd, off_t(kHeader + offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    std::lock_guard<std::mutex> g(g_viewLock);
    g_views[p] = View{m, bytes};
  } catch (const std::bad_alloc &) {
    munmap(p, bytes);
    throw;
  }
  plat::AddRef(m); // a view keeps its mapping alive
  return p;
} PLAT_OUT_OF_MEMORY(LPVOID(nullptr))

BOOL WINAPI UnmapViewOfFile(LPCVOID base) {
  View v;
  {
    std::lock_guard<std::mutex> g(g_viewLock);
    auto it = g_views.find(base);
    if (it == g_views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    v = it->second;
    g_views.erase(it);
  }
  munmap(const_cast<void *>(base), v.length);
  plat::Release(v.mapping);
  return TRUE;
}

BOOL WINAPI FlushViewOfFile(LPCVOID base, SIZE_T) {
  std::lock_guard<std::mutex> g(g_viewLock);
  auto it = g_views.upper_bound(base);
  if (it == g_views.begin() || (--it, static_cast<const BYTE *>(base) >= static_cast<const BYTE *>(it->first) +
                                                                              it->second.length)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  return TRUE;
}

} // extern "C"
