// tick counts, Sleep, system and local time, time zones.
#pragma once
#include "wintypes.h"
#include "winerror.h"

#ifndef INFINITE
// All bits set, so as a DWORD it is also the largest count: a computed timeout that reaches it
// waits forever.
#define INFINITE 0xFFFFFFFF
#endif
// What SleepEx returns when an alertable sleep is ended early by a completion routine; it returns
// 0 when the time ran out.
#define WAIT_IO_COMPLETION 0x000000C0L

#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)

// Biases are minutes with UTC = local time + bias. One hour east of UTC has Bias -60, and a
// DaylightBias of -60 makes -120 in summer.
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  // A wMonth of 0 means there is no switch. With wYear 0 the date is a rule: wDay is then the week
  // of the month, 5 meaning the last.
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardName) == 4 &&
              offsetof(TIME_ZONE_INFORMATION, StandardDate) == 68 &&
              offsetof(TIME_ZONE_INFORMATION, StandardBias) == 84 &&
              offsetof(TIME_ZONE_INFORMATION, DaylightName) == 88 &&
              offsetof(TIME_ZONE_INFORMATION, DaylightDate) == 152 &&
              offsetof(TIME_ZONE_INFORMATION, DaylightBias) == 168);

#ifdef __cplusplus
extern "C" {
#endif

// Wraps to 0 after 2^32 ms, about 49.7 days. Subtract as DWORD: from 0xFFFFFF00 to 0x00000100
// gives 0x200, or 512 ms.
WINBASEAPI DWORD WINAPI GetTickCount(void);
WINBASEAPI ULONGLONG WINAPI GetTickCount64(void);
WINBASEAPI void WINAPI Sleep(DWORD dwMilliseconds);
WINBASEAPI DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);

WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *lpSystemTime, LPFILETIME lpFileTime);
WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime, LPSYSTEMTIME lpSystemTime);
// Applies the bias in force now, not the one valid on the given date.
WINBASEAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *lpFileTime, LPFILETIME lpLocalFileTime);
WINBASEAPI BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *lpLocalFileTime, LPFILETIME lpFileTime);
WINBASEAPI BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION *lpTimeZoneInformation,
                                                       const SYSTEMTIME *lpUniversalTime, LPSYSTEMTIME lpLocalTime);
WINBASEAPI DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
// Gives -1, 0 or 1 for earlier, equal or later.
WINBASEAPI LONG WINAPI CompareFileTime(const FILETIME *lpFileTime1, const FILETIME *lpFileTime2);
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency);

#ifdef __cplusplus
}
#endif
