// system information, version, identity, Winsock, NetBIOS, event log.
#pragma once
#include "wintypes.h"
#include "winerror.h"

// Version.
#define VER_PLATFORM_WIN32s 0
// The platform ids are plain numbers that dwPlatformId holds one at a time, so compare with == and
// never test them as bits.
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
// Values for wProductType. They are separate numbers, not flags: VER_NT_SERVER (3) has both bits
// of the two before it, so a bit test for a workstation would also match a server.
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

// The caller puts sizeof the structure in dwOSVersionInfoSize before calling GetVersionExA, which
// uses it to tell this layout from the longer one. The size is five DWORDs plus 128 one-byte
// characters: 20 + 128 = 148.
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
// Same fields as the narrow form, but the text takes two bytes a character, so the size is 20 +
// 256 = 276.
typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
// Starts with exactly the fields of OSVERSIONINFOA, so a pointer to it can be cast to
// LPOSVERSIONINFOA for GetVersionExA. dwOSVersionInfoSize must then be 156, or the fields after
// szCSDVersion are not asked for.
typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;
// Wide counterpart: the shared part ends at 276 and the three WORDs and two BYTEs bring it to 284.
// Keep the leading fields in step with OSVERSIONINFOW, because callers cast between the two.
typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
// The names without a suffix mean the wide structures, so they go with GetVersionExW and not with
// GetVersionExA.
typedef OSVERSIONINFOW OSVERSIONINFO, *LPOSVERSIONINFO;
typedef OSVERSIONINFOEXW OSVERSIONINFOEX, *LPOSVERSIONINFOEX;
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOEXW) == 284);
static_assert(offsetof(OSVERSIONINFOA, dwMajorVersion) == 4 && offsetof(OSVERSIONINFOA, dwMinorVersion) == 8 &&
              offsetof(OSVERSIONINFOA, dwBuildNumber) == 12 && offsetof(OSVERSIONINFOA, dwPlatformId) == 16 &&
              offsetof(OSVERSIONINFOA, szCSDVersion) == 20 && offsetof(OSVERSIONINFOW, szCSDVersion) == 20);
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148 && offsetof(OSVERSIONINFOEXA, wSuiteMask) == 152 &&
              offsetof(OSVERSIONINFOEXA, wProductType) == 154 && offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276 &&
              offsetof(OSVERSIONINFOEXW, wServicePackMinor) == 278 && offsetof(OSVERSIONINFOEXW, wProductType) == 282);

// System information.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xffff
#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

// Filled by GetSystemInfo and GetNativeSystemInfo; there is no size field for the caller to set.
typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      // Shares storage with dwOemId: on little-endian x64 this is its low 16 bits. It holds a
      // PROCESSOR_ARCHITECTURE_ value, while dwProcessorType holds a PROCESSOR_ value such as
      // 8664.
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  // One bit for each processor, which is why it is pointer-sized: a DWORD would stop at 32
  // processors.
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  // Addresses for reserved regions are rounded to this unit, which may be larger than dwPageSize,
  // so the two must not be swapped.
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
static_assert(sizeof(SYSTEM_INFO) == 48 && offsetof(SYSTEM_INFO, dwPageSize) == 4 &&
              offsetof(SYSTEM_INFO, lpMinimumApplicationAddress) == 8 &&
              offsetof(SYSTEM_INFO, lpMaximumApplicationAddress) == 16 &&
              offsetof(SYSTEM_INFO, dwActiveProcessorMask) == 24 && offsetof(SYSTEM_INFO, dwNumberOfProcessors) == 32 &&
              offsetof(SYSTEM_INFO, dwProcessorType) == 36 && offsetof(SYSTEM_INFO, dwAllocationGranularity) == 40 &&
              offsetof(SYSTEM_INFO, wProcessorLevel) == 44 && offsetof(SYSTEM_INFO, wProcessorRevision) == 46);

// Identity.
#define MAX_COMPUTERNAME_LENGTH 15
// Does not count the terminating null, nor does MAX_COMPUTERNAME_LENGTH. Buffers need one more
// character: 257 here and 16 for the computer name.
#define UNLEN 256
// The numbers are part of the interface and have gaps (4, 5 and 11), so don't renumber them or
// loop over the range.
typedef enum EXTENDED_NAME_FORMAT {
  NameUnknown = 0,
  NameFullyQualifiedDN = 1,
  NameSamCompatible = 2,
  NameDisplay = 3,
  NameUniqueId = 6,
  NameCanonical = 7,
  NameUserPrincipal = 8,
  NameCanonicalEx = 9,
  NameServicePrincipal = 10,
  NameDnsDomain = 12,
  NameGivenName = 13,
  NameSurname = 14
} EXTENDED_NAME_FORMAT, *PEXTENDED_NAME_FORMAT;

// Event log.
#ifndef QX_PSID_DEFINED
#define QX_PSID_DEFINED
// The guard lets another header that uses the same macro define the type first. Here a PSID is
// just an untyped pointer.
typedef PVOID PSID;
#endif
#define EVENTLOG_SUCCESS 0x0000
// Although the values are single bits, an event has one type, passed as wType to ReportEventW or
// ReportEventA.
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

#ifdef __cplusplus
extern "C" {
#endif

// Packs the major version in the low byte and the minor in the next, so 5.1 has the low word
// 0x0105. Split it with LOBYTE and HIBYTE before comparing, since the raw number ranks minor above
// major.
WINBASEAPI DWORD WINAPI GetVersion(void);
WINBASEAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
WINBASEAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
WINBASEAPI void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// Differs from GetSystemInfo for a 32-bit process on 64-bit Windows, where this one reports the
// real processor architecture.
WINBASEAPI void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// The return value only says whether the query worked; the answer itself is stored through
// Wow64Process.
WINBASEAPI BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

// Returns the length without the null if the value fits, but the needed size with the null if it
// doesn't. A result of nSize or more therefore means the buffer was too small, and 0 may be an
// empty value or a failure.
WINBASEAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null lpValue removes the variable, which is different from setting it to an empty string.
WINBASEAPI BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// pcbBuffer carries the capacity in and the length out. On success that length includes the null,
// unlike the one from GetComputerNameA.
WINBASEAPI BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
WINBASEAPI BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
// Returns a one-byte BOOLEAN, not a BOOL, so don't call it through a pointer typed for a 32-bit
// result.
WINBASEAPI BOOLEAN WINAPI GetUserNameExA(EXTENDED_NAME_FORMAT NameFormat, LPSTR lpNameBuffer, PULONG nSize);
WINBASEAPI BOOLEAN WINAPI GetUserNameExW(EXTENDED_NAME_FORMAT NameFormat, LPWSTR lpNameBuffer, PULONG nSize);
// On success nSize becomes the length without the null, so a five-letter name gives 5, where
// GetUserNameA would give 6.
WINBASEAPI BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
WINBASEAPI BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

// The handle must be given back with DeregisterEventSource. A null server name means the local
// machine.
WINBASEAPI HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
WINBASEAPI HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);
// wNumStrings counts the pointers in lpStrings and dwDataSize the bytes at lpRawData; the two are
// independent and either may be 0.
WINBASEAPI BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                                    WORD wNumStrings, DWORD dwDataSize, LPCWSTR *lpStrings, LPVOID lpRawData);
WINBASEAPI BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                                    WORD wNumStrings, DWORD dwDataSize, LPCSTR *lpStrings, LPVOID lpRawData);
WINBASEAPI BOOL WINAPI DeregisterEventSource(HANDLE hEventLog);

// Message texts: the system's texts for error codes, or a caller's string,
// with inserts %1 to %99 (each optionally followed by !printf format!, "s"
// by default) taken from a va_list or, with FORMAT_MESSAGE_ARGUMENT_ARRAY,
// from an array of DWORD_PTR.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
// Needed when the text may contain inserts but no arguments are supplied; without it the formatter
// would read arguments that are not there.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
// Not a flag but the low byte of dwFlags, which holds a line width. Its eight bits stay clear of
// the flags, which begin at 0x100.
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
// Returns the characters stored without the null, or 0 on failure. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really the address of a pointer cast to LPWSTR, and
// the caller frees the result with LocalFree.
WINBASEAPI DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPWSTR lpBuffer, DWORD nSize, va_list *Arguments);

#ifdef __cplusplus
}
#endif

#include "winsock2.h"
#include "winnetbios.h"
