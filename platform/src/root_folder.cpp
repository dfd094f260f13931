// The machine root folder and the folders the platform makes inside it. A
// root is made (0700) or opened first and then checked on what was opened,
// never checked by name and made afterwards; a folder inside it is taken only
// when it is a folder of the caller's, reached without following a link. The
// folders above a root are ones nobody but root and the caller can rename in.
// One walk from `/` judges every folder and link on the way to a root, the
// links of a chain at its name included, and opens the root where they lead;
// the process then reaches the root by the path of real folders the walk
// judged, never through the links again.
#include "paths.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gshadow.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr mode_t kRootFolderMode = 0700;

// The root folder this process has checked last (and made private), the
// name it was checked through and the path of real folders where the walk
// found it: the process reaches the root there for as long as that name is
// the root's, and a root named another way is checked again.
struct CheckedRoot {
  std::mutex m;
  pid_t pid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  char name[PATH_MAX] = "";
  char place[PATH_MAX] = "";
};
CheckedRoot &Checked() {
  static CheckedRoot c;
  return c;
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder of host path `name`, opened for reading where the caller may
// read it, else only as a place (enough to read its owner and to open what is
// inside it); `flags` adds O_NOFOLLOW.
int OpenFolderAt(int dirfd, const char *name, int flags) {
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0 && errno == EACCES) fd = openat(dirfd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  return fd;
}

// Why what stands at `name` in dirfd cannot be taken as a folder of the
// caller's: another user's entry (its owner in `owner`) or a link is
// ERROR_ACCESS_DENIED; the caller's own file, ERROR_DIRECTORY; 0 when it is
// none of those (the open failed for another reason: errno kept).
DWORD NotAFolderOfTheCallers(int dirfd, const char *name, int openError, uid_t &owner) {
  struct stat st;
  DWORD error = 0;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (st.st_uid != geteuid()) owner = st.st_uid;
    if (st.st_uid != geteuid() || S_ISLNK(st.st_mode)) error = ERROR_ACCESS_DENIED;
    else if (!S_ISDIR(st.st_mode)) error = ERROR_DIRECTORY;
  }
  errno = openError;
  return error;
}

// A buffer for the user and group databases' reentrant calls: 64 KiB of the
// stack, grown on the heap (16 MiB at most) for an entry that needs more.
class EntryBuffer {
public:
  char *data() { return big_ ? big_.get() : small_; }
  size_t size() const { return size_; }
  // False once it cannot grow further; std::bad_alloc passes on.
  bool Grow() {
    if (size_ >= kMost) return false;
    big_.reset();
    size_ *= 2;
    big_.reset(new char[size_]);
    return true;
  }

private:
  static constexpr size_t kMost = size_t(16) << 20;
  char small_[65536];
  std::unique_ptr<char[]> big_;
  size_t size_ = sizeof small_;
};

// The users of group `gid` other than the caller and root, as the folder
// rule counts them: those whose primary group it is in the user file, those
// the group lists, and, where the process can read the group shadow file,
// the group's administrators and members listed there. A group the host
// does not know, or cannot tell in full, holds others. The answer is taken
// once per process for each group and caller, without the user database's
// shared cursor.
GroupUsers UsersOfGroup(gid_t gid, uid_t caller) {
  struct Answer {
    gid_t gid;
    uid_t caller;
    GroupUsers users;
  };
  static std::mutex m;
  static Answer answers[32];
  static size_t count = 0, next = 0;
  {
    std::lock_guard<std::mutex> g(m);
    for (size_t i = 0; i < count; ++i)
      if (answers[i].gid == gid && answers[i].caller == caller) return answers[i].users;
  }
  GroupUsers users;
  auto mayWrite = [caller](uid_t uid) { return uid == caller || uid == 0; };
  auto other = [&users](const char *name) {
    std::snprintf(users.other, sizeof users.other, "%s", name);
    return false;
  };
  EntryBuffer user;
  // Whether each user the list names is known and may write anyway; the
  // first that is not is named.
  auto namesOnlyCaller = [&](char **names) {
    for (char **name = names; name && *name; ++name) {
      passwd entry{}, *known = nullptr;
      int e;
      while ((e = getpwnam_r(*name, &entry, user.data(), user.size(), &known)) == ERANGE && user.Grow()) {
      }
      if (e != 0) return false;
      if (!known || !mayWrite(known->pw_uid)) return other(*name);
    }
    return true;
  };
  bool only = false;
  EntryBuffer buffer;
  char groupName[256] = "";
  group entry{}, *found = nullptr;
  int e;
  while ((e = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.Grow()) {
  }
  if (e == 0 && found && std::strlen(found->gr_name) < sizeof groupName) {
    users.known = true;
    std::strcpy(groupName, found->gr_name);
    only = namesOnlyCaller(found->gr_mem);
  }
  if (only) {
    // A group's administrators may add anyone to it at any time. Every line
    // of the group counts, as the host's own reader takes them.
    if (FILE *shadow = std::fopen("/etc/gshadow", "re")) {
      for (sgrp line{}, *read = nullptr; only;) {
        e = fgetsgent_r(shadow, &line, buffer.data(), buffer.size(), &read);
        if (e == ERANGE && buffer.Grow()) continue; // the line is read again
        if (e != 0) break;
        if (!std::strcmp(read->sg_namp, groupName))
          only = namesOnlyCaller(read->sg_adm) && namesOnlyCaller(read->sg_mem);
      }
      if (only && e != ENOENT) only = false;
      std::fclose(shadow);
    }
  }
  if (only) {
    FILE *file = std::fopen("/etc/passwd", "re");
    only = file != nullptr;
    for (passwd line{}, *read = nullptr; only;) {
      e = fgetpwent_r(file, &line, buffer.data(), buffer.size(), &read);
      if (e == ERANGE && buffer.Grow()) continue;
      if (e != 0) break;
      if (read->pw_gid == gid && !mayWrite(read->pw_uid)) only = other(read->pw_name);
    }
    if (only && e != ENOENT) only = false;
    if (file) std::fclose(file);
  }
  users.onlyCaller = only;
  std::lock_guard<std::mutex> g(m);
  answers[next] = {gid, caller, users};
  next = (next + 1) % (sizeof answers / sizeof *answers);
  if (count < sizeof answers / sizeof *answers) ++count;
  return users;
}

// The first number of a /proc file of numbers, or -1; `text` (of `size`
// bytes) keeps the whole text.
long long ReadNumber(const char *path, char *text, size_t size) {
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  const ssize_t n = read(fd.get(), text, size - 1);
  if (n <= 0) return -1;
  text[n] = 0;
  return std::strtoll(text, nullptr, 10);
}

// In a user namespace that does not map the host's root, files of the
// host's root show the overflow uid, as do those of every other unmapped
// user: there that uid is taken for root's, the namespace being unable to
// tell them apart.
bool HostRootShownAs(uid_t uid) {
  char text[4096];
  if (ReadNumber("/proc/sys/kernel/overflowuid", text, sizeof text) != (long long)uid) return false;
  if (ReadNumber("/proc/self/uid_map", text, sizeof text) < 0) return false;
  // Lines "inside outside count": is host uid 0 inside some range?
  for (char *line = text; line && *line;) {
    unsigned long long inside = 0, outside = 0, count = 0;
    if (std::sscanf(line, "%llu %llu %llu", &inside, &outside, &count) == 3 && outside == 0 && count > 0)
      return false;
    line = std::strchr(line, '\n');
    if (line) ++line;
  }
  return true;
}

// Whether `owner` is root or the caller, the users who may rename anything
// of theirs.
bool RootOrCaller(uid_t owner, uid_t caller) { return owner == 0 || owner == caller || HostRootShownAs(owner); }

// What the access ACL of folder `fd` (host path `path`, owning group
// `group`) says: -1 when it has none; 1 when it lets a user other than root
// and the caller write in it (the entry that does in `entry`, when one
// does, and the group whose users are why): a named user's entry, or the
// owning group's own or a named group's that holds others, with write under
// the mask; else 0. An ACL that cannot be read or understood is taken to let
// others write.
int AclLetsOthersWrite(int fd, const char *path, gid_t group, uid_t caller, FolderAbove &why) {
  constexpr char kName[] = "system.posix_acl_access";
  unsigned char acl[8192];
  ssize_t n = fgetxattr(fd, kName, acl, sizeof acl);
  if (n < 0 && errno == EBADF) {
    // A folder opened only as a place: through its /proc name, else its path.
    char place[32];
    std::snprintf(place, sizeof place, "/proc/self/fd/%d", fd);
    n = getxattr(place, kName, acl, sizeof acl);
    if (n < 0 && errno == ENOENT) n = lgetxattr(path, kName, acl, sizeof acl);
  }
  if (n < 0) return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP ? -1 : 1;
  // A version (2), then entries of a tag, rights and an id, little-endian.
  auto word = [&acl](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | acl[at + size_t(i)];
    return v;
  };
  if (n < 4 || (n - 4) % 8 || word(0, 4) != 2) return 1;
  enum : uint32_t { kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kWrite = 2 };
  uint32_t mask = 7;
  for (size_t at = 4; at < size_t(n); at += 8)
    if (word(at, 2) == kMask) mask = word(at + 2, 2);
  for (size_t at = 4; at < size_t(n); at += 8) {
    const uint32_t tag = word(at, 2), rights = word(at + 2, 2), id = word(at + 4, 4);
    if (!(rights & mask & kWrite)) continue;
    const bool named = tag == kUser && id != 0 && id != caller;
    const gid_t whose = tag == kGroupObj ? group : gid_t(id);
    GroupUsers users;
    if (named || ((tag == kGroupObj || tag == kGroup) && !(users = UsersOfGroup(whose, caller)).onlyCaller)) {
      why.aclTag = tag, why.aclId = tag == kGroupObj ? 0 : id, why.aclRights = rights;
      why.byGroup = !named, why.group = whose, why.users = users;
      return 1;
    }
  }
  return 0;
}

// Whether nobody but root and the caller can rename what folder `fd` (of
// status `st`, at host path `path`) holds: it is root's or the caller's,
// and others may not write in it unless its sticky bit keeps them to their
// own entries; its group may, when the group holds no one else, and so may
// the users and groups its ACL names, when they are the caller, root or
// groups of no one else. With an ACL the group bits are its mask, which
// bounds every entry, and the owning group's rights are its own entry's.
// The ACL entry that lets others write, and the group whose users do, when
// that is why, go to `why`.
bool FolderKeptFromOthers(int fd, const struct stat &st, const char *path, uid_t caller, FolderAbove &why) {
  if (!RootOrCaller(st.st_uid, caller)) return false;
  if (st.st_mode & S_ISVTX) return true;
  if (st.st_mode & S_IWOTH) return false;
  if (!(st.st_mode & S_IWGRP)) return true;
  const int acl = AclLetsOthersWrite(fd, path, st.st_gid, caller, why);
  if (acl >= 0) return acl == 0;
  const GroupUsers users = UsersOfGroup(st.st_gid, caller);
  if (users.onlyCaller) return true;
  why.byGroup = true, why.group = st.st_gid, why.users = users;
  return false;
}

// Appends `n` bytes of `from` to the NUL-ended path in `to` (of size `size`);
// false when they do not fit.
bool AppendTo(char *to, size_t size, const char *from, size_t n) {
  const size_t length = std::strlen(to);
  if (length + n + 1 > size) return false;
  std::memcpy(to + length, from, n);
  to[length + n] = 0;
  return true;
}

// `name` appended to folder path `folder` in `path` (of size `size`).
bool JoinTo(char *path, size_t size, const char *folder, const char *name) {
  *path = 0;
  return AppendTo(path, size, folder, std::strlen(folder)) &&
         (!std::strcmp(folder, "/") || AppendTo(path, size, "/", 1)) && AppendTo(path, size, name, std::strlen(name));
}

// What is left of a path to walk: names are taken off its front without
// moving what follows, and a path put in front of it moves the rest once.
class PathLeft {
public:
  // False when `path` does not fit.
  bool Set(const char *path) {
    at_ = 0;
    *text_ = 0;
    return Put(path);
  }
  // Puts path `front` and a slash in front of what is left; false when they
  // do not fit.
  bool Put(const char *front) {
    const size_t frontLength = std::strlen(front), restLength = std::strlen(text_ + at_);
    if (frontLength + restLength + 2 > sizeof text_) return false;
    std::memmove(text_ + frontLength + 1, text_ + at_, restLength + 1);
    std::memcpy(text_, front, frontLength);
    text_[frontLength] = '/';
    at_ = 0;
    return true;
  }
  // The next name (into `name`, NAME_MAX at most), taken off the front:
  // 1 taken, 0 none left, -1 too long.
  int Take(char (&name)[NAME_MAX + 1]) {
    at_ += std::strspn(text_ + at_, "/");
    const size_t n = std::strcspn(text_ + at_, "/");
    if (!n) return 0;
    if (n > NAME_MAX) return -1;
    std::memcpy(name, text_ + at_, n);
    name[n] = 0;
    at_ += n;
    return 1;
  }
  bool Empty() const { return !text_[at_ + std::strspn(text_ + at_, "/")]; }
  const char *Text() const { return text_ + at_; }

private:
  char text_[2 * PATH_MAX + 2] = "";
  size_t at_ = 0;
};

// Takes the last name off folder path `path`.
void DropLastName(char *path) {
  char *slash = std::strrchr(path, '/');
  if (slash == path) path[1] = 0;
  else if (slash) *slash = 0;
}

// Whether a name of the path `rest` is "..".
bool GoesUp(const char *rest) {
  for (const char *at = rest; *at;) {
    at += std::strspn(at, "/");
    const size_t n = std::strcspn(at, "/");
    if (n == 2 && at[0] == '.' && at[1] == '.') return true;
    at += n;
  }
  return false;
}

// Gives folder `fd` mode `mode`: through the descriptor, or, for one opened
// only as a place, through its /proc name.
int ChangeMode(int fd, mode_t mode) {
  int changed = fchmod(fd, mode);
  if (changed != 0 && errno == EBADF) {
    char place[32];
    std::snprintf(place, sizeof place, "/proc/self/fd/%d", fd);
    changed = chmod(place, mode);
  }
  return changed;
}

// The tests' hooks: between finding a folder missing and making it, and
// once a folder on the way is entered.
struct WalkHook {
  std::mutex m;
  PlatFolderWalkHook hook = nullptr;
  void *context = nullptr;
};
WalkHook &Hook() {
  static WalkHook h;
  return h;
}
WalkHook &EnterHook() {
  static WalkHook h;
  return h;
}
void RunHook(const char *path, WalkHook &which = Hook()) {
  PlatFolderWalkHook hook = nullptr;
  void *context = nullptr;
  {
    std::lock_guard<std::mutex> g(which.m);
    hook = which.hook, context = which.context;
  }
  if (hook) hook(path, context);
}

// Whether host path `place` leads to the file of status `st` without
// following a link.
bool StandsAt(const char *place, const struct stat &st) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  UniqueFd fd(int(syscall(SYS_openat2, AT_FDCWD, place, &how, sizeof how)));
  struct stat there;
  if (fd.get() >= 0) return fstat(fd.get(), &there) == 0 && SameFile(there, st);
  if (errno != ENOSYS && errno != EPERM) return false;
  // A host without openat2: the place is looked up as it stands.
  return fstatat(AT_FDCWD, place, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, st);
}

// The host allows this many links on a path's way; more is a loop.
constexpr int kMaxLinks = 40;

// The host path of open descriptor `fd`'s /proc name.
void ProcName(int fd, char (&place)[32]) { std::snprintf(place, sizeof place, "/proc/self/fd/%d", fd); }

} // namespace

DWORD WalkFolders(const char *path, FolderWalk &w) {
  const uid_t caller = geteuid();
  const bool above = w.end == WalkEnd::kAbove, root = w.end == WalkEnd::kRoot;
  w.refused = {};
  w.theirs = false, w.throughLink = false, w.fileInTheWay = false;
  w.owner = caller;
  w.place[0] = w.theirsPath[0] = 0;
  w.fd.reset();
  // `done` is the folder reached so far (no link in it), `at` that folder
  // opened, then the names walked past a missing one (`missing` of them);
  // `rest` what is left to walk, links' targets put in front of it as they
  // are met.
  char done[PATH_MAX] = "/";
  PathLeft rest;
  if (*path != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return ErrorFromErrno(errno, path);
    if (!rest.Set(path) || !rest.Put(cwd)) return ERROR_FILENAME_EXCED_RANGE;
  } else if (!rest.Set(path)) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  // A folder or link the rule refuses is noted (the first one), and ends the
  // walk unless it only looks.
  bool noted = false;
  auto refuse = [&](const char *at, const struct stat &st, const FolderAbove &why) {
    if (!noted) {
      w.refused = why;
      std::snprintf(w.refused.path, sizeof w.refused.path, "%s", at);
      w.refused.owner = st.st_uid;
      w.refused.mode = st.st_mode & 07777;
      noted = true;
    }
    return !w.keepLooking;
  };
  // Another user's root, or a link of hers in the chain at its name.
  auto theirs = [&](const char *at, uid_t owner) {
    w.theirs = true;
    w.owner = owner;
    std::snprintf(w.theirsPath, sizeof w.theirsPath, "%s", at);
    return DWORD(ERROR_ACCESS_DENIED);
  };
  // The walk's answer: a refusal noted while looking comes before anything
  // but another user's root.
  auto answer = [&](DWORD error) { return w.theirs || noted ? DWORD(ERROR_ACCESS_DENIED) : error; };
  auto placeAt = [&](const char *at) { std::snprintf(w.place, sizeof w.place, "%s", at); };
  UniqueFd at;
  // The folders of `done` from `/` down, as the walk entered them: `depth`
  // names below `/`, each at most two characters of `done`.
  struct Entered {
    dev_t dev;
    ino_t ino;
  } entered[PATH_MAX / 2 + 1];
  size_t depth = 0;
  // The walk goes on from `/`.
  auto fromTop = [&] {
    struct stat top;
    at.reset(OpenFolderAt(AT_FDCWD, "/", 0));
    std::strcpy(done, "/");
    depth = 0;
    if (at.get() < 0 || fstat(at.get(), &top) != 0) return false;
    entered[0] = {top.st_dev, top.st_ino};
    return true;
  };
  if (!fromTop()) return ErrorFromErrno(errno, "/");
  // Links followed, bounded as the host bounds them (the looks at one name
  // are bounded on their own), and walks again from `/` for a way back up,
  // bounded alike. `chain`: a link at the path's own name was followed, so
  // what its target's last name is stands in a chain of links at that name.
  int missing = 0, links = 0, again = 0;
  bool chain = false;
  for (;;) {
    char name[NAME_MAX + 1];
    const int took = rest.Take(name);
    if (!took) break;
    if (took < 0) return answer(ERROR_FILENAME_EXCED_RANGE);
    const bool last = rest.Empty();
    if (!std::strcmp(name, ".")) continue;
    if (!std::strcmp(name, "..")) {
      DropLastName(done);
      if (missing) {
        --missing;
        continue;
      }
      if (!depth) continue; // the folder above `/` is `/`
      // Back to the folder above as the walk entered it: the host's ".." of
      // the folder the walk stands in, when that is still the folder judged
      // on the way down. One moved meanwhile leaves the host's ".." wherever
      // it went, where nothing was judged: the folder above is then walked
      // to again by its name from `/`.
      UniqueFd up(OpenFolderAt(at.get(), "..", 0));
      struct stat st;
      if (up.get() >= 0 && fstat(up.get(), &st) == 0 && st.st_dev == entered[depth - 1].dev &&
          st.st_ino == entered[depth - 1].ino) {
        at.reset(up.release());
        --depth;
        RunHook(done, EnterHook());
        continue;
      }
      if (++again > kMaxLinks) return answer(ERROR_ACCESS_DENIED); // the way keeps changing under the walk
      if (!rest.Put(done)) return answer(ERROR_FILENAME_EXCED_RANGE);
      if (!fromTop()) return answer(ErrorFromErrno(errno, "/"));
      continue;
    }
    char here[PATH_MAX];
    if (!JoinTo(here, sizeof here, done, name)) return answer(ERROR_FILENAME_EXCED_RANGE);
    // Below a missing folder every name is missing: walked by name only,
    // so that a ".." further on comes back to the folders it must check.
    if (missing) {
      ++missing;
      std::memcpy(done, here, std::strlen(here) + 1);
      continue;
    }
    // `name` is looked up in `done`: nobody else may rename in it.
    struct stat st;
    if (fstat(at.get(), &st) != 0) return answer(ErrorFromErrno(errno, done));
    FolderAbove why{};
    if (!FolderKeptFromOthers(at.get(), st, done, caller, why) && refuse(done, st, why)) return ERROR_ACCESS_DENIED;
    // What stands at the name is looked at again after a change under the
    // walk (a folder made meanwhile, a name replaced), a few times at most.
    bool made = false;
    UniqueFd next;
    for (int looks = 0;; ++looks) {
      if (looks > 8) return answer(ERROR_ACCESS_DENIED); // the name keeps changing under the walk
      if (fstatat(at.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return answer(ErrorFromErrno(errno, here));
        // A missing folder is made in the folder checked, unless a ".."
        // further on would leave it at once: such a path is walked by name
        // past it, and the kernel will not take it while it is missing.
        if (last ? above || !w.makeLast : !w.makeParents || GoesUp(rest.Text())) {
          if (!last) {
            missing = 1;
            break;
          }
          placeAt(here);
          return answer(above ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        }
        RunHook(here);
        if (mkdirat(at.get(), name, last && root ? kRootFolderMode : 0755) == 0) made = true;
        else if (errno != EEXIST) return answer(ErrorFromErrno(errno, here));
        continue;
      }
      if (S_ISLNK(st.st_mode)) break;
      if (last && above) {
        // The root itself is judged by its owner's check.
        placeAt(here);
        return answer(ERROR_SUCCESS);
      }
      if (!S_ISDIR(st.st_mode)) {
        if (!last) {
          // A file where a folder on the way must be.
          placeAt(here);
          w.fileInTheWay = true;
          return answer(ERROR_PATH_NOT_FOUND);
        }
        // A file at the name: the caller's own, or another user's.
        placeAt(here);
        if (root && st.st_uid != caller) return theirs(w.throughLink ? here : path, st.st_uid);
        return answer(ERROR_DIRECTORY);
      }
      // What stands at the name now is opened as it is, never through a link,
      // and is what was looked at.
      next.reset(OpenFolderAt(at.get(), name, O_NOFOLLOW));
      struct stat opened;
      if (next.get() < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue; // replaced meanwhile
        return answer(ErrorFromErrno(errno, here));
      }
      if (fstat(next.get(), &opened) != 0) return answer(ErrorFromErrno(errno, here));
      if (!SameFile(opened, st)) continue;
      st = opened;
      break;
    }
    if (missing) {
      std::memcpy(done, here, std::strlen(here) + 1);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // The first link at a root's own name is the caller's (the tools'
      // look at the folders above leaves it to the owner's check); every
      // other, in a chain at that name or on the way, and every link on the
      // way to a folder to write in, the caller's or root's.
      const bool first = last && !chain;
      if (first && (root || above)) {
        if (st.st_uid != caller) return theirs(path, st.st_uid);
      } else if (!RootOrCaller(st.st_uid, caller)) {
        if (last && root) return theirs(here, st.st_uid);
        if (refuse(here, st, FolderAbove{})) return ERROR_ACCESS_DENIED;
      }
      // A walk that will refuse goes no further than its first refusal.
      if (noted) return answer(ERROR_ACCESS_DENIED);
      chain = chain || last;
      w.throughLink = w.throughLink || last;
      if (++links > kMaxLinks) return answer(ERROR_CANT_RESOLVE_FILENAME);
      char target[PATH_MAX];
      const ssize_t size = readlinkat(at.get(), name, target, sizeof target - 1);
      if (size <= 0) return answer(above ? ERROR_SUCCESS : ErrorFromErrno(size < 0 ? errno : ENOENT, here));
      target[size] = 0;
      // The target walked in place of the link.
      if (!rest.Put(target)) return answer(ERROR_FILENAME_EXCED_RANGE);
      if (*target == '/' && !fromTop()) return answer(ErrorFromErrno(errno, "/"));
      continue;
    }
    // A folder this walk made is 0755 whatever the umask (a root, 0700):
    // nobody else could replace it in a folder checked.
    if (made && ChangeMode(next.get(), last && root ? kRootFolderMode : 0755) != 0)
      return answer(ErrorFromErrno(errno, here));
    if (made && w.made) w.made(here, st, w.context);
    at.reset(next.release());
    std::memcpy(done, here, std::strlen(here) + 1);
    if (++depth >= sizeof entered / sizeof *entered) return answer(ERROR_FILENAME_EXCED_RANGE);
    entered[depth] = {st.st_dev, st.st_ino};
    if (last) break;
    RunHook(done, EnterHook());
  }
  // The path's end: the folder reached, or a name past a missing one.
  placeAt(done);
  if (above) return answer(ERROR_SUCCESS);
  if (missing) return answer(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (fstat(at.get(), &st) != 0) return answer(ErrorFromErrno(errno, done));
  // What is handed back is the folder held: the place named leads to it, no
  // link on the way.
  if (!StandsAt(done, st)) return answer(ERROR_ACCESS_DENIED);
  if (root && st.st_uid != caller) return theirs(w.throughLink ? done : path, st.st_uid);
  FolderAbove why{};
  if (!root && !FolderKeptFromOthers(at.get(), st, done, caller, why) && refuse(done, st, why))
    return ERROR_ACCESS_DENIED;
  if (w.theirs || noted) return ERROR_ACCESS_DENIED;
  w.fd.reset(at.release());
  return ERROR_SUCCESS;
}

namespace {

// Whether `name` is the root this process checked last, and its folder is
// still where the walk found it (its status in `folder`).
bool CheckedThroughName(CheckedRoot &c, const std::string &name) {
  struct stat folder;
  return c.pid == getpid() && name == c.name && lstat(c.place, &folder) == 0 && S_ISDIR(folder.st_mode) &&
         folder.st_uid == geteuid() && folder.st_dev == c.dev && folder.st_ino == c.ino;
}

} // namespace

DWORD CheckFoldersAbove(const char *root, FolderAbove *found, bool makeParents) {
  FolderWalk w;
  w.makeParents = makeParents;
  const DWORD error = WalkFolders(root, w);
  if (found) {
    *found = w.refused;
    if (error == ERROR_CANT_RESOLVE_FILENAME) std::snprintf(found->path, sizeof found->path, "%s", root);
    // Another user's link at the root's name (or in its chain).
    if (w.theirs) std::snprintf(found->path, sizeof found->path, "%s", w.theirsPath), found->owner = w.owner;
  }
  return error;
}

DWORD CheckRootFolder(const std::string &root, std::string *place) {
  if (root.empty()) return ERROR_NOT_READY;
  if (root.size() >= sizeof Checked().name) return ERROR_FILENAME_EXCED_RANGE;
  CheckedRoot &c = Checked();
  {
    // The folder checked before through this name: reached where the walk
    // found it, nothing walked or followed again.
    std::lock_guard<std::mutex> g(c.m);
    if (CheckedThroughName(c, root)) {
      if (place) *place = c.place;
      return 0;
    }
  }
  // One walk judges the folders above and every link on the way, makes the
  // missing folders one by one in the folders judged, and makes or opens the
  // root where the links lead.
  FolderWalk w;
  w.end = WalkEnd::kRoot;
  w.makeParents = w.makeLast = true;
  if (const DWORD error = WalkFolders(root.c_str(), w)) return error == ERROR_DIRECTORY ? ERROR_ACCESS_DENIED : error;
  struct stat st;
  if (fstat(w.fd.get(), &st) != 0) return ErrorFromErrno(errno, root);
  // Private to its owner, who may read and search it, where its modes can
  // change; a root on a read-only mount or a file system without Unix modes
  // is used as it is. A root its owner could not read was opened only as a
  // place, whose modes change through its /proc name.
  const mode_t mode = (st.st_mode & 07700) | 0500;
  if (mode != (st.st_mode & 07777) && ChangeMode(w.fd.get(), mode) != 0 && errno != EPERM && errno != EROFS &&
      errno != ENOTSUP)
    return ErrorFromErrno(errno, root);
  if (place) *place = w.place;
  std::lock_guard<std::mutex> g(c.m);
  c.pid = getpid(), c.dev = st.st_dev, c.ino = st.st_ino;
  std::memcpy(c.name, root.c_str(), root.size() + 1);
  std::memcpy(c.place, w.place, sizeof c.place);
  return 0;
}

std::string CheckedRootPlace(const std::string &name) {
  CheckedRoot &c = Checked();
  std::lock_guard<std::mutex> g(c.m);
  return CheckedThroughName(c, name) ? std::string(c.place) : std::string();
}

DWORD CheckMachineRoot() { return CheckRootFolder(RootName()); }

bool RootRefused() {
  if (CheckMachineRoot() != ERROR_ACCESS_DENIED) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool InPrivateRoot(int fd) {
  // The root where this process's walk found it: a path of real folders.
  const std::string root = CheckedRootPlace(RootName());
  struct stat file, folder;
  if (root.empty() || fstat(fd, &file) != 0 || file.st_uid != geteuid() || file.st_nlink != 1) return false;
  if (lstat(root.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != geteuid() ||
      (folder.st_mode & 077))
    return false;
  char link[32], path[PATH_MAX];
  ProcName(fd, link);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return std::strncmp(path, root.c_str(), root.size()) == 0 && path[root.size()] == '/';
}

DWORD MakeRootFolders(const std::string &host, mode_t mode, mode_t lastMode, const FolderStep &step) {
  std::string root;
  if (DWORD error = CheckRootFolder(RootName(), &root)) return error;
  if (host.compare(0, root.size(), root) != 0 || (host.size() > root.size() && host[root.size()] != '/'))
    return ERROR_BAD_PATHNAME;
  // The root where the walk found it, never through a link.
  UniqueFd fd(OpenFolderAt(AT_FDCWD, root.c_str(), O_NOFOLLOW));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return ErrorFromErrno(errno, root);
  if (st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
  DWORD error = 0;
  uid_t owner = 0;
  // Host path up to `end`, for an error's text.
  auto failed = [&](int e, size_t end) { return ErrorFromErrno(e, host.substr(0, end)); };
  size_t end = root.size();
  auto lastAt = [&](size_t from) { return host.find_first_not_of('/', from) == std::string::npos; };
  if (step) {
    if (const int e = step(fd.get(), true, lastAt(end))) return failed(e, end);
  }
  // Each name below the root in turn, without allocating.
  char name[NAME_MAX + 1];
  for (size_t from; (from = host.find_first_not_of('/', end)) != std::string::npos;) {
    end = std::min(host.find('/', from), host.size());
    if (end - from > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
    host.copy(name, end - from, from);
    name[end - from] = 0;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return ERROR_BAD_PATHNAME;
    const bool last = lastAt(end);
    if (mkdirat(fd.get(), name, last ? lastMode : mode) != 0 && errno != EEXIST) return failed(errno, end);
    UniqueFd next(OpenFolderAt(fd.get(), name, O_NOFOLLOW));
    if (next.get() < 0) {
      error = NotAFolderOfTheCallers(fd.get(), name, errno, owner);
      if (error == ERROR_DIRECTORY && !last) return ERROR_PATH_NOT_FOUND;
      return error ? error : failed(errno, end);
    }
    if (fstat(next.get(), &st) != 0 || st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
    fd.reset(next.release());
    if (step) {
      if (const int e = step(fd.get(), false, last)) return failed(e, end);
    }
  }
  return ERROR_SUCCESS;
}

bool MakeHostFolders(const std::string &folder) {
  const std::string root = MachineRoot();
  if (root.empty() || folder.compare(0, root.size(), root) != 0 ||
      (folder.size() > root.size() && folder[root.size()] != '/')) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (HostIsDir(folder)) return true;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (const DWORD error = MakeRootFolders(folder, 0777, 0777)) {
    SetLastError(error);
    return false;
  }
  return true;
}

} // namespace plat

extern "C" {

namespace {

// The walk's answer as the tools take it.
void Tell(const plat::FolderWalk &w, DWORD error, PlatFolderJudgement *judgement) {
  if (!judgement) return;
  *judgement = {};
  const plat::FolderAbove &r = w.refused;
  const char *path = w.theirs ? w.theirsPath : error == ERROR_ACCESS_DENIED ? r.path : w.place;
  std::snprintf(judgement->path, sizeof judgement->path, "%s", path);
  judgement->theirs = w.theirs;
  judgement->throughLink = w.throughLink;
  judgement->fileInTheWay = w.fileInTheWay && error == ERROR_PATH_NOT_FOUND;
  judgement->ownerUid = DWORD(w.theirs ? w.owner : error == ERROR_ACCESS_DENIED && *r.path ? r.owner : geteuid());
  if (w.theirs || error != ERROR_ACCESS_DENIED) return;
  judgement->mode = DWORD(r.mode);
  judgement->aclEntry = {r.aclTag, r.aclId, r.aclRights};
  judgement->byGroup = r.byGroup;
  judgement->groupId = DWORD(r.group);
  judgement->groupKnown = r.users.known;
  std::snprintf(judgement->groupUser, sizeof judgement->groupUser, "%s", r.users.other);
}

// A host path as the platform's calls take a root's: absolute, "." and ".."
// by name, no slash at the end.
std::string RootPathOf(const char *hostPath) {
  std::string root = plat::AbsoluteRoot(hostPath);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

} // namespace

DWORD PlatJudgeRootFolder(const char *hostPath, DWORD how, PlatFolderJudgement *judgement) {
  if (!hostPath || !*hostPath || how > PLAT_ROOT_MAKE) return ERROR_INVALID_PARAMETER;
  const std::string root = RootPathOf(hostPath);
  plat::FolderWalk w;
  w.end = how == PLAT_ROOT_MAKE_ABOVE ? plat::WalkEnd::kAbove : plat::WalkEnd::kRoot;
  w.makeParents = how != PLAT_ROOT_LOOK;
  w.makeLast = how == PLAT_ROOT_MAKE;
  // Only looking, another user's root is named as hers before the folders
  // above are judged.
  w.keepLooking = how == PLAT_ROOT_LOOK;
  const DWORD error = plat::WalkFolders(root.c_str(), w);
  Tell(w, error, judgement);
  if (judgement && error == ERROR_CANT_RESOLVE_FILENAME)
    std::snprintf(judgement->path, sizeof judgement->path, "%s", root.c_str());
  return error;
}

DWORD PlatOpenRootFolder(const char *hostPath, BOOL make, DWORD *ownerUid) {
  PlatFolderJudgement judgement;
  const DWORD error = PlatJudgeRootFolder(hostPath, make ? PLAT_ROOT_MAKE : PLAT_ROOT_LOOK, &judgement);
  if (ownerUid) *ownerUid = judgement.theirs ? judgement.ownerUid : DWORD(geteuid());
  return error;
}

DWORD PlatOpenFolderToWriteIn(const char *hostPath, BOOL make, int *fd, PlatFolderJudgement *judgement,
                              PlatFolderMade made, void *context) {
  if (fd) *fd = -1;
  if (!hostPath || !*hostPath) return ERROR_INVALID_PARAMETER;
  struct Made {
    PlatFolderMade call;
    void *context;
  } tell{made, context};
  plat::FolderWalk w;
  w.end = plat::WalkEnd::kFolder;
  w.makeParents = w.makeLast = make != FALSE;
  w.made = [](const char *path, const struct stat &st, void *context) {
    const Made &tell = *static_cast<const Made *>(context);
    if (tell.call) tell.call(path, ULONGLONG(st.st_dev), ULONGLONG(st.st_ino), tell.context);
  };
  w.context = &tell;
  const std::string folder = RootPathOf(hostPath);
  const DWORD error = plat::WalkFolders(folder.c_str(), w);
  Tell(w, error, judgement);
  if (judgement && error == ERROR_CANT_RESOLVE_FILENAME)
    std::snprintf(judgement->path, sizeof judgement->path, "%s", folder.c_str());
  if (!error && fd) *fd = w.fd.release();
  return error;
}

namespace {

DWORD FoldersAbove(const char *hostPath, bool make, char *folder, DWORD cchFolder, DWORD *ownerUid, DWORD *mode,
                  PlatAclEntry *aclEntry) {
  if (!hostPath || !*hostPath) return ERROR_INVALID_PARAMETER;
  const std::string root = plat::AbsoluteRoot(hostPath);
  plat::FolderAbove found{};
  const DWORD error = plat::CheckFoldersAbove(root.c_str(), &found, make);
  if ((error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME) && found.path[0] && folder && cchFolder)
    std::snprintf(folder, cchFolder, "%s", found.path);
  if (error == ERROR_ACCESS_DENIED && found.path[0]) {
    if (ownerUid) *ownerUid = DWORD(found.owner);
    if (mode) *mode = DWORD(found.mode);
    if (aclEntry) *aclEntry = {found.aclTag, found.aclId, found.aclRights};
  }
  return error;
}

} // namespace

DWORD PlatCheckFoldersAbove(const char *hostPath, char *folder, DWORD cchFolder, DWORD *ownerUid, DWORD *mode,
                            PlatAclEntry *aclEntry) {
  return FoldersAbove(hostPath, false, folder, cchFolder, ownerUid, mode, aclEntry);
}

DWORD PlatMakeFoldersAbove(const char *hostPath, char *folder, DWORD cchFolder, DWORD *ownerUid, DWORD *mode,
                           PlatAclEntry *aclEntry) {
  return FoldersAbove(hostPath, true, folder, cchFolder, ownerUid, mode, aclEntry);
}

void PlatSetFolderWalkHook(PlatFolderWalkHook hook, void *context) {
  std::lock_guard<std::mutex> g(plat::Hook().m);
  plat::Hook().hook = hook, plat::Hook().context = context;
}

void PlatSetFolderEnterHook(PlatFolderWalkHook hook, void *context) {
  std::lock_guard<std::mutex> g(plat::EnterHook().m);
  plat::EnterHook().hook = hook, plat::EnterHook().context = context;
}

} // extern "C"
