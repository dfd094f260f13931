// Windows paths inside the machine root.
#include "paths.h"
#include "nls.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

// Folding works one UTF-16 unit at a time, so strings of different length can never be equal and
// are refused at once. Units that are already identical skip the FoldChar calls.
bool FoldEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// The pattern must cover the whole of s, without regard to case. For "*ab" against "aab", the star
// first takes nothing and "a" matches, then "b" fails on the second "a". The star then takes one
// unit, and "ab" matches the rest.
bool WildcardMatch(std::u16string_view p, std::u16string_view s) {
  // Iterative matcher with single back-tracking point for the last '*'.
  size_t pi = 0, si = 0, star = std::u16string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == u'?' || FoldChar(p[pi]) == FoldChar(s[si]))) {
      ++pi; ++si;
    } else if (pi < p.size() && p[pi] == u'*') {
      // Only the latest star is remembered, because it can absorb whatever an earlier one could
      // have been stretched to cover. It starts out matching nothing.
      star = pi++;
      mark = si;
    } else if (star != std::u16string_view::npos) {
      // Mismatch after a star: let it swallow one more unit and retry the pattern from just behind
      // it.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  // With the text used up, only stars can still match, so "a*" accepts "a" while "a?" does not.
  return pi == p.size();
}

namespace {

// Function-local statics are built on first use, so the lock and the directory are ready even
// during static initialisation.
std::mutex &CwdLock() { static std::mutex m; return m; }
// Components below C:\, without the drive; an empty vector means the root itself. Hold CwdLock
// while using the reference.
std::vector<std::u16string> &Cwd() {
  static std::vector<std::u16string> cwd{u"Windows", u"System32"};
  return cwd;
}
ResetHook cwdReset([] {
  std::lock_guard<std::mutex> g(CwdLock());
  Cwd() = {u"Windows", u"System32"};
});

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Separators have already been split away and the drive prefix removed, so a colon still present
// here makes the name invalid.
bool ValidComponent(std::u16string_view c, bool wildcards) {
  for (char16_t ch : c) {
    if (ch < 32) return false;
    switch (ch) {
      case u'<': case u'>': case u':': case u'"': case u'|': return false;
      case u'*': case u'?': if (!wildcards) return false; break;
      default: break;
    }
  }
  return true;
}

// Splits into components below C:\ after applying the current directory,
// "." and "..". Fails with a Windows error code.
bool Normalise(std::u16string_view path, std::vector<std::u16string> &parts, DWORD &error, unsigned flags) {
  if (path.empty()) { error = ERROR_PATH_NOT_FOUND; return false; }
  // Long-path and NT prefixes name the same drive paths.
  if (path.size() >= 4 && IsSep(path[0]) && IsSep(path[1]) && path[2] == u'?' && IsSep(path[3])) {
    // What remains is parsed like a plain path: \\?\C:\x continues as C:\x, while
    // \\?\UNC\server\share is refused as a network path.
    path.remove_prefix(4);
    if (path.size() >= 4 && FoldEqual(path.substr(0, 3), u"UNC") && IsSep(path[3])) {
      error = ERROR_BAD_NETPATH;
      return false;
    }
  } else if (path.size() >= 4 && IsSep(path[0]) && path[1] == u'?' && path[2] == u'?' && IsSep(path[3])) {
    path.remove_prefix(4);
  }
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    // UNC share or device namespace: not part of the machine root.
    error = (path.size() >= 3 && (path[2] == u'.' || path[2] == u'?')) ? ERROR_FILE_NOT_FOUND : ERROR_BAD_NETPATH;
    return false;
  }
  bool absolute = false;
  if (path.size() >= 2 && path[1] == u':') {
    char16_t d = FoldChar(path[0]);
    if (d < u'A' || d > u'Z') { error = ERROR_INVALID_NAME; return false; }
    if (d != u'C') { error = ERROR_PATH_NOT_FOUND; return false; }
    path.remove_prefix(2);
    // A drive without a separator is relative: C:x means x in the current directory, C:\x means x
    // in the root.
    absolute = !path.empty() && IsSep(path[0]);
  } else if (IsSep(path[0])) {
    absolute = true; // root of the current drive, which is C:
  }
  if (absolute) {
    parts.clear();
  } else {
    std::lock_guard<std::mutex> g(CwdLock());
    // Working on a copy keeps the lock short and leaves the shared directory untouched. From
    // C:\Windows\System32, "..\a.txt" becomes Windows, a.txt.
    parts = Cwd();
  }
  // Collect the raw components first so the last one is known.
  std::vector<std::u16string_view> raw;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSep(path[i])) ++i;
    if (i > start) raw.push_back(path.substr(start, i - start));
  }
  bool trailingSep = !path.empty() && IsSep(path.back());
  for (size_t k = 0; k < raw.size(); ++k) {
    std::u16string_view c = raw[k];
    bool last = k + 1 == raw.size();
    if (c == u".") continue;
    if (c == u"..") {
      // Climbing above the root is an error, not a stay at the root: C:\.. fails.
      if (parts.empty()) { error = ERROR_PATH_NOT_FOUND; return false; }
      parts.pop_back();
      continue;
    }
    // Trailing dots and blanks of the final component are dropped (not from a
    // search pattern, where "*." means "names without extension").
    bool pattern = (flags & kResolveWildcardLast) && c.find_first_of(u"*?") != std::u16string_view::npos;
    // "a.txt. " becomes "a.txt", but in "dir.\" the closing separator keeps the dot. A final "..."
    // is trimmed to nothing and then skipped, leaving its parent folder.
    if (last && !trailingSep && !pattern)
      while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.remove_suffix(1);
    if (c.empty()) continue;
    if (!ValidComponent(c, last && (flags & kResolveWildcardLast))) { error = ERROR_INVALID_NAME; return false; }
    // The limit counts UTF-16 units after trimming, not bytes of the host name.
    if (c.size() > 255) { error = ERROR_FILENAME_EXCED_RANGE; return false; }
    parts.emplace_back(c);
  }
  return true;
}

// Name of the entry of host folder `dir` that equals `want` without case, or
// "" when none does. An exact match wins; otherwise the first in byte order.
std::string FindEntry(const std::string &dir, const std::u16string &want) {
  std::string exact = ToUtf8(want);
  struct stat st;
  // The exact spelling saves a folder scan. lstat also accepts a link whose target is missing.
  if (lstat((dir + "/" + exact).c_str(), &st) == 0) return exact;
  UniqueDir d(opendir(dir.c_str()));
  if (!d) return "";
  std::string best;
  while (dirent *e = readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Keeping the smallest name makes the choice independent of readdir order: for "foo", "FOO"
    // wins over "Foo".
    if (FoldEqual(FromUtf8(name), want) && (best.empty() || name < best)) best = name;
  }
  return best;
}

} // namespace

std::string RootName() {
  std::string root = PlatGetMachineRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// An empty string signals that CheckRootFolder reported an error.
std::string JudgedRoot() {
  std::string place;
  return CheckRootFolder(RootName(), &place) == 0 ? place : std::string();
}

std::string MachineRoot() {
  std::string place = JudgedRoot();
  return place.empty() ? RootName() : place;
}

// Success does not mean the target exists. Both failure returns come before the first write to
// out, so it keeps its old contents on error.
bool ResolvePath(std::u16string_view path, ResolvedPath &out, DWORD &error, unsigned flags) {
  std::string root;
  if ((error = CheckRootFolder(RootName(), &root))) return false;
  std::vector<std::u16string> parts;
  if (!Normalise(path, parts, error, flags)) return false;
  // Saved before the loop below replaces the parts with their on-disk spelling.
  out.lastGiven = parts.empty() ? std::u16string() : parts.back();
  std::string host = root;
  bool exists = true;
  for (auto &part : parts) {
    std::string name;
    bool wild = part.find_first_of(u"*?") != std::u16string::npos;
    // After the first missing component nothing deeper can exist, so the lookups stop. With only
    // "Windows" on disk, C:\WINDOWS\new\A.txt resolves to Windows/new/A.txt below the root.
    if (exists && !wild) {
      name = FindEntry(host, part);
      if (name.empty()) exists = false;
      else part = FromUtf8(name);
    }
    // Missing and wildcard components keep the caller's spelling.
    if (name.empty()) name = ToUtf8(part);
    host += "/" + name;
  }
  out.host = std::move(host);
  out.win = u"C:";
  for (auto &part : parts) out.win += u"\\" + part;
  if (parts.empty()) out.win += u"\\";
  out.parts = std::move(parts);
  return true;
}

// Works on text alone: the disk is not consulted, so the spelling stays as given and missing paths
// are accepted.
bool FullWindowsPath(std::u16string_view path, std::u16string &out, DWORD &error) {
  std::vector<std::u16string> parts;
  if (!Normalise(path, parts, error, kResolveDefault)) return false;
  out = u"C:";
  for (auto &part : parts) out += u"\\" + part;
  // A closing separator survives, as in C:\Temp\, and the root gets its single backslash.
  // Normalise refuses an empty path, so back() has a character to read.
  if (parts.empty() || IsSep(path.back())) out += u"\\";
  return true;
}

bool ResolvePathOrFail(LPCWSTR path, ResolvedPath &out, unsigned flags) {
  DWORD error = 0;
  if (!path) { SetLastError(ERROR_INVALID_PARAMETER); return false; }
  if (ResolvePath(View(path), out, error, flags)) return true;
  SetLastError(error);
  return false;
}

std::u16string WindowsPathOfHost(const std::string &host) {
  const std::string root = JudgedRoot();
  if (root.empty() || host.compare(0, root.size(), root) != 0) return u"";
  std::string rest = host.substr(root.size());
  // The prefix must end at a component boundary: with root /srv/c, the path /srv/c2/x leaves "2/x"
  // and is refused.
  if (!rest.empty() && rest[0] != '/') return u"";
  std::u16string win = u"C:";
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '/') ++i;
    size_t start = i;
    while (i < rest.size() && rest[i] != '/') ++i;
    std::string c = rest.substr(start, i - start);
    if (c.empty() || c == ".") continue;
    // A ".." could lead out of the root, which this text comparison would not notice.
    if (c == "..") return u"";
    win += u"\\" + FromUtf8(c);
  }
  if (win.size() == 2) win += u"\\";
  return win;
}

std::u16string CurrentDirectory() {
  std::lock_guard<std::mutex> g(CwdLock());
  std::u16string win = u"C:";
  for (auto &p : Cwd()) win += u"\\" + p;
  if (Cwd().empty()) win += u"\\";
  return win;
}

bool SetCurrentDirectoryPath(const ResolvedPath &dir) {
  if (!HostIsDir(dir.host)) return false;
  std::lock_guard<std::mutex> g(CwdLock());
  // The parts carry no drive, the same form Normalise starts from for relative paths.
  Cwd() = dir.parts;
  return true;
}

bool HostIsDir(const std::string &host) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder; HostExists uses lstat and looks
  // at the link itself.
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostExists(const std::string &host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

DWORD ErrorFromErrno(int err, const std::string &host) {
  switch (err) {
    case ENOENT: {
      // ENOENT does not tell which component is missing, so the parent is checked: without it the
      // result is ERROR_PATH_NOT_FOUND, otherwise ERROR_FILE_NOT_FOUND.
      size_t slash = host.rfind('/');
      if (slash != std::string::npos && slash > 0 && !HostIsDir(host.substr(0, slash))) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

// A negative at writes at the descriptor's own offset; otherwise pwrite is used and that offset
// stays put. Returns 0 or an errno value, and written reports the bytes stored even after a
// failure.
int WriteWhole(int fd, const void *data, size_t n, off_t at, size_t *written) {
  const char *bytes = static_cast<const char *>(data);
  size_t done = 0;
  int error = 0;
  while (done < n && !error) {
    // Short writes continue where they stopped: if 60 of 100 bytes go out, the next call offers 40
    // at at + 60.
    const ssize_t put = at < 0 ? ::write(fd, bytes + done, n - done) : ::pwrite(fd, bytes + done, n - done, at + off_t(done));
    if (put < 0 && errno == EINTR) continue;
    if (put > 0) done += size_t(put);
    else error = put < 0 ? errno : ENOSPC; // a write that takes nothing: the disk is full
  }
  if (written) *written = done;
  return error;
}

// A hostError of 0 switches the limit off, since Write looks at room_ only when error_ is set.
void HostRoom::Limit(ULONGLONG room, int hostError) {
  std::lock_guard<std::mutex> g(m_);
  room_ = room;
  error_ = hostError;
}

int HostRoom::Write(int fd, const void *data, size_t n, off_t at, size_t *written) {
  size_t fits = n;
  int full = 0;
  {
    std::lock_guard<std::mutex> g(m_);
    if (error_) {
      // Room is deducted under the lock before writing, so two threads cannot spend the same
      // bytes. With room 10 and n 16, 10 bytes are written, room drops to 0 and error_ is
      // returned.
      fits = size_t(std::min<ULONGLONG>(n, room_));
      room_ -= fits;
      if (fits < n) full = error_;
    }
  }
  const int error = WriteWhole(fd, data, fits, at, written);
  // A real write error takes precedence over the simulated shortage.
  return error ? error : full;
}

// The result tells success from failure: "abc" with cch 3 copies nothing and returns 4, the size
// needed with the terminator; with cch 4 it copies and returns 3.
DWORD CopyOutW(const std::u16string &s, LPWSTR buf, DWORD cch) {
  if (!buf || cch <= s.size()) return DWORD(s.size() + 1);
  std::memcpy(buf, s.data(), s.size() * sizeof(WCHAR));
  buf[s.size()] = 0;
  return DWORD(s.size());
}

// Sizes count bytes after conversion, which can differ from the number of UTF-16 units.
DWORD CopyOutA(const std::u16string &s, LPSTR buf, DWORD cch) {
  std::string a = AnsiFromWide(s);
  if (!buf || cch <= a.size()) return DWORD(a.size() + 1);
  std::memcpy(buf, a.data(), a.size());
  buf[a.size()] = 0;
  return DWORD(a.size());
}

// The null test is needed because a string_view must not be built from a null pointer.
std::u16string WideFromAnsi(LPCSTR s) { return s ? MbToWide(s) : std::u16string(); }

std::string AnsiFromWide(std::u16string_view s) { return WideToMb(s); }

} // namespace plat

extern "C" {

BOOL PlatHostPath(LPCWSTR windowsPath, char *hostPath, DWORD cchHostPath) {
  plat::ResolvedPath r;
  if (!plat::ResolvePathOrFail(windowsPath, r)) return FALSE;
  // The length excludes the terminator, so a 20-byte path needs a buffer of at least 21.
  if (!hostPath || cchHostPath <= r.host.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(hostPath, r.host.c_str(), r.host.size() + 1);
  return TRUE;
}

} // extern "C"
