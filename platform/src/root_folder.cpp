// The machine root folder and the folders the platform makes inside it. A
// root is made (0700) or opened first and then checked on what was opened,
// never checked by name and made afterwards; a folder inside it is taken only
// when it is a folder of the caller's, reached without following a link. The
// folders above a root are ones nobody but root and the caller can rename in,
// so that the root's name leads to the folder checked for as long as the
// process uses it.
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
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace plat {

namespace {

constexpr mode_t kRootFolderMode = 0700;

// The root folder this process has checked last (and made private), and the
// name it was checked through: a root loosened by hand later keeps its modes
// for the process, and a root named another way is checked again.
struct CheckedRoot {
  std::mutex m;
  pid_t pid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  char name[PATH_MAX] = "";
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

// Whether the users of group `gid` are the caller and root at most: those
// whose primary group it is in the user file, those the group lists, and,
// where the process can read the group shadow file, the group's
// administrators and members listed there. A group the host does not know,
// or cannot tell in full, holds others. The answer is taken once per process
// for each group and caller, without allocating and without the user
// database's shared cursor.
bool GroupHoldsOnlyCaller(gid_t gid, uid_t caller) {
  struct Answer {
    gid_t gid;
    uid_t caller;
    bool only;
  };
  static std::mutex m;
  static Answer answers[32];
  static size_t count = 0, next = 0;
  {
    std::lock_guard<std::mutex> g(m);
    for (size_t i = 0; i < count; ++i)
      if (answers[i].gid == gid && answers[i].caller == caller) return answers[i].only;
  }
  auto mayWrite = [caller](uid_t uid) { return uid == caller || uid == 0; };
  // Whether each user the list names is known and may write anyway.
  auto namesOnlyCaller = [&mayWrite](char **names) {
    for (char **name = names; name && *name; ++name) {
      char userBuffer[16384];
      passwd user{}, *known = nullptr;
      if (getpwnam_r(*name, &user, userBuffer, sizeof userBuffer, &known) != 0 || !known || !mayWrite(known->pw_uid))
        return false;
    }
    return true;
  };
  bool only = false;
  char buffer[65536], groupName[256] = "";
  group entry{}, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found &&
      std::strlen(found->gr_name) < sizeof groupName) {
    std::strcpy(groupName, found->gr_name);
    only = namesOnlyCaller(found->gr_mem);
  }
  if (only) {
    // A group's administrators may add anyone to it at any time.
    if (FILE *shadow = std::fopen("/etc/gshadow", "re")) {
      int e = 0;
      for (sgrp line{}, *read = nullptr; only && (e = fgetsgent_r(shadow, &line, buffer, sizeof buffer, &read)) == 0;)
        if (!std::strcmp(read->sg_namp, groupName)) only = namesOnlyCaller(read->sg_adm) && namesOnlyCaller(read->sg_mem);
      if (only && e != ENOENT) only = false;
      std::fclose(shadow);
    }
  }
  if (only) {
    FILE *users = std::fopen("/etc/passwd", "re");
    only = users != nullptr;
    int e = 0;
    for (passwd user{}, *read = nullptr; only && (e = fgetpwent_r(users, &user, buffer, sizeof buffer, &read)) == 0;)
      only = read->pw_gid != gid || mayWrite(read->pw_uid);
    if (only && e != ENOENT) only = false;
    if (users) std::fclose(users);
  }
  std::lock_guard<std::mutex> g(m);
  answers[next] = {gid, caller, only};
  next = (next + 1) % (sizeof answers / sizeof *answers);
  if (count < sizeof answers / sizeof *answers) ++count;
  return only;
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

// An entry of a folder's access ACL that lets others write.
struct AclEntry {
  unsigned tag = 0, id = 0, rights = 0;
};

// What the access ACL of folder `fd` (host path `path`, owning group
// `group`) says: -1 when it has none; 1 when it lets a user other than root
// and the caller write in it (the entry that does in `entry`, when one
// does): a named user's entry, or the owning group's own or a named group's
// that holds others, with write under the mask; else 0. An ACL that cannot
// be read or understood is taken to let others write.
int AclLetsOthersWrite(int fd, const char *path, gid_t group, uid_t caller, AclEntry &entry) {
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
    if ((tag == kUser && id != 0 && id != caller) || (tag == kGroupObj && !GroupHoldsOnlyCaller(group, caller)) ||
        (tag == kGroup && !GroupHoldsOnlyCaller(gid_t(id), caller))) {
      entry = {tag, tag == kGroupObj ? 0 : id, rights};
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
// The ACL entry that lets others write, when that is why, goes to `entry`.
bool FolderKeptFromOthers(int fd, const struct stat &st, const char *path, uid_t caller, AclEntry &entry) {
  if (!RootOrCaller(st.st_uid, caller)) return false;
  if (st.st_mode & S_ISVTX) return true;
  if (st.st_mode & S_IWOTH) return false;
  if (!(st.st_mode & S_IWGRP)) return true;
  const int acl = AclLetsOthersWrite(fd, path, st.st_gid, caller, entry);
  return acl < 0 ? GroupHoldsOnlyCaller(st.st_gid, caller) : acl == 0;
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

} // namespace

namespace {

// The tests' hook between finding a folder above a root missing and making it.
struct WalkHook {
  std::mutex m;
  PlatFolderWalkHook hook = nullptr;
  void *context = nullptr;
};
WalkHook &Hook() {
  static WalkHook h;
  return h;
}

// The host allows this many links on a path's way; more is a loop.
constexpr int kMaxLinks = 40;

} // namespace

DWORD CheckFoldersAbove(const char *root, FolderAbove *found, bool makeParents) {
  const uid_t caller = geteuid();
  // `done` is the folder reached so far (no link in it), `at` that folder
  // opened, then the names walked past a missing one (`missing` of them);
  // `rest` what is left to walk, links' targets put in front of it as they
  // are met.
  char done[PATH_MAX] = "/", rest[2 * PATH_MAX + 2] = "";
  if (*root != '/') {
    if (!getcwd(rest, PATH_MAX)) return ErrorFromErrno(errno, root);
    if (!AppendTo(rest, sizeof rest, "/", 1)) return ERROR_FILENAME_EXCED_RANGE;
  }
  if (!AppendTo(rest, sizeof rest, root, std::strlen(root))) return ERROR_FILENAME_EXCED_RANGE;
  auto refuse = [found](const char *path, const struct stat &st, const AclEntry &entry = {}) {
    if (found) {
      std::snprintf(found->path, sizeof found->path, "%s", path);
      found->owner = st.st_uid;
      found->mode = st.st_mode & 07777;
      found->aclTag = entry.tag, found->aclId = entry.id, found->aclRights = entry.rights;
    }
    return DWORD(ERROR_ACCESS_DENIED);
  };
  UniqueFd at(OpenFolderAt(AT_FDCWD, "/", 0));
  if (at.get() < 0) return ErrorFromErrno(errno, "/");
  // Links followed, bounded as the host bounds them (the looks at one name
  // are bounded on their own). `chain`: a link at the root's own name was
  // followed, so what its target's last name is stands in a chain of links
  // at that name.
  int missing = 0, links = 0;
  bool chain = false;
  for (;;) {
    size_t from = std::strspn(rest, "/");
    if (!rest[from]) return ERROR_SUCCESS;
    const size_t n = std::strcspn(rest + from, "/");
    char name[NAME_MAX + 1];
    if (n > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(name, rest + from, n);
    name[n] = 0;
    std::memmove(rest, rest + from + n, std::strlen(rest + from + n) + 1);
    const bool last = !rest[std::strspn(rest, "/")];
    if (!std::strcmp(name, ".")) continue;
    if (!std::strcmp(name, "..")) {
      DropLastName(done);
      if (missing) {
        --missing;
      } else {
        UniqueFd up(OpenFolderAt(at.get(), "..", 0));
        if (up.get() < 0) return ErrorFromErrno(errno, done);
        at.reset(up.release());
      }
      continue;
    }
    char path[PATH_MAX];
    if (!JoinTo(path, sizeof path, done, name)) return ERROR_FILENAME_EXCED_RANGE;
    // Below a missing folder every name is missing: walked by name only,
    // so that a ".." further on comes back to the folders it must check.
    if (missing) {
      ++missing;
      std::memcpy(done, path, std::strlen(path) + 1);
      continue;
    }
    // `name` is looked up in `done`: nobody else may rename in it.
    struct stat st;
    if (fstat(at.get(), &st) != 0) return ErrorFromErrno(errno, done);
    AclEntry entry;
    if (!FolderKeptFromOthers(at.get(), st, done, caller, entry)) return refuse(done, st, entry);
    // Each name is looked at again after a change under the walk (a folder
    // made meanwhile, a name replaced), a bounded number of times.
    bool made = false;
    for (int looks = 0;; ++looks) {
      if (looks > 8) return ERROR_ACCESS_DENIED; // the name keeps changing under the walk
      if (fstatat(at.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) break;
      // Missing, or out of reach: the root's own open says why.
      if (errno != ENOENT || last) return ERROR_SUCCESS;
      // A missing folder above the root is made in the folder checked, unless
      // a ".." further on would leave it at once: such a path is walked by
      // name past it, and the kernel will not take it while it is missing.
      if (!makeParents || GoesUp(rest)) {
        missing = 1;
        break;
      }
      PlatFolderWalkHook hook = nullptr;
      void *context = nullptr;
      {
        std::lock_guard<std::mutex> g(Hook().m);
        hook = Hook().hook, context = Hook().context;
      }
      if (hook) hook(path, context);
      if (mkdirat(at.get(), name, 0755) == 0) made = true;
      else if (errno != EEXIST) return ERROR_SUCCESS; // the root's own mkdir says why
    }
    if (missing) {
      std::memcpy(done, path, std::strlen(path) + 1);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // The first link at the root's own name is judged with the root
      // (OpenRootFolder); every other, in a chain at that name or on the
      // way, here.
      if ((!last || chain) && !RootOrCaller(st.st_uid, caller)) return refuse(path, st);
      chain = chain || last;
      if (++links > kMaxLinks) {
        if (found) std::snprintf(found->path, sizeof found->path, "%s", root);
        return ERROR_CANT_RESOLVE_FILENAME;
      }
      char target[PATH_MAX];
      const ssize_t size = readlinkat(at.get(), name, target, sizeof target - 1);
      if (size <= 0) return ERROR_SUCCESS; // the open fails on it
      target[size] = 0;
      // The target walked in place of the link.
      const size_t targetLength = std::strlen(target), restLength = std::strlen(rest);
      if (targetLength + restLength + 2 > sizeof rest) return ERROR_FILENAME_EXCED_RANGE;
      std::memmove(rest + targetLength + 1, rest, restLength + 1);
      std::memcpy(rest, target, targetLength);
      rest[targetLength] = '/';
      if (*target == '/') {
        UniqueFd top(OpenFolderAt(AT_FDCWD, "/", 0));
        if (top.get() < 0) return ErrorFromErrno(errno, "/");
        at.reset(top.release());
        std::strcpy(done, "/");
      }
      continue;
    }
    // The root folder itself is judged by its owner's check.
    if (last || !S_ISDIR(st.st_mode)) return ERROR_SUCCESS;
    // What stands at the name now is opened as it is, never through a link,
    // and checked before a name is looked up in it.
    UniqueFd next(OpenFolderAt(at.get(), name, O_NOFOLLOW));
    if (next.get() < 0)
      return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? DWORD(ERROR_ACCESS_DENIED)
                                                                   : ErrorFromErrno(errno, path);
    // A folder this walk made is 0755 whatever the umask: nobody else could
    // replace it in a folder checked.
    if (made && ChangeMode(next.get(), 0755) != 0) return ErrorFromErrno(errno, path);
    at.reset(next.release());
    std::memcpy(done, path, std::strlen(path) + 1);
  }
}

namespace {

// Whether a link of the chain the caller's link at `root` starts, past that
// first one, belongs to a user other than the caller and root; `owner` then
// names her.
bool AnotherUsersLinkInChain(const std::string &root, uid_t caller, uid_t &owner) {
  std::string at = root;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    std::string next = *target == '/' ? std::string(target) : at.substr(0, at.rfind('/') + 1) + target;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    if (!RootOrCaller(st.st_uid, caller)) {
      owner = st.st_uid;
      return true;
    }
    at = std::move(next);
  }
  return false;
}

} // namespace

int OpenRootFolder(const std::string &root, bool make, DWORD &error, uid_t &owner) {
  owner = geteuid();
  if (root.empty()) {
    error = ERROR_NOT_READY;
    return -1;
  }
  const uid_t caller = geteuid();
  // Each pass looks at what stands at the name now; one whose name changed
  // while it opened looks again, a few times at most.
  for (int pass = 0; pass < 8; ++pass) {
    struct stat name;
    if (lstat(root.c_str(), &name) != 0) {
      if (errno != ENOENT || !make) {
        error = ErrorFromErrno(errno, root);
        return -1;
      }
      if (mkdir(root.c_str(), kRootFolderMode) != 0 && errno != EEXIST) {
        error = ErrorFromErrno(errno, root);
        return -1;
      }
      continue;
    }
    if (name.st_uid != caller) {
      owner = name.st_uid;
      error = ERROR_ACCESS_DENIED;
      return -1;
    }
    const bool link = S_ISLNK(name.st_mode);
    // A link of the caller's is followed when every further link of its
    // chain is hers or root's; anything else is opened as it is.
    uid_t other = 0;
    if (link && AnotherUsersLinkInChain(root, caller, other)) {
      owner = other;
      error = ERROR_ACCESS_DENIED;
      return -1;
    }
    UniqueFd fd(OpenFolderAt(AT_FDCWD, root.c_str(), link ? 0 : O_NOFOLLOW));
    if (fd.get() < 0) {
      const int e = errno;
      if (!link && (e == ENOENT || e == ELOOP)) continue; // replaced meanwhile
      if (link && e == ELOOP) {
        error = ERROR_CANT_RESOLVE_FILENAME; // links in a loop
        return -1;
      }
      if (e == ENOTDIR) {
        // Not a folder: the caller's own file (or her link to one), or a link
        // of hers to another user's.
        struct stat target;
        if (!link && S_ISDIR(name.st_mode)) continue; // replaced meanwhile
        if (link && stat(root.c_str(), &target) == 0 && target.st_uid != caller) {
          owner = target.st_uid;
          error = ERROR_ACCESS_DENIED;
        } else {
          error = ERROR_DIRECTORY;
        }
        return -1;
      }
      error = ErrorFromErrno(e, root);
      return -1;
    }
    struct stat folder, again;
    if (fstat(fd.get(), &folder) != 0) {
      error = ErrorFromErrno(errno, root);
      return -1;
    }
    // What was opened is what stood at the name: the folder itself, or
    // through the same link of the caller's.
    const bool same = lstat(root.c_str(), &again) == 0 && again.st_uid == caller &&
                      SameFile(again, link ? name : folder) && S_ISLNK(again.st_mode) == link;
    if (!same) continue;
    if (folder.st_uid != caller) {
      owner = folder.st_uid;
      error = ERROR_ACCESS_DENIED;
      return -1;
    }
    return fd.release();
  }
  error = ERROR_ACCESS_DENIED; // the name keeps changing under the call
  return -1;
}

DWORD CheckRootFolder(const std::string &root) {
  if (root.empty()) return ERROR_NOT_READY;
  if (root.size() >= sizeof Checked().name) return ERROR_FILENAME_EXCED_RANGE;
  const uid_t caller = geteuid();
  CheckedRoot &c = Checked();
  {
    // The folder checked before through this name, still at it (or behind
    // the same user's link): nothing to walk or open again.
    struct stat name, folder;
    if (lstat(root.c_str(), &name) == 0 && name.st_uid == caller &&
        (!S_ISLNK(name.st_mode) || stat(root.c_str(), &folder) == 0)) {
      if (!S_ISLNK(name.st_mode)) folder = name;
      std::lock_guard<std::mutex> g(c.m);
      if (S_ISDIR(folder.st_mode) && folder.st_uid == caller && c.pid == getpid() && c.dev == folder.st_dev &&
          c.ino == folder.st_ino && root == c.name)
        return 0;
    }
  }
  // The folders above are checked, the missing ones made one by one in the
  // folders checked, before the root is made or opened.
  if (const DWORD error = CheckFoldersAbove(root.c_str(), nullptr, true)) return error;
  DWORD error = 0;
  uid_t owner = 0;
  const UniqueFd fd(OpenRootFolder(root, true, error, owner));
  if (fd.get() < 0) return error == ERROR_DIRECTORY ? ERROR_ACCESS_DENIED : error;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return ErrorFromErrno(errno, root);
  // Private to its owner, who may read and search it, where its modes can
  // change; a root on a read-only mount or a file system without Unix modes
  // is used as it is. A root its owner could not read was opened only as a
  // place, whose modes change through its /proc name.
  const mode_t mode = (st.st_mode & 07700) | 0500;
  if (mode != (st.st_mode & 07777) && ChangeMode(fd.get(), mode) != 0 && errno != EPERM && errno != EROFS &&
      errno != ENOTSUP)
    return ErrorFromErrno(errno, root);
  std::lock_guard<std::mutex> g(c.m);
  c.pid = getpid(), c.dev = st.st_dev, c.ino = st.st_ino;
  std::memcpy(c.name, root.c_str(), root.size() + 1);
  return 0;
}

DWORD CheckMachineRoot() { return CheckRootFolder(MachineRoot()); }

bool RootRefused() {
  if (CheckMachineRoot() != ERROR_ACCESS_DENIED) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

bool InPrivateRoot(int fd) {
  const std::string root = MachineRoot();
  struct stat file, folder;
  if (root.empty() || fstat(fd, &file) != 0 || file.st_uid != geteuid() || file.st_nlink != 1) return false;
  char real[PATH_MAX], link[32], path[PATH_MAX];
  if (!realpath(root.c_str(), real) || stat(real, &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != geteuid() || (folder.st_mode & 077))
    return false;
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  const size_t length = std::strlen(real);
  return std::strncmp(path, real, length) == 0 && path[length] == '/';
}

DWORD MakeRootFolders(const std::string &host, mode_t mode, mode_t lastMode, const FolderStep &step) {
  const std::string root = MachineRoot();
  if (root.empty()) return ERROR_NOT_READY;
  if (host.compare(0, root.size(), root) != 0 || (host.size() > root.size() && host[root.size()] != '/'))
    return ERROR_BAD_PATHNAME;
  if (DWORD error = CheckRootFolder(root)) return error;
  DWORD error = 0;
  uid_t owner = 0;
  UniqueFd fd(OpenRootFolder(root, true, error, owner));
  if (fd.get() < 0) return error;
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
    struct stat st;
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

DWORD PlatOpenRootFolder(const char *hostPath, BOOL make, DWORD *ownerUid) {
  if (!hostPath || !*hostPath) return ERROR_INVALID_PARAMETER;
  // The name as the platform's calls take it once it is the machine root.
  std::string root = plat::AbsoluteRoot(hostPath);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const uid_t caller = geteuid();
  if (ownerUid) *ownerUid = DWORD(caller);
  DWORD error = 0;
  uid_t owner = caller;
  if (make) {
    // The folders above are checked (the missing ones made) before the root is.
    if ((error = plat::CheckFoldersAbove(root.c_str(), nullptr, true))) return error;
    const int fd = plat::OpenRootFolder(root, true, error, owner);
    if (ownerUid) *ownerUid = DWORD(owner);
    if (fd < 0) return error;
    close(fd);
    return ERROR_SUCCESS;
  }
  // Only looking: another user's root is named as hers before the folders
  // above are judged.
  const int fd = plat::OpenRootFolder(root, false, error, owner);
  if (fd >= 0) close(fd);
  if (fd < 0 && error == ERROR_ACCESS_DENIED && owner != caller) {
    if (ownerUid) *ownerUid = DWORD(owner);
    return error;
  }
  if (const DWORD above = plat::CheckFoldersAbove(root.c_str(), nullptr, false)) return above;
  if (ownerUid) *ownerUid = DWORD(owner);
  return fd < 0 ? error : ERROR_SUCCESS;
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

} // extern "C"
