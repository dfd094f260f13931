// critical sections, interlocked, events, mutexes, file mappings, waits, threads, processes, module lists.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "wintime.h"

// Base for the index of the object that ended a wait: a result of 2 from WaitForMultipleObjects
// means lpHandles[2] when waiting for any one of them.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
// Also a base: 0x80 + i says that object i is a mutex whose owner ended without releasing it. The
// caller now owns that mutex, but the data it protects may be half changed.
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_TIMEOUT 258L
// Cast to DWORD so that it compares equal to the unsigned result of the wait calls. The reason is
// in GetLastError.
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// With at most 64 handles, signalled results stay in 0 to 63 and abandoned ones in 128 to 191, so
// neither range can reach WAIT_TIMEOUT at 258.
#define MAXIMUM_WAIT_OBJECTS 64
// Reported as the exit code of a thread or process that is still running. One that really exits
// with 259 looks the same, so use a wait to find out whether it has ended.
#define STILL_ACTIVE 259L

#ifndef DELETE
// These rights may already be defined by another header; the guard keeps that definition and
// avoids a redefinition.
#define DELETE 0x00010000L
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000L
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000L
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#endif

#define MUTEX_MODIFY_STATE 0x0001
// Comes to 0x001F0001. SYNCHRONIZE is the part that permits waiting on the handle.
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

#define PAGE_NOACCESS 0x01
// A protection is one choice from this list and is not built by joining values. The SEC_ flags
// below are what may be added to it.
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define SEC_RESERVE 0x04000000
#define SEC_COMMIT 0x08000000
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_EXECUTE 0x0020
// Comes to 0x000F001F. FILE_MAP_EXECUTE is 0x20 and lies outside it, so execute access has to be
// added explicitly.
#define FILE_MAP_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | 0x001F)

#define PROCESS_TERMINATE 0x0001
#define PROCESS_CREATE_THREAD 0x0002
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_DUP_HANDLE 0x0040
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
// Comes to 0x001FFFFF, which includes each process right listed above. Asking for less makes
// OpenProcess more likely to succeed; to read an exit code, the limited query right is enough.
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF)
#define THREAD_TERMINATE 0x0001
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF)

// The new thread, or the first thread of a new process, does not run until ResumeThread is called.
#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define DEBUG_PROCESS 0x00000001
#define DETACHED_PROCESS 0x00000008
// Cannot be combined with DETACHED_PROCESS: one asks for a new console, the other for none.
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
// Needed when lpEnvironment points to wide text; without it the block is read as ANSI, even by
// CreateProcessW.
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000
// The STARTF_ bits say which STARTUPINFO members count. A filled wShowWindow has no effect unless
// this bit is in dwFlags.
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_FORCEOFFFEEDBACK 0x00000080
// Makes the three standard handles count. They must be inheritable and bInheritHandles must be
// TRUE, or the child cannot use them.
#define STARTF_USESTDHANDLES 0x00000100

// Closes the source handle even when the duplication fails, so it must not be used or closed again
// afterwards.
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

// Layout as on x64; the lock itself lives behind DebugInfo.
typedef struct _RTL_CRITICAL_SECTION_DEBUG *PRTL_CRITICAL_SECTION_DEBUG;
// Initialize it before use and keep it at one address: a copy of the bytes would carry the same
// DebugInfo pointer and is not a second lock. Treat the members as private to the functions below.
typedef struct _RTL_CRITICAL_SECTION {
  PRTL_CRITICAL_SECTION_DEBUG DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 40 && offsetof(CRITICAL_SECTION, OwningThread) == 16 &&
              offsetof(CRITICAL_SECTION, SpinCount) == 32);

// The returned DWORD becomes the thread's exit code. WINAPI is part of the type, so define the
// routine with it rather than casting a different function.
typedef DWORD(WINAPI *PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Clear the whole record before filling it, so that reserved members are zero and unused handles
// are not stack garbage.
typedef struct _STARTUPINFOW {
  // Must hold the size of the record, 104, before the call. Four bytes of padding follow.
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  // Ends at byte 68; four bytes of padding place the next pointer at 72.
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
static_assert(sizeof(STARTUPINFOW) == 104 && sizeof(STARTUPINFOA) == 104);
static_assert(offsetof(STARTUPINFOW, lpReserved) == 8 && offsetof(STARTUPINFOW, lpDesktop) == 16 &&
              offsetof(STARTUPINFOW, lpTitle) == 24 && offsetof(STARTUPINFOW, dwX) == 32 &&
              offsetof(STARTUPINFOW, dwY) == 36 && offsetof(STARTUPINFOW, dwXSize) == 40 &&
              offsetof(STARTUPINFOW, dwYSize) == 44 && offsetof(STARTUPINFOW, dwXCountChars) == 48 &&
              offsetof(STARTUPINFOW, dwYCountChars) == 52 && offsetof(STARTUPINFOW, dwFillAttribute) == 56 &&
              offsetof(STARTUPINFOW, dwFlags) == 60 && offsetof(STARTUPINFOW, wShowWindow) == 64 &&
              offsetof(STARTUPINFOW, cbReserved2) == 66 && offsetof(STARTUPINFOW, lpReserved2) == 72 &&
              offsetof(STARTUPINFOW, hStdInput) == 80 && offsetof(STARTUPINFOW, hStdOutput) == 88 &&
              offsetof(STARTUPINFOW, hStdError) == 96);

// Filled in by a successful CreateProcess. The caller owns both handles and closes each one,
// including hThread when it is not needed; closing them does not stop the process.
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
static_assert(sizeof(PROCESS_INFORMATION) == 24 && offsetof(PROCESS_INFORMATION, hThread) == 8 &&
              offsetof(PROCESS_INFORMATION, dwProcessId) == 16 && offsetof(PROCESS_INFORMATION, dwThreadId) == 20);

// SizeOfImage is a DWORD between two pointers, so padding puts EntryPoint at 16. The module covers
// addresses from lpBaseOfDll up to, but not including, lpBaseOfDll + SizeOfImage.
typedef struct _MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
} MODULEINFO, *LPMODULEINFO;
static_assert(sizeof(MODULEINFO) == 24 && offsetof(MODULEINFO, SizeOfImage) == 8 &&
              offsetof(MODULEINFO, EntryPoint) == 16);

#ifdef __cplusplus
extern "C" {
#endif

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                             DWORD dwSpinCount);
// The owning thread may enter again without blocking, but each entry needs its own
// LeaveCriticalSection before another thread can get in.
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Returns FALSE at once instead of waiting. Leave the section only after TRUE.
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Call it when no thread holds or waits for the section. Using it again requires a new
// initialization.
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Returns the value after the change: from 5 it returns 6. Sequentially consistent ordering also
// makes these helpers full synchronization points for the data around them.
inline LONG InterlockedIncrement(LONG volatile *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
// Returns the new value, so a reference count may be tested for 0 on the result. Reading *p again
// instead would race with other threads.
inline LONG InterlockedDecrement(LONG volatile *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile *p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
// Returns the value before the addition, unlike InterlockedIncrement: with *p at 5 and v at 1 it
// returns 5 and leaves 6.
inline LONG InterlockedExchangeAdd(LONG volatile *p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
// Returns what *p held before the call, whether or not it was replaced. The caller detects success
// by comparing the result with the comparand it passed.
inline LONG InterlockedCompareExchange(LONG volatile *p, LONG exchange, LONG comparand) {
  // On a mismatch the builtin writes the value it found into comparand; on a match comparand
  // already equals it. With *p at 5, comparand 5 and exchange 9 store 9 and return 5; comparand 4
  // stores nothing and also returns 5. The false asks for the strong form: a spurious failure
  // would return the expected value and look like success.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile *p, LONGLONG v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
// Returns the old value, as the 32-bit form does.
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile *p, LONGLONG v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile *p, LONGLONG exchange, LONGLONG comparand) {
  // Same method as the 32-bit form: comparand ends up holding the previous value in both outcomes.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile *p, PVOID v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
// Suits one-time publication: exchange a new object against NULL. A NULL result means it was
// installed; otherwise the result is the object that got there first, and the caller disposes of
// its own.
inline PVOID InterlockedCompareExchangePointer(PVOID volatile *p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// Returns NULL on failure. If the name already exists, the existing event is opened, bManualReset
// and bInitialState are ignored, and GetLastError gives ERROR_ALREADY_EXISTS.
WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCSTR lpName);
WINBASEAPI HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// A manual-reset event stays set and releases every waiter until ResetEvent; an auto-reset event
// releases one waiter and clears itself.
WINBASEAPI BOOL WINAPI SetEvent(HANDLE hEvent);
WINBASEAPI BOOL WINAPI ResetEvent(HANDLE hEvent);

// When the named mutex already exists, bInitialOwner is ignored, so the caller must still wait for
// it before assuming ownership.
WINBASEAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
WINBASEAPI HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Only the owning thread can release it, once for each wait that succeeded.
WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE hMutex);

// Returns NULL on failure, while INVALID_HANDLE_VALUE as hFile asks for memory not backed by a
// named file. The size is split in two: 5 GiB is high 1 and low 0x40000000. Both zero mean the
// file's current size.
WINBASEAPI HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                            DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                            LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                            DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                            LPCSTR lpName);
WINBASEAPI HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// The offset must be a multiple of the allocation granularity, and a byte count of 0 maps through
// to the end. The view keeps the mapping alive after its handle is closed.
WINBASEAPI LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                       DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
// Takes the address that MapViewOfFile returned.
WINBASEAPI BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);
WINBASEAPI BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);

// A timeout of 0 tests the state without blocking. A successful wait can change the object: it
// takes a mutex or clears an auto-reset event.
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
WINBASEAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
// With bWaitAll FALSE and several objects signalled, the lowest index is reported, so a busy early
// handle can starve later ones.
WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds);

// Returns NULL on failure. What lpParameter points to must outlive its use by the thread. Closing
// the handle does not end the thread.
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId);
// Returns the previous suspend count, so 1 means the thread now runs; 0xFFFFFFFF is failure.
WINBASEAPI DWORD WINAPI ResumeThread(HANDLE hThread);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
WINBASEAPI void WINAPI ExitThread(DWORD dwExitCode);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI DWORD WINAPI GetThreadId(HANDLE Thread);
// A pseudo-handle that means whichever thread uses it. Use DuplicateHandle to get a real one
// before passing it to another thread.
WINBASEAPI HANDLE WINAPI GetCurrentThread(void);

WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);
WINBASEAPI HANDLE WINAPI GetCurrentProcess(void);
WINBASEAPI DWORD WINAPI GetProcessId(HANDLE Process);
// This process only: the handles it holds (a running thread and a mapped
// view count as one each).
WINBASEAPI BOOL WINAPI GetProcessHandleCount(HANDLE hProcess, PDWORD pdwHandleCount);
WINBASEAPI HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// lpCommandLine is not const because the call may write to it; pass a writable array, not a string
// literal.
WINBASEAPI BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                      LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                      LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                      DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                      LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
WINBASEAPI BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                      LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                      LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                      DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                                      LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
WINBASEAPI BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends the process without running its cleanup, and termination may still be in progress on
// return; wait on the handle to be sure.
WINBASEAPI BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);

WINBASEAPI BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                       HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                       DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);

// Sizes are in bytes: 24 in *lpcbNeeded means 3 modules of 8 bytes. The call can succeed with more
// needed than cb, so compare the two before trusting the list.
WINBASEAPI BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE *lphModule, DWORD cb, LPDWORD lpcbNeeded);
WINBASEAPI BOOL WINAPI GetModuleInformation(HANDLE hProcess, HMODULE hModule, LPMODULEINFO lpmodinfo, DWORD cb);
// nSize counts characters, not bytes. The result is the length copied, and 0 means failure.
WINBASEAPI DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
WINBASEAPI DWORD WINAPI GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename, DWORD nSize);
WINBASEAPI DWORD WINAPI GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize);
WINBASEAPI DWORD WINAPI GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName, DWORD nSize);

#ifdef __cplusplus
}
#endif
