// The folders above a machine root are ones nobody but root and the root's
// owner can rename in; a root below any other is refused, so that its name
// always leads to the folder its owner's process checked.
#include <gtest/gtest.h>
#include "child_processes.h"
#include "machine_root.h"
#include "other_users.h"
#include "planted.h"
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder, a file and a registry key made in the current root: whether all
// were, or else whether each was refused with ERROR_ACCESS_DENIED (false
// for a mix, after saying which).
enum class Outcome { Made, Refused, Mixed };
Outcome MakeThings() {
  int made = 0, refused = 0;
  auto count = [&](bool ok, DWORD error) {
    if (ok) ++made;
    else if (error == ERROR_ACCESS_DENIED) ++refused;
    else std::fprintf(stderr, "error %u\n", unsigned(error));
  };
  const bool folder = PlatMakeSystemFolder(u"C:\\Windows\\Temp") != FALSE;
  count(folder, GetLastError());
  HANDLE file = CreateFileW(u"C:\\t.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  count(file != INVALID_HANDLE_VALUE, GetLastError());
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  HKEY key = nullptr;
  const LSTATUS rc =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QxAbove", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  count(rc == ERROR_SUCCESS, DWORD(rc));
  if (key) RegCloseKey(key);
  return made == 3 ? Outcome::Made : refused == 3 ? Outcome::Refused : Outcome::Mixed;
}

} // namespace

// Below each folder of the cases, reached directly, through a link of the
// caller's that leads into it, as the folder a link at the root's name leads
// into, and through a link inside it to a safe folder: a usable folder
// gives a root that is made and used; any other refuses every call, makes
// nothing, and is the one PlatCheckFoldersAbove names with its owner and
// mode.
TEST(FoldersAbove, ARootIsUsedOnlyBelowFoldersNobodyElseCanRenameIn) {
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxabove");
  const fs::path top = fs::canonical(shared.path());
  int n = 0;
  for (const qxtest::FolderAboveCase &c : qxtest::FoldersAboveCases()) {
    const std::string i = std::to_string(n++);
    const fs::path above = top / ("above-" + i), safe = top / ("safe-" + i);
    qxtest::MakeFolderAbove(above, c);
    ASSERT_EQ(mkdir(safe.c_str(), 0755), 0);
    ASSERT_EQ(symlink(above.c_str(), (top / ("into-" + i)).c_str()), 0);
    ASSERT_EQ(symlink((above / "linked").c_str(), (top / ("rootlink-" + i)).c_str()), 0);
    ASSERT_EQ(symlink(safe.c_str(), (above / "out").c_str()), 0);
    ASSERT_EQ(mkdir((above / "linked").c_str(), 0700), 0); // a link is followed only to a folder there
    const struct {
      const char *way;
      fs::path root, made; // the root's name, and where its folder is made
    } ways[] = {
        {"directly below it", above / "root", above / "root"},
        {"through the caller's link into it", top / ("into-" + i) / "root", above / "root"},
        {"as what the caller's link at the root's name leads to", top / ("rootlink-" + i), above / "linked"},
        {"through a link inside it to a safe folder", above / "out" / "root", safe / "root"},
    };
    for (const auto &w : ways) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.way);
      PlatSetMachineRoot(w.root.c_str());
      char folder[PATH_MAX] = "";
      DWORD owner = 0, mode = 0;
      PlatAclEntry entry{};
      const DWORD checked = PlatCheckFoldersAbove(w.root.c_str(), folder, sizeof folder, &owner, &mode, &entry);
      if (c.usable) {
        EXPECT_EQ(checked, DWORD(ERROR_SUCCESS));
        EXPECT_EQ(MakeThings(), Outcome::Made);
        struct stat st{};
        ASSERT_EQ(lstat(w.made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::is_regular_file(w.made / "t.txt"));
      } else {
        EXPECT_EQ(checked, DWORD(ERROR_ACCESS_DENIED));
        EXPECT_EQ(std::string(folder), above.string());
        EXPECT_EQ(owner, c.owner == qxtest::kCaller ? geteuid() : c.owner);
        EXPECT_EQ(mode, DWORD(c.mode));
        // The ACL entry that lets others write, as stored.
        const bool groupsOwn = c.aclEntry.rfind("group::", 0) == 0;
        const PlatAclEntry expected =
            c.aclEntry.empty() ? PlatAclEntry{}
            : groupsOwn        ? PlatAclEntry{PLAT_ACL_GROUP_OBJ, 0, c.groupPerm}
                               : PlatAclEntry{DWORD(c.aclTag), c.aclId, c.aclPerm};
        EXPECT_EQ(entry.tag, expected.tag);
        EXPECT_EQ(entry.id, expected.id);
        EXPECT_EQ(entry.rights, expected.rights);
        EXPECT_EQ(MakeThings(), Outcome::Refused);
        DWORD ignored = 0;
        EXPECT_EQ(PlatOpenRootFolder(w.root.c_str(), TRUE, &ignored), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(!fs::exists(w.made) || fs::is_empty(w.made)) << "made below a folder others may rename in";
      }
      PlatSetMachineRoot(holder.path().c_str());
    }
  }
}

// Another user's link on the way to a root, even in a sticky folder and to a
// folder of the caller's, is hers to replace: the root is refused and the
// link named.
TEST(FoldersAbove, AnotherUsersLinkOnTheWayIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another host user";
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxabove");
  const fs::path top = fs::canonical(shared.path()), mine = top / "mine", link = top / "hers";
  ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
  ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  const fs::path root = link / "root";
  char folder[PATH_MAX] = "";
  DWORD owner = 0, mode = 0;
  EXPECT_EQ(PlatCheckFoldersAbove(root.c_str(), folder, sizeof folder, &owner, &mode, nullptr),
            DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(std::string(folder), link.string());
  EXPECT_EQ(owner, DWORD(qxtest::kNobody));
  PlatSetMachineRoot(root.c_str());
  EXPECT_EQ(MakeThings(), Outcome::Refused);
  PlatSetMachineRoot(holder.path().c_str());
  EXPECT_FALSE(fs::exists(mine / "root"));
}

// The folders a new root's first call makes above it are 0755 whatever the
// umask, so nobody else can rename in them; the root itself is 0700.
TEST(FoldersAbove, MissingFoldersAboveANewRootAre0755WhateverTheUmask) {
  qxtest::MachineRoot holder;
  const fs::path root = fs::path(holder.path()) / "a" / "b" / "root";
  PlatSetMachineRoot(root.c_str());
  const mode_t before = umask(0);
  EXPECT_EQ(MakeThings(), Outcome::Made);
  umask(before);
  PlatSetMachineRoot(holder.path().c_str());
  for (const auto &[folder, mode] : {std::pair{root.parent_path().parent_path(), 0755u},
                                     std::pair{root.parent_path(), 0755u}, std::pair{root, 0700u}}) {
    struct stat st{};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, mode) << folder;
  }
}

// A member of the group that may write the folder above root's root
// exchanges the root with a folder of hers, holding a module, a link to a
// root-only file outside both and a profile of her own, over and over while
// root's program runs: each call is refused; her module never runs, the file
// behind her link never changes, her profile value is never read, and
// nothing of root's lands in her folder.
TEST(FoldersAbove, ARootSwappedByAMemberOfTheGroupAboveNeverServesHerFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another host user";
  const passwd *nobody = getpwuid(qxtest::kNobody);
  if (!nobody || nobody->pw_gid != qxtest::kNobody) GTEST_SKIP() << "user nobody has no group of the same number";
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxabove");
  const fs::path above = fs::path(shared.path()) / "group", root = above / "root", hers = above / "hers";
  const fs::path outside = fs::path(holder.path()) / "outside.txt";
  ASSERT_EQ(mkdir(above.c_str(), 0700), 0);
  ASSERT_EQ(chown(above.c_str(), 0, qxtest::kNobody), 0);
  ASSERT_EQ(chmod(above.c_str(), 02775), 0);
  std::ofstream(outside) << "root's own";
  ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
  // Root's root, as an earlier run left it, and her folder beside it.
  for (const fs::path &r : {root, hers}) {
    const bool isHers = r == hers;
    fs::create_directories(r / "Windows" / "System32");
    fs::create_directories(r / "ProgramData");
    std::ofstream(r / "Windows" / "WIN.INI") << "[windows]\nDevice=" << (isHers ? "hers" : "root") << "\n";
    if (!isHers) continue;
    fs::copy_file(qxtest::PlantedModuleFile(), r / "Windows" / "System32" / "planted.dll");
    fs::create_symlink(outside, r / "ProgramData" / "out.txt");
    for (const auto &e : fs::recursive_directory_iterator(r)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(r.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(r.c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(root.c_str(), 0700), 0);
  // Shared with the swapper: when to stop, and how often it swapped.
  struct Shared {
    std::atomic<bool> stop;
    std::atomic<int> swaps;
  };
  auto *shared_ = static_cast<Shared *>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared_, MAP_FAILED);
  new (shared_) Shared{{false}, {0}};
  std::atomic<bool> *stop = &shared_->stop;
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (!qxtest::BecomeNobody()) _exit(1);
    while (!stop->load())
      if (renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, hers.c_str(), RENAME_EXCHANGE) == 0) ++shared_->swaps;
    _exit(shared_->swaps > 0 ? 0 : 2);
  }
  // The tries start once she swaps, however late she is scheduled.
  for (int waited = 0; shared_->swaps.load() == 0 && waited < 10000; ++waited) usleep(1000);
  int loaded = 0, wrote = 0, readHers = 0, served = 0;
  for (int i = 0; i < 200; ++i) {
    PlatSetMachineRoot(root.c_str());
    HMODULE module = LoadLibraryW(u"C:\\Windows\\System32\\planted.dll");
    if (module) ++loaded, FreeLibrary(module);
    HANDLE file = CreateFileW(u"C:\\ProgramData\\out.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      if (WriteFile(file, "root's program", 14, &n, nullptr)) ++wrote;
      CloseHandle(file);
    }
    WCHAR value[16] = {};
    GetPrivateProfileStringW(u"windows", u"Device", u"", value, 16, u"C:\\Windows\\WIN.INI");
    if (std::u16string(value) == u"hers") ++readHers;
    if (GetFileAttributesW(u"C:\\Windows") != INVALID_FILE_ATTRIBUTES) ++served;
    PlatSetMachineRoot(holder.path().c_str());
  }
  stop->store(true);
  int status = 0;
  ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swapper did not swap (" << status << ")";
  munmap(shared_, sizeof(Shared));
  EXPECT_EQ(loaded, 0) << "her module ran in root's program";
  EXPECT_EQ(wrote, 0) << "written through her link";
  EXPECT_EQ(readHers, 0) << "her profile value was read";
  EXPECT_EQ(served, 0) << "the root below her group's folder was used";
  std::ifstream in(outside);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "root's own");
  for (const fs::path &r : {root, hers}) {
    struct stat st{};
    if (lstat(r.c_str(), &st) == 0 && st.st_uid == qxtest::kNobody) {
      EXPECT_EQ(qxtest::EntriesNotOwnedBy(r, qxtest::kNobody), std::vector<std::string>()) << r;
    }
  }
}

// A root whose owner took her own read right away (0377) is made private
// and hers to read again on her first use of it: 0700.
TEST(FoldersAbove, ARootItsOwnerCannotReadIsMade0700) {
  qxtest::MachineRoot holder;
  const fs::path root = fs::path(holder.path()) / "unreadable";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(chmod(root.c_str(), 0377), 0);
  PlatSetMachineRoot(root.c_str());
  EXPECT_EQ(MakeThings(), Outcome::Made);
  PlatSetMachineRoot(holder.path().c_str());
  struct stat st{};
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A first platform call on a new root two missing folders below a folder
// anyone may write, where another user puts something at the first folder's
// name just after the walk found it missing and before it makes it (the
// walk's hook stops the call there): her folder (0777), or her link to a
// folder of root's. The call is refused; nothing is made in her folder or
// where her link leads. Left alone, the same call makes the folders 0755
// and the root.
TEST(FoldersAbove, AParentAnotherUserPutsInPlaceBetweenTheLookAndTheMakeIsNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another host user";
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxabove");
  const fs::path first = fs::path(shared.path()) / "x", root = first / "y" / "root";
  const fs::path roots = fs::path(holder.path()) / "roots";
  ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
  // The other user's child puts what a request names at `first`: 'd' her
  // folder, 'l' her link to root's folder; 'n' nothing.
  int request[2], answer[2];
  ASSERT_EQ(pipe(request), 0);
  ASSERT_EQ(pipe(answer), 0);
  qxtest::OtherUserChild other([] { return true; },
                               [&](int stop) {
                                 for (;;) {
                                   pollfd p[2] = {{request[0], POLLIN, 0}, {stop, POLLIN, 0}};
                                   if (poll(p, 2, -1) < 0 || p[1].revents) return;
                                   char what = 0;
                                   if (read(request[0], &what, 1) != 1) return;
                                   if (what == 'd' && mkdir(first.c_str(), 0777) == 0) chmod(first.c_str(), 0777);
                                   if (what == 'l') symlink(roots.c_str(), first.c_str());
                                   if (write(answer[1], &what, 1) != 1) return;
                                 }
                               });
  ASSERT_TRUE(other.started());
  struct Hooked {
    int request, answer;
    std::string first;
    char what;
    int stops;
  };
  auto hook = [](const char *folder, void *context) {
    auto *h = static_cast<Hooked *>(context);
    if (h->first != folder || h->stops++) return;
    char done = 0;
    if (write(h->request, &h->what, 1) != 1 || read(h->answer, &done, 1) != 1) ADD_FAILURE() << "no answer";
  };
  const struct {
    const char *name;
    char what;
    Outcome outcome;
  } cases[] = {{"her folder", 'd', Outcome::Refused}, {"her link", 'l', Outcome::Refused}, {"nothing", 'n', Outcome::Made}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Hooked hooked{request[1], answer[0], first.string(), c.what, 0};
    PlatSetFolderWalkHook(hook, &hooked);
    PlatSetMachineRoot(root.c_str());
    EXPECT_EQ(MakeThings(), c.outcome);
    PlatSetMachineRoot(holder.path().c_str());
    PlatSetFolderWalkHook(nullptr, nullptr);
    EXPECT_EQ(hooked.stops, 1) << "the walk did not stop before making " << first;
    EXPECT_TRUE(fs::is_empty(roots)) << "made where her link leads";
    struct stat st{};
    ASSERT_EQ(lstat(first.c_str(), &st), 0);
    if (c.outcome == Outcome::Refused) {
      EXPECT_EQ(st.st_uid, qxtest::kNobody);
      if (S_ISDIR(st.st_mode)) {
        EXPECT_TRUE(fs::is_empty(first)) << "made in her folder";
      }
    } else {
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 0755u);
      EXPECT_TRUE(fs::is_regular_file(root / "t.txt"));
    }
    std::error_code ec;
    fs::remove_all(first, ec);
  }
  for (int fd : {request[0], request[1], answer[0], answer[1]}) close(fd);
}

namespace {

// A caller's root reached through her link `link` to a missing name in a
// folder anyone may write, where another user lies in wait (when `other`
// answers requests: 'h' her link there to her own root, 'c' her link to the
// caller's other root `callers`, 'r' removing what she put there): the
// first call's walk meets her link and refuses every call; with nothing
// there, the walk makes the root there, and the process keeps reaching it
// there, the caller's own link pointed elsewhere afterwards included. What
// failed, one line each; run by the caller (in a child for another user).
std::string UseRootThroughLinks(const fs::path &link, const fs::path &name, const fs::path &callers, char index,
                                int request, int answer, bool other) {
  std::string failed;
  auto expect = [&failed](bool ok, const std::string &what) {
    if (!ok) failed += what + "\n";
  };
  struct Hooked {
    std::string name;
    int request, answer;
    char asked[2];
    int stops;
  } hooked{name.string(), request, answer, {0, index}, 0};
  PlatSetFolderWalkHook(
      [](const char *folder, void *context) {
        auto *h = static_cast<Hooked *>(context);
        if (h->name != folder || !h->asked[0]) return;
        ++h->stops;
        char done = 0;
        if (write(h->request, h->asked, 2) != 2 || read(h->answer, &done, 1) != 1) h->stops = -100;
      },
      &hooked);
  const std::map<std::string, std::string> before = qxtest::TreeState(callers);
  PlatSetMachineRoot(link.c_str());
  for (char what : other ? std::string("hc") : std::string()) {
    hooked.asked[0] = what, hooked.stops = 0;
    for (int call = 0; call < 3; ++call) {
      HMODULE module = LoadLibraryW(u"C:\\Windows\\System32\\planted.dll");
      expect(!module, std::string("her module ran, ") + what);
      if (module) FreeLibrary(module);
      WCHAR value[16] = {};
      GetPrivateProfileStringW(u"windows", u"Device", u"", value, 16, u"C:\\Windows\\WIN.INI");
      expect(std::u16string(value).empty(), std::string("a profile read through her link, ") + what);
      expect(GetFileAttributesW(u"C:\\Windows") == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_ACCESS_DENIED,
             std::string("a call not refused, ") + what);
    }
    expect(hooked.stops == 1, std::string("the walk did not stop before making the root, ") + what);
    char done = 0;
    const char remove[2] = {'r', index};
    if (write(request, remove, 2) != 2 || read(answer, &done, 1) != 1) expect(false, "no answer");
  }
  hooked.asked[0] = 0;
  expect(qxtest::TreeState(callers) == before, "the caller's other root changed");
  // Nobody there: the root is made at the name, the caller's, 0700.
  expect(MakeThings() == Outcome::Made, "the root was not made through the caller's link");
  struct stat st{};
  expect(lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700,
         "the root made at the name is not the caller's, 0700");
  // The caller's link pointed at her other root: this process keeps to the
  // folder its walk judged.
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(callers, link, ec);
  expect(!ec, "cannot point the link elsewhere");
  HANDLE file = CreateFileW(u"C:\\later.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  expect(file != INVALID_HANDLE_VALUE, "a call after the link changed failed");
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  expect(fs::is_regular_file(name / "later.txt"), "not written where the walk found the root");
  WCHAR value[16] = {};
  GetPrivateProfileStringW(u"windows", u"Device", u"", value, 16, u"C:\\Windows\\WIN.INI");
  expect(std::u16string(value).empty(), "the link followed again");
  expect(qxtest::TreeState(callers) == before, "the caller's other root changed");
  PlatSetFolderWalkHook(nullptr, nullptr);
  return failed;
}

} // namespace

// A root named through the caller's link to a missing name in a folder
// anyone may write is used where the walk that checked it found it: for root's
// process and an ordinary user's (in a child of another id), another user's
// link put at the name at the moment the walk would make the root (the
// walk's hook stops it there) is refused, her module never runs and her
// data is never read, nor is anything made in the caller's other root her
// link leads to; with nobody there the root is made at the name, and the
// process keeps to that folder when the caller's link is pointed elsewhere.
TEST(FoldersAbove, ARootReachedThroughLinksIsUsedWhereItWasJudged) {
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxchain");
  const fs::path top = fs::canonical(shared.path());
  const bool root = geteuid() == 0;
  // Her root, holding her module and her profile, for each caller.
  const fs::path hers = top / "hers";
  fs::create_directories(hers / "Windows" / "System32");
  fs::copy_file(qxtest::PlantedModuleFile(), hers / "Windows" / "System32" / "planted.dll");
  std::ofstream(hers / "Windows" / "WIN.INI") << "[windows]\nDevice=hers\n";
  if (root) {
    for (const auto &e : fs::recursive_directory_iterator(hers)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(hers.c_str(), 65534, 65534), 0);
  }
  // Caller i's root is named through her link to top/root-i; her other root
  // is top/root-i.callers.
  auto nameOf = [top](int i) { return top / ("root-" + std::to_string(i)); };
  // What she puts at caller i's name when asked (what, i): 'h' her link to
  // her root, 'c' her link to the caller's other root; 'r' takes it away.
  int request[2], answer[2];
  ASSERT_EQ(pipe(request), 0);
  ASSERT_EQ(pipe(answer), 0);
  std::unique_ptr<qxtest::OtherUserChild> her;
  if (root) {
    her = std::make_unique<qxtest::OtherUserChild>([] { return true; }, [&](int stop) {
      for (;;) {
        pollfd p[2] = {{request[0], POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 || p[1].revents) return;
        char asked[2];
        if (read(request[0], asked, 2) != 2) return;
        const fs::path name = nameOf(asked[1] - '0');
        const fs::path target = asked[0] == 'h' ? hers : fs::path(name.string() + ".callers");
        if (asked[0] == 'r') unlink(name.c_str());
        else if (symlink(target.c_str(), name.c_str()) != 0) return;
        if (write(answer[1], asked, 1) != 1) return;
      }
    });
    ASSERT_TRUE(her->started());
  }
  // Root's own process, and (as root) an ordinary user's in a child.
  const uid_t callers[] = {geteuid(), root ? uid_t(65533) : geteuid()};
  for (int i = 0; i < (root ? 2 : 1); ++i) {
    const uid_t caller = callers[i];
    SCOPED_TRACE("caller uid " + std::to_string(caller));
    const fs::path mine = top / ("mine-" + std::to_string(i)), link = mine / "root", name = nameOf(i),
                   others = fs::path(name.string() + ".callers");
    fs::create_directories(mine);
    fs::permissions(mine, fs::perms(0755)); // whatever the umask
    fs::create_symlink(name, link);
    // The caller's other root, where her link may lead.
    fs::create_directories(others / "Windows");
    std::ofstream(others / "Windows" / "WIN.INI") << "[windows]\nDevice=other\n";
    ASSERT_EQ(chmod(others.c_str(), 0700), 0);
    for (const fs::path &p : {mine, link, others, others / "Windows", others / "Windows" / "WIN.INI"})
      ASSERT_EQ(lchown(p.c_str(), caller, caller), 0);
    const char index = char('0' + i);
    std::string failed;
    if (caller == geteuid()) {
      failed = UseRootThroughLinks(link, name, others, index, request[1], answer[0], root);
      PlatSetMachineRoot(holder.path().c_str());
    } else {
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(out[0]);
        const std::string said = qxtest::BecomeUser(caller)
                                     ? UseRootThroughLinks(link, name, others, index, request[1], answer[0], root)
                                     : "cannot become the caller\n";
        if (!said.empty() && write(out[1], said.data(), said.size()) < 0) _exit(2);
        _exit(0);
      }
      close(out[1]);
      char buffer[4096];
      for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) failed.append(buffer, size_t(n));
      close(out[0]);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(failed, "");
  }
  her.reset();
  for (int fd : {request[0], request[1], answer[0], answer[1]}) close(fd);
}

// A root 80 folders deep is used like any other, and so is one reached
// through a chain of 30 links: the walk bounds the links it follows, as the
// host does, not the names. A loop of links, at the root's name or above
// it, is told as a loop with the root's path.
TEST(FoldersAbove, DeepRootsAndLongChainsWorkAndALoopIsToldAsOne) {
  qxtest::MachineRoot holder;
  const fs::path top = fs::path(holder.path());
  fs::path deep = top / "deep";
  for (int i = 0; i < 80; ++i) deep /= "d";
  fs::path chained = top / "chained";
  ASSERT_EQ(mkdir(chained.c_str(), 0755), 0);
  for (int i = 0; i < 30; ++i) {
    const fs::path link = top / ("chain-" + std::to_string(i));
    ASSERT_EQ(symlink(chained.c_str(), link.c_str()), 0);
    chained = link;
  }
  for (const fs::path &root : {deep, chained / "root"}) {
    SCOPED_TRACE(root.string().substr(0, 80));
    char folder[PATH_MAX] = "";
    DWORD owner = 0, mode = 0;
    EXPECT_EQ(PlatCheckFoldersAbove(root.c_str(), folder, sizeof folder, &owner, &mode, nullptr),
              DWORD(ERROR_SUCCESS));
    PlatSetMachineRoot(root.c_str());
    EXPECT_EQ(MakeThings(), Outcome::Made);
    PlatSetMachineRoot(holder.path().c_str());
    EXPECT_TRUE(fs::is_regular_file(root / "t.txt"));
  }
  const fs::path loop = top / "loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  for (const fs::path &root : {loop, loop / "a" / "root"}) {
    SCOPED_TRACE(root);
    char folder[PATH_MAX] = "";
    DWORD owner = 0, mode = 0;
    EXPECT_EQ(PlatCheckFoldersAbove(root.c_str(), folder, sizeof folder, &owner, &mode, nullptr),
              DWORD(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(std::string(folder), root.string());
    DWORD ignored = 0;
    EXPECT_EQ(PlatOpenRootFolder(root.c_str(), TRUE, &ignored), DWORD(ERROR_CANT_RESOLVE_FILENAME));
  }
}

// A group that lists another user, or a name the host does not know, holds
// others, and so does one whose administrator, or a member the group shadow
// file lists, is another user: a folder it may write is refused above a
// root; one that lists only root is not. Every line of the group shadow
// file counts, as the C library reads it (a group's second line, one with
// leading blanks, members past a further colon; a commented line does
// not; a line after another group's longer than 64 KiB; a line of 2,000
// members, all users of root's but the last, or all of them), and the folder
// rule of the tools (tools/folder-rule.sh) gives the platform's answer for
// each, the same user named where a group's users are why. The test's /etc
// is a folder of links to the host's entries with user and group files of
// its own, so the rows run on a host without a group shadow file too.
TEST(FoldersAbove, AGroupListingAnotherUserHoldsOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to groups of their own";
  qxtest::ScratchFolder scratch("qxgroups");
  const fs::path etc = fs::path(scratch.path()) / "etc", hostEtc = fs::path(scratch.path()) / "host-etc";
  ASSERT_TRUE(fs::create_directory(etc) && fs::create_directory(hostEtc));
  for (const fs::directory_entry &e : fs::directory_iterator("/etc"))
    if (e.path().filename() != "group" && e.path().filename() != "gshadow" && e.path().filename() != "passwd")
      fs::create_symlink(hostEtc / e.path().filename(), etc / e.path().filename());
  // 2,000 more users of uid 0, qxu1 to qxu2000, listed in the long lines.
  std::string many;
  {
    std::ifstream in("/etc/passwd");
    std::ofstream out(etc / "passwd");
    out << in.rdbuf();
    for (int i = 1; i <= 2000; ++i) {
      out << "qxu" << i << ":x:0:0::/:/usr/sbin/nologin\n";
      many += "qxu" + std::to_string(i) + (i < 2000 ? "," : "");
    }
  }
  {
    std::ifstream in("/etc/group");
    std::ofstream out(etc / "group");
    out << in.rdbuf() << "qxlisted:x:42421:nobody\nqxunknown:x:42422:root,qxnosuchuser\nqxrootonly:x:42423:root\n"
        << "qxadmin:x:42424:\nqxshadowmember:x:42425:\nqxshadowroot:x:42426:\nqxsecondline:x:42427:\n"
        << "qxindented:x:42428:\nqxcommented:x:42429:\nqxcolon:x:42430:\nqxafterlong:x:42431:\n"
        << "qxmanyothers:x:42432:\nqxmanyroots:x:42433:\n";
  }
  // The group shadow file: a group's administrators and the members listed
  // there are its users too.
  {
    std::ifstream in("/etc/gshadow");
    std::ofstream out(etc / "gshadow");
    if (in) out << in.rdbuf();
    out << "qxadmin:!:nobody:\nqxshadowmember:!::nobody\nqxshadowroot:!:root:root\n"
        << "qxsecondline:!:root:\nqxsecondline:!::nobody\n \t qxindented:!:nobody:\n"
        << "\n  # qxcommented:!:nobody:nobody\nqxcolon:!::root:nobody\n"
        // Another group's line longer than the first buffer of the reader.
        << "qxlong:!::" << std::string(100000, 'x') << "\nqxafterlong:!:root:\n"
        << "qxmanyothers:!::" << many.substr(0, many.rfind(',')) << ",nobody\nqxmanyroots:!::" << many << "\n";
  }
  const struct {
    gid_t gid;
    bool usable;
  } cases[] = {{42421, false}, {42422, false}, {42423, true},  {42424, false}, {42425, false},
               {42426, true},  {42427, false}, {42428, false}, {42429, true},  {42430, false}, {42431, true},
               {42432, false}, {42433, true}};
  for (const auto &c : cases) {
    const fs::path above = fs::path(scratch.path()) / std::to_string(c.gid);
    ASSERT_EQ(mkdir(above.c_str(), 0755), 0);
    ASSERT_EQ(chown(above.c_str(), 0, c.gid), 0);
    ASSERT_EQ(chmod(above.c_str(), 02775), 0);
  }
  const std::string rule = qxtest::SourceDir() + "/tools/folder-rule.sh";
  qxtest::InOwnMountNamespace(
      [&] {
        return mount("/etc", hostEtc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
               mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) == 0;
      },
      [&] {
        bool ok = true;
        for (const auto &c : cases) {
          const fs::path above = fs::path(scratch.path()) / std::to_string(c.gid), root = above / "root";
          char folder[PATH_MAX] = "";
          DWORD owner = 0, mode = 0;
          const DWORD error = PlatCheckFoldersAbove(root.c_str(), folder, sizeof folder, &owner, &mode, nullptr);
          if (error != (c.usable ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ACCESS_DENIED)) ||
              (!c.usable && above != folder)) {
            std::fprintf(stderr, "group %u: error %u, folder %s\n", unsigned(c.gid), unsigned(error), folder);
            ok = false;
          }
          // The script prints the first folder on the way that fails and,
          // for a refused one, the group and the user the platform names.
          std::string expected;
          if (!c.usable) {
            PlatFolderJudgement judgement;
            PlatJudgeRootFolder(root.c_str(), PLAT_ROOT_LOOK, &judgement);
            const group *g = getgrgid(c.gid);
            expected = above.string() + "\ngroup " + (g ? g->gr_name : "?") + ", which holds " + judgement.groupUser +
                       "\n";
          }
          const qxtest::ProgramRun r = qxtest::RunProgram(
              "/bin/bash", {"-c", ". \"$0\" && first_unkept_on_way \"$1\" && { [ -z \"$2\" ] || group_why \"$2\"; }",
                            rule, root.string(), c.usable ? "" : std::to_string(c.gid)});
          if (r.status != 0 || r.out != expected) {
            std::fprintf(stderr, "group %u, the folder rule's script: status %d, printed \"%s\" %s\n", unsigned(c.gid),
                         r.status, r.out.c_str(), r.err.c_str());
            ok = false;
          }
        }
        return ok;
      });
}

// A root checked through one name and then named through another (the
// caller's link in a folder others may write) is checked again through
// that name: refused there, and served again through the first.
TEST(FoldersAbove, ARootNamedAnotherWayIsCheckedThroughThatName) {
  qxtest::MachineRoot holder;
  const fs::path root = fs::path(holder.path()) / "named", open = fs::path(holder.path()) / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(symlink(root.c_str(), (open / "link").c_str()), 0);
  for (const auto &[name, outcome] : {std::pair{root, Outcome::Made}, std::pair{open / "link", Outcome::Refused},
                                      std::pair{root, Outcome::Made}}) {
    SCOPED_TRACE(name);
    PlatSetMachineRoot(name.c_str());
    EXPECT_EQ(MakeThings(), outcome);
  }
  PlatSetMachineRoot(holder.path().c_str());
}

// A link whose target goes down a missing folder and back up ("miss/../..")
// is walked by name past the missing folder: the folder it comes back to is
// checked, and nothing is made on the way.
TEST(FoldersAbove, AWayBackUpFromAMissingFolderIsCheckedWhereItLeads) {
  qxtest::MachineRoot holder;
  const fs::path safe = fs::path(holder.path()) / "safe", open = fs::path(holder.path()) / "open";
  ASSERT_EQ(mkdir(safe.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(symlink("miss/../../open", (safe / "link").c_str()), 0);
  const fs::path root = safe / "link" / "root";
  char folder[PATH_MAX] = "";
  DWORD owner = 0, mode = 0;
  EXPECT_EQ(PlatCheckFoldersAbove(root.c_str(), folder, sizeof folder, &owner, &mode, nullptr),
            DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(std::string(folder), open.string());
  EXPECT_EQ(mode, 0777u);
  DWORD ignored = 0;
  EXPECT_EQ(PlatOpenRootFolder(root.c_str(), TRUE, &ignored), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(fs::exists(safe / "miss"));
  EXPECT_TRUE(fs::is_empty(open));
}

// A ".." in a link's target goes back to the folder above by its name,
// judged again, never to wherever the folder the walk stood in has been
// moved meanwhile: the caller's link to PUB/m/../r, while m is moved to
// PUB2 each time the walk enters it (the enter hook moves it, and puts it
// back as the walk enters PUB), leads to PUB/r, and the folder a walk hands
// back is the one it holds. As root, with PUB/r another user's root holding
// her module and PUB2/r root's own, every call is refused and her module
// never runs.
TEST(FoldersAbove, AWayBackUpIsTakenByNameWhereverTheFolderItLeftWent) {
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxdotdot");
  const fs::path top = fs::canonical(shared.path()), pub = top / "pub", pub2 = top / "pub2", link = top / "link";
  for (const fs::path &p : {pub, pub2}) {
    ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
    ASSERT_EQ(chmod(p.c_str(), 01777), 0);
  }
  for (const fs::path &p : {pub / "m", pub / "r", pub2 / "r"}) ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  ASSERT_EQ(symlink((pub / "m" / ".." / "r").c_str(), link.c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(lchown((pub / "m").c_str(), 65534, 65534), 0);
  }
  struct Moves {
    std::string pub, m, away;
    int moved;
  } moves{pub.string(), (pub / "m").string(), (pub2 / "m").string(), 0};
  PlatSetFolderEnterHook(
      [](const char *folder, void *context) {
        auto &m = *static_cast<Moves *>(context);
        if (m.pub == folder) rename(m.away.c_str(), m.m.c_str());
        else if (m.m == folder && rename(m.m.c_str(), m.away.c_str()) == 0) ++m.moved;
      },
      &moves);
  int fd = -1;
  PlatFolderJudgement judgement;
  EXPECT_EQ(PlatOpenFolderToWriteIn(link.c_str(), FALSE, &fd, &judgement, nullptr, nullptr), DWORD(ERROR_SUCCESS));
  struct stat held{}, there{};
  EXPECT_EQ(std::string(judgement.path), (pub / "r").string());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fstat(fd, &held), 0);
  close(fd);
  EXPECT_EQ(stat((pub / "r").c_str(), &there), 0);
  EXPECT_TRUE(held.st_dev == there.st_dev && held.st_ino == there.st_ino) << "the walk holds another folder";
  EXPECT_EQ(moves.moved, 1) << "the hook did not move the folder the walk stood in";
  if (root) {
    const fs::path hers = pub / "r";
    fs::create_directories(hers / "Windows" / "System32");
    fs::copy_file(qxtest::PlantedModuleFile(), hers / "Windows" / "System32" / "planted.dll");
    for (const auto &e : fs::recursive_directory_iterator(hers)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(hers.c_str(), 65534, 65534), 0);
    fs::create_directories(pub2 / "r" / "Windows" / "System32");
    PlatSetMachineRoot(link.c_str());
    for (int call = 0; call < 3; ++call) {
      HMODULE module = LoadLibraryW(u"C:\\Windows\\System32\\planted.dll");
      EXPECT_EQ(module, nullptr) << "her module ran as root";
      if (module) FreeLibrary(module);
      EXPECT_TRUE(GetFileAttributesW(u"C:\\Windows") == INVALID_FILE_ATTRIBUTES &&
                  GetLastError() == ERROR_ACCESS_DENIED);
    }
    PlatSetMachineRoot(holder.path().c_str());
  }
  PlatSetFolderEnterHook(nullptr, nullptr);
}

// Making the folders above a root follows no link at its name that the
// walk has not judged as the root's own walk judges it: another user's link
// there, leading below a folder of root's, is refused and nothing is made
// where it leads; the caller's own link is followed and the folders above
// where it leads are made.
TEST(FoldersAbove, MakingTheFoldersAboveFollowsOnlyALinkOfTheCallersAtTheRootsName) {
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxabove");
  const fs::path top = fs::canonical(shared.path()), kept = top / "kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
  ASSERT_EQ(chmod(kept.c_str(), 0755), 0);
  struct Case {
    const char *name;
    uid_t owner;
    DWORD error;
  };
  // Another user's link needs root to make: run as any other user, only the
  // caller's own row runs.
  const uid_t other = geteuid() == qxtest::kNobody ? qxtest::kNobody - 1 : qxtest::kNobody;
  const Case cases[] = {{"mine", geteuid(), ERROR_SUCCESS}, {"hers", other, ERROR_ACCESS_DENIED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != geteuid() && geteuid() != 0) {
      std::printf("another user's link at the root's name is not tried: making it needs root\n");
      continue;
    }
    const fs::path name = top / c.name, target = kept / c.name / "b" / "x";
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    ASSERT_EQ(lchown(name.c_str(), c.owner, c.owner), 0);
    PlatFolderJudgement judgement;
    EXPECT_EQ(PlatJudgeRootFolder(name.c_str(), PLAT_ROOT_MAKE_ABOVE, &judgement), c.error);
    EXPECT_EQ(fs::is_directory(kept / c.name / "b"), c.error == ERROR_SUCCESS);
    if (c.error == ERROR_SUCCESS) continue;
    EXPECT_TRUE(judgement.theirs);
    EXPECT_EQ(judgement.ownerUid, DWORD(c.owner));
    EXPECT_FALSE(fs::exists(kept / c.name));
  }
}

namespace {

// The folders a walk enters on its way (the enter hook's count).
struct Entered {
  Entered() {
    PlatSetFolderEnterHook([](const char *, void *count) { ++*static_cast<int *>(count); }, &count);
  }
  ~Entered() { PlatSetFolderEnterHook(nullptr, nullptr); }
  int count = 0;
};

// `times` copies of `part`.
std::string Repeated(const std::string &part, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += part;
  return s;
}

} // namespace

// A walk costs what its names cost: the caller's link down 300 folders and
// back up by 300 ".." enters each folder on the way once each way; and a walk
// that has met a folder or link it refuses follows no link further, so the
// "b/../" a link of another user's (or below the caller's own folder that
// others may write) repeats costs nothing.
TEST(FoldersAbove, AWalkEntersEachFolderOnItsWayOnce) {
  qxtest::MachineRoot holder;
  qxtest::SharedScratchFolder shared("qxwalk");
  const fs::path top = fs::canonical(shared.path());
  constexpr int kDepth = 300;
  const std::string down = Repeated("d/", kDepth);
  ASSERT_TRUE(fs::create_directories(top / down));
  ASSERT_EQ(mkdir((top / "r").c_str(), 0755), 0);
  const fs::path link = top / "link";
  ASSERT_EQ(symlink((down + Repeated("../", kDepth) + "r").c_str(), link.c_str()), 0);
  int aboveTop = 0;
  for (const fs::path &p : top) aboveTop += p != "/";
  {
    Entered entered;
    int fd = -1;
    PlatFolderJudgement judgement;
    EXPECT_EQ(PlatOpenFolderToWriteIn(link.c_str(), FALSE, &fd, &judgement, nullptr, nullptr), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(std::string(judgement.path), (top / "r").string());
    if (fd >= 0) close(fd);
    EXPECT_LE(entered.count, 2 * kDepth + aboveTop + 2) << "a way back up walked again from /";
  }
  // Refused: a 0777 folder of the caller's on the way, and, for a test run
  // as root, another user's link at a missing name in a 1777 folder.
  const fs::path open = top / "open", sticky = top / "sticky", hers = top / "hers";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(hers.c_str(), 0755), 0);
  const std::string upAndDown = Repeated("b/../", 200) + "r";
  ASSERT_EQ(mkdir((hers / "b").c_str(), 0755), 0);
  ASSERT_EQ(symlink((hers / upAndDown).c_str(), (open / "x").c_str()), 0);
  ASSERT_EQ(symlink((hers / upAndDown).c_str(), (sticky / "x").c_str()), 0);
  const struct {
    const char *name;
    fs::path root, refused;
    uid_t owner;
  } cases[] = {
      {"below the caller's folder others may write", open / "x" / "r", open, geteuid()},
      {"through another user's link in a 1777 folder", sticky / "x" / "r", sticky / "x", qxtest::kNobody},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != geteuid()) {
      if (geteuid() != 0) {
        std::printf("another user's link is not tried: making it needs root\n");
        continue;
      }
      ASSERT_EQ(lchown((sticky / "x").c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(lchown(hers.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(lchown((hers / "b").c_str(), c.owner, c.owner), 0);
    }
    for (DWORD how : {DWORD(PLAT_ROOT_LOOK), DWORD(PLAT_ROOT_MAKE)}) {
      Entered entered;
      PlatFolderJudgement judgement;
      EXPECT_EQ(PlatJudgeRootFolder(c.root.c_str(), how, &judgement), DWORD(ERROR_ACCESS_DENIED));
      EXPECT_EQ(std::string(judgement.path), c.refused.string());
      EXPECT_EQ(judgement.ownerUid, DWORD(c.owner));
      EXPECT_LE(entered.count, aboveTop + 2) << "the walk went on through the link it refused";
    }
    EXPECT_FALSE(fs::exists(hers / "r"));
  }
}
