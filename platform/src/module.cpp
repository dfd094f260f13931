// Module loader: Windows file names resolved in the machine root to ELF files
// loaded with dlopen, built-in system modules whose exports are the
// platform's own functions, DllMain notifications and module names.
#include "module_internal.h"
#include "paths.h"
#include "rsrc_format.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// Implements the Win32 module calls on top of the ELF loader. LoadModule turns a name into a
// built-in system module or a host file, and keeps a record whose address serves as the HMODULE.
// FindLoaded and ModuleAt lead from names and code addresses back to records, and FreeLibrary
// counts references down until Unload removes one. The record list, the names marked missing and
// the program path override are shared state under LoaderLock, which stays held while DllMain
// runs.
constexpr char16_t kSystemDir[] = u"C:\\Windows\\System32";
constexpr char16_t kWindowsDir[] = u"C:\\Windows";

// System modules answered by the platform itself.
constexpr const char16_t *kSystemModules[] = {
    u"kernel32.dll", u"user32.dll",   u"UxTheme.dll",  u"spoolss.dll",  u"psapi.dll",    u"hhctrl.ocx",
    u"printui.dll",  u"advapi32.dll", u"winspool.drv", u"shell32.dll",  u"comctl32.dll", u"gdi32.dll",
    u"ntdll.dll",    u"version.dll",  u"ole32.dll",    u"oleaut32.dll", u"comdlg32.dll", u"shlwapi.dll",
    u"ws2_32.dll",   u"wsock32.dll",  u"netapi32.dll", u"secur32.dll",  u"crypt32.dll",  u"setupapi.dll",
    u"imm32.dll",    u"userenv.dll",  u"mpr.dll",      u"winhttp.dll",  u"iphlpapi.dll", u"mscms.dll"};

// Those of them the system always takes from its own folder, whatever the
// search order (its list of known modules); the others are found in the
// system folder's turn of the search.
constexpr const char16_t *kKnownModules[] = {
    u"kernel32.dll", u"user32.dll", u"gdi32.dll",  u"advapi32.dll", u"shell32.dll", u"shlwapi.dll", u"ole32.dll",
    u"oleaut32.dll", u"ntdll.dll",  u"psapi.dll",  u"comdlg32.dll", u"ws2_32.dll",  u"setupapi.dll", u"imm32.dll"};

// Handles are the addresses of these records, so each is allocated on its own: the vector may move
// its pointers, but a record stays where it is.
std::vector<std::unique_ptr<Module>> &Modules() {
  static std::vector<std::unique_ptr<Module>> list;
  return list;
}
// Keys are base names with the default extension, in upper case, so "foo" is held as "FOO.DLL".
std::set<std::u16string> &MissingNames() {
  static std::set<std::u16string> names;
  return names;
}
// Empty means no override; ProgramPath then works the path out itself.
std::u16string &ProgramPathOverride() {
  static std::u16string path;
  return path;
}
// A reset forgets the missing names and the override but leaves loaded modules in place, so their
// handles stay valid.
ResetHook g_reset([] {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  MissingNames().clear();
  ProgramPathOverride().clear();
});

using DllMainFn = BOOL (*)(HINSTANCE, DWORD, LPVOID);

std::u16string BaseName(std::u16string_view path) {
  // The colon counts as a separator too, so "C:foo.dll" gives "foo.dll".
  size_t p = path.find_last_of(u"\\/:");
  return std::u16string(p == std::u16string_view::npos ? path : path.substr(p + 1));
}

// Looks for backslashes, so slashes must have been converted before. "C:\a.exe" gives "C:", and a
// bare name gives an empty text.
std::u16string DirName(std::u16string_view path) {
  size_t p = path.find_last_of(u'\\');
  return std::u16string(p == std::u16string_view::npos ? std::u16string_view() : path.substr(0, p));
}

// A module name without an extension gets ".dll"; a trailing dot means "no
// extension" and is dropped.
std::u16string WithDefaultExtension(std::u16string name) {
  // The dot is looked for in the base name, so a dot in a folder name does not count: "a.b\foo"
  // becomes "a.b\foo.dll", while "foo." becomes "foo".
  std::u16string base = BaseName(name);
  if (!base.empty() && base.back() == u'.') name.pop_back();
  else if (base.find(u'.') == std::u16string::npos) name += u".dll";
  return name;
}

// Full Windows path: slashes turned into backslashes, "." and ".." folded,
// drive-relative paths placed on C:, relative paths under `base`.
std::u16string FullWindowsPath(std::u16string_view in, std::u16string_view base) {
  std::u16string s(in);
  for (auto &c : s)
    if (c == u'/') c = u'\\';
  // Drops the four-character prefixes for literal and device paths; the rest is treated as an
  // ordinary path.
  if (s.rfind(u"\\\\?\\", 0) == 0 || s.rfind(u"\\\\.\\", 0) == 0) s = s.substr(4);
  std::u16string drive = u"C:";
  std::u16string rest;
  if (s.size() >= 2 && s[1] == u':' && ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z'))) {
    // Clearing bit 0x20 turns an ASCII letter to upper case; the test above has made sure it is a
    // letter.
    drive = std::u16string(1, char16_t(s[0] & ~0x20)) + u":";
    rest = s.substr(2);
  } else if (!s.empty() && s[0] == u'\\') {
    rest = s;
  } else {
    // Joined to the base and parsed again. If the base has no drive either, the second pass uses
    // C:\, so the recursion ends there.
    return FullWindowsPath(std::u16string(base) + u"\\" + s, u"C:\\");
  }
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find(u'\\', i);
    if (j == std::u16string::npos) j = rest.size();
    std::u16string part = rest.substr(i, j - i);
    // Going up from the root is ignored. "\a\..\b" adds a, removes it and adds b, giving "C:\b";
    // doubled backslashes yield empty parts, which are skipped.
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::u16string out = drive;
  for (auto &p : parts) out += u"\\" + p;
  // The bare root keeps its backslash, as "C:" alone would not name a folder.
  if (parts.empty()) out += u"\\";
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return UpperName(a) == UpperName(b); }

std::string HostPathOf(const std::u16string &winPath) {
  char buf[4096];
  // A path with no host counterpart gives an empty text, which IsRegularFile rejects.
  if (!PlatHostPath(winPath.c_str(), buf, sizeof buf)) return {};
  return buf;
}

bool IsRegularFile(const std::string &host) {
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsElfFile(const std::string &host) {
  char magic[4] = {};
  std::ifstream in(host, std::ios::binary);
  return in.read(magic, 4) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

std::string Canonical(const std::string &host) {
  // Resolves links and relative parts, so one file reached by two paths gets one key in the module
  // list. If that fails the path is used as given.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(host.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : host;
}

struct link_map *LinkMapOf(void *dl) {
  struct link_map *lm = nullptr;
  if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
  return lm;
}

// The link map of the object that holds an address.
struct link_map *ObjectOf(const void *addr) {
  Dl_info info;
  struct link_map *lm = nullptr;
  if (!dladdr1(addr, &info, reinterpret_cast<void **>(&lm), RTLD_DL_LINKMAP)) return nullptr;
  return lm;
}

// A symbol of exactly this object, not one of its dependencies.
void *OwnSymbol(void *dl, const char *name) {
  // dlsym on a handle also searches the object's dependencies, so the object holding the result is
  // compared. Without that a library with no DllMain could appear to have that of a library it
  // links to.
  void *sym = dlsym(dl, name);
  if (!sym || ObjectOf(sym) != LinkMapOf(dl)) return nullptr;
  return sym;
}

void *PlatformHandle() {
  // Finds the object that contains this code by the address of one of its functions. RTLD_NOLOAD
  // gives a handle to what is already mapped and loads nothing.
  static void *handle = [] {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&LoadLibraryW), &info) || !info.dli_fname) return static_cast<void *>(nullptr);
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  return handle;
}

// The table a loaded object carries, checked against the symbol's size.
void LoadTableFromObject(Module *m) {
  void *sym = OwnSymbol(m->dl, qxrsrc::kSymbol);
  if (!sym) return;
  Dl_info info;
  void *extra = nullptr;
  // The symbol's ELF entry supplies its size, which bounds the parsing; an object without the
  // symbol simply has no table.
  if (!dladdr1(sym, &info, &extra, RTLD_DL_SYMENT) || !extra) return;
  auto *esym = static_cast<const ElfW(Sym) *>(extra);
  m->res.Parse(static_cast<const uint8_t *>(sym), esym->st_size);
}

// Windows path of a host file: its place in the machine root, else a name
// in the program-files folder.
std::u16string HostToWindowsPath(const std::string &host) {
  std::u16string win = WindowsPathOfHost(host);
  if (!win.empty()) return win;
  size_t slash = host.find_last_of('/');
  // For example, "/opt/x/libfoo.so" outside the machine root becomes "C:\Program Files\libfoo.so".
  return u"C:\\Program Files\\" + FromUtf8(host.substr(slash == std::string::npos ? 0 : slash + 1));
}

std::string SelfExe() {
  char buf[4096];
  // readlink adds no ending zero, so the text is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::u16string ProgramPath() {
  // The override wins, then the environment variable, then the running executable. It is worked
  // out on each call, so a change of override takes effect at once.
  if (!ProgramPathOverride().empty()) return ProgramPathOverride();
  if (const char *env = std::getenv("QX_PROGRAM_PATH"); env && *env) return FullWindowsPath(FromUtf8(env), u"C:\\");
  std::u16string p = HostToWindowsPath(SelfExe());
  // Host programs often have no extension: "tool" becomes "tool.exe".
  if (BaseName(p).find(u'.') == std::u16string::npos) p += u".exe";
  return p;
}

Module *ProgramModule() {
  // Created on first use and kept. The record's winPath is left unset, because callers ask
  // ProgramPath instead.
  static Module *program = [] {
    auto m = std::make_unique<Module>();
    m->kind = Module::Program;
    m->dl = dlopen(nullptr, RTLD_NOW);
    std::vector<uint8_t> blob;
    if (ReadElfResourceSection(SelfExe(), blob) && !blob.empty()) {
      // The bytes are moved into the record before parsing, so the table is read from memory that
      // lives as long as the module.
      m->res.owned = std::move(blob);
      m->res.Parse(m->res.owned.data(), m->res.owned.size());
    }
    Module *raw = m.get();
    Modules().insert(Modules().begin(), std::move(m));
    return raw;
  }();
  return program;
}

// Answers the spelling used in the table, which lets SystemModule compare paths exactly.
const char16_t *SystemModuleName(std::u16string_view base) {
  for (auto *name : kSystemModules)
    if (EqualNoCase(name, base)) return name;
  return nullptr;
}

bool IsKnownModule(std::u16string_view base) {
  for (auto *name : kKnownModules)
    if (EqualNoCase(name, base)) return true;
  return false;
}

// Makes the record on first request. System modules share the handle of the platform's object, so
// a function is found through whichever of them the caller names.
Module *SystemModule(const char16_t *canonicalName) {
  std::u16string path = std::u16string(kSystemDir) + u"\\" + canonicalName;
  for (auto &m : Modules())
    if (m->kind == Module::System && m->winPath == path) return m.get();
  auto m = std::make_unique<Module>();
  m->kind = Module::System;
  m->dl = PlatformHandle();
  m->winPath = path;
  Module *raw = m.get();
  Modules().push_back(std::move(m));
  return raw;
}

bool IsMissing(std::u16string_view base) { return MissingNames().count(UpperName(WithDefaultExtension(std::u16string(base)))) > 0; }

Module *LoadedByBaseName(std::u16string_view base, bool datafileOk) {
  for (auto &m : Modules()) {
    // Program and system records are passed over. A data file matches when the caller accepts one,
    // as a request to run code must not be given a module with nothing mapped.
    if (m->kind != Module::Library && !(datafileOk && m->kind == Module::Datafile)) continue;
    if (EqualNoCase(BaseName(m->winPath), base)) return m.get();
  }
  return nullptr;
}

HMODULE ToHandle(Module *m) { return reinterpret_cast<HMODULE>(m); }

void Unload(Module *m) {
  // The order matters: DllMain must run while the code is still mapped and the record still
  // listed. The attached flag limits the notice to libraries whose DllMain was called on loading.
  if (m->kind == Module::Library && m->attached) {
    if (auto fn = reinterpret_cast<DllMainFn>(OwnSymbol(m->dl, "DllMain"))) {
      ForeignCall foreign;
      fn(ToHandle(m), DLL_PROCESS_DETACH, nullptr);
    }
  }
  ForgetModuleIcons(m);
  // Copied because erasing the entry destroys the record. The object is closed last, since a
  // library's resource table lies in its mapped memory.
  void *dl = m->dl;
  auto &list = Modules();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == m) {
      list.erase(it);
      break;
    }
  }
  if (dl) dlclose(dl);
}

// Answers a handle, or null with the last error set. The stages are: clean the name, refuse names
// marked missing, reuse a loaded module, locate the file, check its format, then map it or read
// its resources. Running out of memory may leave as an exception, for the exported callers to deal
// with.
HMODULE LoadModule(LPCWSTR fileName, DWORD flags) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool datafile = (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                  LOAD_LIBRARY_AS_IMAGE_RESOURCE)) != 0;
  std::u16string request(fileName);
  while (!request.empty() && request.back() == u' ') request.pop_back();
  for (auto &c : request)
    if (c == u'/') c = u'\\';
  // Done before the base name is taken, so the missing names, loaded modules and system tables are
  // compared in the same form.
  request = WithDefaultExtension(request);
  const std::u16string base = BaseName(request);
  const bool hasPath = request.find_first_of(u"\\:") != std::u16string::npos;

  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // Comes before the other lookups, so even a built-in or already loaded module can be made to
  // fail.
  if (IsMissing(base)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::u16string programDir = DirName(ProgramPath());
  std::u16string winPath;
  std::string host;
  if (!hasPath) {
    // A bare name that matches a loaded library is settled here without looking at the disk, even
    // if the search would now find another file.
    if (Module *m = LoadedByBaseName(base, datafile)) {
      ++m->refs;
      return ToHandle(m);
    }
    const char16_t *sys = SystemModuleName(base);
    // Known modules skip the search, so a file named user32.dll in the program's folder is not
    // used.
    if (sys && IsKnownModule(base)) return ToHandle(SystemModule(sys));
    // The standard search: the program's folder, the system folder, the
    // Windows folder, the current folder, then the folders on PATH.
    std::vector<std::u16string> dirs = {programDir, kSystemDir, kWindowsDir, CurrentDirectory()};
    for (std::u16string &dir : PathVariableFolders()) dirs.push_back(std::move(dir));
    for (const std::u16string &dir : dirs) {
      if (dir.empty()) continue;
      // The built-in module stands in for a file of the system folder. A version.dll in the
      // program's folder is reached earlier and wins, because that name is not among the known
      // modules.
      if (sys && EqualNoCase(dir, kSystemDir)) return ToHandle(SystemModule(sys));
      std::u16string candidate = (dir.back() == u'\\' ? dir : dir + u"\\") + request;
      std::string h = HostPathOf(candidate);
      if (IsRegularFile(h)) {
        winPath = candidate;
        host = h;
        break;
      }
    }
  } else {
    // A name with a path is tried at that place alone. A real file in the system folder is
    // preferred; without one, the built-in module of that name answers.
    winPath = FullWindowsPath(request, CurrentDirectory());
    host = HostPathOf(winPath);
    if (!IsRegularFile(host)) {
      const char16_t *sys = SystemModuleName(base);
      if (sys && EqualNoCase(DirName(winPath), kSystemDir)) return ToHandle(SystemModule(sys));
      // An empty host path is the sign for "not found" that the check below tests.
      host.clear();
    }
  }
  if (host.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A file that exists but has the wrong format gets its own error, separate from a missing file.
  if (!IsElfFile(host)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // Catches a file that is already loaded under another name or through a link. Built-in records
  // have no host key and do not match.
  const std::string key = Canonical(host);
  for (auto &m : Modules()) {
    if (m->hostKey != key) continue;
    // A data file record does not satisfy a request to run the library, so one file can have both
    // kinds of record.
    if (m->kind == Module::Library || (datafile && m->kind == Module::Datafile)) {
      ++m->refs;
      return ToHandle(m.get());
    }
  }

  // Loading a module takes memory of its own: the failure switch counts it.
  if (plat::FailThisAllocation()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto m = std::make_unique<Module>();
  m->winPath = winPath;
  m->hostKey = key;
  // A data file gets its resource section read and nothing else: the object is not mapped and its
  // DllMain does not run.
  if (datafile) {
    m->kind = Module::Datafile;
    std::vector<uint8_t> blob;
    if (!ReadElfResourceSection(host, blob)) return nullptr;
    m->res.owned = std::move(blob);
    m->res.Parse(m->res.owned.data(), m->res.owned.size());
    Module *raw = m.get();
    Modules().push_back(std::move(m));
    return ToHandle(raw);
  }
  m->kind = Module::Library;
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // the module's symbols from satisfying those of other libraries.
  m->dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Kept because the record is moved into the list below, after which m is empty.
  Module *raw = m.get();
  try {
    LoadTableFromObject(raw);
    Modules().push_back(std::move(m));
  } catch (const std::bad_alloc &) {
    dlclose(raw->dl); // not recorded: the library goes with the failure
    throw;
  }
  // The record is already listed, so DllMain can pass its own handle to other module calls.
  if (!(flags & DONT_RESOLVE_DLL_REFERENCES)) {
    if (auto fn = reinterpret_cast<DllMainFn>(OwnSymbol(raw->dl, "DllMain"))) {
      // Set before the call, so a DllMain that refuses to attach still gets the detach notice from
      // Unload.
      raw->attached = true;
      BOOL attached;
      {
        ForeignCall foreign;
        attached = fn(ToHandle(raw), DLL_PROCESS_ATTACH, nullptr);
      }
      if (!attached) {
        Unload(raw);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      }
    }
  }
  return ToHandle(raw);
}

// A module by the name a caller gives: a bare base name or a path.
Module *FindLoaded(std::u16string_view name) {
  std::u16string request(name);
  for (auto &c : request)
    if (c == u'/') c = u'\\';
  request = WithDefaultExtension(request);
  std::u16string base = BaseName(request);
  if (IsMissing(base)) return nullptr;
  if (request.find_first_of(u"\\:") == std::u16string::npos) {
    if (Module *m = LoadedByBaseName(base, false)) return m;
    // Built-in modules count as loaded from the start, so the record is made if this is the first
    // time it is asked for.
    if (const char16_t *sys = SystemModuleName(base)) return SystemModule(sys);
    // Tested last, so a library or system module with the program's name would be found first.
    if (EqualNoCase(BaseName(ProgramPath()), base)) return ProgramModule();
    return nullptr;
  }
  std::u16string full = FullWindowsPath(request, CurrentDirectory());
  for (auto &m : Modules())
    if ((m->kind == Module::Library || m->kind == Module::System) && EqualNoCase(m->winPath, full)) return m.get();
  if (EqualNoCase(ProgramPath(), full)) return ProgramModule();
  return nullptr;
}

// The module record of the object holding an address, made when the object
// was loaded some other way (linked directly, or by dlopen).
Module *ModuleAt(const void *addr) {
  struct link_map *lm = ObjectOf(addr);
  if (!lm) return nullptr;
  Module *program = ProgramModule();
  // The program and the platform's object are recognized before the list is searched, as neither
  // is recorded as a library. An address in the platform answers the first system module,
  // kernel32.dll.
  if (lm == LinkMapOf(program->dl)) return program;
  if (lm == LinkMapOf(PlatformHandle())) return SystemModule(kSystemModules[0]);
  for (auto &m : Modules())
    if (m->kind == Module::Library && LinkMapOf(m->dl) == lm) return m.get();
  auto m = std::make_unique<Module>();
  m->kind = Module::Library;
  // Takes a reference of its own on the object that is already mapped. DllMain is not called, and
  // attached is not set, so Unload sends no detach notice.
  m->dl = dlopen(lm->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (!m->dl) return nullptr;
  m->hostKey = Canonical(lm->l_name);
  m->winPath = HostToWindowsPath(m->hostKey);
  LoadTableFromObject(m.get());
  Module *raw = m.get();
  Modules().push_back(std::move(m));
  return raw;
}

} // namespace

// Recursive because calls nest: OpenResourceModule holds it while LoadModule locks again, and a
// DllMain may load further modules.
std::recursive_mutex &LoaderLock() {
  static std::recursive_mutex m;
  return m;
}

std::u16string UpperName(std::u16string_view s) {
  std::u16string out(s);
  for (auto &c : out) c = FoldChar(c);
  return out;
}

// Null stands for the program. Other handles are compared with the records and not followed until
// one matches, so a stale handle gives an error instead of a bad read. The caller must hold
// LoaderLock, as the pointer is good only while the list cannot change.
Module *ModuleFromHandle(HMODULE h) {
  if (!h) return ProgramModule();
  for (auto &m : Modules())
    if (ToHandle(m.get()) == h) return m.get();
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::u16string ModuleWindowsPath(HMODULE h) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  Module *m = ModuleFromHandle(h);
  if (!m) return {};
  // A data file was not loaded as a module, so asking for its path fails.
  if (m->kind == Module::Datafile) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
  }
  return m->kind == Module::Program ? ProgramPath() : m->winPath;
}

std::vector<HMODULE> LoadedModules() {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // Makes sure the program's record exists; it is inserted at the front, so it leads the answer.
  // Data files are left out.
  ProgramModule();
  std::vector<HMODULE> out;
  for (auto &m : Modules())
    if (m->kind == Module::Program || m->kind == Module::Library || m->kind == Module::System) out.push_back(ToHandle(m.get()));
  return out;
}

HMODULE OpenResourceModule(LPCWSTR fileName) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // Just names with a path are looked up among loaded modules first; bare names go straight to
  // LoadModule, which has its own lookup.
  if (fileName && *fileName && std::u16string_view(fileName).find_first_of(u"\\/:") != std::u16string_view::npos) {
    if (Module *m = FindLoaded(fileName)) {
      // Balances the later FreeLibrary, which does not count program and system modules.
      if (m->kind == Module::Library) ++m->refs;
      return ToHandle(m);
    }
  }
  return LoadModule(fileName, LOAD_LIBRARY_AS_DATAFILE);
}

// True with an empty blob means a 64-bit ELF file without a usable section, which callers treat as
// a module without resources. False means the file could not be opened or is not such a file, and
// the last error is set.
bool ReadElfResourceSection(const std::string &hostPath, std::vector<uint8_t> &blob) {
  blob.clear();
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Only the header, the section headers, the section names and the one
  // section are read: a program with debug information is large.
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = uint64_t(std::max<std::streamoff>(in.tellg(), 0));
  auto readAt = [&](uint64_t off, void *to, uint64_t len) {
    // Written as a subtraction so that a huge offset plus length cannot wrap around. With a file
    // of 100 bytes, offset 90 and length 20, just 10 remain and the read is refused.
    if (off > fileSize || fileSize - off < len) return false;
    // A failed read leaves the stream in an error state that would block the next seek.
    in.clear();
    in.seekg(std::streamoff(off));
    return bool(in.read(static_cast<char *>(to), std::streamsize(len)));
  };
  ElfW(Ehdr) eh;
  if (!readAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return false;
  }
  auto sectionAt = [&](size_t i, ElfW(Shdr) &sh) {
    // Entries may be larger than the structure, so the step is the size the header states; smaller
    // ones are refused.
    return eh.e_shentsize >= sizeof sh && readAt(eh.e_shoff + uint64_t(i) * eh.e_shentsize, &sh, sizeof sh);
  };
  ElfW(Shdr) names;
  // The name table must lie within the file before memory is set aside for it, so a damaged header
  // cannot ask for more than the file's size.
  if (eh.e_shnum == 0 || !sectionAt(eh.e_shstrndx, names) || names.sh_offset > fileSize ||
      fileSize - names.sh_offset < names.sh_size)
    return true;
  std::vector<char> nameTable(names.sh_size);
  if (!readAt(names.sh_offset, nameTable.data(), names.sh_size)) return true;
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    ElfW(Shdr) sh;
    if (!sectionAt(i, sh) || sh.sh_name >= names.sh_size) continue;
    const char *nm = nameTable.data() + sh.sh_name;
    // A name may run to the end of the table without a zero, so the comparison is bounded by what
    // is left. Lengths are compared as well, so a longer name with the same beginning does not
    // match.
    size_t maxLen = names.sh_size - sh.sh_name;
    if (strnlen(nm, maxLen) != std::strlen(qxrsrc::kSection) || std::strncmp(nm, qxrsrc::kSection, maxLen) != 0) continue;
    // The first section with the name decides; if its type or range does not fit, the search ends
    // with an empty blob.
    if (sh.sh_type != SHT_PROGBITS || sh.sh_offset > fileSize || fileSize - sh.sh_offset < sh.sh_size) return true;
    std::vector<uint8_t> section(sh.sh_size);
    // The blob is filled after a complete read, so callers do not see a partial section.
    if (readAt(sh.sh_offset, section.data(), sh.sh_size)) blob = std::move(section);
    return true;
  }
  return true;
}

} // namespace plat

using namespace plat;

extern "C" {

void PlatSetModuleMissing(LPCWSTR fileName, BOOL missing) {
  if (!fileName) return;
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // Built the same way as the key in IsMissing: "C:\x\foo" is stored as "FOO.DLL", so the folder
  // plays no part.
  std::u16string key = UpperName(WithDefaultExtension(BaseName(fileName)));
  if (missing) MissingNames().insert(key);
  else MissingNames().erase(key);
}

void PlatSetProgramPath(LPCWSTR windowsPath) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // A null or empty path removes the override.
  ProgramPathOverride() = windowsPath && *windowsPath ? FullWindowsPath(windowsPath, u"C:\\") : std::u16string();
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) try {
  PLAT_API_CALL;
  if (hFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadModule(lpLibFileName, dwFlags);
} PLAT_OUT_OF_MEMORY(HMODULE(nullptr))

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) try {
  PLAT_API_CALL;
  return LoadModule(lpLibFileName, 0);
} PLAT_OUT_OF_MEMORY(HMODULE(nullptr))

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) try {
  PLAT_API_CALL;
  // Null is passed on so that LoadModule sets the same error as for the wide call.
  if (!lpLibFileName) return LoadModule(nullptr, 0);
  std::u16string w = WideFromAnsi(lpLibFileName);
  return LoadModule(w.c_str(), 0);
} PLAT_OUT_OF_MEMORY(HMODULE(nullptr))

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) try {
  PLAT_API_CALL;
  if (!lpLibFileName) return LoadLibraryExW(nullptr, hFile, dwFlags);
  std::u16string w = WideFromAnsi(lpLibFileName);
  return LoadLibraryExW(w.c_str(), hFile, dwFlags);
} PLAT_OUT_OF_MEMORY(HMODULE(nullptr))

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // Null would mean the program to ModuleFromHandle, so it is refused first.
  if (!hLibModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Module *m = ModuleFromHandle(hLibModule);
  if (!m) return FALSE;
  // The program and the built-in modules stay for the life of the process; freeing them succeeds
  // without effect.
  if (m->kind == Module::Program || m->kind == Module::System) return TRUE;
  // The record is gone once Unload returns, so m must not be used after it.
  if (--m->refs == 0) Unload(m);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  Module *m = ModuleFromHandle(hModule);
  if (!m) return nullptr;
  // Ordinals have no meaning for these modules; names are looked up only
  // among the module's own exports.
  void *sym = nullptr;
  // Small pointer values are ordinals rather than text and must not be read as names.
  if (lpProcName && !IS_INTRESOURCE(lpProcName) && m->dl) sym = OwnSymbol(m->dl, lpProcName);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // As in the lookup by name, no reference is added, so the caller must not free this handle.
  if (!lpModuleName) return ToHandle(ProgramModule());
  Module *m = FindLoaded(lpModuleName);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ToHandle(m);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return GetModuleHandleW(nullptr);
  std::u16string w = WideFromAnsi(lpModuleName);
  return GetModuleHandleW(w.c_str());
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE *phModule) {
  if (!phModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  Module *m;
  // With the address flag the name argument is not text but an address inside some module.
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) m = ModuleAt(lpModuleName);
  else m = lpModuleName ? FindLoaded(lpModuleName) : ProgramModule();
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // A counted handle needs a matching FreeLibrary; the flag lets the caller look without taking a
  // reference.
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && m->kind == Module::Library) ++m->refs;
  *phModule = ToHandle(m);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) try {
  PLAT_API_CALL;
  std::u16string path = ModuleWindowsPath(hModule);
  if (path.empty()) return 0;
  if (!lpFilename && nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Strictly less, to leave room for the ending zero. A path of 10 characters fits in 11 and
  // answers 10; with a size of 10 it is cut to 9 characters plus the zero, and the answer is 10
  // with the error set.
  if (path.size() < nSize) {
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    return DWORD(path.size());
  }
  // Cut to the buffer, still NUL-ended; the answer is the buffer size.
  if (nSize) {
    std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
    lpFilename[nSize - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
} PLAT_OUT_OF_MEMORY(DWORD(0))

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) try {
  PLAT_API_CALL;
  std::u16string path = ModuleWindowsPath(hModule);
  if (path.empty()) return 0;
  // Converted before measuring, because sizes here count bytes of the converted text, which can
  // differ from the number of wide characters.
  std::string ansi = AnsiFromWide(path);
  if (!lpFilename && nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ansi.size() < nSize) {
    // The extra byte copies the string's own ending zero.
    std::memcpy(lpFilename, ansi.data(), ansi.size() + 1);
    return DWORD(ansi.size());
  }
  if (nSize) {
    std::memcpy(lpFilename, ansi.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
} PLAT_OUT_OF_MEMORY(DWORD(0))

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  // Null does not stand for the program here. Modules other than libraries answer FALSE.
  Module *m = hLibModule ? ModuleFromHandle(hLibModule) : nullptr;
  if (!m || m->kind != Module::Library) {
    if (!hLibModule) SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // No thread notifications are ever sent, so there is nothing to switch off.
  return TRUE;
}

} // extern "C"
