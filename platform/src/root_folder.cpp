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
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>

namespace plat {

namespace {

constexpr mode_t kRootFolderMode = 0700;

// The root folder this process has checked first (and made private), so that
// a root loosened by hand later keeps its modes for the process.
struct CheckedRoot {
  std::mutex m;
  pid_t pid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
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
// whose primary group it is and those it lists. A group the host does not
// know, or cannot tell in full, holds others.
bool GroupHoldsOnlyCaller(gid_t gid, uid_t caller) {
  char buffer[65536];
  group entry{}, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  auto mayWrite = [caller](uid_t uid) { return uid == caller || uid == 0; };
  for (char **member = entry.gr_mem; member && *member; ++member) {
    char userBuffer[16384];
    passwd user{}, *known = nullptr;
    if (getpwnam_r(*member, &user, userBuffer, sizeof userBuffer, &known) != 0 || !known || !mayWrite(known->pw_uid))
      return false;
  }
  // The user database is walked through one shared cursor.
  static std::mutex walk;
  std::lock_guard<std::mutex> g(walk);
  setpwent();
  bool only = true;
  for (;;) {
    char userBuffer[16384];
    passwd user{}, *next = nullptr;
    const int e = getpwent_r(&user, userBuffer, sizeof userBuffer, &next);
    if (e == ENOENT || (!e && !next)) break;
    if (e) {
      only = false;
      break;
    }
    if (next->pw_gid == gid && !mayWrite(next->pw_uid)) {
      only = false;
      break;
    }
  }
  endpwent();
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

// Whether nobody but root and the caller can rename what folder `st` holds:
// it is root's or the caller's, and others may not write in it unless its
// sticky bit keeps them to their own entries; its group may, when the group
// holds no one else.
bool FolderKeptFromOthers(const struct stat &st, uid_t caller) {
  if (!RootOrCaller(st.st_uid, caller)) return false;
  if (st.st_mode & S_ISVTX) return true;
  if (st.st_mode & S_IWOTH) return false;
  return !(st.st_mode & S_IWGRP) || GroupHoldsOnlyCaller(st.st_gid, caller);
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

// Makes the missing folders above host path `path`, each 0755 whatever the
// umask; one that cannot be made is left to the root's own mkdir to report.
void MakeParents(const char *path) {
  char prefix[PATH_MAX];
  const size_t length = std::strlen(path);
  if (length >= sizeof prefix) return;
  std::memcpy(prefix, path, length + 1);
  for (char *slash = std::strchr(prefix + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    *slash = 0;
    if (mkdir(prefix, 0755) == 0) {
      UniqueFd made(open(prefix, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (made.get() >= 0) fchmod(made.get(), 0755);
    }
    *slash = '/';
  }
}

} // namespace

DWORD CheckFoldersAbove(const char *root, FolderAbove *found) {
  const uid_t caller = geteuid();
  // `done` is the folder reached so far (no link in it); `rest` what is left
  // to walk, links' targets put in front of it as they are met.
  char done[PATH_MAX] = "/", rest[2 * PATH_MAX + 2] = "";
  if (*root != '/') {
    if (!getcwd(rest, PATH_MAX)) return ErrorFromErrno(errno, root);
    if (!AppendTo(rest, sizeof rest, "/", 1)) return ERROR_FILENAME_EXCED_RANGE;
  }
  if (!AppendTo(rest, sizeof rest, root, std::strlen(root))) return ERROR_FILENAME_EXCED_RANGE;
  auto refuse = [found](const char *path, const struct stat &st) {
    if (found) {
      std::snprintf(found->path, sizeof found->path, "%s", path);
      found->owner = st.st_uid;
      found->mode = st.st_mode & 07777;
    }
    return DWORD(ERROR_ACCESS_DENIED);
  };
  int links = 0;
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
      char *slash = std::strrchr(done, '/');
      if (slash == done) done[1] = 0;
      else *slash = 0;
      continue;
    }
    // `name` is looked up in `done`: nobody else may rename in it.
    struct stat st;
    if (stat(done, &st) != 0) return ERROR_SUCCESS; // the root's own open says why
    if (!FolderKeptFromOthers(st, caller)) return refuse(done, st);
    char path[PATH_MAX] = "";
    if (!AppendTo(path, sizeof path, done, std::strlen(done)) ||
        (std::strcmp(done, "/") && !AppendTo(path, sizeof path, "/", 1)) || !AppendTo(path, sizeof path, name, n))
      return ERROR_FILENAME_EXCED_RANGE;
    // Missing from here on: what is made below is the caller's.
    if (lstat(path, &st) != 0) return ERROR_SUCCESS;
    if (S_ISLNK(st.st_mode)) {
      // A link at the root's own name is judged with the root (OpenRootFolder).
      if (!last && !RootOrCaller(st.st_uid, caller)) return refuse(path, st);
      char target[PATH_MAX];
      const ssize_t size = readlink(path, target, sizeof target - 1);
      if (size <= 0 || ++links > 40) return ERROR_SUCCESS; // the open fails on it
      target[size] = 0;
      // The target walked in place of the link.
      const size_t targetLength = std::strlen(target), restLength = std::strlen(rest);
      if (targetLength + restLength + 2 > sizeof rest) return ERROR_FILENAME_EXCED_RANGE;
      std::memmove(rest + targetLength + 1, rest, restLength + 1);
      std::memcpy(rest, target, targetLength);
      rest[targetLength] = '/';
      if (*target == '/') std::strcpy(done, "/");
      continue;
    }
    // The root folder itself is judged by its owner's check.
    if (last || !S_ISDIR(st.st_mode)) return ERROR_SUCCESS;
    std::memcpy(done, path, std::strlen(path) + 1);
  }
}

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
      MakeParents(root.c_str());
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
    // A link of the caller's is followed; anything else is opened as it is.
    UniqueFd fd(OpenFolderAt(AT_FDCWD, root.c_str(), link ? 0 : O_NOFOLLOW));
    if (fd.get() < 0) {
      const int e = errno;
      if (!link && (e == ENOENT || e == ELOOP)) continue; // replaced meanwhile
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
  const uid_t caller = geteuid();
  CheckedRoot &c = Checked();
  {
    // The folder checked before, still at the name (or behind the same
    // user's link): nothing to open again.
    struct stat name, folder;
    if (lstat(root.c_str(), &name) == 0 && name.st_uid == caller &&
        (!S_ISLNK(name.st_mode) || stat(root.c_str(), &folder) == 0)) {
      if (!S_ISLNK(name.st_mode)) folder = name;
      std::lock_guard<std::mutex> g(c.m);
      if (S_ISDIR(folder.st_mode) && folder.st_uid == caller && c.pid == getpid() && c.dev == folder.st_dev &&
          c.ino == folder.st_ino)
        return 0;
    }
  }
  if (const DWORD error = CheckFoldersAbove(root.c_str(), nullptr)) return error;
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
  if (mode != (st.st_mode & 07777)) {
    int changed = fchmod(fd.get(), mode);
    if (changed != 0 && errno == EBADF) {
      char place[32];
      std::snprintf(place, sizeof place, "/proc/self/fd/%d", fd.get());
      changed = chmod(place, mode);
    }
    if (changed != 0 && errno != EPERM && errno != EROFS && errno != ENOTSUP) return ErrorFromErrno(errno, root);
  }
  std::lock_guard<std::mutex> g(c.m);
  c.pid = getpid(), c.dev = st.st_dev, c.ino = st.st_ino;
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
  std::string root = hostPath;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (ownerUid) *ownerUid = DWORD(geteuid());
  if (const DWORD error = plat::CheckFoldersAbove(root.c_str(), nullptr)) return error;
  DWORD error = 0;
  uid_t owner = 0;
  const int fd = plat::OpenRootFolder(root, make != FALSE, error, owner);
  if (ownerUid) *ownerUid = DWORD(owner);
  if (fd < 0) return error;
  close(fd);
  return ERROR_SUCCESS;
}

DWORD PlatCheckFoldersAbove(const char *hostPath, char *folder, DWORD cchFolder, DWORD *ownerUid, DWORD *mode) {
  if (!hostPath || !*hostPath) return ERROR_INVALID_PARAMETER;
  plat::FolderAbove found{};
  const DWORD error = plat::CheckFoldersAbove(hostPath, &found);
  if (error == ERROR_ACCESS_DENIED) {
    if (folder && cchFolder) std::snprintf(folder, cchFolder, "%s", found.path);
    if (ownerUid) *ownerUid = DWORD(found.owner);
    if (mode) *mode = DWORD(found.mode);
  }
  return error;
}

} // extern "C"
