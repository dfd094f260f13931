// Windows version and system information, settable per test.
#include "paths.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {
namespace {

// Keeps one mutex-guarded version record and an atomic WOW64 flag, and answers the Windows version
// queries from them. The Plat setters change this state and the reset hook puts the defaults back.
// Version readers take a copy through Get and format it after the lock is released, so one call
// cannot mix two settings. GetNativeSystemInfo uses none of this state: it reports fixed values
// and the host's processor count.
struct Version {
  DWORD major = 6, minor = 1, build = 7601;
  std::u16string servicePack = u"Service Pack 1";
  DWORD platformId = VER_PLATFORM_WIN32_NT;
};
std::mutex &VersionLock() { static std::mutex m; return m; }
Version &CurrentVersion() { static Version v; return v; }
std::atomic<BOOL> wow64{FALSE};

ResetHook versionReset([] {
  std::lock_guard<std::mutex> g(VersionLock());
  CurrentVersion() = Version();
  wow64 = FALSE;
});

Version Get() {
  std::lock_guard<std::mutex> g(VersionLock());
  return CurrentVersion();
}

// Service pack number from its text ("Service Pack 3" gives 3).
WORD ServicePackMajor(const std::u16string &sp) {
  // Text made only of digits gives npos and is read from its start. Text that does not end in a
  // digit leaves nothing for the loop, so the result is 0.
  size_t i = sp.find_last_not_of(u"0123456789");
  i = i == std::u16string::npos ? 0 : i + 1;
  WORD n = 0;
  for (; i < sp.size(); ++i) n = WORD(n * 10 + (sp[i] - u'0'));
  return n;
}

// GetVersionEx for either character form: the caller's size chooses the
// plain or the extended record.
template <class Ex, class Info, class Convert> BOOL FillVersion(Info *info, Convert convert) {
  if (!info) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(Info) && size != sizeof(Ex)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Version v = Get();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platformId;
  auto sp = convert(v.servicePack);
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // At most 127 units go into the zeroed field, so a longer text is cut and still ends in a zero.
  std::memcpy(info->szCSDVersion, sp.data(), std::min<size_t>(sp.size(), 127) * sizeof(sp[0]));
  if (size == sizeof(Ex)) {
    Ex *ex = reinterpret_cast<Ex *>(info);
    ex->wServicePackMajor = ServicePackMajor(v.servicePack);
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100; // single-user terminal services, as on a workstation
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

void PlatSetWindowsVersion(DWORD major, DWORD minor, DWORD build, LPCWSTR servicePack) {
  std::lock_guard<std::mutex> g(VersionLock());
  // The platform has its own setter, so its value is carried over into the new record.
  DWORD platformId = CurrentVersion().platformId;
  CurrentVersion() = Version{major, minor, build, std::u16string(View(servicePack)), platformId};
}

void PlatSetWindowsPlatform(DWORD platformId) {
  std::lock_guard<std::mutex> g(VersionLock());
  CurrentVersion().platformId = platformId;
}

void PlatSetWow64(BOOL on) { wow64 = on ? TRUE : FALSE; }

DWORD WINAPI GetVersion(void) {
  Version v = Get();
  DWORD notNt = v.platformId == VER_PLATFORM_WIN32_NT ? 0 : 0x80000000u;
  // Version 6.1.7601 on NT gives 0x1DB10106: build 0x1DB1 in the high word, then minor 01 and
  // major 06. The build is held to 15 bits because the top bit marks a platform other than NT.
  return (v.major & 0xFF) | (v.minor & 0xFF) << 8 | (v.build & 0x7FFF) << 16 | notNt;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  return FillVersion<OSVERSIONINFOEXW>(info, [](const std::u16string &s) { return s; });
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  return FillVersion<OSVERSIONINFOEXA>(info, [](const std::u16string &s) { return AnsiFromWide(s); });
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO si) {
  if (!si) return;
  std::memset(si, 0, sizeof *si);
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  DWORD cpus = std::max(1u, std::min(64u, std::thread::hardware_concurrency()));
  si->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  si->dwPageSize = 4096;
  si->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  si->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  // Shifting a 64-bit value by 64 is undefined, so 64 processors take the all-ones branch; 4
  // processors give 0xF.
  si->dwActiveProcessorMask = cpus == 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << cpus) - 1;
  si->dwNumberOfProcessors = cpus;
  si->dwProcessorType = PROCESSOR_AMD_X8664;
  si->dwAllocationGranularity = 65536;
  si->wProcessorLevel = 6;
  si->wProcessorRevision = 0;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO si) { GetNativeSystemInfo(si); }

BOOL WINAPI IsWow64Process(HANDLE, PBOOL result) {
  if (!result) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *result = wow64.load();
  return TRUE;
}

} // extern "C"
