// Controls of the platform stand-in for tests, the installer and demo tools.
// Deliverables never call these.
#pragma once
#include "wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// The machine root: the host folder standing for drive C:. Taken from the
// environment variable QX_MACHINE_ROOT unless a caller sets it. A root is
// used only by the host user who owns its folder (the effective uid): any
// other, the administrator included, gets ERROR_ACCESS_DENIED from the calls
// that need it. A root not made yet is made by the first call that needs it,
// private to its maker (0700), and checked on what was made or found, in one
// walk (PlatJudgeRootFolder's rule): a link at its name is followed only
// when it is the caller's, every further link of its chain the caller's or
// root's, and the folder it leads to the caller's. The owner's first use of
// a root in a process takes group and other rights off its folder where its
// modes can change; from then on the process reaches the root where the walk
// found it, never through the links again, for as long as it names the root
// the same way.
void PlatSetMachineRoot(const char *hostPath);
const char *PlatGetMachineRoot(void);
// An entry of a folder's access ACL: its tag (PLAT_ACL_USER for a named
// user's, PLAT_ACL_GROUP_OBJ for the owning group's own entry, PLAT_ACL_GROUP
// for a named group's; 0 for none), the user's or group's id (none for the
// owning group's entry) and its rights as stored, not masked (4 read, 2
// write, 1 search).
typedef struct PlatAclEntry {
  DWORD tag;
  DWORD id;
  DWORD rights;
} PlatAclEntry;
#define PLAT_ACL_USER 0x02
#define PLAT_ACL_GROUP_OBJ 0x04
#define PLAT_ACL_GROUP 0x08
// The folders above a machine root must be ones nobody but root and the
// caller can rename in (owned by one of them, not writable by others unless
// the sticky bit is set, and writable by no group holding a user but the
// caller and root: the owning group as its mode says, or as its own entry
// says when the folder has an access ACL, whose other entries must give
// write to no other user and no such group), and so must the links on the
// way to it (the caller's or root's); a link at its name is followed only
// when it is the caller's, every further link of its chain the caller's or
// root's: ERROR_SUCCESS when they are, or ERROR_ACCESS_DENIED with the first
// folder (or link) that is not in `folder` (cut to cchFolder), its owner and
// its mode bits (07777), and in *aclEntry the ACL entry that lets others
// write when that is why (else tag 0); `folder` is left as it was when the
// names kept changing under the walk. A file where a folder above must be is
// ERROR_PATH_NOT_FOUND. A group's
// users are those whose primary group it is, those the group file lists,
// and, where the process can read the group shadow file, the group's
// administrators and members listed there. More than 40 links on the way
// (a loop) is ERROR_CANT_RESOLVE_FILENAME with the root's path in `folder`.
// Platform calls refuse a root below such a folder with ERROR_ACCESS_DENIED,
// and PlatOpenRootFolder refuses it too.
DWORD PlatCheckFoldersAbove(const char *hostPath, char *folder, DWORD cchFolder, DWORD *ownerUid, DWORD *mode,
                            PlatAclEntry *aclEntry);
// PlatCheckFoldersAbove, making each missing folder above the root (0755
// whatever the umask) in the folder just checked, so that one someone else
// made there first is judged before anything is made in it.
DWORD PlatMakeFoldersAbove(const char *hostPath, char *folder, DWORD cchFolder, DWORD *ownerUid, DWORD *mode,
                           PlatAclEntry *aclEntry);
// For tests: `hook` runs with `context` and the host path of each missing
// folder a walk makes (above a root, a root, a folder to write in), after
// the walk found it missing and before it makes it; NULL removes it.
typedef void (*PlatFolderWalkHook)(const char *folder, void *context);
void PlatSetFolderWalkHook(PlatFolderWalkHook hook, void *context);
// For tests: `hook` runs with `context` and the host path of each folder on
// the way that a walk has entered, before it walks on from there; NULL
// removes it.
void PlatSetFolderEnterHook(PlatFolderWalkHook hook, void *context);
// What one walk of the platform found on the way to a machine root, or to a
// folder to write in. The walk goes from `/` through opened folders,
// following each link as it meets it and judging it there, and the links of
// a chain at the path's last name too, so that what it answers is what it
// judged: a program then acts on `path`, never on the links again.
typedef struct PlatFolderJudgement {
  // ERROR_SUCCESS, or an end not there (ERROR_FILE_NOT_FOUND,
  // ERROR_PATH_NOT_FOUND): where the end is or is to be made, by the path of
  // real folders the walk judged (no link in it). ERROR_ACCESS_DENIED: the
  // folder or link the rule refuses, or, with `theirs`, what is another
  // user's: the root's path as given, or, with `throughLink`, the first thing
  // on the way from the caller's link at its name that is neither a link of
  // hers nor root's. ERROR_CANT_RESOLVE_FILENAME: the path as given.
  char path[4096];
  BOOL theirs;      // another user's root, or a link or file of hers at its name or in its chain
  BOOL throughLink; // a link at the path's last name was followed
  BOOL fileInTheWay; // ERROR_PATH_NOT_FOUND: `path` names a file (not a folder) where a folder on the way must be
  DWORD ownerUid;   // the owner of what `path` names when refused; else the caller
  DWORD mode;       // a folder or link refused by the rule: its mode bits (07777)
  PlatAclEntry aclEntry; // the entry of its access ACL that lets others write (tag 0: none)
  BOOL byGroup;          // the users of group `groupId` are why
  DWORD groupId;
  BOOL groupKnown;       // the host knows that group
  char groupUser[64];    // a user of it other than the caller and root, by name; "" when none is known
} PlatFolderJudgement;
#define PLAT_ROOT_LOOK 0       // nothing is made; another user's root is named as hers before the folders above are judged
#define PLAT_ROOT_MAKE_ABOVE 1 // the missing folders above the root are made; only a link at its name is judged
#define PLAT_ROOT_MAKE 2       // they and the root are made
// The rule of PlatSetMachineRoot for a host folder that is, or is to be, a
// machine root, named as PlatSetMachineRoot takes it (absolute, "." and ".."
// taken by name), in one walk: the folders above it are ones nobody but root
// and the caller can rename in (owned by one of them, not writable by others
// unless the sticky bit is set, and writable by no group holding a user but
// the caller and root: the owning group as its mode says, or as its own
// entry says when the folder has an access ACL, whose other entries must
// give write to no other user and no such group), and so are the links on
// the way to it; a link at its name is the caller's, every further link of
// its chain the caller's or root's, and the folder at the end of the chain
// the caller's. A group's users are those whose primary group it is, those
// the group file lists, and, where the process can read the group shadow
// file, the group's administrators and members listed there. More than 40
// links on the way (a loop) is ERROR_CANT_RESOLVE_FILENAME. ERROR_SUCCESS,
// with the root made first (mode 0700, its missing parents 0755) for
// PLAT_ROOT_MAKE; ERROR_ACCESS_DENIED, what is refused in `judgement`;
// ERROR_DIRECTORY for a file of the caller's at the end; ERROR_FILE_NOT_FOUND
// or ERROR_PATH_NOT_FOUND when nothing is there and nothing was to be made;
// ERROR_PATH_NOT_FOUND with `fileInTheWay` for a file where a folder on the
// way must be; else the host's error. The place answered is always the
// folder the walk holds at its end: a ".." goes back to the folder above by
// name, judged again, never to wherever the host's ".." leads. Nothing is made, written or changed anywhere but in
// making the missing folders asked for.
DWORD PlatJudgeRootFolder(const char *hostPath, DWORD how, PlatFolderJudgement *judgement);
// PlatJudgeRootFolder with PLAT_ROOT_MAKE when `make`, else PLAT_ROOT_LOOK:
// *ownerUid is the user the refused root or link belongs to when it is
// another's, else the caller.
DWORD PlatOpenRootFolder(const char *hostPath, BOOL make, DWORD *ownerUid);
// A folder to write in, as PlatJudgeRootFolder judges the folders above a
// root, the folder itself and every link at its name included (each root's
// or the caller's): opened into *fd (the caller closes it), the missing
// folders on the way made first (0755 whatever the umask) when `make`, each
// judged as it is made, `made` told of each (its path, device and inode)
// once opened. The answers are PlatJudgeRootFolder's.
typedef void (*PlatFolderMade)(const char *path, ULONGLONG device, ULONGLONG inode, void *context);
DWORD PlatOpenFolderToWriteIn(const char *hostPath, BOOL make, int *fd, PlatFolderJudgement *judgement,
                              PlatFolderMade made, void *context);
// Host path for a Windows path (drive letter, backslashes, any case); FALSE
// when the path would leave the root or is malformed. Existing components are
// matched case-insensitively; missing ones keep the case given.
BOOL PlatHostPath(LPCWSTR windowsPath, char *hostPath, DWORD cchHostPath);

// Puts every per-test setting (clock, identity, locale, code page, version,
// injected faults) back to its default. The machine root is left alone.
void PlatResetState(void);

// Clock. The virtual clock starts at the time set with PlatSetSystemTime (or
// 2026-01-05 09:00:00 UTC) and moves only by PlatAdvanceClock, Sleep and waits.
// It moves to the earliest time-out once the thread that switched it on and
// every thread of CreateThread are blocked in waits or sleeps; other threads
// must not wait on it while that thread blocks outside the platform.
void PlatUseVirtualClock(BOOL on);
void PlatAdvanceClock(ULONGLONG milliseconds);
void PlatSetSystemTime(const SYSTEMTIME *utc);
// Time zone as minutes west of UTC (Windows Bias) plus the zone's names.
void PlatSetTimeZone(LONG biasMinutes, LPCWSTR standardName);

// National language settings.
void PlatSetAnsiCodePage(UINT codePage);
void PlatSetUserLocale(LCID lcid);   // also thread locale and user language
void PlatSetSystemLocale(LCID lcid); // system default language

// Windows version reported by GetVersion/GetVersionEx.
void PlatSetWindowsVersion(DWORD major, DWORD minor, DWORD build, LPCWSTR servicePack);
// Platform id of GetVersionEx (VER_PLATFORM_WIN32_NT by default;
// VER_PLATFORM_WIN32_WINDOWS for the Windows 9x family, which also sets the
// top bit of GetVersion). Kept by PlatSetWindowsVersion.
void PlatSetWindowsPlatform(DWORD platformId);
// Whether IsWow64Process reports the calling process as a 32-bit process on
// 64-bit Windows (how a 32-bit installer sees an x64 machine); FALSE by default.
void PlatSetWow64(BOOL wow64);

// Identity of the machine and the current user.
typedef struct PlatIdentity {
  const char *userName;       // GetUserName
  const char *displayName;    // GetUserNameEx(NameDisplay)
  const char *domain;         // NameSamCompatible is DOMAIN\user
  const char *dnsDomain;      // GetUserNameEx(NameDnsDomain)
  const char *computerName;   // GetComputerName
  const char *hostName;       // gethostname
  const char *hostAddress;    // dotted IPv4 address gethostbyname answers
  BYTE adapterAddress[6];     // Netbios NCBASTAT
  BOOL isAdministrator;
} PlatIdentity;
void PlatSetIdentity(const PlatIdentity *identity);
// Fills with the current identity (strings stay valid until the next set).
void PlatGetIdentity(PlatIdentity *identity);

// Raises a platform exception (the C++ exception type PlatException of
// winexcept.h) carrying a code and an address, as a fault would.
void PlatRaiseException(DWORD code, ULONG_PTR address);

// Largest single global, local or heap block that can be had (0: no limit),
// so tests can make large allocations fail.
void PlatSetMemoryLimit(SIZE_T maxBlockBytes);
// What GetDiskFreeSpaceExW reports for every volume (and GetDiskFreeSpaceW
// in its clusters) in place of the host's figures: the free bytes, the bytes
// available to the caller and the volume's size. PlatUseHostDiskSpace goes
// back to the host's figures, as PlatResetState does.
void PlatSetDiskSpace(ULONGLONG totalFreeBytes, ULONGLONG availableBytes, ULONGLONG totalBytes);
void PlatUseHostDiskSpace(void);
// What GlobalMemoryStatus reports as available physical memory and page file
// in place of the host's figures (the totals become at least as large);
// PlatUseHostMemoryStatus goes back to the host's figures, as PlatResetState
// does.
void PlatSetMemoryStatus(ULONGLONG availablePhysical, ULONGLONG availablePageFile);
void PlatUseHostMemoryStatus(void);
// Makes the nth global, local or heap allocation from now (1 = the next;
// a reallocation that needs new storage counts, and so does the loading of
// a module that is not loaded yet, and so does a C++ `new (std::nothrow)`
// or `new[] (std::nothrow)` in a program that links the platform) fail as
// when memory runs out; 0 fails none. Either way the count starts again, and
// PlatAllocationCount tells how many were made since, so a test can sweep
// every allocation of a piece of work. Throwing `new` is never failed.
void PlatFailAllocation(DWORD nth);
DWORD PlatAllocationCount(void);
// Counts one nothrow C++ allocation of the switch; TRUE when it is the one
// to fail. Called by the program's own nothrow operator new
// (platform/nothrow/nothrow_new.cpp), nothing else.
BOOL PlatFailNothrowNew(void);

// Session of the calling process (TokenSessionId, ProcessIdToSessionId); 1 by
// default, 0 for a service.
void PlatSetSessionId(DWORD sessionId);
// A print server name ("\\NAME" or "NAME") whose pipes are this machine's own; names the test
// does not declare (and that are not this computer) are unreachable.
void PlatAddPrintServer(LPCWSTR serverName);
// The calling thread impersonates a client of another session (as the
// spooler does for a job's owner): its thread token answers sessionId in
// TokenSessionId. RevertToSelf ends it.
BOOL PlatImpersonateClient(DWORD sessionId);

// Modules. A module made missing (by base file name, any case; ".dll" when
// no extension is given) fails LoadLibrary and GetModuleHandle with
// ERROR_MOD_NOT_FOUND, system modules included.
void PlatSetModuleMissing(LPCWSTR fileName, BOOL missing);
// Windows path of the running program (GetModuleFileName(NULL), its folder
// for the module search). Default: the environment variable
// QX_PROGRAM_PATH, else the program's place in the machine root, else
// "C:\Program Files\<name>.exe". NULL puts the default back.
void PlatSetProgramPath(LPCWSTR windowsPath);

// System folders and files as the system's installers lay them down:
// writable by administrators and the system only, readable and runnable by
// users, whatever the source's mode or the umask. PlatMakeSystemFolder makes
// a folder of the root with its missing parents and sets every folder on the
// way down to it so (0755, no stored security descriptor), the root folder
// itself private to its owner (0700, made when missing); a folder on the way
// that is a link, or another user's, fails it with ERROR_ACCESS_DENIED,
// nothing changed there or at the link's target.
// PlatPlaceSystemFile copies a host file to a Windows path as a new file,
// 0755 when the source's owner may run it and 0644 otherwise, making its
// folder as PlatMakeSystemFolder does; the copy is written beside the file it
// replaces and renamed over it, so a copy that fails leaves the old file
// whole and one that succeeds leaves nothing of it, its stored security
// descriptor included. FALSE with the last error on failure.
BOOL PlatMakeSystemFolder(LPCWSTR windowsPath);
BOOL PlatPlaceSystemFile(const char *hostSource, LPCWSTR windowsPath);

// The longest a call waits for file locks that someone besides the caller's
// own user can hold (the event log, profiles, the spooler's and CryptoAPI's
// lock files, when they are another's or others can open them outside a
// private root), in real milliseconds whatever the clock, one bound for the
// whole call; past it the call fails with ERROR_SHARING_VIOLATION and changes
// nothing. 5000 by default and after PlatResetState.
void PlatSetLockWaitLimit(DWORD milliseconds);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// The cryptographic random source (SystemFunction036). With a pattern of
// count bytes, requests are filled from it cyclically, each continuing where
// the last ended, so tests know every byte; count 0 restores the host source.
// With failure on, every request fails. Reset: the host source, no failure.
void PlatSetRandomPattern(const BYTE *pattern, DWORD count);
void PlatSetRandomFailure(BOOL fail);
// While error is nonzero, CryptProtectData fails with it and protects
// nothing. Reset: 0.
void PlatSetProtectDataFailure(DWORD error);
#ifdef __cplusplus
}
#endif

// GDI, for tests and demo tools.
#ifdef __cplusplus
extern "C" {
#endif
// Writes what a DC (a memory DC's bitmap, a window DC's visible part) or a
// bitmap holds as an RGB PNG file.
BOOL PlatSaveSnapshotPng(HGDIOBJ dcOrBitmap, const char *hostPath);
// Records the drawing calls made on a DC (one line each, logical coordinates),
// the fonts selected into it and its ExtEscape calls (code, input size) from
// now on; PlatGetDCRecord copies them, lines ended by '\n' (two-call size
// protocol: returns the size needed with the terminating NUL when too small).
void PlatRecordDC(HDC hdc, BOOL on);
DWORD PlatGetDCRecord(HDC hdc, char *buffer, DWORD cch);
// Makes the fixed-metric test font "QX Test Fixed" available (1000 units per
// em, ascent 800, descent 200, every printable ASCII glyph a box of its whole
// 500-unit cell, the space empty).
void PlatAddTestFont(void);
// The test font once more under another family name, enumerated with the
// character set given (a vertical-writing '@' family, a double-byte family).
void PlatAddTestFontAlias(LPCWSTR face, BYTE charSet);
// While on, the test font and its aliases are drawn with the real family
// DejaVu Sans (its glyphs and metrics), so that pictures of windows whose
// fixtures choose the test font can be read. Off by default and after
// PlatResetState.
void PlatShowTestFontReal(BOOL on);
// Colour depth of the screen for DCs made from now on: 8 makes a palette device.
void PlatSetScreenBitsPerPixel(INT bitsPerPixel);
#ifdef __cplusplus
}
#endif

// Spooler, for tests, the installer and demo tools. Printers and drivers are
// added with AddPrinterDriverW (level 3) and AddPrinterW (level 2) of
// winspool.h; the driver's files must already be in the driver folder
// (GetPrinterDriverDirectoryW + "\3") or be given as full Windows paths.
// Spool files are "C:\Windows\System32\spool\PRINTERS\<job id, 5 digits>.SPL",
// each with the job's description beside it (".SHD"). Every process is the
// spooler of its own jobs; its first use of the queue on a root takes up
// the jobs of processes that died (a finished job waits to be played again
// from its beginning; a spool file or description that cannot be played
// whole is removed, with a warning from source "Print" in the event log).
#ifdef __cplusplus
extern "C" {
#endif
// Whether the calling process is the spooler itself (no UI; full access as
// the system). Off: an interactive application. The spooler's own calls
// into drivers and monitors always run as the spooler.
void PlatSetSpoolerCaller(BOOL isSpooler);
BOOL PlatIsSpoolerCaller(void);
// Makes the nth use (1 = the next) from now of the spooler call named api
// ("GetJobW", "WritePrinter", ...) fail with error; nth 0 clears it. Four
// steps of the spooler's own can fail as well: "QueueLock" (the spool
// folder's lock across processes), "SaveJobDescription" (a job's
// description written beside its spool file), "PerUserDevMode" (a user's
// own settings of a printer written to the registry) and "PortFileNote"
// (where a job played to a file port begins in its file, noted in the
// port's lock file; the port's StartDocPort fails and nothing is written).
void PlatFailSpoolCall(const char *api, DWORD nth, DWORD error);
// Short writes: while on, each WritePrinter takes at most maxBytesPerCall
// bytes (0: none, still answering TRUE) and reports what it took.
void PlatLimitWritePrinter(BOOL on, DWORD maxBytesPerCall);
// A spool folder that stays full: from the nth WritePrinter call (1 = the
// next) on, every call fails with error, or with error 0 takes nothing while
// answering TRUE; nth 0 ends it.
void PlatStopWritePrinter(DWORD nth, DWORD error);
// A disk that fills up under the jobs' own files: from now on the bytes
// written to spool files (WritePrinter) and to the files jobs are printed to
// find room for `room` more in all; the host write that reaches past it
// takes what fits and fails with hostError (an errno value: ENOSPC for a
// full disk), as does every later one. hostError 0 ends it.
void PlatLimitJobFileRoom(ULONGLONG room, int hostError);
// The same for the files file ports (and parallel ports) write jobs to, and
// for the event log's file: each its own disk, as PlatLimitJobFileRoom's.
void PlatLimitPortFileRoom(ULONGLONG room, int hostError);
void PlatLimitEventLogRoom(ULONGLONG room, int hostError);
// Calls step(context) in the calling process before each write-like host
// call the spooler makes from a document's start on (the job-id counter,
// spool files and descriptions made, written, renamed and removed, the
// notes in ports' lock files, file ports' files opened, written and cut
// back), so that a test can stop a process at a chosen one; NULL ends it.
void PlatOnSpoolWrite(void (*step)(void *context), void *context);
// What file ports tell a port's file by from then on, in the notes of jobs
// begun, so that a killed play's bytes are cut back from that file only: 0
// all the file system offers (its birth time first); 1 as where it keeps no
// birth time (the inode generation, else the file's own bytes); 2 as where
// it keeps neither (the file's own bytes before the job, the job's first
// bytes and the length its writes make the file).
void PlatLimitPortFileTells(DWORD level);

// A printer of the root reached as a connection through the print server
// serverName ("\\NAME" or "NAME"; NULL or "" ends it), shared there as
// shareName (NULL: its own share name, else its name). Its PRINTER_INFO_2
// then reports "\\NAME" as server, "\\NAME\<printer>" as name, the share
// name, and PRINTER_ATTRIBUTE_NETWORK and _SHARED in place of _LOCAL.
// OpenPrinterW takes "\\NAME\<printer>" and the client-side rendering name
// "\\CSR|NAME\<printer>" (any case), whose PRINTER_INFO_2 keeps the name
// opened; NAME's pipes are this machine's in every process of the root.
BOOL PlatSetPrinterServer(LPCWSTR printerName, LPCWSTR serverName, LPCWSTR shareName);

// Ports. Each is kept in the registry of the root under its port monitor
// ("Local Port", "Standard TCP/IP Port", "USB Monitor", ...) and listed by
// EnumPortsW. Names are compared without regard to case.
// A port writing every job to a file of the root (appending).
BOOL PlatAddFilePort(LPCWSTR portName, LPCWSTR windowsFile);
// A raw TCP port: each job is one connection to address:port (dotted IPv4).
BOOL PlatAddTcpPort(LPCWSTR portName, const char *address, WORD port);
// A parallel port ("LPT1:") writing to a file of the root; it answers the
// IEEE 1284 controls with the modes given (read/write masks as in
// PARCLASS_NEGOTIATION_MASK) and IOCTL_PAR_QUERY_DEVICE_ID with deviceId.
typedef struct PlatParallelPort {
  LPCWSTR windowsFile;
  const char *deviceId;   // IEEE 1284 device ID text, NULL for none
  WORD deviceCaps;        // IOCTL_PAR_GET_DEVICE_CAPS answer
  WORD defaultReadMode;   // IOCTL_PAR_GET_DEFAULT_MODES answer
  WORD defaultWriteMode;
  DWORD readTimeoutMs;    // IOCTL_SERIAL_GET_TIMEOUTS constants
  DWORD writeTimeoutMs;
} PlatParallelPort;
BOOL PlatAddParallelPort(LPCWSTR portName, const PlatParallelPort *settings);
// A USB Monitor port: jobs go to the fake USB printer named like the port
// (PlatAddUsbPrinter: Base Name + three-digit Port Number, or the vendor
// device's name); without one they fail with ERROR_DEVICE_NOT_CONNECTED.
BOOL PlatAddDevicePort(LPCWSTR portName, LPCWSTR devicePath);
// A port listed under another monitor name (e.g. "Internet Port") that the
// spooler cannot open (ERROR_NOT_SUPPORTED).
BOOL PlatAddListedPort(LPCWSTR portName, LPCWSTR monitorName, LPCWSTR description);

// Test ports (monitor "QX Test Port"): every call is logged ("OpenPort
// name", "StartDocPort printer job", "WritePort n -> k", ...); the bytes
// taken are kept. The port takes at most bytesPerCall bytes per WritePort
// (0: all), fails the WritePort calls numbered failFrom .. failFrom+failCount-1
// (1 = first, counted over the port's life) with failError, and takes nothing
// (answering TRUE, 0 written) while the virtual clock is before stallUntilTick.
typedef struct PlatTestPort {
  DWORD bytesPerCall;
  DWORD failFrom;
  DWORD failCount;
  DWORD failError;
  ULONGLONG stallUntilTick; // GetTickCount64 value
  BOOL failOpen;            // OpenPort fails with failError
} PlatTestPort;
BOOL PlatAddTestPort(LPCWSTR portName, const PlatTestPort *behaviour);
// Log lines of a test port ('\n' after each) and the bytes it took; both
// return the size needed (with the NUL for the log) and copy when it fits.
DWORD PlatGetTestPortLog(LPCWSTR portName, char *buffer, DWORD cch);
DWORD PlatGetTestPortData(LPCWSTR portName, BYTE *buffer, DWORD cb);

// Monitors: a language monitor library (file name in the system folder)
// registered under monitorName; a driver names it in DRIVER_INFO_3
// pMonitorName, and the spooler plays the printer's jobs through it.
BOOL PlatAddMonitor(LPCWSTR monitorName, LPCWSTR dllFileName);
// Plays every finished job that is waiting (printers not paused) now, also
// those taken up from a process that died; the spooler does this itself at
// EndDocPrinter and when a printer or job is resumed.
void PlatRunSpooler(void);
#ifdef __cplusplus
}
#endif

// Language-monitor tests: test ports as parallel ports, and the port
// monitor's table of a port, as the spooler hands it to OpenPortEx.
#ifdef __cplusplus
extern "C" {
#endif
// A test port whose name begins with "LPT" answers the IEEE 1284 and serial
// time-out controls through GetPrinterDataFromPort (default: capabilities 0,
// default modes NIBBLE/CENTRONICS, time-outs 0) and logs each as
// "GetPrinterDataFromPort 0x<code>" (a negotiation adds " <read>/<write>"
// in hex). Set after PlatAddTestPort; it takes effect at the next OpenPort.
// Controls listed in failControls (0: unused) fail with ERROR_GEN_FAILURE.
typedef struct PlatTestParallel {
  WORD deviceCaps;       // IOCTL_PAR_GET_DEVICE_CAPS answer
  WORD defaultReadMode;  // IOCTL_PAR_GET_DEFAULT_MODES answer, also the mode at open
  WORD defaultWriteMode;
  DWORD readTimeoutMs;   // IOCTL_SERIAL_GET_TIMEOUTS constants
  DWORD writeTimeoutMs;
  DWORD failControls[4];
} PlatTestParallel;
BOOL PlatSetTestPortParallel(LPCWSTR portName, const PlatTestParallel *settings);
// Copies the port monitor's table (136 bytes, MONITOR of winsplp.h) of a
// port; FALSE with ERROR_UNKNOWN_PORT for a port that does not exist.
BOOL PlatGetPortMonitorTable(LPCWSTR portName, void *monitorTable, DWORD cbTable);
#ifdef __cplusplus
}
#endif

// Graphics-engine tests: a colour translation between two engine palettes
// (EngCreatePalette), as the engine hands one to a driver's blit; freed with
// PlatDeleteXlateObj. NULL with ERROR_INVALID_PARAMETER for a handle that is
// not a palette.
#ifdef __cplusplus
extern "C" {
#endif
struct _XLATEOBJ;
struct _XLATEOBJ *PlatCreateXlateObj(HPALETTE source, HPALETTE target);
void PlatDeleteXlateObj(struct _XLATEOBJ *xlate);
#ifdef __cplusplus
}
#endif

// Graphics-engine tests: engine objects as the engine hands them to a driver.
// A clip object for the union of `count` rectangles (DC_TRIVIAL over the
// surface size when count is 0; DC_RECT for one rectangle, DC_COMPLEX for
// more), freed with PlatDeleteClipObj. A path from a description in device
// pixels (decimals allowed): "M x,y" starts a figure, "L x,y ..." adds lines,
// "C x1,y1 x2,y2 x3,y3 ..." adds Beziers, "Z" closes the figure; NULL for a
// malformed description; ellipse sets PO_ELLIPSE; freed with EngDeletePath.
// A transform (XFORMOBJ_iGetXform gives its kind), freed with
// PlatDeleteXformObj. A brush of solid colour iSolidColor (0xFFFFFFFF for a
// pattern brush); with a realize function, BRUSHOBJ_pvGetRbrush realizes it
// once by calling realize(brush, target, pattern, mask, xlate, hatch).
// Freed with PlatDeleteBrushObj.
#ifdef __cplusplus
extern "C" {
#endif
struct _CLIPOBJ;
struct _PATHOBJ;
struct _XFORMOBJ;
struct _BRUSHOBJ;
struct _SURFOBJ;
struct _CLIPOBJ *PlatCreateClipObj(const RECTL *rects, ULONG count, SIZEL surface);
void PlatDeleteClipObj(struct _CLIPOBJ *clip);
struct _PATHOBJ *PlatCreatePathObj(const char *description, BOOL ellipse);
struct _XFORMOBJ *PlatCreateXformObj(double m11, double m12, double m21, double m22, double dx, double dy);
void PlatDeleteXformObj(struct _XFORMOBJ *xform);
typedef BOOL(APIENTRY *PFN_PlatRealizeBrush)(struct _BRUSHOBJ *, struct _SURFOBJ *, struct _SURFOBJ *,
                                             struct _SURFOBJ *, struct _XLATEOBJ *, ULONG);
struct _BRUSHOBJ *PlatCreateBrushObj(ULONG solidColour, PFN_PlatRealizeBrush realize, struct _SURFOBJ *target,
                                     struct _SURFOBJ *pattern, struct _SURFOBJ *mask, struct _XLATEOBJ *xlate,
                                     ULONG hatch);
void PlatDeleteBrushObj(struct _BRUSHOBJ *brush);
#ifdef __cplusplus
}
#endif

// Fake USB printers, made by a test in its own process. A printer of the
// USB printing class is a device interface of GUID_DEVINTERFACE_USBPRINT
// whose key holds "Base Name" (when given) and "Port Number"; a printer of
// the vendor driver is the device "\\.\<deviceName>" with its pipes
// "\\.\<deviceName>\PIPEnn" (nn: the endpoint's 0-based place in the first
// interface of the configuration descriptor). Both sit in the USB tree under
// host controller "\\.\HCD<hostController>", behind the hubs on the root-hub
// ports hubPorts[0], then hubPorts[1], ..., at port `port` of the last hub.
//
// Bytes written to a printer are kept and read by a PJL responder: between
// universal exit language commands, each query line ("@PJL INFO x",
// "@PJL DINQUIRE x", "@PJL QELEACHINFO x") queues the echoed line, "\r\n",
// the body set for that line and a form feed; a line without a body answers
// "?\r\n". Default bodies (a printer with every option, 256 MB, job
// limitation OFF):
//   @PJL DINQUIRE INTRAY3SIZE .. INTRAY7SIZE  "LETTER\r\n"
//   @PJL INFO QELREVISION   "CONTROLLER=\"01.00.00\"\r\nDUPLEX=\"01.02.03\"\r\n"
//   @PJL QELEACHINFO OUTBIN "OUTBIN=\"STANDARD OPTIONALOUTBIN1\"\r\n"
//   @PJL INFO FILESYS       "\"HDD0\" 40000000000\r\n"
//   @PJL INFO QELPUNCHUNIT  "FOURHOLE\r\n"
//   @PJL QELEACHINFO MEMORY "MEMORY=268435456\r\n"
//   @PJL DINQUIRE QELJOBLIMITATIONMODE "OFF\r\n"
// Every call is logged per printer: "open <name>", "close <name>",
// "control 0x<code> in <n> out <n> -> <bytes returned>" (or "-> error <e>"),
// "vendor set <hex>" / "vendor get <hex>" with the request block, "write n -> k",
// "read n -> k" (at the transfer's end) and "cancel <n>" (transfers ended).
#ifdef __cplusplus
extern "C" {
#endif
#define PLAT_USB_CLASS 1
#define PLAT_USB_VENDOR 2
typedef struct PlatUsbPrinter {
  DWORD personality;      // PLAT_USB_CLASS or PLAT_USB_VENDOR
  LPCWSTR baseName;       // class: "Base Name", NULL: value absent
  DWORD portNumber;       // class: "Port Number"
  LPCWSTR deviceName;     // vendor: the device's name
  LPCWSTR driverKey;      // class: device property "driver"; NULL: one is made up
  DWORD hostController;   // 0..9
  const BYTE *hubPorts;   // chain of hub ports from the root hub (NULL: on the root hub)
  DWORD hubDepth;
  DWORD port;             // port of the device on the last hub (1-based)
  BOOL pipesReversed;     // vendor, without endpoints in the descriptor: PIPE00 IN and PIPE01 OUT
} PlatUsbPrinter;
// Returns the printer's id (1, 2, ... in order made) or 0 for bad settings.
DWORD PlatAddUsbPrinter(const PlatUsbPrinter *printer);
// Scripted answers, byte for byte (malformed ones allowed). The device ID is
// given as the device keeps it, with its 2-byte big-endian length first: the
// vendor control returns it whole, the class control the text after it (as
// long as the length says, cut at what there is).
BOOL PlatUsbSetDescriptors(DWORD id, const BYTE *device, DWORD cbDevice, const BYTE *configuration,
                           DWORD cbConfiguration);
BOOL PlatUsbSetDeviceId(DWORD id, const BYTE *deviceId, DWORD cb);
BOOL PlatUsbSetStatus(DWORD id, BYTE status); // 0x18 by default
// The body the PJL responder answers a query line with (NULL: "?\r\n").
BOOL PlatUsbSetPjlReply(DWORD id, const char *queryLine, const char *body);
// The reply of vendor GET requests other than the data-waiting question.
BOOL PlatUsbSetVendorReply(DWORD id, const BYTE *reply, DWORD cb);
// Bytes the printer sends on its own, readable delayMs from now.
BOOL PlatUsbQueueReply(DWORD id, const BYTE *bytes, DWORD cb, DWORD delayMs);

typedef struct PlatUsbTiming {
  DWORD replyDelayMs;     // replies readable this long after their query arrived
  DWORD writeBytesPerMs;  // 0: each write is taken at once
  DWORD stallAfterBytes;  // nothing more is taken once this many were received in all (0: never)
} PlatUsbTiming;
BOOL PlatUsbSetTiming(DWORD id, const PlatUsbTiming *timing);

typedef struct PlatUsbFaults {
  BOOL silent;                // no replies; the data-waiting question answers none
  DWORD maxReadBytes;         // at most this many bytes per read (0: no limit)
  const char *garbage;        // bytes queued before every reply (NULL: none)
  BOOL dropEcho;              // replies come without their echoed line
  ULONGLONG busyFromTick;     // status reads give busyStatus from this tick on (0: never)
  BOOL busyWhileWriting;      // status reads give busyStatus while a write is pending
  BYTE busyStatus;            // the not-ready status byte
  DWORD failControl;          // this I/O control fails with failControlError (0: none)
  DWORD failControlError;
  DWORD failReadError;        // reads fail at once with this error (0: none)
  ULONGLONG disconnectAtTick; // 0: never
  DWORD disconnectAfterBytes; // disconnect once this many bytes were received (0: never)
  DWORD disconnectError;      // what open handles fail with (0: ERROR_DEVICE_NOT_CONNECTED)
  DWORD reconnectAfterMs;     // back this long after a disconnect (0: only by PlatUsbReconnect)
} PlatUsbFaults;
BOOL PlatUsbSetFaults(DWORD id, const PlatUsbFaults *faults);
// Disconnects now: pending transfers and open handles fail with `error`
// (0: ERROR_DEVICE_NOT_CONNECTED), the printer leaves the enumeration and
// its names stop opening. Reconnecting brings it back for new handles.
BOOL PlatUsbDisconnect(DWORD id, DWORD error);
BOOL PlatUsbReconnect(DWORD id);
// The log lines ('\n' after each) and the bytes received; both return the
// size needed (with the NUL for the log) and copy when it fits.
DWORD PlatUsbGetLog(DWORD id, char *buffer, DWORD cch);
DWORD PlatUsbGetReceived(DWORD id, BYTE *buffer, DWORD cb);
#ifdef __cplusplus
}
#endif
