// Locks on files that others can open (the event log, profiles) are waited
// for a bounded time: a holder who never lets go makes the call fail with
// ERROR_SHARING_VIOLATION, having changed nothing.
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

// A process that opens a file read-only and holds its lock until let go (at
// most 10 s). As root it is user 65534; otherwise a process of the same user,
// whom the bound holds off the same way.
class LockHolder {
public:
  explicit LockHolder(const std::string &host) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = geteuid() != 0 || qxtest::BecomeNobody() ? open(host.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      const char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &held, 1) != 1) _exit(1);
      pollfd p{release[0], POLLIN, 0};
      poll(&p, 1, 10000);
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
  bool held() const { return held_; }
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

class FileLockTest : public qxtest::MachineRootTest {};

TEST_F(FileLockTest, AHolderOfALockOnAFileOthersCanOpenFailsTheCallAfterTheBoundAndChangesNothing) {
  root().writeFile("Windows/QXPT.INI", "[Lists]\r\nA=1\r\n");
  ASSERT_TRUE(Report(u"first"));
  const HeldFile cases[] = {
      {"event log", "Windows/System32/winevt/Logs/Application.log", [] { return Report(u"second"); },
       [](qxtest::MachineRoot &r) {
         std::string all;
         for (const qxtest::EventRecord &e : qxtest::ReadEventLog(r)) all += e.strings.at(0) + ";";
         return all;
       }},
      {"profile", "Windows/QXPT.INI", [] { return WritePrivateProfileStringW(u"Lists", u"B", u"2", u"QXPT.INI"); },
       [](qxtest::MachineRoot &r) { return r.readFile("Windows/QXPT.INI"); }},
  };
  constexpr DWORD kBoundMs = 200;
  PlatSetLockWaitLimit(kBoundMs);
  for (const HeldFile &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.written(root());
    ASSERT_EQ(chmod(root().host(c.file).c_str(), 0644), 0);
    LockHolder holder(root().host(c.file));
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
  PlatSetLockWaitLimit(200);
  LockHolder holder(lock);
  ASSERT_TRUE(holder.held());
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  holder.LetGo();
  EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
  EXPECT_EQ(GetLastError(), DWORD(NTE_NO_KEY));
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

} // namespace
