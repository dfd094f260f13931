// A machine root serves the host user who owns its folder alone: another
// host user, the administrator included, is refused with ERROR_ACCESS_DENIED
// whatever the root's modes, and makes or changes nothing in it.
#include <gtest/gtest.h>
#include "child_processes.h"
#include "machine_root.h"
#include "other_users.h"
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the root's owner keeps there: a registry key, a profile, the event
// log, a global atom and a file.
void Populate() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxOwner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(WritePrivateProfileStringW(u"Lists", u"A", u"owner", u"QXPT.INI"));
  HANDLE source = RegisterEventSourceW(nullptr, u"QXPT_UI");
  LPCWSTR strings[] = {u"owner"};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  DeregisterEventSource(source);
  ASSERT_NE(GlobalAddAtomW(u"QxOwner"), 0);
  HANDLE file = CreateFileW(u"C:\\ProgramData\\owner.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// The calls of a user who does not own the root, each of which must fail
// with ERROR_ACCESS_DENIED; false after telling which did not.
bool AllRefused() {
  bool ok = true;
  // `call` answers whether it failed; its last error is read after it.
  auto expect = [&](const char *name, const std::function<bool()> &call) {
    const bool failed = call();
    const DWORD error = GetLastError();
    if (failed && error == ERROR_ACCESS_DENIED) return;
    std::fprintf(stderr, "%s: %s, error %u\n", name, failed ? "failed" : "succeeded", unsigned(error));
    ok = false;
  };
  auto registry = [](LSTATUS rc) {
    SetLastError(DWORD(rc));
    return rc != ERROR_SUCCESS;
  };
  HKEY key = nullptr;
  expect("RegCreateKeyExW", [&] {
    return registry(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxHers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr));
  });
  expect("RegOpenKeyExW",
         [&] { return registry(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxOwner", 0, KEY_READ, &key)); });
  expect("CreateFileW", [] {
    return CreateFileW(u"C:\\ProgramData\\owner.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) ==
           INVALID_HANDLE_VALUE;
  });
  expect("CreateFileW new", [] {
    return CreateFileW(u"C:\\ProgramData\\hers.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr) ==
           INVALID_HANDLE_VALUE;
  });
  expect("GetFileAttributesW", [] { return GetFileAttributesW(u"C:\\Windows") == INVALID_FILE_ATTRIBUTES; });
  HANDLE printer = nullptr;
  expect("OpenPrinterW", [&] { return !OpenPrinterW(const_cast<LPWSTR>(u"QX Printer"), &printer, nullptr); });
  expect("EnumPrintersW", [] {
    DWORD needed = 0, count = 0;
    return !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) &&
           GetLastError() != ERROR_INSUFFICIENT_BUFFER;
  });
  expect("WritePrivateProfileStringW",
         [] { return !WritePrivateProfileStringW(u"Lists", u"A", u"hers", u"QXPT.INI"); });
  HANDLE source = RegisterEventSourceW(nullptr, u"QXPT_UI");
  expect("ReportEventW", [&] {
    LPCWSTR strings[] = {u"hers"};
    return !ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  });
  DeregisterEventSource(source);
  expect("GlobalAddAtomW", [] { return !GlobalAddAtomW(u"QxHers"); });
  return ok;
}

// Root in a root of 65534's and 65534 in a root of root's, each with the
// root's modes as made and opened to all by hand (the folder and every
// store in it 0777).
TEST(RootOwner, AnotherHostUserIsRefusedWhateverTheRootsModesAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another host user";
  struct Case {
    const char *name;
    uid_t owner, caller;
    bool loosened;
  } cases[] = {
      {"65534 in root's root", 0, qxtest::kNobody, false},
      {"65534 in root's root opened to all", 0, qxtest::kNobody, true},
      {"root in 65534's root", qxtest::kNobody, 0, false},
      {"root in 65534's root opened to all", qxtest::kNobody, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::MachineRoot root;
    Populate();
    for (const auto &[name, what] : qxtest::TreeState(root.path())) {
      const fs::path path = fs::path(root.path()) / name;
      ASSERT_EQ(lchown(path.c_str(), c.owner, c.owner), 0) << path;
      if (c.loosened) {
        ASSERT_EQ(chmod(path.c_str(), 0777), 0) << path;
      }
    }
    const auto before = qxtest::TreeState(root.path());
    qxtest::RunInChildren(1, [&](int) { return (c.caller == geteuid() || qxtest::BecomeUser(c.caller)) && AllRefused(); });
    EXPECT_EQ(qxtest::TreeState(root.path()), before);
    PlatResetState();
  }
}

// A root not made yet is refused to no one: its first user makes it, the
// root folder private to her whatever the umask, the system folders in it
// open to read.
TEST(RootOwner, ARootNotMadeYetIsMadeByItsFirstUserPrivateToHer) {
  qxtest::MachineRoot holder;
  const std::string fresh = holder.path() + "/machine";
  PlatSetMachineRoot(fresh.c_str());
  const mode_t before = umask(002);
  EXPECT_TRUE(PlatMakeSystemFolder(u"C:\\Windows\\System32")) << GetLastError();
  umask(before);
  struct stat st{};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((fresh + "/Windows/System32").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  PlatSetMachineRoot(holder.path().c_str());
}

} // namespace
