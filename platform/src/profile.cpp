// Profile (INI file) functions.
//
// A file is read whole and kept as lines, so that a rewrite keeps comments,
// blank lines and untouched lines as they were.
// Files keep their encoding: UTF-16LE or UTF-8 with a byte-order mark, else the
// ANSI code page. A write takes an exclusive lock on the file, writes a
// temporary file beside it and renames it over the original, so readers see
// the old or the new file whole and no concurrent write is lost. A call that
// runs out of memory fails with ERROR_NOT_ENOUGH_MEMORY and leaves the file as
// it was: no lock, descriptor or temporary file outlives it.
//
// Reads keep, per file, where its name resolved in the machine root, its
// bytes and their parsed form (sections and keys indexed by folded name). A
// query looks at the file's status only: the bytes are read again when the
// status differs from that of the last read or cannot yet prove them
// unchanged (a change in the same clock tick), and parsed again only when
// they differ. A change by any process is seen at once.
#include "internal.h"
#include "files.h"
#include "textfold.h"
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using plat::FoldEqual;
using WString = std::u16string;

enum class Encoding { Ansi, Utf16, Utf8 };

// A line's text; a line read from a byte-coded file (ANSI or UTF-8) also keeps
// its bytes, written back as they were unless the line is replaced, so text
// the code page cannot map survives a rewrite.
struct Line {
  WString text;
  std::string raw;
  bool fromFile = false;
  Line(WString &&t) : text(std::move(t)) {}
  Line(const WString &t) : text(t) {}
  Line(WString &&t, std::string &&r) : text(std::move(t)), raw(std::move(r)), fromFile(true) {}
};

// "[name]".
WString SectionLine(std::u16string_view name) {
  WString line(1, u'[');
  line.append(name);
  line += u']';
  return line;
}

struct IniFile {
  Encoding encoding = Encoding::Ansi;
  WString eol = u"\r\n";
  std::vector<Line> lines;
};

enum class LineKind { Blank, Comment, Section, Key };

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

struct ParsedLine {
  LineKind kind;
  std::u16string_view name;  // section or key name
  std::u16string_view value; // key value (empty without '=')
  bool hasValue = false;
};

ParsedLine Parse(const Line &line) {
  std::u16string_view t = Trim(line.text);
  if (t.empty()) return {LineKind::Blank, {}, {}};
  if (t[0] == u';') return {LineKind::Comment, {}, {}};
  if (t[0] == u'[') {
    std::u16string_view rest = t.substr(1);
    size_t close = rest.find(u']');
    return {LineKind::Section, Trim(rest.substr(0, close)), {}};
  }
  size_t eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return {LineKind::Key, t, {}};
  return {LineKind::Key, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), true};
}

// A section: its header line and the body lines [headerIndex + 1, end).
struct Span {
  size_t header;
  size_t end;
};

std::vector<Span> Sections(const IniFile &f) {
  std::vector<Span> out;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (Parse(f.lines[i]).kind != LineKind::Section) continue;
    if (!out.empty()) out.back().end = i;
    out.push_back({i, f.lines.size()});
  }
  return out;
}

std::u16string_view SectionName(const IniFile &f, const Span &s) { return Parse(f.lines[s.header]).name; }

// Blanks around a caller's section or key name are not part of it.
const Span *FindSection(const IniFile &f, const std::vector<Span> &spans, std::u16string_view name) {
  name = Trim(name);
  for (const Span &s : spans)
    if (FoldEqual(SectionName(f, s), name)) return &s;
  return nullptr;
}

// Index of the first line of the section holding the key, or npos.
size_t FindKey(const IniFile &f, const Span &s, std::u16string_view key) {
  key = Trim(key);
  for (size_t i = s.header + 1; i < s.end; ++i) {
    ParsedLine p = Parse(f.lines[i]);
    if (p.kind == LineKind::Key && FoldEqual(p.name, key)) return i;
  }
  return std::u16string_view::npos;
}

// ---- files ----

bool ReadAll(int fd, std::string &out) {
  out.clear();
  char buf[65536];
  off_t off = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
    off += n;
  }
}

// Calls cut(start, length, eolLength) for every line of a sequence of code
// units (bytes or UTF-16), lines ended by CR LF, LF or CR.
template <class S, class F> void SplitLines(const S &text, F cut) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    cut(start, i - start, len);
    i += len - 1;
    start = i + 1;
  }
  if (start < text.size()) cut(start, text.size() - start, 0);
}

void Decode(const std::string &bytes, IniFile &f) {
  f.lines.clear();
  bool eolSeen = false;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    f.encoding = Encoding::Utf16;
    WString text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    SplitLines(text, [&](size_t at, size_t n, size_t eol) {
      if (eol && !eolSeen) f.eol = text.substr(at + n, eol), eolSeen = true;
      f.lines.emplace_back(text.substr(at, n));
    });
    return;
  }
  bool utf8 = bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
              uint8_t(bytes[2]) == 0xBF;
  f.encoding = utf8 ? Encoding::Utf8 : Encoding::Ansi;
  // CR and LF never occur inside a multi-byte character of the ANSI code pages.
  std::string_view body = std::string_view(bytes).substr(utf8 ? 3 : 0);
  SplitLines(body, [&](size_t at, size_t n, size_t eol) {
    if (eol && !eolSeen) f.eol = plat::FromUtf8(body.substr(at + n, eol)), eolSeen = true;
    std::string raw(body.substr(at, n));
    WString text = utf8 ? plat::FromUtf8(raw) : plat::MbToWide(raw);
    f.lines.emplace_back(std::move(text), std::move(raw));
  });
}

std::string Encode(const IniFile &f) {
  if (f.encoding == Encoding::Utf16) {
    std::string out("\xFF\xFE", 2);
    for (const Line &l : f.lines)
      for (const WString *t : {&l.text, &f.eol})
        for (char16_t c : *t) out += char(c & 0xFF), out += char(c >> 8);
    return out;
  }
  bool utf8 = f.encoding == Encoding::Utf8;
  std::string out = utf8 ? "\xEF\xBB\xBF" : "";
  std::string eol = plat::ToUtf8(f.eol);
  for (const Line &l : f.lines)
    out += l.fromFile ? l.raw : utf8 ? plat::ToUtf8(l.text) : plat::WideToMb(l.text), out += eol;
  return out;
}

// Host path of an INI file; a name without a full path is in the Windows folder,
// no name at all means win.ini.
bool HostPath(LPCWSTR fileName, std::string &host) {
  WString name = (fileName && *fileName) ? WString(fileName) : WString(u"win.ini");
  bool full = (name.size() >= 2 && name[1] == u':') || name[0] == u'\\' || name[0] == u'/';
  if (!full) name = u"C:\\Windows\\" + name;
  std::vector<char> buf(4096);
  if (!PlatHostPath(name.c_str(), buf.data(), DWORD(buf.size()))) {
    if (GetLastError() != ERROR_ACCESS_DENIED) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  host = buf.data();
  return true;
}

// ---- parsed files and the read cache ----

// Names compared without case: hashed and matched on their folded form.
struct FoldHash {
  size_t operator()(std::u16string_view s) const {
    size_t h = 14695981039346656037ull;
    for (char16_t c : s) h = (h ^ plat::FoldChar(c)) * 1099511628211ull;
    return h;
  }
};
struct FoldSame {
  bool operator()(std::u16string_view a, std::u16string_view b) const { return FoldEqual(a, b); }
};
using NameIndex = std::unordered_map<std::u16string_view, size_t, FoldHash, FoldSame>;

// A file as decoded, with its sections and keys found once: queries look
// names up without parsing a line again. The views point into `file`, so a
// Parsed is never copied or moved.
struct Parsed {
  struct Key {
    std::u16string_view name, value;
    bool hasValue;
  };
  struct Section {
    std::u16string_view name;
    std::vector<Key> keys; // key lines in file order
    NameIndex firstKey;    // name -> first of keys
  };
  IniFile file;
  std::vector<Section> sections; // in file order, repeats included
  NameIndex firstSection;        // name -> first of sections

  Parsed() = default;
  Parsed(const Parsed &) = delete;
  Parsed &operator=(const Parsed &) = delete;

  void BuildIndex() {
    for (const Line &line : file.lines) {
      ParsedLine p = Parse(line);
      if (p.kind == LineKind::Section) {
        firstSection.emplace(p.name, sections.size());
        sections.push_back({p.name, {}, {}});
      } else if (p.kind == LineKind::Key && !sections.empty()) {
        Section &s = sections.back();
        s.firstKey.emplace(p.name, s.keys.size());
        s.keys.push_back({p.name, p.value, p.hasValue});
      }
    }
  }
  // Blanks around a caller's name are not part of it.
  const Section *FindSection(std::u16string_view name) const {
    auto it = firstSection.find(Trim(name));
    return it == firstSection.end() ? nullptr : &sections[it->second];
  }
  static const Key *FindKey(const Section &s, std::u16string_view name) {
    auto it = s.firstKey.find(Trim(name));
    return it == s.firstKey.end() ? nullptr : &s.keys[it->second];
  }
};

std::shared_ptr<const Parsed> MakeParsed(IniFile &&f) {
  auto p = std::make_shared<Parsed>();
  p->file = std::move(f);
  p->BuildIndex();
  return p;
}

// What identifies one version of a file's bytes without reading them. Every
// change of the bytes gives the file a change time no earlier than the
// moment of the change (a rewrite by rename gives it a new inode too).
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime {}, ctime {};
  bool operator==(const Stamp &o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

Stamp StampOf(const struct stat &st) {
  Stamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

// The clock the kernel stamps files with.
struct timespec FileClock() {
  struct timespec t {};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}

bool Before(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct Cached {
  std::string bytes;
  UINT acp = 0; // ANSI code page the bytes were decoded with
  std::shared_ptr<const Parsed> parsed;
  // The stamp the bytes were read under and when the read began; a stamp
  // without `trusted` is checked against the bytes again.
  Stamp stamp;
  bool trusted = false;
};

// A stamp proves the bytes unchanged only when the file's last change came
// in an earlier clock tick than the read: a change in the tick of the read
// could keep size and times. A file system that keeps whole seconds gets
// two seconds' margin.
bool Trustworthy(const Stamp &s, const struct timespec &readStart) {
  struct timespec changed = s.ctime;
  if (s.ctime.tv_nsec == 0 && s.mtime.tv_nsec == 0) changed.tv_sec += 2;
  return Before(changed, readStart);
}

// Names hashed and compared as bytes, looked up by view without a copy.
template <class S> struct ViewHash {
  using is_transparent = void;
  using View = std::basic_string_view<typename S::value_type>;
  size_t operator()(View s) const { return std::hash<View>()(s); }
};
template <class S> struct ViewSame {
  using is_transparent = void;
  using View = std::basic_string_view<typename S::value_type>;
  bool operator()(View a, View b) const {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
  }
};
template <class S, class V> using ViewMap = std::unordered_map<S, V, ViewHash<S>, ViewSame<S>>;

struct ReadCache {
  std::mutex m;
  std::string root;
  ViewMap<WString, std::shared_ptr<const std::string>> hosts; // Windows name as given -> host path
  ViewMap<std::string, Cached> files;                          // host path
};
ReadCache &Cache() {
  static ReadCache c;
  return c;
}
constexpr size_t kCachedFiles = 64;
plat::ResetHook g_resetCache([] {
  std::lock_guard<std::mutex> g(Cache().m);
  Cache().root.clear();
  Cache().hosts.clear();
  Cache().files.clear();
});

// A name whose resolution depends on nothing but the machine root: a
// relative name (Windows folder) or a path from a drive's root.
bool StableName(std::u16string_view name) {
  if (name.empty()) return true;
  if (name.size() >= 3 && name[1] == u':') return name[2] == u'\\' || name[2] == u'/';
  return name[0] != u'\\' && name[0] != u'/' && name.find(u':') == std::u16string_view::npos;
}

// Where a name resolved last time, when that is still a file (with its
// status); null otherwise.
std::shared_ptr<const std::string> ResolvedBefore(std::u16string_view name, struct stat &st) {
  // A root the caller may not use is refused by resolving afresh.
  if (!StableName(name) || plat::CheckMachineRoot()) return nullptr;
  ReadCache &c = Cache();
  std::shared_ptr<const std::string> host;
  {
    std::lock_guard<std::mutex> g(c.m);
    if (c.root != PlatGetMachineRoot()) {
      c.root = PlatGetMachineRoot();
      c.hosts.clear();
      c.files.clear();
    }
    auto it = c.hosts.find(name);
    if (it != c.hosts.end()) host = it->second;
  }
  if (host && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return host;
  return nullptr;
}

// The host path of a file that exists, from where its name resolved last
// time or resolved afresh, with its status; null (last error set) when
// there is no such file.
std::shared_ptr<const std::string> FindForRead(LPCWSTR fileName, struct stat &st) {
  const std::u16string_view name = plat::View(fileName);
  if (std::shared_ptr<const std::string> host = ResolvedBefore(name, st)) return host;
  std::string path;
  if (!HostPath(fileName, path)) return nullptr;
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(plat::ErrorFromErrno(errno, path));
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto host = std::make_shared<const std::string>(std::move(path));
  if (StableName(name)) {
    ReadCache &c = Cache();
    std::lock_guard<std::mutex> g(c.m);
    if (c.hosts.size() >= kCachedFiles) c.hosts.clear();
    c.hosts[WString(name)] = host;
  }
  return host;
}

// Keeps a file's bytes and their parsed form; the stamp when it holds.
void Keep(const std::string &host, std::string &&bytes, UINT acp, std::shared_ptr<const Parsed> parsed,
          const Stamp *stamp, const struct timespec &readStart) {
  ReadCache &c = Cache();
  std::lock_guard<std::mutex> g(c.m);
  if (c.files.size() >= kCachedFiles && !c.files.count(host)) c.files.clear();
  Cached &e = c.files[host];
  e.bytes = std::move(bytes);
  e.acp = acp;
  e.parsed = std::move(parsed);
  e.trusted = stamp && Trustworthy(*stamp, readStart);
  if (stamp) e.stamp = *stamp;
}

// The parsed form kept for a host path when its bytes equal these.
std::shared_ptr<const Parsed> KeptFor(const std::string &host, const std::string &bytes, UINT acp) {
  ReadCache &c = Cache();
  std::lock_guard<std::mutex> g(c.m);
  auto it = c.files.find(host);
  if (it != c.files.end() && it->second.acp == acp && it->second.bytes == bytes) return it->second.parsed;
  return nullptr;
}

std::shared_ptr<const Parsed> Decoded(const std::string &bytes) {
  IniFile f;
  Decode(bytes, f);
  return MakeParsed(std::move(f));
}

// The file for reading, parsed once per version of its bytes; a missing
// file reads as empty (last error set).
std::shared_ptr<const Parsed> Load(LPCWSTR fileName) {
  static const auto empty = MakeParsed(IniFile());
  struct stat st;
  std::shared_ptr<const std::string> hostPath = FindForRead(fileName, st);
  if (!hostPath) return empty;
  const std::string &host = *hostPath;
  ReadCache &c = Cache();
  UINT acp = GetACP();
  Stamp now = StampOf(st);
  {
    std::lock_guard<std::mutex> g(c.m);
    auto it = c.files.find(host);
    if (it != c.files.end() && it->second.trusted && it->second.acp == acp && it->second.stamp == now)
      return it->second.parsed;
  }
  struct timespec readStart = FileClock();
  plat::UniqueFd fd(open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    SetLastError(plat::ErrorFromErrno(errno, host));
    return empty;
  }
  std::string bytes;
  struct stat before, after;
  bool ok = fstat(fd.get(), &before) == 0 && ReadAll(fd.get(), bytes) && fstat(fd.get(), &after) == 0;
  fd.reset();
  if (!ok) return empty;
  Stamp stamp = StampOf(before);
  bool steady = stamp == StampOf(after) && off_t(bytes.size()) == before.st_size;
  std::shared_ptr<const Parsed> parsed = KeptFor(host, bytes, acp);
  if (!parsed) parsed = Decoded(bytes);
  Keep(host, std::move(bytes), acp, parsed, steady ? &stamp : nullptr, readStart);
  return parsed;
}

// Copies the user attributes of `from` (the file's stored attributes and its
// security descriptor) to the open file `to`.
bool CopyUserAttributes(const std::string &from, int to) {
  ssize_t n = listxattr(from.c_str(), nullptr, 0);
  if (n <= 0) return n == 0 || errno == ENOTSUP;
  std::string names(size_t(n), '\0');
  n = listxattr(from.c_str(), names.data(), names.size());
  if (n < 0) return false;
  names.resize(size_t(n));
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char *name = names.c_str() + at;
    if (std::strncmp(name, "user.", 5) != 0) continue;
    ssize_t size = getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    std::string value(size_t(size), '\0');
    size = getxattr(from.c_str(), name, value.data(), value.size());
    if (size < 0 || fsetxattr(to, name, value.data(), size_t(size), 0) != 0) return false;
  }
  return true;
}

// A temporary file beside the original, removed unless it was renamed over it.
struct TempFile {
  std::string path;
  plat::UniqueFd fd;
  bool placed = false;
  ~TempFile() {
    fd.reset();
    if (!placed && !path.empty()) unlink(path.c_str());
  }
};

// Writes the new content beside the original and renames it over, keeping the
// original's mode, owner and security, as a write in place would.
bool Replace(const std::string &host, const struct stat &st, const std::string &bytes) {
  size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : host.substr(0, slash);
  std::string pattern = dir + "/." + host.substr(slash + 1) + ".XXXXXX";
  TempFile tmp;
  tmp.fd.reset(mkstemp(pattern.data()));
  if (tmp.fd.get() < 0) {
    SetLastError(plat::ErrorFromErrno(errno, pattern));
    return false;
  }
  tmp.path = std::move(pattern);
  const int fd = tmp.fd.get();
  const int written = plat::WriteWhole(fd, bytes.data(), bytes.size());
  if (written) errno = written;
  bool ok = !written && CopyUserAttributes(host, fd) && fchmod(fd, st.st_mode & 07777) == 0;
  if (ok && fchown(fd, st.st_uid, st.st_gid) != 0 && st.st_gid != getegid()) {
    if (fchown(fd, uid_t(-1), st.st_gid) != 0) {} // an owner we may not give away stays ours
  }
  ok = ok && fsync(fd) == 0;
  int err = errno;
  tmp.fd.reset();
  if (ok && rename(tmp.path.c_str(), host.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    SetLastError(plat::ErrorFromErrno(err, host));
    return false;
  }
  tmp.placed = true;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) fsync(dfd), close(dfd);
  return true;
}

// Runs an edit under the file's lock. The edit answers whether it changed the
// file. Without `create` a missing file is left missing (nothing to delete).
BOOL Edit(LPCWSTR fileName, bool create, const std::function<bool(IniFile &)> &edit) {
  std::string host;
  struct stat known;
  if (std::shared_ptr<const std::string> before = ResolvedBefore(plat::View(fileName), known)) host = *before;
  else if (!HostPath(fileName, host)) return FALSE;
  // One bound for the call, however often the file is replaced under it.
  plat::LockDeadline deadline;
  for (;;) {
    // The lock lasts as long as the descriptor.
    plat::UniqueFd fd(open(host.c_str(), O_RDWR | O_CLOEXEC));
    bool made = false;
    if (fd.get() < 0 && errno == ENOENT && create) {
      fd.reset(open(host.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0666));
      made = fd.get() >= 0;
      if (!made && errno == EEXIST) continue;
    }
    if (fd.get() < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOENT && !create) return TRUE;
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : plat::ErrorFromErrno(errno, host));
      return FALSE;
    }
    // A file this call made goes again unless the call succeeds, while the
    // name is still that file; a writer waiting for its lock then opens anew.
    bool done = false;
    plat::AtScopeEnd removeUnlessDone([&] {
      struct stat mine, now;
      if (made && !done && fstat(fd.get(), &mine) == 0 && stat(host.c_str(), &now) == 0 &&
          mine.st_ino == now.st_ino && mine.st_dev == now.st_dev)
        unlink(host.c_str());
    });
    // Whoever else can read the file can hold its lock: the wait for it is
    // bounded.
    if (!plat::LockExclusive(fd.get(), nullptr, &deadline)) return FALSE;
    // A writer that held the lock before us may have renamed a new file over
    // the one we locked: lock the current file then.
    struct stat mine, now;
    if (fstat(fd.get(), &mine) != 0 || stat(host.c_str(), &now) != 0 || mine.st_ino != now.st_ino ||
        mine.st_dev != now.st_dev)
      continue;
    // A read-only file is not opened for writing, whoever runs the platform.
    if (plat::AttributesOf(host, mine) & FILE_ATTRIBUTE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    std::string bytes;
    if (!ReadAll(fd.get(), bytes)) {
      SetLastError(plat::ErrorFromErrno(errno, host));
      return FALSE;
    }
    // Unchanged bytes are decoded already (a read usually comes first).
    IniFile f;
    if (std::shared_ptr<const Parsed> kept = KeptFor(host, bytes, GetACP())) f = kept->file;
    else Decode(bytes, f);
    if (edit(f) && !Replace(host, mine, Encode(f))) return FALSE;
    done = true;
    return TRUE;
  }
}

bool HasLineBreak(std::u16string_view s) {
  return s.find_first_of(std::u16string_view(u"\r\n", 2)) != std::u16string_view::npos;
}

// ---- queries, producing text before it is fitted into a caller's buffer ----

struct Answer {
  bool list = false;
  std::vector<WString> items;
  WString value;
};

std::u16string_view StripQuotes(std::u16string_view v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The value of a key (quotes stripped), or false when the key is absent.
bool FindValue(const Parsed &f, std::u16string_view app, std::u16string_view key, WString &value) {
  const Parsed::Section *s = f.FindSection(app);
  const Parsed::Key *k = s ? Parsed::FindKey(*s, key) : nullptr;
  if (!k) return false;
  value = WString(StripQuotes(k->value));
  return true;
}

Answer QueryString(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPCWSTR fileName) {
  std::shared_ptr<const Parsed> loaded = Load(fileName);
  const Parsed &f = *loaded;
  Answer a;
  if (!app) {
    a.list = true;
    for (const Parsed::Section &s : f.sections) a.items.emplace_back(s.name);
    return a;
  }
  if (!key) {
    a.list = true;
    if (const Parsed::Section *s = f.FindSection(app))
      for (const Parsed::Key &k : s->keys)
        if (!k.name.empty()) a.items.emplace_back(k.name);
    return a;
  }
  if (!FindValue(f, app, key, a.value)) {
    std::u16string_view d = plat::View(def);
    while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
    a.value = WString(d);
  }
  return a;
}

// A missing file or section sets ERROR_FILE_NOT_FOUND; a present one, even
// empty, leaves no error, so callers can tell the two apart.
std::vector<WString> QuerySection(LPCWSTR app, LPCWSTR fileName) {
  std::shared_ptr<const Parsed> loaded = Load(fileName);
  std::vector<WString> items;
  const Parsed::Section *s = app ? loaded->FindSection(app) : nullptr;
  if (!s) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return items;
  }
  SetLastError(ERROR_SUCCESS);
  for (const Parsed::Key &k : s->keys) {
    WString line(k.name);
    if (k.hasValue) line += u'=', line += k.value;
    items.push_back(line);
  }
  return items;
}

// ---- fitting answers into caller buffers (characters for W, bytes for A) ----

template <class C> DWORD PutValue(const std::basic_string<C> &v, C *buf, DWORD n) {
  if (!buf || n == 0) return 0;
  if (v.size() < n) {
    std::copy(v.begin(), v.end(), buf);
    buf[v.size()] = 0;
    return DWORD(v.size());
  }
  std::copy(v.begin(), v.begin() + (n - 1), buf);
  buf[n - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return n - 1;
}

// Each item NUL-ended, the list ended by one more NUL. A list that does not fit
// is cut at n-2 characters and ended by two NULs; the answer is then n-2.
template <class C> DWORD PutList(const std::vector<std::basic_string<C>> &items, C *buf, DWORD n) {
  if (!buf || n == 0) return 0;
  std::basic_string<C> all;
  for (const auto &s : items) all += s, all += C(0);
  if (all.size() + 1 <= n) {
    std::copy(all.begin(), all.end(), buf);
    buf[all.size()] = 0;
    if (all.empty() && n >= 2) buf[1] = 0;
    return DWORD(all.size());
  }
  if (n < 2) {
    buf[0] = 0;
    return 0;
  }
  std::copy(all.begin(), all.begin() + (n - 2), buf);
  buf[n - 2] = 0;
  buf[n - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return n - 2;
}

std::vector<std::string> ToAnsi(const std::vector<WString> &items) {
  std::vector<std::string> out;
  for (const WString &s : items) out.push_back(plat::WideToMb(s));
  return out;
}


// A double-NUL-ended list in ANSI as UTF-16, or null.
struct WListArg {
  WString s;
  bool null;
  explicit WListArg(LPCSTR a) : null(!a) {
    if (!a) return;
    size_t len = 0;
    while (a[len] || a[len + 1]) ++len;
    s = plat::MbToWide(std::string_view(a, len + 1));
    s += u'\0';
  }
  LPCWSTR get() const { return null ? nullptr : s.c_str(); }
};

UINT ParseInt(std::u16string_view v) {
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  bool neg = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) neg = v[i++] == u'-';
  uint32_t val = 0;
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    for (i += 2; i < v.size(); ++i) {
      char16_t c = v[i];
      int d = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                                                    : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : -1;
      if (d < 0) break;
      val = val * 16u + uint32_t(d);
    }
  } else {
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) val = val * 10u + uint32_t(v[i] - u'0');
  }
  return neg ? UINT(0u - val) : UINT(val);
}

// A read that ran out of memory: 0, and an empty value or list in the buffer.
template <class C> DWORD NoAnswer(C *buf, DWORD n) {
  if (buf && n) buf[0] = 0;
  if (buf && n >= 2) buf[1] = 0;
  return plat::OutOfMemory(DWORD(0));
}

} // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPWSTR buf, DWORD n,
                                      LPCWSTR fileName) try {
  PLAT_API_CALL;
  Answer a = QueryString(app, key, def, fileName);
  return a.list ? PutList(a.items, buf, n) : PutValue(a.value, buf, n);
} catch (const std::bad_alloc &) {
  plat::RethrowIfNested();
  return NoAnswer(buf, n);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buf, DWORD n, LPCSTR fileName) try {
  PLAT_API_CALL;
  plat::WideArg wapp(app), wkey(key), wdef(def), wfile(fileName);
  Answer a = QueryString(wapp.get(), wkey.get(), wdef.get(), wfile.get());
  return a.list ? PutList(ToAnsi(a.items), buf, n) : PutValue(plat::WideToMb(a.value), buf, n);
} catch (const std::bad_alloc &) {
  plat::RethrowIfNested();
  return NoAnswer(buf, n);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR app, LPCWSTR key, INT nDefault, LPCWSTR fileName) try {
  PLAT_API_CALL;
  if (!app || !key) return UINT(nDefault);
  std::shared_ptr<const Parsed> loaded = Load(fileName);
  WString v;
  if (!FindValue(*loaded, app, key, v) || v.empty()) return UINT(nDefault);
  return ParseInt(v);
} PLAT_OUT_OF_MEMORY(UINT(nDefault))

UINT WINAPI GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT nDefault, LPCSTR fileName) try {
  PLAT_API_CALL;
  plat::WideArg wapp(app), wkey(key), wfile(fileName);
  return GetPrivateProfileIntW(wapp.get(), wkey.get(), nDefault, wfile.get());
} PLAT_OUT_OF_MEMORY(UINT(nDefault))

DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR app, LPWSTR buf, DWORD n, LPCWSTR fileName) try {
  PLAT_API_CALL;
  return PutList(QuerySection(app, fileName), buf, n);
} catch (const std::bad_alloc &) {
  plat::RethrowIfNested();
  return NoAnswer(buf, n);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR app, LPSTR buf, DWORD n, LPCSTR fileName) try {
  PLAT_API_CALL;
  plat::WideArg wapp(app), wfile(fileName);
  return PutList(ToAnsi(QuerySection(wapp.get(), wfile.get())), buf, n);
} catch (const std::bad_alloc &) {
  plat::RethrowIfNested();
  return NoAnswer(buf, n);
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR buf, DWORD n, LPCWSTR fileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf, n, fileName);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buf, DWORD n, LPCSTR fileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, n, fileName);
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) try {
  PLAT_API_CALL;
  if (!app) {
    if (!key && !value) return TRUE; // flush: nothing is cached
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view vapp = Trim(app), vkey = Trim(plat::View(key)), vvalue = plat::View(value);
  // A line break would split the line and change what the file says.
  if (HasLineBreak(vapp) || HasLineBreak(vkey) || HasLineBreak(vvalue)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!key) {
    return Edit(fileName, false, [&](IniFile &f) {
      bool changed = false;
      std::vector<Span> spans = Sections(f);
      for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
        if (!FoldEqual(SectionName(f, *s), vapp)) continue;
        f.lines.erase(f.lines.begin() + ptrdiff_t(s->header), f.lines.begin() + ptrdiff_t(s->end));
        changed = true;
      }
      return changed;
    });
  }
  if (!value) {
    return Edit(fileName, false, [&](IniFile &f) {
      std::vector<Span> spans = Sections(f);
      const Span *s = FindSection(f, spans, vapp);
      if (!s) return false;
      bool changed = false;
      for (size_t i = s->end; i-- > s->header + 1;) {
        ParsedLine p = Parse(f.lines[i]);
        if (p.kind == LineKind::Key && FoldEqual(p.name, vkey)) {
          f.lines.erase(f.lines.begin() + ptrdiff_t(i));
          changed = true;
        }
      }
      return changed;
    });
  }
  return Edit(fileName, true, [&](IniFile &f) {
    std::vector<Span> spans = Sections(f);
    const Span *s = FindSection(f, spans, vapp);
    WString line = WString(vkey) + u"=" + WString(vvalue);
    if (!s) {
      f.lines.push_back(SectionLine(vapp));
      f.lines.push_back(line);
      return true;
    }
    size_t i = FindKey(f, *s, vkey);
    if (i != std::u16string_view::npos) {
      WString kept = WString(Parse(f.lines[i]).name) + u"=" + WString(vvalue);
      if (f.lines[i].text == kept) return false;
      f.lines[i] = kept;
      return true;
    }
    // After the section's last non-blank line, so blank lines between sections stay.
    size_t at = s->end;
    while (at > s->header + 1 && Parse(f.lines[at - 1]).kind == LineKind::Blank) --at;
    f.lines.insert(f.lines.begin() + ptrdiff_t(at), line);
    return true;
  });
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR fileName) try {
  PLAT_API_CALL;
  plat::WideArg wapp(app), wkey(key), wvalue(value), wfile(fileName);
  return WritePrivateProfileStringW(wapp.get(), wkey.get(), wvalue.get(), wfile.get());
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR app, LPCWSTR pairs, LPCWSTR fileName) try {
  PLAT_API_CALL;
  if (!app) {
    if (!pairs) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pairs) return WritePrivateProfileStringW(app, nullptr, nullptr, fileName);
  std::vector<WString> body;
  for (LPCWSTR p = pairs; *p; p += body.back().size() + 1) {
    body.emplace_back(p);
    if (HasLineBreak(body.back())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  std::u16string_view vapp = Trim(app);
  if (HasLineBreak(vapp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Edit(fileName, true, [&](IniFile &f) {
    std::vector<Span> spans = Sections(f);
    const Span *s = FindSection(f, spans, vapp);
    if (!s) {
      f.lines.push_back(SectionLine(vapp));
      f.lines.insert(f.lines.end(), body.begin(), body.end());
      return true;
    }
    // Replace the body up to its trailing blank lines.
    size_t end = s->end;
    while (end > s->header + 1 && Parse(f.lines[end - 1]).kind == LineKind::Blank) --end;
    f.lines.erase(f.lines.begin() + ptrdiff_t(s->header + 1), f.lines.begin() + ptrdiff_t(end));
    f.lines.insert(f.lines.begin() + ptrdiff_t(s->header + 1), body.begin(), body.end());
    return true;
  });
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR app, LPCSTR pairs, LPCSTR fileName) try {
  PLAT_API_CALL;
  plat::WideArg wapp(app), wfile(fileName);
  WListArg wpairs(pairs);
  return WritePrivateProfileSectionW(wapp.get(), wpairs.get(), wfile.get());
} PLAT_OUT_OF_MEMORY(FALSE)

DWORD WINAPI GetProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPWSTR buf, DWORD n) {
  return GetPrivateProfileStringW(app, key, def, buf, n, u"win.ini");
}

BOOL WINAPI WriteProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR value) {
  return WritePrivateProfileStringW(app, key, value, u"win.ini");
}

UINT WINAPI GetProfileIntW(LPCWSTR app, LPCWSTR key, INT nDefault) {
  return GetPrivateProfileIntW(app, key, nDefault, u"win.ini");
}

} // extern "C"
