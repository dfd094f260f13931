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
// caller's own with no rights for group or others, or one that only her
// private root leads to.
bool OnlyOursCanOpen(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) return false;
  return (st.st_mode & 077) == 0 || InPrivateRoot(fd);
}

void ShortPause() {
  const timespec pause{0, 2000000};
  nanosleep(&pause, nullptr);
}

} // namespace

bool LockDeadline::Passed() {
  // The platform's clock may be virtual: a holder in another process is
  // timed on the real one.
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    end_ = now + std::chrono::milliseconds(g_lockWaitMs.load());
  }
  return now >= end_;
}

bool LockExclusive(int fd, void (*pause)(), LockDeadline *deadline) {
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
  LockDeadline own;
  LockDeadline &end = deadline ? *deadline : own;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      SetLastError(ErrorFromErrno(err, {}));
      return false;
    }
    if (bounded && end.Passed()) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    (pause ? pause : ShortPause)();
  }
  return true;
}

} // namespace plat

extern "C" void PlatSetLockWaitLimit(DWORD milliseconds) { plat::g_lockWaitMs = milliseconds; }
