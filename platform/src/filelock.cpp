// Exclusive file locks across processes, waited for without bound only where
// no one but the caller's own user can hold them.
#include "internal.h"
#include "paths.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>

namespace plat {
namespace {

constexpr DWORD kDefaultLockWaitMs = 5000;
std::atomic<DWORD> g_lockWaitMs{kDefaultLockWaitMs};
ResetHook resetLockWait([] { g_lockWaitMs = kDefaultLockWaitMs; });

// Only the file's owner (and the administrator) can open a file of the
// caller's own with no rights for group or others.
bool OnlyOursCanOpen(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void ShortPause() {
  const timespec pause{0, 2000000};
  nanosleep(&pause, nullptr);
}

} // namespace

bool LockExclusive(int fd, void (*pause)()) {
  const bool bounded = !OnlyOursCanOpen(fd);
  if (!bounded && !pause) {
    while (flock(fd, LOCK_EX) != 0) {
      const int err = errno;
      if (err == EINTR) continue;
      SetLastError(ErrorFromErrno(err, {}));
      return false;
    }
    return true;
  }
  // The platform's clock may be virtual: a holder in another process is
  // timed on the real one.
  const auto limit = std::chrono::milliseconds(g_lockWaitMs.load());
  const auto start = std::chrono::steady_clock::now();
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      SetLastError(ErrorFromErrno(err, {}));
      return false;
    }
    if (bounded && std::chrono::steady_clock::now() - start >= limit) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    (pause ? pause : ShortPause)();
  }
  return true;
}

} // namespace plat

extern "C" void PlatSetLockWaitLimit(DWORD milliseconds) { plat::g_lockWaitMs = milliseconds; }
