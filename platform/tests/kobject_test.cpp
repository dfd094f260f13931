#include <gtest/gtest.h>
#include "child_processes.h"
#include "failing_new.h"
#include "internal.h"
#include "machine_root.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the test's child program, installed in the machine root's system folder.
class Processes : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    fs::copy_file(qxtest::BuildDir() + "/bin/plat_test_child", root().host("Windows/System32/qxkchild.exe"));
  }
  // Starts "qxkchild.exe <args>" and returns its process handle.
  HANDLE Start(const std::u16string &args, LPCWSTR cwd = nullptr) {
    std::u16string line = u"qxkchild.exe " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd, &si, &pi)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return nullptr;
    }
    EXPECT_NE(pi.dwProcessId, 0u);
    CloseHandle(pi.hThread);
    return pi.hProcess;
  }
  DWORD Finish(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
  }
};

TEST_F(Processes, ExitCodeAndWait) {
  HANDLE p = Start(u"exit 7");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Finish(p), 7u);

  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  std::u16string missing = u"nosuchprogram.exe 1";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  root().writeFile("Windows/System32/notaprogram.exe", "MZ not for this machine");
  fs::permissions(root().host("Windows/System32/notaprogram.exe"), fs::perms::owner_all);
  std::u16string bad = u"notaprogram";
  EXPECT_FALSE(CreateProcessW(nullptr, bad.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

// Each C++ allocation of CreateProcessW failed in turn: a call that fails
// answers ERROR_NOT_ENOUGH_MEMORY and started no child (none is running or
// left to reap); one that succeeds hands out the handles of its child.
TEST_F(Processes, CreateProcessOutOfMemoryStartsNoChild) {
  auto noChild = [] { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; };
  ASSERT_TRUE(noChild()) << "the test process has a child already";
  for (size_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    ASSERT_LT(n, 2000u);
    std::u16string line = u"qxkchild.exe exit 4";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started;
    bool failed;
    {
      qxtest::FailingNew fail(n);
      started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\Windows", &si, &pi);
      failed = fail.failed();
    }
    if (!started) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
      ASSERT_TRUE(noChild());
      continue;
    }
    // (A sort that could not get its buffer sorts in place: a failed
    // allocation need not fail the call.)
    CloseHandle(pi.hThread);
    EXPECT_EQ(Finish(pi.hProcess), 4u);
    ASSERT_TRUE(noChild());
    if (!failed) {
      EXPECT_GT(n, 1u); // the call allocates: the points before were failed
      break;
    }
  }
}

TEST_F(Processes, CommandLineSplitByWindowsRules) {
  std::string out = root().host("args.txt");
  std::u16string outW(out.begin(), out.end());
  // Each argument as the program receives it, one a line.
  HANDLE p = Start(u"args " + outW + uR"( plain "two words" a\\b a\\\"q "x\\" "say ""hi""" tail)");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Finish(p), 0u);
  EXPECT_EQ(root().readFile("args.txt"), "plain\ntwo words\na\\\\b\na\\\"q\nx\\\nsay \"hi\"\ntail\n");

  // Programs named by a full path, with the working folder given.
  std::u16string line = uR"("C:\WINDOWS\system32\QXKCHILD.EXE" cwd )" + outW;
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\Windows\\Temp", &si, &pi));
  CloseHandle(pi.hThread);
  EXPECT_EQ(Finish(pi.hProcess), 0u);
  EXPECT_EQ(fs::canonical(root().readFile("args.txt")), fs::canonical(root().host("Windows/Temp")));
}

TEST_F(Processes, BareProgramNamesAreLookedForInTheProgramsFolderFirstAndOnPath) {
  // Found on PATH only.
  fs::create_directories(root().host("Tools"));
  fs::rename(root().host("Windows/System32/qxkchild.exe"), root().host("Tools/qxkchild.exe"));
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  std::u16string line = u"qxkchild.exe exit 3";
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_TRUE(SetEnvironmentVariableW(u"PATH", u"C:\\Windows\\system32;C:\\Windows;C:\\Tools"));
  HANDLE p = Start(u"exit 3");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Finish(p), 3u);
  // The program's own folder comes before every other.
  PlatSetProgramPath(u"C:\\App\\Prog.exe");
  root().writeFile("App/qxkchild.exe", "MZ not for this machine");
  fs::permissions(root().host("App/qxkchild.exe"), fs::perms::owner_all);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(Processes, MappingSeenByTwoProcesses) {
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 122, u"Local\\QxShare");
  ASSERT_NE(m, nullptr);
  char *view = static_cast<char *>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "from parent");
  EXPECT_EQ(Finish(Start(u"mapping Local\\QxShare")), 0u);
  EXPECT_STREQ(view + 100, "from child");
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(m);
}

TEST_F(Processes, MutexOfADeadOwnerIsAbandoned) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\QxAbandon");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(Finish(Start(u"hold Local\\QxAbandon")), 5u);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0)); // owned: recursive
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(mutex);
}

TEST_F(Processes, MutexHeldElsewhereTimesOutUntilTheOwnerIsKilled) {
  HANDLE flag = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, u"Local\\QxHeld.flag");
  auto *seen = static_cast<volatile char *>(MapViewOfFile(flag, FILE_MAP_READ, 0, 0, 0));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\QxHeld");
  HANDLE child = Start(u"hold-and-wait Local\\QxHeld");
  ASSERT_NE(child, nullptr);
  for (int i = 0; i < 3000 && *seen != '1'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(*seen, '1');
  DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(mutex, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GetTickCount() - before, 200u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(TerminateProcess(child, 9));
  EXPECT_EQ(Finish(child), 9u);
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  UnmapViewOfFile(const_cast<char *>(seen));
  CloseHandle(flag);
}

class Named : public qxtest::MachineRootTest {};

TEST_F(Named, NamespacesAndExistingObjects) {
  SetLastError(0);
  HANDLE a = CreateMutexW(nullptr, TRUE, u"QxNames");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The session namespace is the default; Global is apart.
  for (LPCWSTR same : {u"Local\\QxNames", u"Session\\1\\QxNames"}) {
    HANDLE b = CreateMutexW(nullptr, FALSE, same);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(b);
  }
  // Only root makes Global objects.
  HANDLE g = CreateMutexW(nullptr, FALSE, u"Global\\QxNames");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(geteuid() == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED));
  EXPECT_EQ(g != nullptr, geteuid() == 0);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"qxnames"), nullptr); // names keep their case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A name belongs to one kind of object.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, u"QxNames"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"QxNames"), nullptr);
  HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Local\\QxNames");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(ReleaseMutex(opened)); // the same object, owned by this thread
  CloseHandle(opened);
  if (g) CloseHandle(g);
  CloseHandle(a);
  // Gone with its last handle.
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"QxNames"), nullptr);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Session\\x\\Bad"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(Named, AnsiNamesMeetWideOnes) {
  HANDLE a = CreateMutexA(nullptr, TRUE, "QELFEInst");
  ASSERT_NE(a, nullptr);
  HANDLE b = CreateMutexA(nullptr, TRUE, "QELFEInst");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE c = OpenMutexW(SYNCHRONIZE, FALSE, u"QELFEInst");
  EXPECT_NE(c, nullptr);
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "XUAC_SHEARD_MEM_USB001");
  HANDLE n = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"Local\\XUAC_SHEARD_MEM_USB001");
  EXPECT_NE(n, nullptr);
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "QxEventA");
  HANDLE f = OpenEventW(SYNCHRONIZE, FALSE, u"QxEventA");
  EXPECT_NE(f, nullptr);
  for (HANDLE h : {a, b, c, m, n, e, f}) CloseHandle(h);
}

// The DACL of an object's descriptor as (identifier text, rights) in order.
std::vector<std::pair<std::u16string, DWORD>> DaclOf(HANDLE h) {
  std::vector<std::pair<std::u16string, DWORD>> out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
            DWORD(ERROR_SUCCESS));
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<LPVOID *>(&ace))) continue;
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &text);
    out.push_back({text ? text : u"?", ace->Mask});
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

TEST_F(Named, ObjectsKeepTheSecurityTheyWereCreatedWith) {
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &size));
  alignas(4) BYTE aclBytes[128];
  auto *acl = reinterpret_cast<PACL>(aclBytes);
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE, world));
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  using Dacl = std::vector<std::pair<std::u16string, DWORD>>;
  HANDLE m = CreateMutexW(&sa, FALSE, u"QxSecured");
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 4, nullptr);
  EXPECT_EQ(DaclOf(m), (Dacl{{u"S-1-1-0", SYNCHRONIZE}}));
  EXPECT_EQ(DaclOf(f), (Dacl{{u"S-1-1-0", SYNCHRONIZE}}));
  // Another creation of the same name meets the object as it is.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"QxSecured");
  EXPECT_EQ(DaclOf(again), (Dacl{{u"S-1-1-0", SYNCHRONIZE}}));
  // Without a descriptor: the system and the creator.
  HANDLE plain = CreateMutexW(nullptr, FALSE, nullptr);
  Dacl byDefault = DaclOf(plain);
  ASSERT_EQ(byDefault.size(), 2u);
  EXPECT_EQ(byDefault[0], (std::pair<std::u16string, DWORD>{u"S-1-5-18", GENERIC_ALL}));
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  ASSERT_EQ(GetSecurityInfo(plain, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &held),
            DWORD(ERROR_SUCCESS));
  LPWSTR ownerText = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(owner, &ownerText));
  EXPECT_EQ(byDefault[1], (std::pair<std::u16string, DWORD>{ownerText, GENERIC_ALL}));
  LocalFree(ownerText);
  LocalFree(held);
  // Other handles have no such descriptor here.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &held),
            DWORD(ERROR_INVALID_HANDLE));
  for (HANDLE h : {m, f, again, plain, event}) CloseHandle(h);
}

TEST_F(Named, TwoMachineRootsDoNotShareNames) {
  std::vector<LPCWSTR> names{u"Local\\QxRootScoped"};
  if (geteuid() == 0) names.push_back(u"Global\\QxRootScoped"); // only root makes Global objects
  for (LPCWSTR name : names) {
    HANDLE a = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(a, nullptr);
    qxtest::MachineRoot other;
    SetLastError(0);
    HANDLE b = CreateMutexW(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(b);
    CloseHandle(a);
  }
}

TEST_F(Named, MappingViewsAndLimits) {
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, u"Local\\QxViews");
  ASSERT_NE(m, nullptr);
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"Local\\QxViews");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto *whole = static_cast<BYTE *>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole[199999], 0); // page-file mappings start zeroed
  whole[65536 + 5] = 0x5A;
  auto *part = static_cast<BYTE *>(MapViewOfFile(again, FILE_MAP_READ, 0, 65536, 16));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part[5], 0x5A);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 16), nullptr); // not on the granularity
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 131072, 100000), nullptr); // past the end
  CloseHandle(m);
  CloseHandle(again);
  // The views keep the mapping alive after its handles are closed.
  HANDLE reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Local\\QxViews");
  ASSERT_NE(reopened, nullptr);
  CloseHandle(reopened);
  EXPECT_TRUE(UnmapViewOfFile(part));
  EXPECT_TRUE(UnmapViewOfFile(whole));
  EXPECT_FALSE(UnmapViewOfFile(whole));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Local\\QxViews"), nullptr);

  HANDLE ro = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 16, nullptr);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(ro);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"Local\\QxEmpty"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The test's child program started by the host with pipes on its standard
// input and output, as the host user `uid` (another than this process's
// only when run as root).
class HostChild {
public:
  HostChild(const std::string &root, const std::vector<std::string> &args, uid_t uid = geteuid()) {
    std::string program = qxtest::BuildDir() + "/bin/plat_test_child";
    std::vector<char *> argv{program.data()};
    std::vector<std::string> kept = args;
    for (auto &a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string rootVar = "QX_MACHINE_ROOT=" + root;
    std::vector<char *> envp{rootVar.data()};
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "QX_MACHINE_ROOT=", 16) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || (uid != geteuid() && !qxtest::BecomeUser(uid))) _exit(98);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(97);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~HostChild() { Finish(); }
  // True once the child said "ready".
  bool Ready() {
    char buf[6] = {};
    size_t got = 0;
    for (ssize_t n; got < 6 && (n = read(output_, buf + got, 6 - got)) > 0;) got += size_t(n);
    return got == 6 && std::memcmp(buf, "ready\n", 6) == 0;
  }
  // Ends its input and waits: the exit code, or -1 when it did not exit.
  int Finish() {
    if (pid_ <= 0) return -1;
    close(input_);
    close(output_);
    int status = 0;
    pid_t waited = waitpid(std::exchange(pid_, -1), &status, 0);
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
};

// The objects a process still holds at a normal exit go as their last close
// would: one it held alone is removed, one held here too stays.
TEST_F(Named, ObjectsOfAProcessThatEndsNormallyGoWithIt) {
  HANDLE shared = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Local\\QxLeftShared");
  ASSERT_NE(shared, nullptr);
  const std::string alone = plat::NamedObjectFile(u"Local\\QxLeftAlone");
  const std::string both = plat::NamedObjectFile(u"Local\\QxLeftShared");
  HostChild child(root().path(), {"leave", "Local\\QxLeftAlone", "Local\\QxLeftShared"});
  ASSERT_TRUE(child.Ready());
  EXPECT_TRUE(fs::exists(alone));
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_FALSE(fs::exists(alone));
  ASSERT_TRUE(fs::exists(both));
  auto *view = static_cast<char *>(MapViewOfFile(shared, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view, "from child");
  UnmapViewOfFile(view);
  CloseHandle(shared);
  EXPECT_FALSE(fs::exists(both));
}

// A named mutex "<space>\\<name>" and mapping "<space>\\<name>Map" made
// here, and their host files.
struct NamedPair {
  explicit NamedPair(const std::u16string &name, const std::u16string &space = u"Local")
      : mutexName(space + u"\\" + name), mappingName(mutexName + u"Map") {
    mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, mappingName.c_str());
    files = {plat::NamedObjectFile(mutexName), plat::NamedObjectFile(mappingName)};
  }
  void ExpectFiles(bool present) const {
    for (const auto &file : files) EXPECT_EQ(fs::exists(file), present) << file;
  }
  std::u16string mutexName, mappingName;
  HANDLE mutex, mapping;
  std::vector<std::string> files;
};

// A forked child neither closes nor, at its exit, releases what its parent
// holds.
TEST_F(Named, AForkedChildLeavesItsParentsObjects) {
  NamedPair pair(u"QxForked");
  ASSERT_TRUE(pair.mutex && pair.mapping);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CloseHandle(pair.mapping);
    std::exit(0); // a normal exit, holding the mutex's handle
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  pair.ExpectFiles(true);
  CloseHandle(pair.mutex);
  CloseHandle(pair.mapping);
  pair.ExpectFiles(false);
}

// Objects whose files the caller may not open: root's Global ones (as root,
// a child that becomes 65534 tries) or, run as an ordinary user, her own
// files with no access for her. Every call fails with ERROR_ACCESS_DENIED and
// leaves them; an ordinary user makes no new Global object either.
TEST_F(Named, AnObjectTheCallerMayNotOpenIsRefused) {
  const bool asRoot = geteuid() == 0;
  NamedPair pair(u"QxTheirs", asRoot ? u"Global" : u"Local");
  ASSERT_TRUE(pair.mutex && pair.mapping);
  auto refused = [&] {
    auto denied = [](HANDLE h) { return h == nullptr && GetLastError() == ERROR_ACCESS_DENIED; };
    return denied(OpenMutexW(SYNCHRONIZE, FALSE, pair.mutexName.c_str())) &&
           denied(CreateMutexW(nullptr, FALSE, pair.mutexName.c_str())) &&
           denied(OpenFileMappingW(FILE_MAP_READ, FALSE, pair.mappingName.c_str())) &&
           denied(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, pair.mappingName.c_str())) &&
           denied(CreateMutexW(nullptr, FALSE, u"Global\\QxNewOfAUser")) &&
           denied(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, u"Global\\QxNewOfAUserMap"));
  };
  if (asRoot) {
    qxtest::RunInChildren(1, [&](int) { return qxtest::BecomeNobody() && refused(); });
  } else {
    for (const auto &file : pair.files) ASSERT_EQ(chmod(file.c_str(), 0), 0);
    EXPECT_TRUE(refused());
    for (const auto &file : pair.files) ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  }
  HANDLE again = OpenMutexW(SYNCHRONIZE, FALSE, pair.mutexName.c_str());
  EXPECT_NE(again, nullptr);
  for (HANDLE h : {again, pair.mutex, pair.mapping}) CloseHandle(h);
  pair.ExpectFiles(false);
}

// The name of an object's file inside its folder, the same for every user.
std::string ObjectFileName(LPCWSTR name) { return fs::path(plat::NamedObjectFile(name)).filename(); }

// The folder of named objects the host user `uid` uses: the first of its
// series that is hers, a directory of mode 0700; empty when there is none.
std::string UserFolder(uid_t uid) {
  for (int i = 0; i < 8; ++i) {
    std::string path = "/dev/shm/qxk-u" + std::to_string(uid) + (i ? "-" + std::to_string(i) : "");
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700)
      return path;
  }
  return "";
}

// Root beside an ordinary user's objects of the same names: root's calls make
// and use root's own objects, and hers stay hers, untouched.
TEST_F(Named, RootBesideAUsersObjectsOfTheSameNamesUsesItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  HostChild child(root().path(), {"leave", "Local\\QxUsers", "Local\\QxUsersMap"}, qxtest::kNobody);
  ASSERT_TRUE(child.Ready());
  const std::string folder = UserFolder(qxtest::kNobody);
  ASSERT_FALSE(folder.empty());
  const std::string hers[] = {folder + '/' + ObjectFileName(u"Local\\QxUsers"),
                              folder + '/' + ObjectFileName(u"Local\\QxUsersMap")};
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\QxUsers"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\QxUsers");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0)); // hers is owned by the child
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Local\\QxUsersMap");
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view, "");
  std::strcpy(view, "from root");
  const std::string mine[] = {plat::NamedObjectFile(u"Local\\QxUsers"), plat::NamedObjectFile(u"Local\\QxUsersMap")};
  for (int i = 0; i < 2; ++i) {
    struct stat st;
    ASSERT_EQ(stat(hers[i].c_str(), &st), 0) << hers[i];
    EXPECT_EQ(st.st_uid, qxtest::kNobody);
    ASSERT_EQ(stat(mine[i].c_str(), &st), 0) << mine[i];
    EXPECT_EQ(st.st_uid, 0u);
  }
  // Her process ends normally: her objects go, root's stay as they were.
  EXPECT_EQ(child.Finish(), 0);
  for (const auto &file : hers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto &file : mine) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_STREQ(view, "from root");
  EXPECT_TRUE(ReleaseMutex(mutex));
  UnmapViewOfFile(view);
  CloseHandle(mutex);
  CloseHandle(mapping);
  for (const auto &file : mine) EXPECT_FALSE(fs::exists(file)) << file;
}

// Another user plants things at the names of a user's folder: her folder
// open to all with files at the objects' names, a link to it and a file.
// None is used: the user's objects go to the next name of the series, a
// folder of hers that the other user can neither open nor write in, so she
// can neither read nor lock the objects' files.
TEST_F(Named, WhatAnotherUserPlantsIsNeverUsedAndTheObjectsStayPrivate) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run children as two other users";
  const uid_t user = 200000 + uid_t(getpid()); // a user of this test alone
  const std::string base = "/dev/shm/qxk-u" + std::to_string(user);
  auto name = [&](int i) { return base + (i ? "-" + std::to_string(i) : ""); };
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    for (int i = 0; i < 8; ++i) fs::remove_all(name(i));
  }};
  cleanup.run();
  const std::string files[] = {ObjectFileName(u"Local\\QxPlanted"), ObjectFileName(u"Local\\QxPlantedMap")};
  qxtest::RunInChildren(1, [&](int) {
    if (!qxtest::BecomeNobody() || mkdir(name(0).c_str(), 0777) != 0 || chmod(name(0).c_str(), 0777) != 0) return false;
    for (const auto &file : files) {
      int fd = open((name(0) + '/' + file).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0 || fchmod(fd, 0666) != 0) return false;
      close(fd);
    }
    int fd = open(name(2).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return symlink(name(0).c_str(), name(1).c_str()) == 0;
  });
  HostChild child(root().path(), {"leave", "Local\\QxPlanted", "Local\\QxPlantedMap"}, user);
  ASSERT_TRUE(child.Ready());
  for (const auto &file : files) EXPECT_EQ(fs::file_size(name(0) + '/' + file), 0u) << "a planted file was used";
  const std::string folder = name(3);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & 07777) == 0700) << std::oct << st.st_mode;
  for (const auto &file : files) {
    ASSERT_EQ(lstat((folder + '/' + file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == user && st.st_size >= 4096);
  }
  // The other user can open nothing of hers, so she can take no lock on it,
  // nor make anything beside it.
  qxtest::RunInChildren(1, [&](int) {
    if (!qxtest::BecomeNobody()) return false;
    for (const auto &file : files)
      if (open((folder + '/' + file).c_str(), O_RDONLY | O_CLOEXEC) >= 0 || errno != EACCES) return false;
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) < 0 && errno == EACCES &&
           open((folder + "/x").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666) < 0 && errno == EACCES;
  });
  EXPECT_EQ(child.Finish(), 0);
  for (const auto &file : files) EXPECT_FALSE(fs::exists(folder + '/' + file)) << "not removed at the user's exit";
}

// Runs `body` in a child whose /dev/shm is a small tmpfs of its own (64 KiB)
// (InOwnMountNamespace). Skips where the host allows no such mount.
void InSmallShm(const std::string &machineRoot, const std::function<bool()> &body) {
  if (machineRoot.rfind("/dev/shm/", 0) == 0) GTEST_SKIP() << "the machine root lies in /dev/shm";
  qxtest::InOwnMountNamespace(
      [] { return mount("qxshm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=1777") == 0; }, body);
}

// A check in a forked child: tells what failed on stderr.
bool Check(bool ok, const char *what) {
  if (!ok) std::fprintf(stderr, "failed: %s (last error %u)\n", what, unsigned(GetLastError()));
  return ok;
}

// The caller's folder name taken by a link (to a folder of hers), a file and
// a folder of hers whose mode lets others in: the next name is used; so for
// Global's. Every name of the series taken: refused.
TEST_F(Named, TakenFolderNamesAreSkippedUpToTheEndOfTheSeries) {
  InSmallShm(root().path(), [] {
    const std::string base = "/dev/shm/qxk-u" + std::to_string(geteuid());
    bool ok = Check(mkdir("/dev/shm/elsewhere", 0700) == 0, "mkdir elsewhere") &&
              Check(symlink("/dev/shm/elsewhere", base.c_str()) == 0, "link") &&
              Check(close(open((base + "-1").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) == 0, "file") &&
              Check(mkdir((base + "-2").c_str(), 0700) == 0 && chmod((base + "-2").c_str(), 0755) == 0, "open folder");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\QxSeries");
    ok = ok && Check(mutex != nullptr, "CreateMutexW") &&
         Check(plat::NamedObjectFile(u"Local\\QxSeries") == base + "-3/" + ObjectFileName(u"Local\\QxSeries"),
               "the object is in the fourth folder") &&
         Check(fs::exists(plat::NamedObjectFile(u"Local\\QxSeries")), "its file") &&
         Check(fs::is_empty("/dev/shm/elsewhere") && fs::is_empty(base + "-2"), "nothing beside the folder");
    if (mutex) CloseHandle(mutex);
    // Global's folder name taken by another user's folder (where the host
    // lets this test give one away) or one of root's that others may write
    // in: the next name. Every name of the series taken: no Global object.
    const std::string global = "/dev/shm/qxk-global";
    ok = ok && Check(mkdir(global.c_str(), 0755) == 0, "mkdir Global");
    if (chown(global.c_str(), qxtest::kNobody, qxtest::kNobody) != 0)
      ok = ok && Check(chmod(global.c_str(), 0777) == 0, "chmod Global");
    HANDLE made = CreateMutexW(nullptr, FALSE, u"Global\\QxSeries");
    ok = ok && Check(made != nullptr, "CreateMutexW Global") &&
         Check(fs::exists(global + "-1/" + ObjectFileName(u"Global\\QxSeries")), "the object is in the second folder");
    if (made) CloseHandle(made);
    ok = ok && Check(rmdir((global + "-1").c_str()) == 0, "rmdir");
    for (int i = 1; i < 8; ++i) {
      std::string path = global + '-' + std::to_string(i);
      ok = ok && Check(close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0, "planted");
    }
    SetLastError(0);
    ok = ok && Check(!CreateMutexW(nullptr, FALSE, u"Global\\QxSeries") && GetLastError() == ERROR_ACCESS_DENIED,
                     "CreateMutexW past the series");
    SetLastError(0);
    return ok && Check(!OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QxSeries") && GetLastError() == ERROR_ACCESS_DENIED,
                       "OpenMutexW past the series");
  });
}

// A full /dev/shm fails the creation of a named object with ERROR_DISK_FULL
// (or ERROR_NOT_ENOUGH_MEMORY), leaves no file and raises no SIGBUS; an
// empty leftover too. Once there is room the same calls succeed.
TEST_F(Named, AFullSharedMemoryFailsTheCallAndLeavesNoFile) {
  InSmallShm(root().path(), [] {
    int fill = open("/dev/shm/fill", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (!Check(fill >= 0, "fill")) return false;
    static const char page[4096] = {};
    while (write(fill, page, sizeof page) > 0) {
    }
    close(fill);
    auto full = [](HANDLE h) { return h == nullptr && (GetLastError() == ERROR_DISK_FULL || GetLastError() == ERROR_NOT_ENOUGH_MEMORY); };
    const LPCWSTR names[] = {u"Local\\QxFull", u"Local\\QxFullMap", u"Global\\QxFullMap"};
    auto create = [&](int i) {
      return i == 0 ? CreateMutexW(nullptr, TRUE, names[i])
                    : CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, names[i]);
    };
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      ok = ok && Check(full(create(i)), "creation in a full /dev/shm") &&
           Check(!fs::exists(plat::NamedObjectFile(names[i])), "no file left");
    }
    // An empty leftover of this user's.
    ok = ok && Check(close(open(plat::NamedObjectFile(names[1]).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) == 0,
                     "leftover") &&
         Check(full(create(1)), "creation over a leftover") && Check(!fs::exists(plat::NamedObjectFile(names[1])), "leftover gone");
    ok = ok && Check(unlink("/dev/shm/fill") == 0, "room");
    for (int i = 0; ok && i < 3; ++i) {
      HANDLE h = create(i);
      ok = Check(h != nullptr, "creation with room");
      if (i > 0 && ok) {
        auto *view = static_cast<char *>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
        ok = Check(view != nullptr, "view");
        if (view) view[15] = 'x', UnmapViewOfFile(view);
      }
      if (h) CloseHandle(h);
    }
    return ok;
  });
}

// A file left empty by a creator that died before sizing it: an open finds no
// object and removes it, a creation sets it up as a new object.
TEST_F(Named, AnEmptyLeftoverIsSetUpAnew) {
  for (bool isMapping : {false, true}) {
    SCOPED_TRACE(isMapping ? "mapping" : "mutex");
    LPCWSTR name = isMapping ? u"QxEmptyMap" : u"QxEmptyMutex";
    const std::string file = plat::NamedObjectFile(name);
    auto leaveEmpty = [&] {
      int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      EXPECT_GE(fd, 0) << file;
      close(fd);
    };
    auto open = [&] {
      return isMapping ? OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name) : OpenMutexW(SYNCHRONIZE, FALSE, name);
    };
    leaveEmpty();
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(file));
    leaveEmpty();
    SetLastError(ERROR_GEN_FAILURE);
    HANDLE made = isMapping ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name)
                            : CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE opened = open();
    ASSERT_NE(opened, nullptr);
    if (isMapping) {
      auto *a = static_cast<char *>(MapViewOfFile(made, FILE_MAP_WRITE, 0, 0, 0));
      auto *b = static_cast<char *>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
      ASSERT_TRUE(a && b);
      a[15] = 'x';
      EXPECT_EQ(b[15], 'x');
      UnmapViewOfFile(a);
      UnmapViewOfFile(b);
    } else {
      EXPECT_TRUE(ReleaseMutex(opened)); // created owned by this thread
    }
    CloseHandle(opened);
    CloseHandle(made);
    EXPECT_FALSE(fs::exists(file));
  }
}

DWORD WINAPI TakeAndQuit(LPVOID mutex) {
  return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
}

TEST_F(Named, UnnamedMutexAbandonedByItsThread) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, TakeAndQuit, mutex, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(t);
  HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE both[] = {ev, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_ABANDONED_0 + 1));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(ev);
  CloseHandle(mutex);
}

DWORD WINAPI HoldBriefly(LPVOID mutex) {
  if (WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE) != WAIT_OBJECT_0) return 1;
  Sleep(5000);
  ReleaseMutex(static_cast<HANDLE>(mutex));
  return 0;
}

TEST_F(Named, MutexWaitsForItsOwnerOnTheVirtualClock) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, HoldBriefly, mutex, 0, nullptr);
  DWORD before = GetTickCount();
  ReleaseMutex(mutex);
  Sleep(10); // the thread takes it
  EXPECT_EQ(WaitForSingleObject(mutex, 2000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(mutex, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(GetTickCount() - before, 5000u); // when the thread's sleep ended
  ReleaseMutex(mutex);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  CloseHandle(mutex);
}

TEST_F(Named, ModuleListNamesTheProgramAndTheImageOfAnAddress) {
  HMODULE mods[1024];
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), mods, sizeof mods, &needed));
  ASSERT_GE(needed, 2 * sizeof(HMODULE));
  // Too small a table: the size needed is still told.
  DWORD needed2 = 0;
  HMODULE first = nullptr;
  EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), &first, sizeof first, &needed2));
  EXPECT_EQ(needed2, needed);
  EXPECT_EQ(first, mods[0]);
  WCHAR name[MAX_PATH];
  ASSERT_GT(GetModuleBaseNameW(GetCurrentProcess(), mods[0], name, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(name), u"platform_tests.exe");
  WCHAR programPath[MAX_PATH], listed[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, programPath, MAX_PATH), 0u);
  ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), mods[0], listed, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(listed), std::u16string(programPath));
  char nameA[8];
  EXPECT_EQ(GetModuleBaseNameA(GetCurrentProcess(), mods[0], nameA, sizeof nameA), 7u); // truncated
  EXPECT_STREQ(nameA, "platfor");
  // The image that holds a function of the platform library.
  auto *fn = reinterpret_cast<BYTE *>(&GlobalAlloc);
  bool found = false;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && !found; ++i) {
    MODULEINFO mi{};
    ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), mods[i], &mi, sizeof mi));
    auto *base = static_cast<BYTE *>(mi.lpBaseOfDll);
    if (fn < base || fn >= base + mi.SizeOfImage) continue;
    found = true;
    ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), mods[i], name, MAX_PATH), 0u);
    EXPECT_NE(std::u16string(name).find(u"libplatform.so"), std::u16string::npos);
  }
  EXPECT_TRUE(found);
}

TEST_F(Named, ModuleLoadedFromTheRootIsNamedByItsWindowsPath) {
  fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", root().host("Windows/System32/qxzlib.dll"));
  void *lib = dlopen(root().host("Windows/System32/qxzlib.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto *fn = static_cast<BYTE *>(dlsym(lib, "deflate"));
  ASSERT_NE(fn, nullptr);
  HMODULE mods[1024];
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), mods, sizeof mods, &needed));
  std::u16string path;
  for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
    MODULEINFO mi{};
    ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), mods[i], &mi, sizeof mi));
    auto *base = static_cast<BYTE *>(mi.lpBaseOfDll);
    if (fn < base || fn >= base + mi.SizeOfImage) continue;
    WCHAR buf[MAX_PATH];
    ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), mods[i], buf, MAX_PATH), 0u);
    path = buf;
  }
  EXPECT_EQ(path, u"C:\\Windows\\System32\\qxzlib.dll");
  dlclose(lib);
}

} // namespace
