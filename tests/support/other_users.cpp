/*
 * Sets up machine roots and parent folders that other users own or can change, and checks that a
 * program refuses them with an exact message and leaves the tree untouched. The two checks for
 * refusals go through a table of cases: build the folders, take a TreeState, run the program
 * through the callback, compare, remove. The child classes instead change a folder as another user
 * while a program runs, and ExpectRootWholeOrRefused judges such a run. Handing files to another
 * user needs root's rights.
 */
#include "other_users.h"

#include "child_processes.h"
#include "run_program.h"

#include <algorithm>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qxtest {

// Maps a path relative to the folder ("." for the folder itself) to its mode, owner, size and
// times. The change time betrays a mode or owner that was changed and put back; the access time is
// left out, so reading alone makes no difference. lstat describes a link itself, not its target.
std::map<std::string, std::string> TreeState(const fs::path &folder) {
  std::map<std::string, std::string> state;
  auto add = [&](const fs::path &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                        " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                        std::to_string(st.st_ctim.tv_nsec);
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) entry += " -> " + fs::read_symlink(path, ec).string();
    state[path.lexically_relative(folder).string()] = entry;
  };
  add(folder);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    add(it->path());
  return state;
}

void MakeRootOf(const fs::path &root, uid_t owner, bool loosened) {
  const fs::path job = root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn";
  fs::create_directories(root / "Windows");
  fs::create_directories(job.parent_path());
  std::ofstream(root / "Windows" / "WIN.INI") << "[windows]\n";
  std::ofstream(job, std::ios::binary) << "the owner's job";
  for (const fs::path &p : {root, root / "Windows", job.parent_path(), root / "Windows" / "WIN.INI", job}) {
    const bool folder = fs::is_directory(p);
    // chmod sets the modes outright, whatever the umask did to them at creation.
    ASSERT_EQ(chmod(p.c_str(), loosened ? (folder ? 0777 : 0666) : (folder ? 0700 : 0600)), 0) << p;
    ASSERT_EQ(lchown(p.c_str(), owner, owner), 0) << p;
  }
}

// The second value is the root's owner and the third the user who runs the program on it. The
// owner texts are fixed, so they expect a host that names uid 65534 nobody.
const std::vector<OtherUsersRoot> &OtherUsersRoots() {
  static const std::vector<OtherUsersRoot> cases = {
      {"root on user 65534's root", kNobody, 0, "user nobody (uid 65534)", false},
      {"root on user 65534's root, modes loosened", kNobody, 0, "user nobody (uid 65534)", true},
      {"user 65534 on root's root", 0, kNobody, "user root (uid 0)", false},
      {"user 65534 on root's root, modes loosened", 0, kNobody, "user root (uid 0)", true},
  };
  return cases;
}

void ExpectOtherUsersRootsRefused(const fs::path &folder, const std::string &program,
                                  const std::function<ProgramRun(const OtherUsersRoot &, const std::string &)> &run) {
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  // In the shared folder, and in a folder of the owner's own (her home, which
  // the caller may not rename in either): the owner is named first.
  const fs::path home = folder / "home";
  for (const fs::path &root : {folder / "root", home / "root"}) {
    for (const OtherUsersRoot &c : OtherUsersRoots()) {
      SCOPED_TRACE(program + ", " + c.name + ", " + root.string());
      if (root.parent_path() == home) {
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(lchown(home.c_str(), c.owner, c.owner), 0);
      }
      MakeRootOf(root, c.owner, c.loosened);
      // Taken after the set-up and over the whole shared folder, so something the program leaves
      // beside the root shows too.
      const std::map<std::string, std::string> before = TreeState(folder);
      const ProgramRun r = run(c, root.string());
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_EQ(r.err, OwnerRefusal(program, root.string(), c.ownerText));
      EXPECT_EQ(TreeState(folder), before);
      fs::remove_all(root);
      fs::remove_all(home);
    }
  }
}

uid_t AnotherHostUser() { return kNobody; }

std::string OwnerRefusal(const std::string &program, const std::string &rootText, const std::string &ownerText) {
  return program + ": the machine root " + rootText + " belongs to " + ownerText +
         "; only its owner can use it; give a folder of your own with --root DIR\n";
}

// An account belongs to a group through the member list or as its primary group, so both are
// checked. For caller uid 1000, a group with no listed members that only uid 1000 has as primary
// gives true; a uid 1001 with the same primary group makes it false. An unknown group, or a listed
// name without an account, gives false.
bool GroupHoldsOnlyCallerAndRoot(gid_t gid) {
  const group *g = getgrgid(gid);
  if (!g) return false;
  auto meOrRoot = [](uid_t uid) { return uid == 0 || uid == geteuid(); };
  for (char **member = g->gr_mem; *member; ++member) {
    const passwd *pw = getpwnam(*member);
    if (!pw || !meOrRoot(pw->pw_uid)) return false;
  }
  bool only = true;
  setpwent();
  for (const passwd *pw; (pw = getpwent());) only = only && (pw->pw_gid != gid || meOrRoot(pw->pw_uid));
  endpwent();
  return only;
}

std::string UserText(uid_t uid) {
  const passwd *p = getpwuid(uid);
  return p ? std::string("user ") + p->pw_name + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

std::string UserName(uid_t uid) {
  const passwd *p = getpwuid(uid);
  return p ? p->pw_name : std::to_string(uid);
}

// Names the first user found other than root and the caller, from the member list and then from
// the accounts' primary groups: "group nogroup, which holds nobody". A listed name without an
// account counts as another user.
std::string GroupText(gid_t gid) {
  const group *g = getgrgid(gid);
  const std::string name = g ? g->gr_name : std::to_string(gid);
  auto other = [](uid_t uid) { return uid != 0 && uid != geteuid(); };
  std::string holds;
  for (char **member = g ? g->gr_mem : nullptr; member && *member && holds.empty(); ++member) {
    const passwd *pw = getpwnam(*member);
    if (!pw || other(pw->pw_uid)) holds = *member;
  }
  setpwent();
  for (const passwd *pw; holds.empty() && (pw = getpwent());)
    if (pw->pw_gid == gid && other(pw->pw_uid)) holds = pw->pw_name;
  endpwent();
  return "group " + name + ", which holds " + holds;
}

// The list depends on the host: its ACL support, its accounts and whether the caller is root.
// kCaller is a mark that MakeFolderAbove replaces with the effective ids. The flag after owner and
// group tells whether a root below is usable: 1777 is, since the sticky bit stops others from
// renaming, and 0777 is not.
std::vector<FolderAboveCase> FoldersAboveCases() {
  std::vector<FolderAboveCase> cases = {
      {"a 1777 folder of the caller's", 01777, kCaller, kCaller, true},
      {"a 0755 folder of the caller's", 0755, kCaller, kCaller, true},
      {"a 0777 folder of the caller's", 0777, kCaller, kCaller, false},
  };
  const passwd *nobody = getpwuid(kNobody);
  const group *nobodysGroup = nobody ? getgrgid(nobody->pw_gid) : nullptr;
  if (AclsKept()) {
    cases.push_back({"a 0755 folder of the caller's whose ACL lets user nobody read", 0755, kCaller, kCaller, true,
                     kAclUser, kNobody, 05});
    // The mode's group bits, 7, are the ACL's mask here, while the owning group's entry is cut to
    // 5, so it is user nobody's rwx entry that lets another user write.
    cases.push_back({"a 0775 folder of the caller's whose ACL lets user nobody write", 0775, kCaller, kCaller, false,
                     kAclUser, kNobody, 07, FolderAboveCase::kAsMode, "user:" + UserName(kNobody) + ":rwx"});
    const group *g = getgrgid(kNobody);
    cases.push_back({"a 0775 folder of the caller's whose ACL lets group nogroup write", 0775, kCaller, kCaller, false,
                     kAclGroup, kNobody, 07, FolderAboveCase::kAsMode,
                     "group:" + (g ? std::string(g->gr_name) : std::to_string(kNobody)) + ":rwx", GroupText(kNobody)});
    if (geteuid() == 0 && nobodysGroup) {
      // With an ACL the group bits are its mask: the owning group's write is
      // its own entry's.
      cases.push_back({"a 0755 folder of root's whose group holds user nobody and whose ACL gives the caller write "
                       "(mode 0775)",
                       0775, 0, nobody->pw_gid, true, kAclUser, 0, 07, 05});
      // The named user has only 5; the owning group's entry has 7 under a mask of 7, so that is
      // the entry reported.
      cases.push_back({"a 0775 folder of root's whose group holds user nobody and whose ACL's group entry writes", 0775,
                       0, nobody->pw_gid, false, kAclUser, kNobody, 05, 07, "group::rwx", GroupText(nobody->pw_gid)});
    }
  }
  if (GroupHoldsOnlyCallerAndRoot(getegid()))
    cases.push_back({"a 0775 folder of the caller's private group", 0775, kCaller, kCaller, true});
  if (geteuid() == 0) {
    cases.push_back({"a 1777 folder of root's", 01777, 0, 0, true});
    // User nobody's primary group, so another user may write in it.
    if (nobodysGroup)
      cases.push_back({"a 2775 folder of root's whose group holds user nobody", 02775, 0, nobody->pw_gid, false, 0, 0,
                       0, FolderAboveCase::kAsMode, "", GroupText(nobody->pw_gid)});
    cases.push_back({"a 0755 folder of user nobody's", 0755, kNobody, kNobody, false});
  }
  return cases;
}

// The folder must not exist yet, so callers remove it between cases. chmod sets the sticky and
// setgid bits, for which an ACL has no place, and the ACL goes on last because a chmod after it
// would rewrite its mask.
void MakeFolderAbove(const fs::path &folder, const FolderAboveCase &c) {
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  ASSERT_EQ(lchown(folder.c_str(), c.owner == kCaller ? geteuid() : c.owner, c.group == kCaller ? getegid() : c.group),
            0);
  ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
  if (c.aclTag) {
    ASSERT_TRUE(SetAccessAcl(folder, c.mode, c.aclTag, c.aclId, c.aclPerm, c.groupPerm)) << folder;
  }
}

// Mode 0775 with kAclUser, perm 7 and kAsMode gives owner 7, user 7, group 5, mask 7, others 5: 4
// + 5 * 8 = 44 bytes. The kernel refuses entries out of order, or a named entry without a mask.
// Once set, the mask is what the mode shows as group bits.
bool SetAccessAcl(const fs::path &path, mode_t mode, int tag, unsigned id, unsigned perm, unsigned groupPerm) {
  // The kernel's extended-attribute form: a version, then entries in tag
  // order, each a tag, rights and an id (unset for the owner, the group,
  // the mask and others).
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  std::vector<Entry> entries = {{0x01, uint16_t((mode >> 6) & 7), kUnset}};
  if (tag == kAclUser) entries.push_back({uint16_t(tag), uint16_t(perm), id});
  // kAsMode drops write from the group bits, leaving the named entry as the only one between owner
  // and others that can grant it.
  entries.push_back({0x04, uint16_t(groupPerm == FolderAboveCase::kAsMode ? (mode >> 3) & 5 : groupPerm), kUnset});
  if (tag == kAclGroup) entries.push_back({uint16_t(tag), uint16_t(perm), id});
  entries.push_back({0x10, uint16_t((mode >> 3) & 7), kUnset});
  entries.push_back({0x20, uint16_t(mode & 7), kUnset});
  std::string value(4, '\0');
  value[0] = 2; // version, little-endian
  for (const Entry &e : entries) value.append(reinterpret_cast<const char *>(&e), sizeof e);
  return setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

// Tried once on a scratch folder and remembered, since it depends on the file system.
bool AclsKept() {
  static const bool kept = [] {
    ScratchFolder probe("qxacl");
    return SetAccessAcl(probe.path(), 0755, kAclUser, kNobody, 05);
  }();
  return kept;
}

// Compared with the program's whole error output, so wording and line end count. The mode prints
// as four octal digits (0755, 1777); ACL entry and group appear only when not empty.
std::string FolderAboveRefusal(const std::string &program, const std::string &root, const std::string &folder,
                               const std::string &ownerText, mode_t mode, const std::string &aclEntry,
                               const std::string &groupText) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
  return program + ": the machine root " + root + " is below " + folder + " (owner " + ownerText + ", mode " + octal +
         (aclEntry.empty() ? "" : ", ACL entry " + aclEntry) + (groupText.empty() ? "" : ", " + groupText) +
         "), where users other than you and root may rename what it holds; move the root with --root DIR below "
         "folders only you and root can change, and use a checkout only you can change (the root runs its code), or "
         "make that folder so (owned by you or root, no write for group or others, none for other users in its "
         "ACL)\n";
}

// Runs only the unusable cases. The root itself is not created, so the comparison of states also
// catches a program that starts to make it before refusing.
void ExpectRootsBelowFoldersOthersRenameInRefused(const fs::path &folder, const std::string &program,
                                                  const std::function<ProgramRun(const std::string &)> &run) {
  const fs::path above = folder / "above", root = above / "root";
  for (const FolderAboveCase &c : FoldersAboveCases()) {
    if (c.usable) continue;
    SCOPED_TRACE(program + ", " + c.name);
    MakeFolderAbove(above, c);
    const std::map<std::string, std::string> before = TreeState(folder);
    const ProgramRun r = run(root.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, FolderAboveRefusal(program, root.string(), above.string(),
                                        UserText(c.owner == kCaller ? geteuid() : c.owner), c.mode, c.aclEntry,
                                        c.groupText));
    EXPECT_EQ(TreeState(folder), before);
    fs::remove_all(above);
  }
}

std::vector<std::string> EntriesNotOwnedBy(const fs::path &folder, uid_t uid) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) == 0 && st.st_uid != uid) found.push_back(it->path().string());
  }
  return found;
}

// Returns once the child has answered with one byte or has ended, so the set-up is finished before
// the test goes on. Both callbacks run in the child while this constructor is still active: what
// they hold by reference is alive, but what they change stays in the child. work must return when
// the descriptor it gets reports the pipe closed.
OtherUserChild::OtherUserChild(const std::function<bool()> &setUp, const std::function<void(int)> &work) {
  int ready[2], stop[2];
  if (pipe(ready) != 0) return;
  if (pipe(stop) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // With its own copy of the write end open, the child would not see the parent close the pipe.
    close(stop[1]);
    const bool ok = BecomeNobody() && setUp();
    const char answer = ok ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1 || !ok) _exit(1);
    work(stop[0]);
    // _exit keeps the child from returning into the test and from running the parent's exit
    // handlers.
    _exit(0);
  }
  // Left open, it would make the read below wait for ever on a child that died without answering.
  close(ready[1]);
  close(stop[0]);
  stop_ = stop[1];
  char answer = 0;
  started_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

OtherUserChild::~OtherUserChild() {
  // Closing the pipe tells the child to end; waiting first would block on a child still at work.
  if (stop_ >= 0) close(stop_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

// setUp comes before the watch, so its own changes in the folder are not reported. The watch is in
// place before the child answers, so events after construction are caught.
EntryWatcher::EntryWatcher(const fs::path &folder, uint32_t events, const std::function<bool()> &setUp,
                           const std::function<void(const char *, uint32_t)> &seen)
    : child_(
          [&] {
            watch_ = inotify_init1(IN_CLOEXEC);
            return watch_ >= 0 && setUp() && inotify_add_watch(watch_, folder.c_str(), events) >= 0;
          },
          [&](int stop) {
            alignas(inotify_event) char buffer[4096];
            for (;;) {
              pollfd p[2] = {{watch_, POLLIN, 0}, {stop, POLLIN, 0}};
              if (poll(p, 2, -1) < 0) continue;
              // poll reports the hang-up of a closed pipe even though only POLLIN is asked for.
              if (p[1].revents) return;
              const ssize_t n = read(watch_, buffer, sizeof buffer);
              for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->len) seen(e->name, e->mask);
                // Events vary in length: a 16-byte header, then the name padded with zeros, so
                // "root" takes 16 + 16 = 32 bytes.
                at += ssize_t(sizeof(inotify_event) + e->len);
              }
            }
          }) {}

// Makes a Windows folder of the other user's inside the named entry as soon as it appears, racing
// the program that made it. The path is built beforehand, leaving one mkdir to do, whose failure
// is ignored.
WindowsPlanter::WindowsPlanter(const fs::path &folder, const std::string &name)
    : watcher_(folder, IN_CREATE | IN_MOVED_TO, [] { return true; },
               [name, windows = (folder / name / "Windows").string()](const char *entry, uint32_t) {
                 if (name == entry) mkdir(windows.c_str(), 0777);
               }) {}

// The first round must succeed, names already taken allowed, or the child reports a failed start.
// Afterwards the links are tried again about once a millisecond, so one that the program removes
// comes back.
LinkPlanter::LinkPlanter(const fs::path &folder, const std::vector<std::string> &names, const fs::path &target)
    : child_(
          [&] {
            for (const std::string &name : names)
              if (symlink(target.c_str(), (folder / name).c_str()) != 0 && errno != EEXIST) return false;
            return true;
          },
          [&](int stop) {
            for (;;) {
              for (const std::string &name : names) symlink(target.c_str(), (folder / name).c_str());
              pollfd p{stop, POLLIN, 0};
              if (poll(&p, 1, 1) != 0) return;
            }
          }) {}

// Under such a race both outcomes are accepted, but nothing in between: a success may hold no
// entry of another user's, which is how a planted folder or link would show, and a refusal is
// status 1 with one line of error text.
void ExpectRootWholeOrRefused(const ProgramRun &run, const fs::path &root) {
  if (run.status == 0) {
    EXPECT_EQ(EntriesNotOwnedBy(root, geteuid()), std::vector<std::string>()) << run.out << run.err;
  } else {
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

} // namespace qxtest
