#include <gtest/gtest.h>
#include "child_processes.h"
#include "failing_new.h"
#include "internal.h"
#include "machine_root.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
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
  HANDLE g = CreateMutexW(nullptr, FALSE, u"Global\\QxNames");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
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
  CloseHandle(g);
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
  HANDLE a = CreateMutexW(nullptr, FALSE, u"Global\\QxRootScoped");
  qxtest::MachineRoot other;
  SetLastError(0);
  HANDLE b = CreateMutexW(nullptr, FALSE, u"Global\\QxRootScoped");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(b);
  CloseHandle(a);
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
// input and output, as the ordinary user 65534 when asked (run as root).
class HostChild {
public:
  HostChild(const std::string &root, const std::vector<std::string> &args, bool asNobody) {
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
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || (asNobody && !qxtest::BecomeNobody())) _exit(98);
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
  HostChild child(root().path(), {"leave", "Local\\QxLeftAlone", "Local\\QxLeftShared"}, false);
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

// A named mutex "Local\\<name>" and mapping "Local\\<name>Map" made here,
// and their host files.
struct NamedPair {
  explicit NamedPair(const std::u16string &name) : mutexName(u"Local\\" + name), mappingName(mutexName + u"Map") {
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

// Objects whose files the caller may not open: another user's (as root, a
// child that becomes 65534) or, run as that user, files with no access for
// their owner. Every call fails with ERROR_ACCESS_DENIED and leaves them.
TEST_F(Named, AnObjectTheCallerMayNotOpenIsRefused) {
  NamedPair pair(u"QxTheirs");
  ASSERT_TRUE(pair.mutex && pair.mapping);
  auto refused = [&] {
    auto denied = [](HANDLE h) { return h == nullptr && GetLastError() == ERROR_ACCESS_DENIED; };
    return denied(OpenMutexW(SYNCHRONIZE, FALSE, pair.mutexName.c_str())) &&
           denied(CreateMutexW(nullptr, FALSE, pair.mutexName.c_str())) &&
           denied(OpenFileMappingW(FILE_MAP_READ, FALSE, pair.mappingName.c_str())) &&
           denied(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, pair.mappingName.c_str()));
  };
  if (geteuid() == 0) {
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

// Root opens the objects of an ordinary user's process and, holding the last
// handles, removes them.
TEST_F(Named, RootOpensAnOrdinaryUsersObjects) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  const std::string files[] = {plat::NamedObjectFile(u"Local\\QxUsers"), plat::NamedObjectFile(u"Local\\QxUsersMap")};
  HostChild child(root().path(), {"leave", "Local\\QxUsers", "Local\\QxUsersMap"}, true);
  ASSERT_TRUE(child.Ready());
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\QxUsers");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // the child owns it
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, u"Local\\QxUsersMap");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view, "from child");
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (const auto &file : files) EXPECT_TRUE(fs::exists(file)) << file;
  UnmapViewOfFile(view);
  CloseHandle(mutex);
  CloseHandle(mapping);
  for (const auto &file : files) EXPECT_FALSE(fs::exists(file)) << file;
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
