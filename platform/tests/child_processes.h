// Runs a body in several child processes at once and checks that each exits
// with success.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qxtest {

// body(index) runs in child `index`; its result is the child's exit status.
inline void RunInChildren(int count, const std::function<bool(int)> &body) {
  std::vector<pid_t> kids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(body(i) ? 0 : 1);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
  }
}

// Makes a child (of a test run as root) the host user `uid`, with the group
// of the same number; false when the identity could not be changed. Safe
// between fork and exec.
inline bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// The ordinary user a test run as root becomes in a child.
constexpr uid_t kNobody = 65534;
inline bool BecomeNobody() { return BecomeUser(kNobody); }

// The host user a test's child plays another user as: 65534 when run as
// root, else the test's own user (whom the platform treats as another where
// it cannot tell her processes apart, a file others can open).
inline uid_t OtherUser() { return geteuid() == 0 ? kNobody : geteuid(); }

// A child process, of host user `uid`, that opens a host file for reading and
// holds an exclusive lock on it until let go or `holdMs` real milliseconds
// have passed. `whileHeld` runs in the child once it holds the lock (a
// holder's own writes).
class LockHolder {
public:
  explicit LockHolder(const std::string &host, int holdMs = 10000, uid_t uid = OtherUser(),
                      const std::function<bool()> &whileHeld = {}) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = uid == geteuid() || BecomeUser(uid) ? open(host.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      const char held = fd >= 0 && flock(fd, LOCK_EX) == 0 && (!whileHeld || whileHeld()) ? 'y' : 'n';
      if (write(ready[1], &held, 1) != 1) _exit(1);
      pollfd p{release[0], POLLIN, 0};
      poll(&p, 1, holdMs);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    release_ = release[1];
  }
  ~LockHolder() { LetGo(); }
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;
  bool held() const { return held_; }
  // Ends the hold (if the time has not) and waits for the child.
  void LetGo() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Runs `body` in a child in a mount namespace of its own and, when not run
// as root, a user namespace where the caller is root (files of hers are
// root's there), once `mounts` has set up its mounts. The body's failures
// are told on stderr; it exits 0 when it passed. Skips where the host allows
// no such namespace or mounts.
inline void InOwnMountNamespace(const std::function<bool()> &mounts, const std::function<bool()> &body) {
  constexpr int kNotAllowed = 77;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    auto write = [](const char *path, const std::string &text) {
      int fd = open(path, O_WRONLY | O_CLOEXEC);
      bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (unshare(CLONE_NEWNS | (uid ? CLONE_NEWUSER : 0)) != 0) _exit(kNotAllowed);
    if (uid && !(write("/proc/self/setgroups", "deny") && write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                 write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
      _exit(kNotAllowed);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !mounts()) _exit(kNotAllowed);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotAllowed)
    GTEST_SKIP() << "the host allows no mount namespace with mounts of its own here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "failed") << " (" << status
      << ")";
}

// Gives a machine root's folder to host user `uid` for the scope's life and
// back to the test's user after (a test run as root): the platform serves a
// root to the owner of its folder alone.
class RootLentTo {
public:
  RootLentTo(const std::string &root, uid_t uid) : root_(root) { lent_ = chown(root.c_str(), uid, uid) == 0; }
  ~RootLentTo() {
    if (lent_) lent_ = chown(root_.c_str(), geteuid(), getegid()) != 0;
  }
  RootLentTo(const RootLentTo &) = delete;
  RootLentTo &operator=(const RootLentTo &) = delete;
  bool lent() const { return lent_; }

private:
  std::string root_;
  bool lent_ = false;
};

} // namespace qxtest
