// Files and folders by name: delete, copy, move, folders, attributes, free
// space, full paths and the current directory.
#include "files.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace plat;

namespace {

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Resolves and stats a path; FALSE with the Windows error when it is missing.
bool StatPath(LPCWSTR path, ResolvedPath &r, struct stat &st) {
  if (!ResolvePathOrFail(path, r)) return false;
  if (stat(r.host.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, r.host));
    return false;
  }
  return true;
}

std::string ParentOf(const std::string &host) { return host.substr(0, host.rfind('/')); }

// Converts ANSI arguments and calls the wide form.
template <class F> auto WithWide(LPCSTR a, F f) {
  if (!a) return f(static_cast<LPCWSTR>(nullptr));
  std::u16string w = WideFromAnsi(a);
  return f(w.c_str());
}

} // namespace

extern "C" {

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  ResolvedPath r;
  struct stat st;
  if (!ResolvePathOrFail(lpFileName, r)) return FALSE;
  if (lstat(r.host.c_str(), &st) != 0) return FailWith(ErrorFromErrno(errno, r.host));
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (AttributesOf(r.host, st) & FILE_ATTRIBUTE_READONLY) return FailWith(ERROR_ACCESS_DENIED);
  if (!CheckDeleteSharing(r.host)) return FALSE;
  if (unlink(r.host.c_str()) != 0) return FailWith(ErrorFromErrno(errno, r.host));
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  return WithWide(lpFileName, [](LPCWSTR w) { return DeleteFileW(w); });
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  ResolvedPath src;
  struct stat st;
  if (!StatPath(lpExistingFileName, src, st)) return FALSE;
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  DWORD attrs = AttributesOf(src.host, st);
  HANDLE in = CreateFileW(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  DWORD keep = attrs & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  HANDLE out = CreateFileW(lpNewFileName, GENERIC_WRITE, 0, nullptr, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS,
                           keep, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    CloseHandle(in);
    return FailWith(e);
  }
  std::string dstHost = HostPathOfFileHandle(out);
  char buf[65536];
  DWORD n = 0, written = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(in, buf, sizeof buf, &n, nullptr)) && n > 0)
    if (!(ok = WriteFile(out, buf, n, &written, nullptr))) break;
  DWORD e = ok ? 0 : GetLastError();
  FILETIME write;
  if (ok) GetFileTime(in, nullptr, nullptr, &write), SetFileTime(out, nullptr, nullptr, &write);
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) {
    unlink(dstHost.c_str());
    return FailWith(e);
  }
  StoreAttributes(dstHost, (attrs & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE);
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  std::u16string s = WideFromAnsi(lpExistingFileName), d = WideFromAnsi(lpNewFileName);
  return CopyFileW(lpExistingFileName ? s.c_str() : nullptr, lpNewFileName ? d.c_str() : nullptr, bFailIfExists);
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (!lpNewFileName || (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT)) return FailWith(ERROR_INVALID_PARAMETER);
  ResolvedPath src, dst;
  struct stat sst, dstat;
  if (!ResolvePathOrFail(lpExistingFileName, src) || !ResolvePathOrFail(lpNewFileName, dst)) return FALSE;
  if (lstat(src.host.c_str(), &sst) != 0) return FailWith(ErrorFromErrno(errno, src.host));
  if (src.parts.empty() || dst.parts.empty()) return FailWith(ERROR_ACCESS_DENIED);
  if (!CheckDeleteSharing(src.host)) return FALSE;
  std::string target = dst.host;
  if (lstat(dst.host.c_str(), &dstat) == 0) {
    if (dstat.st_dev == sst.st_dev && dstat.st_ino == sst.st_ino) {
      // Same file: only the spelling of its name changes.
      target = ParentOf(dst.host) + "/" + ToUtf8(dst.lastGiven);
    } else {
      if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return FailWith(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(dstat.st_mode) || S_ISDIR(sst.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
      if (AttributesOf(dst.host, dstat) & FILE_ATTRIBUTE_READONLY) return FailWith(ERROR_ACCESS_DENIED);
      if (!CheckDeleteSharing(dst.host)) return FALSE;
    }
  } else if (!HostIsDir(ParentOf(dst.host))) {
    return FailWith(ERROR_PATH_NOT_FOUND);
  }
  if (rename(src.host.c_str(), target.c_str()) != 0) {
    if (errno == EINVAL) return FailWith(ERROR_SHARING_VIOLATION); // a folder into itself
    return FailWith(ErrorFromErrno(errno, target));
  }
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  std::u16string s = WideFromAnsi(lpExistingFileName), d = WideFromAnsi(lpNewFileName);
  return MoveFileExW(lpExistingFileName ? s.c_str() : nullptr, lpNewFileName ? d.c_str() : nullptr, dwFlags);
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  ResolvedPath r;
  if (!ResolvePathOrFail(lpPathName, r)) return FALSE;
  if (HostExists(r.host)) return FailWith(ERROR_ALREADY_EXISTS);
  if (mkdir(r.host.c_str(), 0777) != 0) {
    DWORD e = ErrorFromErrno(errno, r.host);
    return FailWith(e == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : e);
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES sa) {
  return WithWide(lpPathName, [sa](LPCWSTR w) { return CreateDirectoryW(w, sa); });
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  ResolvedPath r;
  struct stat st;
  if (!ResolvePathOrFail(lpPathName, r)) return FALSE;
  if (lstat(r.host.c_str(), &st) != 0) return FailWith(ErrorFromErrno(errno, r.host));
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  if (r.parts.empty() || (AttributesOf(r.host, st) & FILE_ATTRIBUTE_READONLY)) return FailWith(ERROR_ACCESS_DENIED);
  if (!CheckDeleteSharing(r.host)) return FALSE;
  if (rmdir(r.host.c_str()) != 0) return FailWith(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, r.host));
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  return WithWide(lpPathName, [](LPCWSTR w) { return RemoveDirectoryW(w); });
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  ResolvedPath r;
  struct stat st;
  if (!StatPath(lpFileName, r, st)) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(r.host, st);
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  return WithWide(lpFileName, [](LPCWSTR w) { return GetFileAttributesW(w); });
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) return FailWith(ERROR_INVALID_PARAMETER);
  ResolvedPath r;
  struct stat st;
  if (!StatPath(lpFileName, r, st)) return FALSE;
  WIN32_FILE_ATTRIBUTE_DATA d{};
  d.dwFileAttributes = AttributesOf(r.host, st);
  TimesOf(r.host, st, &d.ftCreationTime, &d.ftLastAccessTime, &d.ftLastWriteTime);
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : ULONGLONG(st.st_size);
  d.nFileSizeHigh = DWORD(size >> 32);
  d.nFileSizeLow = DWORD(size);
  std::memcpy(info, &d, sizeof d);
  return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD attributes) {
  ResolvedPath r;
  struct stat st;
  if (!StatPath(lpFileName, r, st)) return FALSE;
  if (!StoreAttributes(r.host, attributes & ~DWORD(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY)))
    return FailWith(ErrorFromErrno(errno, r.host));
  return TRUE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD attributes) {
  return WithWide(lpFileName, [attributes](LPCWSTR w) { return SetFileAttributesW(w, attributes); });
}

} // extern "C"

namespace {
// Disk space a test set in place of the host's figures.
struct DiskSpace {
  bool set;
  ULONGLONG free, available, total;
};
std::mutex g_diskSpaceLock;
DiskSpace g_diskSpace{};
plat::ResetHook g_resetDiskSpace([] {
  std::lock_guard<std::mutex> g(g_diskSpaceLock);
  g_diskSpace = DiskSpace{};
});
} // namespace

extern "C" {

void PlatSetDiskSpace(ULONGLONG totalFreeBytes, ULONGLONG availableBytes, ULONGLONG totalBytes) {
  std::lock_guard<std::mutex> g(g_diskSpaceLock);
  g_diskSpace = DiskSpace{true, totalFreeBytes, availableBytes, totalBytes};
}

void PlatUseHostDiskSpace(void) {
  std::lock_guard<std::mutex> g(g_diskSpaceLock);
  g_diskSpace = DiskSpace{};
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER availableToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree) {
  ResolvedPath r;
  if (!ResolvePathOrFail(lpDirectoryName ? lpDirectoryName : u"\\", r)) return FALSE;
  if (!HostIsDir(r.host)) return FailWith(HostExists(r.host) ? ERROR_DIRECTORY : ErrorFromErrno(ENOENT, r.host));
  {
    std::lock_guard<std::mutex> g(g_diskSpaceLock);
    if (g_diskSpace.set) {
      if (availableToCaller) availableToCaller->QuadPart = g_diskSpace.available;
      if (total) total->QuadPart = g_diskSpace.total;
      if (totalFree) totalFree->QuadPart = g_diskSpace.free;
      return TRUE;
    }
  }
  struct statvfs vfs;
  if (statvfs(r.host.c_str(), &vfs) != 0) return FailWith(ErrorFromErrno(errno, r.host));
  if (availableToCaller) availableToCaller->QuadPart = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
  if (total) total->QuadPart = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
  if (totalFree) totalFree->QuadPart = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters) {
  ULARGE_INTEGER avail, total, free;
  if (!GetDiskFreeSpaceExW(lpRootPathName, &avail, &total, &free)) return FALSE;
  constexpr ULONGLONG kCluster = 8 * 512;
  auto clusters = [](ULONGLONG bytes) { return DWORD(std::min<ULONGLONG>(bytes / kCluster, 0xFFFFFFFFull)); };
  if (sectorsPerCluster) *sectorsPerCluster = 8;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = clusters(avail.QuadPart);
  if (totalClusters) *totalClusters = clusters(total.QuadPart);
  return TRUE;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR *lpFilePart) {
  if (!lpFileName) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
  std::u16string full;
  DWORD error = 0;
  if (!FullWindowsPath(View(lpFileName), full, error)) { SetLastError(error); return 0; }
  DWORD n = CopyOutW(full, lpBuffer, nBufferLength);
  if (lpFilePart && lpBuffer && n == full.size()) {
    size_t slash = full.rfind(u'\\');
    *lpFilePart = slash + 1 < full.size() ? lpBuffer + slash + 1 : nullptr;
  }
  return n;
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return CopyOutW(CurrentDirectory(), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  ResolvedPath r;
  struct stat st;
  if (!StatPath(lpPathName, r, st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  return SetCurrentDirectoryPath(r) ? TRUE : FailWith(ERROR_PATH_NOT_FOUND);
}

} // extern "C"
