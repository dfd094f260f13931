// Controls of the platform stand-in for tests, the installer and demo tools.
// Deliverables never call these.
#pragma once
#include "wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// The machine root: the host folder standing for drive C:. Taken from the
// environment variable QX_MACHINE_ROOT unless a caller sets it.
void PlatSetMachineRoot(const char *hostPath);
const char *PlatGetMachineRoot(void);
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

// Session of the calling process (TokenSessionId, ProcessIdToSessionId); 1 by
// default, 0 for a service.
void PlatSetSessionId(DWORD sessionId);

// Modules. A module made missing (by base file name, any case; ".dll" when
// no extension is given) fails LoadLibrary and GetModuleHandle with
// ERROR_MOD_NOT_FOUND, system modules included.
void PlatSetModuleMissing(LPCWSTR fileName, BOOL missing);
// Windows path of the running program (GetModuleFileName(NULL), its folder
// for the module search). Default: the environment variable
// QX_PROGRAM_PATH, else the program's place in the machine root, else
// "C:\Program Files\<name>.exe". NULL puts the default back.
void PlatSetProgramPath(LPCWSTR windowsPath);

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
// Records the drawing calls made on a DC (one line each, logical coordinates)
// from now on; PlatGetDCRecord copies them, lines ended by '\n' (two-call size
// protocol: returns the size needed with the terminating NUL when too small).
void PlatRecordDC(HDC hdc, BOOL on);
DWORD PlatGetDCRecord(HDC hdc, char *buffer, DWORD cch);
// Makes the fixed-metric test font "QX Test Fixed" available (1000 units per
// em, ascent 800, descent 200, every printable ASCII glyph a box of its whole
// 500-unit cell, the space empty).
void PlatAddTestFont(void);
// Colour depth of the screen for DCs made from now on: 8 makes a palette device.
void PlatSetScreenBitsPerPixel(INT bitsPerPixel);
#ifdef __cplusplus
}
#endif
