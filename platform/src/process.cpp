// Processes started from programs in the machine root, process handles,
// handle duplication and the module lists of this process.
#include "internal.h"
#include "cmdline.h"
#include "paths.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs as child processes and answers questions about processes and about the modules
// loaded into this one. Handles to one process share a record, found by process id in a table; a
// lookup under WaitLock notices that the process has ended and stores its exit code there. A start
// goes from command line to host file, arguments and environment, and makes record and handles
// before the child runs. Module queries read the loaded images afresh at each call, match the
// handle to one of them and turn its host file into a Windows path.
extern char **environ;

namespace {

// What is known of a process; shared by every handle to it.
struct ProcRecord {
  pid_t pid = 0;
  // Decides how the end is noticed: waitpid for a child, which also yields its status, and a probe
  // with signal 0 for other processes, which yields no exit code.
  bool child = false; // started here: reaped with waitpid
  bool exited = false;
  // Set by TerminateProcess together with terminateCode, because the signal that ends the process
  // cannot carry the code the caller asked for.
  bool terminated = false;
  DWORD terminateCode = 0;
  DWORD exitCode = STILL_ACTIVE;
};

// Holds weak references, so a record lives as long as some handle needs it. An expired entry stays
// in the map until its process id is used again.
std::map<pid_t, std::weak_ptr<ProcRecord>> g_records; // under WaitLock

// Needs WaitLock held. A live record is returned unchanged, whatever `child` says: OpenProcess on
// a process started here passes false, yet the record goes on being reaped with waitpid. An
// expired or new slot gets a fresh record.
std::shared_ptr<ProcRecord> Record(pid_t pid, bool child) {
  auto &slot = g_records[pid];
  auto rec = slot.lock();
  if (!rec) {
    rec = std::make_shared<ProcRecord>();
    rec->pid = pid;
    rec->child = child;
    slot = rec;
  }
  return rec;
}

DWORD CodeOfStatus(const ProcRecord &rec, int status) {
  // A normal exit comes first, even after TerminateProcess: the process may have finished by
  // itself before the signal reached it. The host keeps only the low 8 bits, so exit(259) is seen
  // as 3.
  if (WIFEXITED(status)) return DWORD(WEXITSTATUS(status));
  // Must stand before the signal table: TerminateProcess(h, 7) kills with SIGKILL, which would
  // otherwise fall to the default and give 1 instead of 7.
  if (rec.terminated) return rec.terminateCode;
  switch (WTERMSIG(status)) {
  case SIGSEGV:
  case SIGBUS: return 0xC0000005u;  // access violation
  case SIGILL: return 0xC000001Du;  // illegal instruction
  case SIGFPE: return 0xC0000094u;  // integer division by zero
  case SIGABRT: return 3;           // abort()
  default: return 1;
  }
}

// With WaitLock held: notices the end of the process.
void Poll(ProcRecord &rec) {
  // Once the end is recorded the id is not asked about again, since the host may have given it to
  // another process.
  if (rec.exited || rec.pid == getpid()) return;
  if (rec.child) {
    int status = 0;
    // WNOHANG keeps this from blocking under the lock; 0 means the child still runs and the record
    // stays as it is.
    pid_t r = waitpid(rec.pid, &status, WNOHANG);
    if (r == rec.pid) {
      rec.exitCode = CodeOfStatus(rec, status);
      rec.exited = true;
    } else if (r < 0 && errno == ECHILD) {
      // ECHILD means there is no such child left to wait for, so its status is lost. The code
      // asked of TerminateProcess is then the best known, else 0.
      rec.exitCode = rec.terminated ? rec.terminateCode : 0;
      rec.exited = true;
    }
  } else if (kill(rec.pid, 0) != 0 && errno == ESRCH) {
    // Only ESRCH counts as the end; a probe refused for lack of rights still proves that the
    // process exists. The real exit code of a process that is not a child cannot be read here.
    rec.exitCode = rec.terminated ? rec.terminateCode : 0;
    rec.exited = true;
  }
}

// A process handle, or the handle of a process's first thread (which ends
// with it).
struct Process : plat::KObject {
  std::shared_ptr<ProcRecord> rec;
  bool mainThread = false;
  const char *Kind() const override { return mainThread ? "thread" : "process"; }
  bool Waitable() const override { return true; }
  bool Polled() const override { return true; }
  Take TryTake() override {
    // Taking changes nothing in the record, so an ended process satisfies every later wait too,
    // through any of its handles.
    Poll(*rec);
    return rec->exited ? Take::Taken : Take::NotReady;
  }
};

HANDLE NewProcessHandle(std::shared_ptr<ProcRecord> rec, bool mainThread) {
  auto p = std::make_unique<Process>();
  p->rec = std::move(rec);
  p->mainThread = mainThread;
  // The unique_ptr keeps the object until MakeHandle has returned, so an exception there frees it;
  // after that the handle owns it.
  HANDLE h = plat::MakeHandle(p.get());
  p.release();
  return h;
}

// The process behind a process handle (not a thread's), or nullptr with
// ERROR_INVALID_HANDLE.
Process *ProcessOf(HANDLE h) {
  auto *p = dynamic_cast<Process *>(plat::FromHandle(h));
  // Covers values that are no object, objects of another kind and the thread handle that
  // CreateProcess gives, which has the same type but is no process handle.
  if (!p || p->mainThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

bool IsCurrentProcess(HANDLE h) {
  // The pseudo handle is compared first; a real handle, as OpenProcess gives for this process's
  // own id, is recognised by the id in its record.
  if (h == GetCurrentProcess()) return true;
  auto *p = dynamic_cast<Process *>(plat::FromHandle(h));
  return p && !p->mainThread && p->rec->pid == getpid();
}

// ---- command lines ------------------------------------------------------------

} // namespace

// Splits a command line by the Windows rules: the program name ends at the
// closing quote or the first blank; in arguments, 2n backslashes before a
// quote give n and toggle quoting, 2n+1 give n and a literal quote, and ""
// inside quotes is a literal quote.
std::vector<std::u16string> plat::SplitCommandLine(std::u16string_view s) {
  std::vector<std::u16string> out;
  size_t i = 0;
  std::u16string arg;
  if (i < s.size() && s[i] == u'"') {
    size_t end = s.find(u'"', 1);
    // Without a closing quote the rest of the line is the program name. Backslashes have no
    // special meaning in this first part, so a quoted folder path is taken as it stands.
    arg = std::u16string(s.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1));
    i = end == std::u16string_view::npos ? s.size() : end + 1;
  } else {
    while (i < s.size() && s[i] != u' ' && s[i] != u'\t') arg += s[i++];
  }
  // Pushed even when empty, so the result has at least one element; Spawn relies on that when it
  // takes args[0].
  out.push_back(arg);
  for (;;) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    // Blanks at the end of the line end the list here, before an empty argument could be added. An
    // argument written as "" still counts and is pushed empty.
    if (i >= s.size()) break;
    arg.clear();
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) {
      if (s[i] == u'\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == u'\\') ++n, ++i;
        if (i < s.size() && s[i] == u'"') {
          // With three backslashes before a quote, n / 2 gives one backslash and the odd one makes
          // the quote literal. With two, one backslash is added and the quote is left for the next
          // round, which toggles quoting.
          arg.append(n / 2, u'\\');
          if (n % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(n, u'\\');
        }
      } else if (s[i] == u'"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
          // Quoting stays on after the doubled quote: "a""b c" is the single argument a"b c.
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

namespace {

bool HostFile(const std::u16string &win, std::string &host) {
  char buf[PATH_MAX];
  // Only a regular file will do, so a folder with the program's name does not end the search in
  // FindProgram. `host` is written on success alone.
  if (!PlatHostPath(win.c_str(), buf, sizeof buf)) return false;
  struct stat st;
  if (stat(buf, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  host = buf;
  return true;
}

// The host file of the program a command names: the name as given, then
// with ".exe"; a bare name is looked for in the folder of this program, the
// current folder, the system folder, the Windows folder and the folders on
// PATH.
bool FindProgram(const std::u16string &name, std::string &host) {
  bool hasExt = name.rfind(u'.') != std::u16string::npos &&
                name.rfind(u'.') > name.find_last_of(u"\\/");
  std::vector<std::u16string> tries;
  // Both spellings of one folder are queued before the next folder: for "tool", a tool.exe in an
  // earlier folder wins over a plain tool in a later one.
  auto add = [&](const std::u16string &base) {
    tries.push_back(base);
    if (!hasExt) tries.push_back(base + u".exe");
  };
  // Any separator or colon makes the name a path, which is tried as given and not looked up in the
  // folders.
  if (name.find_first_of(u"\\/:") != std::u16string::npos) {
    add(name);
  } else {
    std::u16string program = plat::ModuleWindowsPath(nullptr);
    // rfind gives npos when there is no backslash; min turns that into the length, so erase
    // removes nothing instead of throwing.
    program.erase(std::min(program.size(), program.rfind(u'\\')));
    std::vector<std::u16string> dirs = {program, plat::CurrentDirectory(), u"C:\\Windows\\System32",
                                        u"C:\\Windows"};
    for (std::u16string &dir : plat::PathVariableFolders()) dirs.push_back(std::move(dir));
    for (const std::u16string &dir : dirs)
      if (!dir.empty()) add(dir + (dir.back() == u'\\' ? u"" : u"\\") + name);
  }
  for (const auto &t : tries)
    if (HostFile(t, host)) return true;
  return false;
}

bool LooksRunnable(const std::string &host) {
  FILE *f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  char magic[4] = {};
  size_t n = std::fread(magic, 1, 4, f);
  std::fclose(f);
  // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
  // Two bytes are enough for a script's "#!", four are needed for ELF.
  return (n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) || (n >= 2 && magic[0] == '#' && magic[1] == '!');
}

// Host settings a child needs whatever environment block it is given.
bool KeptFromHost(const std::string &var) {
  // The '=' belongs to each entry so that the prefix test matches whole names: "PATH=" does not
  // take in "PATHEXT=...".
  static const char *keep[] = {"LD_LIBRARY_PATH=", "ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS=",
                               "PATH=", "HOME=", "TMPDIR="};
  for (const char *k : keep)
    if (var.rfind(k, 0) == 0) return true;
  return false;
}

// Environment of the child: this process's environment or the given block
// (NUL-separated, double-NUL ended), with the machine root passed on.
std::vector<std::string> ChildEnvironment(LPVOID block, bool unicode) {
  std::vector<std::string> env;
  if (block) {
    if (unicode) {
      // Each step goes over one string and its NUL; an empty string, the second NUL of the pair,
      // ends the block.
      for (auto *p = static_cast<const WCHAR *>(block); *p; p += std::char_traits<WCHAR>::length(p) + 1)
        env.push_back(plat::ToUtf8(p));
    } else {
      for (auto *p = static_cast<const char *>(block); *p; p += std::strlen(p) + 1)
        env.push_back(plat::ToUtf8(plat::WideFromAnsi(p)));
    }
    for (char **e = environ; *e; ++e)
      if (KeptFromHost(*e)) env.push_back(*e);
  } else {
    for (char **e = environ; *e; ++e) env.push_back(*e);
  }
  // Removes any root that came with the environment or the block, so that the one added next is
  // the only one the child sees.
  env.erase(std::remove_if(env.begin(), env.end(), [](const std::string &v) { return v.rfind("QX_MACHINE_ROOT=", 0) == 0; }),
            env.end());
  // The root where this process's walk found it, once checked.
  env.push_back("QX_MACHINE_ROOT=" + plat::MachineRoot());
  return env;
}

BOOL Spawn(LPCWSTR app, LPCWSTR cmdLine, DWORD flags, LPVOID envBlock, LPCWSTR cwd, LPPROCESS_INFORMATION pi) {
  if (!pi || (!app && !cmdLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string line(cmdLine ? plat::View(cmdLine) : plat::View(app));
  std::vector<std::u16string> args = plat::SplitCommandLine(line);
  // A given `app` is used exactly, with no search and no ".exe" added. The arguments still come
  // from the command line, so argv[0] may differ from the program started.
  std::u16string program = app ? std::u16string(app) : args[0];
  std::string host;
  if (app ? !HostFile(program, host) : !FindProgram(program, host)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Checked before starting, so a data file or a file without execute permission is reported as a
  // bad program.
  if (!LooksRunnable(host) || access(host.c_str(), X_OK) != 0) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  std::string hostCwd;
  if (cwd) {
    char buf[PATH_MAX];
    struct stat st;
    if (!PlatHostPath(cwd, buf, sizeof buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    hostCwd = buf;
  }

  std::vector<std::string> argStore, envStore = ChildEnvironment(envBlock, flags & CREATE_UNICODE_ENVIRONMENT);
  // Both stores are complete before pointers into them are taken, as a later push_back could move
  // the strings and leave argv or envp dangling. They must outlive posix_spawn.
  for (const auto &a : args) argStore.push_back(plat::ToUtf8(a));
  std::vector<char *> argv, envp;
  for (auto &a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child's record and handles are made before it starts: a call that
  // fails for memory has started no child.
  auto rec = std::make_shared<ProcRecord>();
  rec->child = true;
  std::map<pid_t, std::weak_ptr<ProcRecord>> made;
  // The map node is allocated now in a scratch map under the placeholder key 0 and taken out.
  // Putting it into g_records later needs no memory, so nothing can fail that way once the child
  // runs.
  auto entry = made.extract(made.emplace(0, rec).first);
  HANDLE process = nullptr, thread = nullptr;
  bool started = false;
  // Every return before `started` is set gives back the handles already made, including the case
  // where the second one throws.
  plat::AtScopeEnd dropHandles([&] {
    if (started) return;
    if (process) plat::Release(static_cast<plat::KObject *>(process));
    if (thread) plat::Release(static_cast<plat::KObject *>(thread));
  });
  process = NewProcessHandle(rec, false);
  thread = NewProcessHandle(rec, true);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change takes place in the child, so the current directory of this process and its
  // other threads is untouched. An empty hostCwd means the child inherits it.
  int err = hostCwd.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, hostCwd.c_str());
  pid_t pid = 0;
  if (err == 0) err = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    SetLastError(err == ENOENT   ? ERROR_FILE_NOT_FOUND
                 : err == EACCES ? ERROR_ACCESS_DENIED
                 : err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                                 : ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  // Both handles share `rec`, so this one assignment gives them the process id.
  rec->pid = pid;
  entry.key() = pid;
  {
    std::lock_guard<std::mutex> g(plat::WaitLock());
    // A record left for an earlier process of the same id is replaced.
    auto kept = g_records.insert(std::move(entry));
    // When the key exists, insert leaves the old entry, so its reference is overwritten. Handles
    // to the earlier process keep their own record through their shared_ptr.
    if (!kept.inserted) kept.position->second = rec;
  }
  started = true;
  pi->hProcess = process;
  pi->hThread = thread;
  pi->dwProcessId = DWORD(pid);
  // On Linux the first thread's id equals the process id.
  pi->dwThreadId = DWORD(pid);
  return TRUE;
}

// ---- module lists ---------------------------------------------------------------

struct Image {
  std::string path;  // host file
  bool program = false;
  BYTE *base = nullptr;
  size_t size = 0;
  void *entry = nullptr;
};

// The loaded images of this process, the program first.
std::vector<Image> Images() {
  std::vector<Image> out;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *arg) -> int {
        auto *list = static_cast<std::vector<Image> *>(arg);
        // The main program is reported first, so an empty list marks it. Its reported name is
        // usually empty, which is why its path is read from /proc/self/exe below.
        bool program = list->empty();
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (!program && (name.empty() || name.find("linux-vdso") != std::string::npos)) return 0;
        // The image spans from its lowest to its highest loaded address. Segments at offset 0 of
        // size 0x1000 and at 0x3000 of size 0x800 give a size of 0x3800, the gap included. p_memsz
        // also counts zero-filled data that is not in the file.
        uintptr_t lo = UINTPTR_MAX, hi = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto &ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          lo = std::min<uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
          hi = std::max<uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        // Without a loadable segment lo stays at its maximum and hi at 0, and the image is left
        // out.
        if (lo >= hi) return 0;
        Image img;
        img.program = program;
        if (program) {
          char buf[PATH_MAX];
          ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
          img.path = n > 0 ? std::string(buf, size_t(n)) : name;
        } else {
          img.path = name;
        }
        img.base = reinterpret_cast<BYTE *>(lo);
        img.size = hi - lo;
        // The lowest segment normally begins with the file's ELF header; the magic is compared
        // before e_entry is believed. An image without an entry point keeps a null `entry`.
        auto *ehdr = reinterpret_cast<const ElfW(Ehdr) *>(lo);
        if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) == 0 && ehdr->e_entry)
          img.entry = reinterpret_cast<void *>(info->dlpi_addr + ehdr->e_entry);
        list->push_back(img);
        return 0;
      },
      &out);
  return out;
}

std::string Canonical(const std::string &path) {
  char buf[PATH_MAX];
  // A path that cannot be resolved, say because the file was removed, is compared as it stands.
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Windows path the loader gives a handle of LoadLibrary ("" for others);
// the last error is left alone.
std::u16string LoaderPath(HMODULE h) {
  if (!plat::ModuleWindowsPath) return {};
  DWORD saved = GetLastError();
  std::u16string win = plat::ModuleWindowsPath(h);
  SetLastError(saved);
  return win;
}

// The image a module handle stands for: a base address from the module list,
// or a handle of LoadLibrary matched by its file.
bool FindImage(HMODULE h, Image &out, bool &loaderHandle) {
  loaderHandle = false;
  auto images = Images();
  // A null handle means the program itself, which Images puts first.
  if (!h) {
    if (images.empty()) return false;
    out = images.front();
    return true;
  }
  for (const auto &img : images)
    if (img.base == reinterpret_cast<BYTE *>(h)) return out = img, true;
  // The handle is no base address, so its Windows path is turned into a host path and compared
  // with the images. Both sides go through Canonical, as the same file may be reached through
  // links.
  std::u16string win = LoaderPath(h);
  char buf[PATH_MAX];
  if (win.empty() || !PlatHostPath(win.c_str(), buf, sizeof buf)) return false;
  std::string host = Canonical(buf);
  for (const auto &img : images)
    if (Canonical(img.path) == host) return out = img, loaderHandle = true, true;
  return false;
}

std::u16string ModulePath(const Image &img, HMODULE h, bool loaderHandle) {
  // A LoadLibrary handle keeps the path its loader knows, not one worked out from the image's host
  // file.
  if (loaderHandle) return LoaderPath(h);
  if (img.program) {
    // The program goes by the same Windows path as GetModuleFileName(NULL).
    WCHAR buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // A result of MAX_PATH means the name was cut short; it is then derived from the host file
    // instead.
    if (n > 0 && n < MAX_PATH) return std::u16string(buf, n);
    if (!n) plat::ThrowIfOutOfMemory();  // no other name is taken for it
  }
  std::u16string win = plat::WindowsPathOfHost(img.path);
  // An image outside the machine root, such as a system library, has no Windows path and goes by
  // its host path.
  return win.empty() ? plat::FromUtf8(img.path) : win;
}

// Copies with truncation: at most size - 1 characters and a NUL; returns
// the characters copied.
DWORD CopyTruncated(const std::u16string &s, LPWSTR buf, DWORD size) {
  if (!buf || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the NUL: 8 characters into a buffer of 5 copy 4 and return 4. Truncation
  // itself sets no error.
  DWORD n = DWORD(std::min<size_t>(s.size(), size - 1));
  std::copy(s.begin(), s.begin() + n, buf);
  buf[n] = 0;
  return n;
}

DWORD CopyTruncatedA(const std::u16string &s, LPSTR buf, DWORD size) {
  if (!buf || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Converted before measuring, because `size` counts bytes of the ANSI text, which can be more
  // than the UTF-16 characters.
  std::string a = plat::AnsiFromWide(s);
  DWORD n = DWORD(std::min<size_t>(a.size(), size - 1));
  std::memcpy(buf, a.data(), n);
  buf[n] = 0;
  return n;
}

// The image of a module of this process and its path.
bool ModuleQuery(HANDLE process, HMODULE module, Image &img, std::u16string *path = nullptr) {
  if (!IsCurrentProcess(process)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  bool loaderHandle = false;
  if (!FindImage(module, img, loaderHandle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Worked out only on request; GetModuleInformation needs just the image.
  if (path) *path = ModulePath(img, module, loaderHandle);
  return true;
}

std::u16string BaseName(const std::u16string &path) {
  // Looks for both slashes, as ModulePath may return a host path.
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

extern "C" {

BOOL WINAPI CreateProcessW(LPCWSTR app, LPWSTR cmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           DWORD flags, LPVOID env, LPCWSTR cwd, LPSTARTUPINFOW, LPPROCESS_INFORMATION pi) try {
  PLAT_API_CALL;
  // The security attributes, the inherit flag and the startup information have no effect on the
  // start.
  return Spawn(app, cmdLine, flags, env, cwd, pi);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CreateProcessA(LPCSTR app, LPSTR cmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           DWORD flags, LPVOID env, LPCSTR cwd, LPSTARTUPINFOA, LPPROCESS_INFORMATION pi) try {
  PLAT_API_CALL;
  std::u16string a = plat::WideFromAnsi(app), c = plat::WideFromAnsi(cmdLine), d = plat::WideFromAnsi(cwd);
  // Null is tested on the original pointers, since the conversion turns null into an empty string
  // and Spawn treats the two differently. The environment block goes through unconverted; `flags`
  // tells its encoding.
  return Spawn(app ? a.c_str() : nullptr, cmdLine ? c.c_str() : nullptr, flags, env, cwd ? d.c_str() : nullptr, pi);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetExitCodeProcess(HANDLE h, LPDWORD code) {
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h == GetCurrentProcess()) {
    *code = STILL_ACTIVE;
    return TRUE;
  }
  Process *p = ProcessOf(h);
  if (!p) return FALSE;
  // The lock makes polling and reading one step, and lets only one thread at a time reap the child
  // and store its code.
  std::lock_guard<std::mutex> g(plat::WaitLock());
  Poll(*p->rec);
  *code = p->rec->exitCode;
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE h, UINT code) {
  // Ends at once, without exit handlers or destructors. Only the low 8 bits are passed on: 0x1FF
  // ends as 0xFF.
  if (IsCurrentProcess(h)) _exit(int(code & 0xFF));
  Process *p = ProcessOf(h);
  if (!p) return FALSE;
  std::lock_guard<std::mutex> g(plat::WaitLock());
  // Polled first so that an id whose process has already ended, and which may belong to another by
  // now, is not sent the signal.
  Poll(*p->rec);
  if (p->rec->exited) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Stored before the signal and under the same lock, so whichever Poll notices the end finds the
  // code. The call does not wait for the process to be gone.
  p->rec->terminated = true;
  p->rec->terminateCode = code;
  if (kill(p->rec->pid, SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD pid) try {
  PLAT_API_CALL;
  // Signal 0 only tests for existence; a process that may not be signalled still opens. The access
  // rights asked for are not looked at.
  if (pid == 0 || (pid != DWORD(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ProcRecord> rec;
  {
    std::lock_guard<std::mutex> g(plat::WaitLock());
    rec = Record(pid_t(pid), false);
  }
  return NewProcessHandle(rec, false);
} PLAT_OUT_OF_MEMORY(nullptr)

DWORD WINAPI GetProcessId(HANDLE h) {
  if (h == GetCurrentProcess()) return DWORD(getpid());
  Process *p = ProcessOf(h);
  if (!p) return 0;
  return DWORD(p->rec->pid);
}

BOOL WINAPI GetProcessHandleCount(HANDLE process, PDWORD count) {
  if (!count || !IsCurrentProcess(process)) {
    SetLastError(count ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *count = plat::ReferenceCount();
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst, DWORD, BOOL,
                            DWORD options) {
  if (!IsCurrentProcess(srcProcess) || !IsCurrentProcess(dstProcess) || !dst) {
    SetLastError(dst ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pseudo handle has no object to add a reference to, so a real handle to this process is
  // made instead.
  if (src == GetCurrentProcess()) {
    *dst = OpenProcess(PROCESS_ALL_ACCESS, FALSE, DWORD(getpid()));
    return *dst != nullptr;
  }
  // With DUPLICATE_CLOSE_SOURCE the source's reference passes to the duplicate, so the count stays
  // the same and the source must not be closed separately.
  plat::KObject *obj = plat::FromHandle(src);
  if (!obj) return FALSE;
  // A handle is its object here: the duplicate is the same value holding
  // its own reference.
  if (!(options & DUPLICATE_CLOSE_SOURCE)) plat::AddRef(obj);
  *dst = src;
  return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE *modules, DWORD cb, LPDWORD needed) {
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsCurrentProcess(process)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto images = Images();
  *needed = DWORD(images.size() * sizeof(HMODULE));
  // `needed` reports the full size even when the buffer is smaller: 5 modules and room for 3
  // handles of 8 bytes give 40 and fill 3. With cb 0 the call only asks for the size, and
  // `modules` may be null.
  size_t fit = std::min<size_t>(images.size(), cb / sizeof(HMODULE));
  if (fit && !modules) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  for (size_t i = 0; i < fit; ++i) modules[i] = reinterpret_cast<HMODULE>(images[i].base);
  return TRUE;
}

BOOL WINAPI GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb) {
  if (!info || cb < sizeof(MODULEINFO)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Image img;
  if (!ModuleQuery(process, module, img)) return FALSE;
  info->lpBaseOfDll = img.base;
  info->SizeOfImage = DWORD(img.size);
  info->EntryPoint = img.entry;
  return TRUE;
}

DWORD WINAPI GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buf, DWORD size) {
  Image img;
  std::u16string path;
  if (!ModuleQuery(process, module, img, &path)) return 0;
  return CopyTruncated(path, buf, size);
}

DWORD WINAPI GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR buf, DWORD size) {
  Image img;
  std::u16string path;
  if (!ModuleQuery(process, module, img, &path)) return 0;
  return CopyTruncatedA(path, buf, size);
}

DWORD WINAPI GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR buf, DWORD size) {
  Image img;
  std::u16string path;
  if (!ModuleQuery(process, module, img, &path)) return 0;
  return CopyTruncated(BaseName(path), buf, size);
}

DWORD WINAPI GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR buf, DWORD size) {
  Image img;
  std::u16string path;
  if (!ModuleQuery(process, module, img, &path)) return 0;
  return CopyTruncatedA(BaseName(path), buf, size);
}

} // extern "C"
