// Shared internals of the platform library.
#pragma once
#include "winapi.h"
#include "platform_control.h"
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

struct sqlite3;

namespace plat {

// A per-test setting registers how it is put back to its default;
// PlatResetState runs every hook.
struct ResetHook {
  explicit ResetHook(void (*fn)());
};

// The machine root is its owner's alone. 0 when the calling host user (the
// effective uid) may use the current root, else the call's error:
// ERROR_NOT_READY without a root, ERROR_ACCESS_DENIED for a root another host
// user owns, whatever its modes, for a link at its name that is not hers, a
// further link of its chain that is neither hers nor root's, or a folder at
// its end not hers, for a file at its name, and for a root below a folder
// others may rename in. A root that does not exist yet is made, private to
// its maker, by the walk that checks it (WalkFolders). The owner's first use
// of a root in a process takes the group and other rights off the root folder
// where its modes can change, so that no one else reaches its stores whatever
// the umask made them. The process then reaches the root through the path of
// real folders the walk judged (`place`, MachineRoot), for as long as it
// names the root the same way; a root named another way is walked again.
DWORD CheckMachineRoot();
DWORD CheckRootFolder(const std::string &root, std::string *place = nullptr);
// The path of real folders where this process's walk found the root it
// checked through `name`, while the folder is still there; "" otherwise.
std::string CheckedRootPlace(const std::string &name);
// The users of a group as the folder rule counts them.
struct GroupUsers {
  bool onlyCaller = false; // none but the caller and root
  bool known = false;      // the host knows the group
  char other[64] = "";     // a user of it other than those, by name, when one is known
};
// A folder or link on the way to a root that others may rename in or
// replace: its host path, owner and mode bits, the ACL entry that lets others
// write (tag 0: none), as PlatAclEntry, and the group whose users are why
// (byGroup).
struct FolderAbove {
  char path[PATH_MAX];
  uid_t owner;
  mode_t mode;
  unsigned aclTag, aclId, aclRights;
  bool byGroup;
  gid_t group;
  GroupUsers users;
};
// The folders above host path `root` (WalkFolders, ending before the root's
// own name): ERROR_ACCESS_DENIED, the first folder or link that is not kept
// from others in `found` when given, else 0. A loop is
// ERROR_CANT_RESOLVE_FILENAME, the root's path in `found`; a name that keeps
// changing under the walk, ERROR_ACCESS_DENIED with nothing in `found`. With
// `makeParents`, each missing folder above the root is made. Asked by the
// tools before they make or change anything. Allocates nothing.
DWORD CheckFoldersAbove(const char *root, FolderAbove *found, bool makeParents);
// A host path as the machine root keeps it: absolute, "." and ".." taken
// by name.
std::string AbsoluteRoot(const char *given);
// Makes host folder `host` inside the current machine root and those above
// it, from the root down (opened where the root's walk found it, never
// through a link): a missing folder is made with `mode` (the last with
// `lastMode`, the umask applying); one already there is taken only
// when it is a folder of the caller's and not a link, else
// ERROR_ACCESS_DENIED with nothing made below it (ERROR_DIRECTORY or
// ERROR_PATH_NOT_FOUND for a file of the caller's in the way). `step`, when
// given, runs on each folder from the root down, opened (the root's `root`
// true, the last's `last`); an errno value it answers ends the walk with its
// error. Nothing is allocated on the way but the root's name.
using FolderStep = std::function<int(int fd, bool root, bool last)>;
DWORD MakeRootFolders(const std::string &host, mode_t mode, mode_t lastMode, const FolderStep &step = {});
// True, the last error ERROR_ACCESS_DENIED, when CheckMachineRoot refuses the
// current root so (an unset root, or one that cannot be made, is left to the
// call to meet).
bool RootRefused();
// True when the file open on `fd` can be reached by no one but the caller's
// own user through the root: a file of the caller's with no other link, in a
// current root that is the caller's with no rights for group or others.
bool InPrivateRoot(int fd);

// SQLite stores in the machine root (registry, global atoms). The host path
// of a store at a Windows path; false (last error set) without a machine
// root the caller may use.
bool RootStorePath(LPCWSTR windowsPath, std::string &host);
// Opens the store at a host path, making its folders, with a 30-second busy
// timeout, and runs `setup` on it; the SQLite result code (on failure the
// connection is closed and *db is null).
int OpenRootStore(const std::string &host, const char *setup, ::sqlite3 **db);

// The registry's state for caches built on it: equal stamps mean nothing in
// the registry changed in between (in any process, machine root unchanged,
// no batch's change made or undone); a stamp with `valid` false never equals
// another.
struct RegistryStamp {
  uint64_t connection = 0, changes = 0, local = 0;
  bool valid = false;
  bool operator==(const RegistryStamp &o) const {
    return valid && o.valid && connection == o.connection && changes == o.changes && local == o.local;
  }
};
RegistryStamp CurrentRegistryStamp();

// Registry writes kept whole or not at all: the registry calls the thread
// makes while a batch is open are one transaction (each call a savepoint in
// it), kept by Keep() and undone when the batch goes unkept, however it goes.
// The batch holds the registry for the thread meanwhile; take the spooler's
// lock, if at all, before it. Batches nest (an inner one is a savepoint).
class RegistryBatch {
public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch &) = delete;
  RegistryBatch &operator=(const RegistryBatch &) = delete;
  // False (last error set) when the batch could not begin; its calls then
  // fail as they would without it.
  bool ok() const { return begun_; }
  // Keeps what the batch wrote; false (last error set, nothing kept) when
  // it could not.
  bool Keep();

private:
  bool begun_ = false, kept_ = false;
};

// UTF-16 <-> UTF-8 for host paths and messages.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
// Text kept on one line of a record file: UTF-8 with '%', CR and LF written
// as %25, %0D and %0A (the event log, the spooler's job descriptions).
std::string EscapeLineText(std::u16string_view s);
std::u16string UnescapeLineText(std::string_view s);
// The C runtime's printf conversions into wide text of any length.
std::u16string FormatWide(const char16_t *fmt, va_list ap);
inline std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Kernel objects behind HANDLE values. A handle is a pointer to a KObject;
// CloseHandle drops one reference.
struct KObject {
  static constexpr uint32_t kMagic = 0x4B4F424Au;
  uint32_t magic = kMagic;
  std::atomic<int> refs{1};
  virtual ~KObject();
  virtual const char *Kind() const = 0;
  // Called when the last handle closes, before deletion.
  virtual void OnLastClose() {}

  // Waitable objects (events, mutexes, threads, processes) override these;
  // waits call them with WaitLock() held.
  enum class Take { NotReady, Taken, Abandoned };
  virtual bool Waitable() const { return false; }
  // Takes the object for the calling thread if it is signalled (resets an
  // auto-reset event, gives a mutex its owner).
  virtual Take TryTake() { return Take::NotReady; }
  // Gives back what TryTake took (a wait for all objects that cannot finish).
  virtual void Untake(Take) {}
  // Signalled from outside this process: waits poll it.
  virtual bool Polled() const { return false; }
};
HANDLE MakeHandle(KObject *obj);
// Takes back a handle MakeHandle made that was never handed out (a call that
// failed after making it): the object is the caller's again.
void TakeBackHandle(KObject *obj);
// FNV-1a of bytes, and the machine root's real path: keys of the objects
// that processes of one root share (named.cpp).
uint64_t Fnv(std::string_view s, uint64_t h = 1469598103934665603ULL);
std::string RootKey();
// The host file of a named mutex or file mapping ("" for a malformed name).
std::string NamedObjectFile(std::u16string_view name);
// The object behind a handle or nullptr (last error ERROR_INVALID_HANDLE).
KObject *FromHandle(HANDLE h);
template <class T> T *FromHandleAs(HANDLE h) { return dynamic_cast<T *>(FromHandle(h)); }
void AddRef(KObject *obj);
void Release(KObject *obj);
// References held on this process's live kernel objects: one per handle,
// and one while a thread runs or a view of a mapping is mapped.
DWORD ReferenceCount();

// Platform clock (clock.cpp): milliseconds since start-up and FILETIME now,
// from the host or from the virtual clock.
bool ClockIsVirtual();
ULONGLONG ClockTickMs();
ULONGLONG ClockFileTime();
void ClockAdvanceMs(ULONGLONG ms);
void ClockAdvanceToTick(ULONGLONG tick); // never moves backwards

// Waits (sync.cpp). Objects change their signalled state with WaitLock()
// held and then call SignalledLocked() so that waiters look again.
std::mutex &WaitLock();
void SignalledLocked();
void WakeWaiters(); // takes the lock itself (clock moves)
// The calling thread becomes (on) the one whose progress the virtual clock
// waits for besides those of CreateThread, or no thread is (off).
void SetClockController(bool on);
// Waits for the objects like WaitForMultipleObjects; n == 0 just sleeps.
DWORD WaitFor(KObject *const *objs, DWORD n, bool all, DWORD timeoutMs);
// Marks a thread made by CreateThread as blocked while it sits in a host call
// (a lock, a socket), so that the virtual clock may move meanwhile.
class BlockedScope {
public:
  BlockedScope();
  ~BlockedScope();
  BlockedScope(const BlockedScope &) = delete;
  BlockedScope &operator=(const BlockedScope &) = delete;
};

// Timed device events (usb_printers.cpp): the earliest tick at which one is
// due (~0 for none), and running every event due by now. Waits count the
// first as a deadline and run the second whenever the clock moves; call
// neither with WaitLock() held.
ULONGLONG DevicesNextDue();
void DevicesRunDue();

// The end of an API call that ran out of memory: the last error is
// ERROR_NOT_ENOUGH_MEMORY and `failure` is what the call returns.
template <class R> R OutOfMemory(R failure) noexcept {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return failure;
}

// The guarded API calls running on this thread. Only the outermost one turns
// a failed C++ allocation into ERROR_NOT_ENOUGH_MEMORY: a guarded call the
// platform makes to itself passes std::bad_alloc on, so that its caller fails
// whole instead of taking the failure for an empty answer.
class ApiCall {
public:
  ApiCall() noexcept { ++depth_; }
  ~ApiCall() { --depth_; }
  ApiCall(const ApiCall &) = delete;
  ApiCall &operator=(const ApiCall &) = delete;
  // Inside another guarded call (the handler runs after the body's own
  // ApiCall is gone, so this sees the callers only).
  static bool Nested() noexcept { return depth_ > 0; }

private:
  friend class ForeignCall;
  static inline thread_local int depth_ = 0;
};

// Code the platform calls that is not its own (a module's DllMain, a
// driver's or a monitor's entry points) and clean-ups that must not throw:
// the calls made from there are outermost again and answer for themselves.
class ForeignCall {
public:
  ForeignCall() noexcept : saved_(std::exchange(ApiCall::depth_, 0)) {}
  ~ForeignCall() { ApiCall::depth_ = saved_; }
  ForeignCall(const ForeignCall &) = delete;
  ForeignCall &operator=(const ForeignCall &) = delete;

private:
  int saved_;
};

// In a handler of std::bad_alloc: passes the failure on when the call is
// nested in another guarded call.
inline void RethrowIfNested() {
  if (ApiCall::Nested()) throw;
}

// After a public call that the platform made for another call has failed:
// a failure for memory becomes std::bad_alloc, so the caller fails whole.
inline void ThrowIfOutOfMemory() {
  if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
}

} // namespace plat

// An API call that no failed C++ allocation leaves as an exception: the body
// starts with PLAT_API_CALL and the function-try-block ends with the handler
//   BOOL WINAPI Call(...) try { PLAT_API_CALL; ... } PLAT_OUT_OF_MEMORY(FALSE)
// What the body holds (locks, descriptors, temporary files) must be released
// by its own destructors on the way out.
#define PLAT_API_CALL ::plat::ApiCall plat_api_call_
#define PLAT_OUT_OF_MEMORY(failure)                                                                                \
  catch (const std::bad_alloc &) {                                                                                 \
    ::plat::RethrowIfNested();                                                                                     \
    return ::plat::OutOfMemory(failure);                                                                           \
  }

namespace plat {

// A host descriptor closed when it goes (closing also ends a flock lock).
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up to the caller.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

// Where a walk ends, once every link of a chain at the path's last name is
// followed.
enum class WalkEnd {
  kAbove,  // before that name: the folders above a root (the root itself left to its owner's check)
  kRoot,   // a machine root: a folder of the caller's, made 0700 when missing and asked
  kFolder, // a folder to write in: kept from others as the folders above are, made 0755 when missing and asked
};
// One walk of a host path from `/` (relative: from the current folder),
// through opened folders, following its links. Each folder a name is looked
// up in is root's or the caller's and not writable by others unless its
// sticky bit is set, nor by its group (its own `group::` entry where the
// folder has an access ACL, the mode's group bits being the mask then) or a
// user or group its access ACL names unless they are the caller, root or a
// group that holds no user but them (in a user namespace that does not map
// the host's root, the overflow uid counts as root's). Each link on the way
// is root's or the caller's; at the last name, a root's first link is the
// caller's (kAbove and kRoot) and every further link of its chain the
// caller's or root's, while a folder to write in takes root's or the
// caller's links only. A ".." goes back to the folder above by its name,
// walked again from `/`, so the place answered is always the folder held at
// the end, and is checked to lead there with no link on the way. The links
// followed are bounded as the host bounds them (a loop is
// ERROR_CANT_RESOLVE_FILENAME); a name that keeps changing under the walk is
// looked at a few times at most. Names past a missing folder are walked by
// name, so a ".." after them comes back to folders that are checked. A
// missing folder is made (0755 whatever the umask; a root 0700) in the
// folder just judged and walked into like any other, so one that someone
// else made there first is judged before anything is made in it; nothing is
// made that a ".." further on would leave. PlatSetFolderWalkHook's hook runs
// between the look that finds a folder missing and the make. Allocates
// nothing.
struct FolderWalk {
  WalkEnd end = WalkEnd::kAbove;
  bool makeParents = false; // the missing folders above the last name are made
  bool makeLast = false;    // and the last (kRoot, kFolder)
  bool keepLooking = false; // only looking: the first folder or link refused is noted and the walk goes on
  // Called with each folder made, once opened and given its mode.
  void (*made)(const char *path, const struct stat &st, void *context) = nullptr;
  void *context = nullptr;
  // ERROR_ACCESS_DENIED: the first folder or link the rule refuses, or, with
  // `theirs`, another user's root or link at the root's name or in its chain
  // (`owner` hers, at `theirsPath`: the path as given, or where the caller's
  // link at that name leads).
  FolderAbove refused{};
  bool theirs = false;
  uid_t owner = 0;
  char theirsPath[PATH_MAX] = "";
  // A link at the last name was followed.
  bool throughLink = false;
  // ERROR_PATH_NOT_FOUND: what stands where a folder on the way must be is
  // not a folder (`place` names it).
  bool fileInTheWay = false;
  // Where the path's end stands, by the path of real folders the walk judged
  // (a missing end too), and, for kRoot and kFolder, that folder opened.
  char place[PATH_MAX] = "";
  UniqueFd fd;
};
// ERROR_SUCCESS; ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND past a missing
// folder) for an end not made; ERROR_PATH_NOT_FOUND with `fileInTheWay` for
// a file on the way; ERROR_ACCESS_DENIED; ERROR_DIRECTORY for a file of the
// caller's at the end; else the host's error.
DWORD WalkFolders(const char *path, FolderWalk &walk);

// The end of the bounded waits of one call for file locks: it is set by the
// call's first wait that must be bounded, lock wait limit (real time) later,
// so that a call that locks one file after another (a file renamed over the
// one it waited for) waits no longer than one bound in all.
class LockDeadline {
public:
  // True once the bound has passed; the first ask starts it.
  bool Passed();

private:
  bool started_ = false;
  std::chrono::steady_clock::time_point end_;
};

// Takes an exclusive flock lock on fd. A file that no one but the caller's own
// user can open (its own, no rights for group or others, or lying in a
// private root: InPrivateRoot) is waited for as long as it takes; for any
// other the wait ends at `deadline` (by default one of its own) with
// ERROR_SHARING_VIOLATION, so that no one else can hold the caller up without
// bound. Between tries runs `pause` (by default a short real sleep). False
// with the last error set when not locked.
bool LockExclusive(int fd, void (*pause)() = nullptr, LockDeadline *deadline = nullptr);

// Runs `f` when the scope ends, however it ends; `f` must not throw.
template <class F> class AtScopeEnd {
public:
  explicit AtScopeEnd(F f) : f_(std::move(f)) {}
  ~AtScopeEnd() {
    ForeignCall outermost; // a clean-up's own calls answer for themselves
    f_();
  }
  AtScopeEnd(const AtScopeEnd &) = delete;
  AtScopeEnd &operator=(const AtScopeEnd &) = delete;

private:
  F f_;
};

struct DirCloser {
  void operator()(DIR *d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Counts one allocation of the failure switch (PlatFailAllocation, memory.cpp);
// true when it is the one to fail.
bool FailThisAllocation();

// Windows path of a loaded module (modules.cpp); the module lists use it
// when present, else they report the host file.
std::u16string ModuleWindowsPath(HMODULE module) __attribute__((weak));

} // namespace plat

#include <vector>
namespace plat {
// Modules (module.cpp): the Windows path a module was loaded from (the
// program's path for the program; "" for an unknown handle or a module
// loaded as a data file), and the modules of the process, program first.
std::u16string ModuleWindowsPath(HMODULE h);
std::vector<HMODULE> LoadedModules();

// Resources (resource.cpp). Icons and cursors of LoadIconW/LoadCursorW: a
// stock one (stockId, no image) or the RT_ICON/RT_CURSOR image of a module.
struct IconInfo {
  bool cursor = false;
  WORD stockId = 0;
  std::vector<uint8_t> image;
};
// A copy of the icon or cursor behind a handle; false for a handle that is
// not one, or whose module has been unloaded since.
bool IconFromHandle(HICON h, IconInfo &info);
// The packed DIB (BITMAPINFOHEADER, colour table, bits) of an RT_BITMAP
// resource, chosen by the thread's language; nullptr with the resource error
// set when missing. Valid while the module stays loaded.
const void *FindPackedDib(HINSTANCE module, LPCWSTR name, DWORD *size);
} // namespace plat
