// Locks on files that others can open (the event log, profiles) are waited
// for a bounded time, one for the whole call: a holder who never lets go
// makes the call fail with ERROR_SHARING_VIOLATION, having changed nothing.
// In a root no one else can reach the owner's processes wait for each other
// as long as it takes.
#include <gtest/gtest.h>
#include "child_processes.h"
#include "event_log.h"
#include "machine_root.h"
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

BOOL Report(const char16_t *text) {
  HANDLE src = RegisterEventSourceW(nullptr, u"QXPT_UI");
  LPCWSTR strings[] = {text};
  const BOOL ok = ReportEventW(src, EVENTLOG_WARNING_TYPE, 0, 7, nullptr, 1, 0, strings, nullptr);
  const DWORD error = GetLastError();
  DeregisterEventSource(src);
  SetLastError(error);
  return ok;
}

struct HeldFile {
  const char *name;
  const char *file;                 // below the root, readable by all
  std::function<BOOL()> call;       // takes the file's lock to write it
  std::function<std::string(qxtest::MachineRoot &)> written; // what the call leaves to compare
};

class FileLockTest : public qxtest::MachineRootTest {
protected:
  // The event log with one report and a profile, each readable by all.
  std::vector<HeldFile> LogAndProfile() {
    root().writeFile("Windows/QXPT.INI", "[Lists]\r\nA=1\r\n");
    EXPECT_TRUE(Report(u"first"));
    std::vector<HeldFile> cases = {
        {"event log", "Windows/System32/winevt/Logs/Application.log", [] { return Report(u"next"); },
         [](qxtest::MachineRoot &r) {
           std::string all;
           for (const qxtest::EventRecord &e : qxtest::ReadEventLog(r)) all += e.strings.at(0) + ";";
           return all;
         }},
        {"profile", "Windows/QXPT.INI", [] { return WritePrivateProfileStringW(u"Lists", u"B", u"2", u"QXPT.INI"); },
         [](qxtest::MachineRoot &r) { return r.readFile("Windows/QXPT.INI"); }},
    };
    for (const HeldFile &c : cases) EXPECT_EQ(chmod(root().host(c.file).c_str(), 0644), 0);
    return cases;
  }
  // Opens the root to all after this process's first use of it, which made
  // it private: the process goes on with the root as it is, where others
  // reach its files.
  void LoosenRoot() { ASSERT_EQ(chmod(root().path().c_str(), 0755), 0); }
};

TEST_F(FileLockTest, AHolderOfALockOnAFileOthersCanOpenFailsTheCallAfterTheBoundAndChangesNothing) {
  const std::vector<HeldFile> cases = LogAndProfile();
  LoosenRoot();
  constexpr DWORD kBoundMs = 200;
  PlatSetLockWaitLimit(kBoundMs);
  for (const HeldFile &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.written(root());
    qxtest::LockHolder holder(root().host(c.file));
    ASSERT_TRUE(holder.held());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kBoundMs));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_EQ(c.written(root()), before);
    holder.LetGo();
    EXPECT_TRUE(c.call());
    EXPECT_NE(c.written(root()), before);
  }
  EXPECT_EQ(qxtest::ReadEventLog(root()).size(), 2u);
  WCHAR value[8];
  EXPECT_EQ(GetPrivateProfileStringW(u"Lists", u"B", u"", value, 8, u"QXPT.INI"), 1u);
  EXPECT_EQ(GetPrivateProfileStringW(u"Lists", u"A", u"", value, 8, u"QXPT.INI"), 1u);
}

// A machine key container in a folder another user made, so that its lock
// file is hers: a key call as root waits for her lock a bounded time and
// fails with ERROR_SHARING_VIOLATION, then reads the container once she lets
// go (it holds no key yet).
TEST_F(FileLockTest, AKeyContainerLockOfAnotherUserIsWaitedForABoundedTime) {
  if (geteuid() != 0) GTEST_SKIP() << "the lock file must be another user's: run as root";
  PlatIdentity id{};
  id.userName = "alice";
  id.computerName = "WS01";
  PlatSetIdentity(&id);
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContextW(&prov, u"held", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET));
  const std::filesystem::path folder = root().host("ProgramData/Microsoft/Crypto/RSA/MachineKeys");
  std::string lock;
  ASSERT_EQ(chown(folder.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(chown(e.path().c_str(), qxtest::kNobody, qxtest::kNobody), 0);
    if (e.path().extension() == ".lock") lock = e.path();
  }
  ASSERT_FALSE(lock.empty());
  LoosenRoot();
  PlatSetLockWaitLimit(200);
  qxtest::LockHolder holder(lock);
  ASSERT_TRUE(holder.held());
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  holder.LetGo();
  EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
  EXPECT_EQ(GetLastError(), DWORD(NTE_NO_KEY));
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

// In a root that only its owner can reach, her processes wait for each
// other's locks as long as they are held, past the bound, on files that are
// readable by all below the root.
TEST_F(FileLockTest, InAPrivateRootTheOwnersProcessesWaitForEachOthersLocksWithoutBound) {
  const std::vector<HeldFile> cases = LogAndProfile();
  struct stat st;
  ASSERT_EQ(stat(root().path().c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0777, 0700u);
  PlatSetLockWaitLimit(50);
  constexpr int kHoldMs = 400;
  for (const HeldFile &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.written(root());
    qxtest::LockHolder holder(root().host(c.file), kHoldMs, geteuid());
    ASSERT_TRUE(holder.held());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.call()) << GetLastError();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHoldMs / 2));
    EXPECT_NE(c.written(root()), before);
  }
}

// A holder who keeps renaming a new locked file over a profile in a folder
// she may write holds a writer up for one bound in all, not one for each file
// it finds there: the call fails with ERROR_SHARING_VIOLATION and the profile
// is as the holder left it.
TEST_F(FileLockTest, AProfileReplacedUnderTheCallAgainAndAgainIsWaitedForOneBoundInAll) {
  const std::string text = "[Lists]\r\nA=1\r\n";
  root().writeFile("Windows/QXPT/QXPT.INI", text);
  LoosenRoot();
  const std::string folder = root().host("Windows/QXPT"), file = folder + "/QXPT.INI";
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Every 50 ms a new locked file takes the profile's name; the one before
    // is let go. At most 4 s.
    close(ready[0]);
    close(stop[1]);
    if (qxtest::OtherUser() != geteuid() && !qxtest::BecomeUser(qxtest::OtherUser())) _exit(1);
    int held = -1;
    for (int round = 0; round < 80; ++round) {
      const std::string next = folder + "/QXPT.INI.new";
      const int fd = open(next.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()) || flock(fd, LOCK_EX) != 0 ||
          rename(next.c_str(), file.c_str()) != 0)
        _exit(2);
      if (held >= 0) close(held);
      held = fd;
      if (round == 0 && write(ready[1], "y", 1) != 1) _exit(3);
      pollfd p{stop[0], POLLIN, 0};
      if (poll(&p, 1, 50) != 0) break;
    }
    _exit(0);
  }
  close(ready[1]);
  close(stop[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  constexpr DWORD kBoundMs = 300;
  PlatSetLockWaitLimit(kBoundMs);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WritePrivateProfileStringW(u"Lists", u"B", u"2", u"C:\\Windows\\QXPT\\QXPT.INI"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  const auto waited = std::chrono::steady_clock::now() - start;
  close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(waited, std::chrono::milliseconds(kBoundMs));
  EXPECT_LT(waited, std::chrono::milliseconds(2 * kBoundMs + 500));
  EXPECT_EQ(root().readFile("Windows/QXPT/QXPT.INI"), text);
}

} // namespace
