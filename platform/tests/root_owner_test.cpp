// A machine root serves the host user who owns its folder alone: another
// host user, the administrator included, is refused with ERROR_ACCESS_DENIED
// whatever the root's modes, and makes or changes nothing in it.
#include <gtest/gtest.h>
#include "child_processes.h"
#include "machine_root.h"
#include "other_users.h"
#include "test_printer.h"
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <new>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

namespace {

// The first calls of a process that make a folder, a file and a registry
// key in a root; each answers whether it succeeded.
const std::vector<std::pair<const char *, std::function<bool()>>> &FirstCalls() {
  static const std::vector<std::pair<const char *, std::function<bool()>>> calls = {
      {"PlatMakeSystemFolder", [] { return PlatMakeSystemFolder(u"C:\\Windows\\Temp") != FALSE; }},
      {"CreateFileW",
       [] {
         HANDLE file = CreateFileW(u"C:\\t.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
         if (file == INVALID_HANDLE_VALUE) return false;
         CloseHandle(file);
         return true;
       }},
      {"RegCreateKeyExW",
       [] {
         HKEY key = nullptr;
         const LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxFirst", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &key, nullptr);
         SetLastError(DWORD(rc));
         if (rc != ERROR_SUCCESS) return false;
         RegCloseKey(key);
         return true;
       }},
  };
  return calls;
}

} // namespace

// Another user renames a folder of hers in and out of a root's name, in a
// folder anyone may write, while the caller's first call on that root makes
// a folder, a file or a registry key: the call either makes the root its
// own or is refused; nothing of the caller's is ever left in her folder.
TEST(RootOwner, ARootsNameToggledByAnotherUserNeverTakesTheCallersFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another host user";
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxshared");
  constexpr int kRounds = 150;
  // The round the caller is in (the toggler's root name), and the end.
  auto *round = static_cast<std::atomic<int> *>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(round, MAP_FAILED);
  new (round) std::atomic<int>(0);
  auto rootName = [&](int i) { return (fs::path(shared.path()) / ("root-" + std::to_string(i))).string(); };
  const std::string hers = (fs::path(shared.path()) / "hers").string();
  const pid_t toggler = fork();
  ASSERT_GE(toggler, 0);
  if (toggler == 0) {
    if (!qxtest::BecomeNobody() || mkdir(hers.c_str(), 0777) != 0) _exit(1);
    for (int i; (i = round->load()) >= 0;) {
      const std::string name = rootName(i);
      if (rename(hers.c_str(), name.c_str()) == 0) rename(name.c_str(), hers.c_str());
    }
    _exit(0);
  }
  int made = 0;
  for (int i = 0; i < kRounds; ++i) {
    round->store(i);
    const std::string root = rootName(i);
    PlatSetMachineRoot(root.c_str());
    const bool ok = FirstCalls()[size_t(i) % FirstCalls().size()].second();
    struct stat st{};
    if (ok) {
      // Success means the root at the name is the caller's, made private.
      EXPECT_EQ(lstat(root.c_str(), &st), 0) << root;
      EXPECT_EQ(st.st_uid, geteuid()) << root;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << root;
      ++made;
    }
  }
  round->store(-1);
  int status = 0;
  ASSERT_EQ(waitpid(toggler, &status, 0), toggler);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  munmap(round, sizeof(std::atomic<int>));
  PlatSetMachineRoot(holder.path().c_str());
  EXPECT_GT(made, 0);
  // Her folder, wherever the last rename left it, holds nothing of the caller's.
  for (const auto &entry : fs::directory_iterator(shared.path())) {
    struct stat st{};
    if (lstat(entry.path().c_str(), &st) == 0 && st.st_uid == qxtest::kNobody) {
      EXPECT_EQ(qxtest::EntriesNotOwnedBy(entry.path(), qxtest::kNobody), std::vector<std::string>()) << entry.path();
    }
  }
}

// A link at the root's name is followed only when it and the folder it
// leads to are both the caller's, and so is every further link of its chain
// (or root's): any other is refused with ERROR_ACCESS_DENIED, and the folder
// it leads to keeps its modes and entries.
TEST(RootOwner, ALinkAtTheRootsNameIsTakenOnlyWhenItAndItsFolderAreTheCallers) {
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxshared");
  const uid_t me = geteuid(), none = uid_t(-1);
  struct Case {
    const char *name;
    uid_t linkOwner, folderOwner;
    uid_t middleOwner; // of a link between the two, in the 1777 folder; none: no such link
  } cases[] = {
      {"the caller's link to her folder", me, me, none},
      {"another user's link to the caller's folder", qxtest::kNobody, me, none},
      {"the caller's link to another user's folder", me, qxtest::kNobody, none},
      {"the caller's link to her own link to her folder", me, me, me},
      {"the caller's link to another user's link to the caller's folder", me, me, qxtest::kNobody},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool mine = c.linkOwner == me && c.folderOwner == me && (c.middleOwner == none || c.middleOwner == me);
    if (!mine && me != 0) continue; // giving a link or folder away needs root
    const fs::path folder = fs::path(shared.path()) / ("folder-" + std::to_string(n));
    const fs::path middle = fs::path(shared.path()) / ("middle-" + std::to_string(n));
    const fs::path link = fs::path(shared.path()) / ("link-" + std::to_string(n++));
    fs::create_directories(folder / "Windows");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(lchown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    if (c.middleOwner != none) {
      ASSERT_EQ(symlink(folder.c_str(), middle.c_str()), 0);
      ASSERT_EQ(lchown(middle.c_str(), c.middleOwner, c.middleOwner), 0);
    }
    ASSERT_EQ(symlink((c.middleOwner != none ? middle : folder).c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    const auto before = qxtest::TreeState(folder);
    PlatSetMachineRoot(link.c_str());
    for (const auto &[call, run] : FirstCalls()) {
      SetLastError(0);
      const bool ok = run();
      EXPECT_EQ(ok, mine) << call;
      if (!mine) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << call;
      }
    }
    DWORD owner = 0;
    EXPECT_EQ(PlatOpenRootFolder(link.c_str(), FALSE, &owner), mine ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ACCESS_DENIED));
    if (!mine) {
      EXPECT_EQ(owner, DWORD(qxtest::kNobody));
      EXPECT_EQ(qxtest::TreeState(folder), before);
    } else {
      // Through her own link, the root is her folder, made private.
      EXPECT_TRUE(fs::is_regular_file(folder / "t.txt"));
      EXPECT_TRUE(fs::is_directory(folder / "Windows" / "Temp"));
      struct stat st{};
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    PlatSetMachineRoot(holder.path().c_str());
  }
}

// Inside the caller's root, a folder the platform makes is taken only when
// it is a folder of hers and not a link: another user's folder (a root made
// before the root folder was private) or a link, even to a folder of hers,
// is refused with nothing made or written in it.
TEST(RootOwner, FoldersInsideTheRootAreTakenOnlyWhenTheyAreTheCallersAndNotLinks) {
  qxtest::MachineRoot root;
  const fs::path elsewhere = root.path() + "-elsewhere";
  struct Case {
    const char *folder;
    std::function<bool()> call;
  } cases[] = {
      {"Windows/System32/config", FirstCalls()[2].second},
      {"Windows/Temp", FirstCalls()[0].second},
      {"Windows/System32/winevt/Logs",
       [] {
         HANDLE source = RegisterEventSourceW(nullptr, u"QXPT_UI");
         LPCWSTR strings[] = {u"x"};
         const bool ok = ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
         DeregisterEventSource(source);
         return ok;
       }},
  };
  for (const bool link : {true, false}) {
    if (!link && geteuid() != 0) continue; // another user's folder needs root to give away
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.folder) + (link ? " as a link to a folder of the caller's" : " of another user's"));
      const fs::path at = fs::path(root.path()) / c.folder;
      fs::remove_all(at);
      fs::create_directories(at.parent_path());
      fs::create_directories(elsewhere);
      if (link) {
        ASSERT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0);
      } else {
        ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
        ASSERT_EQ(chown(at.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
      }
      const fs::path target = link ? elsewhere : at;
      const auto before = qxtest::TreeState(target);
      SetLastError(0);
      EXPECT_FALSE(c.call());
      EXPECT_EQ(qxtest::TreeState(target), before);
      fs::remove_all(at);
      fs::remove_all(elsewhere);
    }
  }
}

// A root of the caller's whose modes cannot change (here on a read-only
// mount, its folder open to read) is used as it is: reading calls work.
TEST(RootOwner, ARootWhoseModesCannotChangeIsReadAsItIs) {
  qxtest::MachineRoot holder;
  const fs::path root = fs::path(holder.path()) / "readonly";
  fs::create_directories(root / "Windows");
  std::ofstream(root / "Windows" / "WIN.INI") << "[windows]\nDevice=QX\n";
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  qxtest::InOwnMountNamespace(
      [&] {
        return mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
      },
      [&] {
        PlatSetMachineRoot(root.c_str());
        WCHAR value[16] = {};
        const DWORD attributes = GetFileAttributesW(u"C:\\Windows");
        const DWORD n = GetPrivateProfileStringW(u"windows", u"Device", u"", value, 16, u"C:\\Windows\\WIN.INI");
        HANDLE file = CreateFileW(u"C:\\Windows\\WIN.INI", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        const bool ok = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && n == 2 &&
                        std::u16string(value) == u"QX" && file != INVALID_HANDLE_VALUE;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!ok) std::fprintf(stderr, "attributes %x, profile %u, open %d, error %u\n", unsigned(attributes),
                              unsigned(n), file != INVALID_HANDLE_VALUE, unsigned(GetLastError()));
        return ok;
      });
}

// A 0700 root on a read-only mount, its registry closed or still open on the
// writable path elsewhere (its log beside it): what was kept before the mount
// is read as it was, registry, printers, profiles, protected data and key
// containers alike; writing calls fail and leave it so.
TEST(RootOwner, AReadOnlyRootServesEveryReadingCallAndRefusesWrites) {
  for (const bool heldOpen : {false, true}) {
    SCOPED_TRACE(heldOpen ? "registry open elsewhere" : "registry closed");
    qxtest::MachineRoot root;
    qxtest::BecomeAdministrator();
    Populate();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxOwner", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const DWORD kept = 7;
    ASSERT_EQ(RegSetValueExW(key, u"Kept", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&kept), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
    HANDLE printer = qxtest::AddTestPrinter(root, {});
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
    const std::string secret = "kept secret";
    DATA_BLOB plain{DWORD(secret.size()), reinterpret_cast<BYTE *>(const_cast<char *>(secret.data()))}, sealed{};
    ASSERT_TRUE(CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed));
    std::vector<BYTE> blob(sealed.pbData, sealed.pbData + sealed.cbData);
    LocalFree(sealed.pbData);
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, u"QxKept", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    CryptReleaseContext(provider, 0);
    // The master keys' folder loosened by hand: the mount keeps it so.
    PlatIdentity id;
    PlatGetIdentity(&id);
    ASSERT_EQ(chmod(root.host(std::string("Users/") + id.userName + "/AppData/Roaming/Microsoft/Protect/" +
                              qxtest::CurrentUserSid())
                        .c_str(),
                    0750),
              0);
    // Closes the registry (the last connection takes its log away), then, for
    // the second case, opens it again in this process.
    PlatResetState();
    PlatSetMachineRoot(root.path().c_str());
    if (heldOpen) {
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxOwner", 0, KEY_READ, &key), ERROR_SUCCESS);
      RegCloseKey(key);
    }
    ASSERT_EQ(fs::exists(root.host("Windows/System32/config/registry.db-wal")), heldOpen);
    ASSERT_EQ(chmod(root.path().c_str(), 0700), 0);
    qxtest::InOwnMountNamespace(
        [&] {
          return mount(root.path().c_str(), root.path().c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                 mount(nullptr, root.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        },
        [&] {
          bool ok = true;
          // `passed` is worked out first: the last error is the call's.
          auto expect = [&](const char *what, bool passed) {
            if (!passed) std::fprintf(stderr, "%s: error %u\n", what, unsigned(GetLastError()));
            ok = ok && passed;
          };
          // A registry call's status, kept as the last error too.
          auto status = [](LSTATUS rc) {
            SetLastError(DWORD(rc));
            return rc;
          };
          auto refused = [](DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; };
          // The registry: read as kept; a new value or key refused.
          HKEY key = nullptr;
          LSTATUS rc = status(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxOwner", 0, KEY_ALL_ACCESS, &key));
          expect("RegOpenKeyExW", rc == ERROR_SUCCESS);
          auto value = [&] {
            DWORD v = 0, size = 4;
            rc = status(RegQueryValueExW(key, u"Kept", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size));
            return rc == ERROR_SUCCESS ? v : 0;
          };
          expect("RegQueryValueExW", value() == kept);
          const DWORD changed = 8;
          rc = status(RegSetValueExW(key, u"Kept", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&changed), 4));
          expect("RegSetValueExW refused", refused(DWORD(rc)));
          expect("value after the refused write", value() == kept);
          RegCloseKey(key);
          key = nullptr;
          rc = status(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxNew", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr));
          expect("RegCreateKeyExW refused", refused(DWORD(rc)) && !key);
          rc = status(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxNew", 0, KEY_READ, &key));
          expect("no new key", rc == ERROR_FILE_NOT_FOUND);
          rc = status(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QxNone", 0, KEY_READ, &key));
          expect("a key the current user lacks", rc == ERROR_FILE_NOT_FOUND);
          expect("GlobalFindAtomW", GlobalFindAtomW(u"QxOwner") != 0);
          // The printer added before the mount.
          HANDLE printer = nullptr;
          expect("OpenPrinterW", OpenPrinterW(const_cast<LPWSTR>(u"QX Test Printer"), &printer, nullptr));
          BYTE info[4096];
          DWORD needed = 0, count = 0;
          const bool got = printer && GetPrinterW(printer, 2, info, sizeof info, &needed);
          expect("GetPrinterW",
                 got && std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(info)->pPortName) == u"FILE1:");
          if (printer) ClosePrinter(printer);
          const bool listed = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, info, sizeof info, &needed, &count);
          expect("EnumPrintersW",
                 listed && count == 1 &&
                     std::u16string(reinterpret_cast<PRINTER_INFO_1W *>(info)->pName) == u"QX Test Printer");
          // Profiles: read as kept; a write refused.
          WCHAR text[16] = {};
          const DWORD n = GetPrivateProfileStringW(u"Lists", u"A", u"", text, 16, u"QXPT.INI");
          expect("GetPrivateProfileStringW", n == 5 && std::u16string(text) == u"owner");
          expect("WritePrivateProfileStringW refused",
                 !WritePrivateProfileStringW(u"Lists", u"A", u"changed", u"QXPT.INI") && refused(GetLastError()));
          GetPrivateProfileStringW(u"Lists", u"A", u"", text, 16, u"QXPT.INI");
          expect("profile after the refused write", std::u16string(text) == u"owner");
          // Data protected before the mount, and the key container made then.
          DATA_BLOB in{DWORD(blob.size()), blob.data()}, out{};
          const bool opened =
              CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
          expect("CryptUnprotectData",
                 opened && std::string(reinterpret_cast<char *>(out.pbData), out.cbData) == secret);
          if (opened) LocalFree(out.pbData);
          HCRYPTPROV provider = 0;
          expect("CryptAcquireContextW", CryptAcquireContextW(&provider, u"QxKept", nullptr, PROV_RSA_FULL, 0));
          if (provider) CryptReleaseContext(provider, 0);
          provider = 0;
          expect("a new container refused",
                 !CryptAcquireContextW(&provider, u"QxNew", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
          return ok;
        });
  }
}
