// Runs a body in several child processes at once and checks that each exits
// with success.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <grp.h>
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

} // namespace qxtest
