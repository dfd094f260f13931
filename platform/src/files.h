// Internals of file handles shared by the file, folder and search code.
#pragma once
#include "paths.h"
#include <sys/stat.h>

namespace plat {

// OVERLAPPED.Internal as kept here: STATUS_PENDING while a transfer runs
// (hEvent, or the handle itself, is signalled when it ends), 0 when it
// succeeded, else kOverlappedFailed | the Windows error code.
constexpr ULONG_PTR kOverlappedFailed = 0xE0000000u;
// Records the end of a transfer in `ov` and signals its event.
void CompleteOverlapped(LPOVERLAPPED ov, DWORD error, size_t transferred);

// A handle that ReadFile/WriteFile/FlushFileBuffers work on. Files derive from
// it here; pipes and devices may do the same.
struct IoObject : KObject {
  virtual BOOL Read(void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) = 0;
  virtual BOOL Write(const void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) = 0;
  virtual BOOL Flush() { return TRUE; }
  virtual DWORD FileType() const { return FILE_TYPE_UNKNOWN; }
};

// The host descriptor behind a file handle (-1 with ERROR_INVALID_HANDLE when
// the handle is not a file), e.g. for mappings of files.
int FdOfFileHandle(HANDLE h);
// Host path a file handle was opened with ("" when not a file).
std::string HostPathOfFileHandle(HANDLE h);

// Names in the device namespace ("\\.\NAME") are offered to the openers
// registered here in turn: an opener returns nullptr when the name is not
// its own, else a handle or INVALID_HANDLE_VALUE with the last error set.
using DeviceOpener = HANDLE (*)(std::u16string_view name, DWORD access, DWORD share, DWORD disposition,
                                DWORD flags);
void RegisterDeviceOpener(DeviceOpener opener);

// Sharing between the open handles of this process: FALSE with
// ERROR_SHARING_VIOLATION when some open handle of the file at `host` does not
// share delete access (used by delete, move and rename).
bool CheckDeleteSharing(const std::string &host);

// Windows attributes of a host file, kept in an extended attribute (ARCHIVE
// when none were stored); READONLY also for a file without its write bit.
DWORD AttributesOf(const std::string &host, const struct stat &st);
// Whether a file may not be written or truncated for its read-only
// attribute (the last error is then ERROR_ACCESS_DENIED); a folder, or a
// path that names nothing, refuses nothing here.
bool RefusesWriting(const std::string &host, const struct stat &st);
bool RefusesWriting(const std::string &host);
// Stores READONLY, HIDDEN, SYSTEM, ARCHIVE, TEMPORARY, NOT_CONTENT_INDEXED;
// READONLY leaves the mode as it is. False with errno set, the file as it
// was, when they could not be stored.
bool StoreAttributes(const std::string &host, DWORD attributes);

// Creates a folder of the root and its parents (the standard folders exist on
// every machine, so they are made when first asked for).
bool EnsureFolder(const std::u16string &win);

FILETIME FileTimeOf(const struct timespec &ts);
struct timespec TimespecOf(const FILETIME &ft);
// Creation (birth time when the file system keeps it), access and write times.
void TimesOf(const std::string &host, const struct stat &st, FILETIME *creation, FILETIME *access,
             FILETIME *write);

// Named pipes (pipes.cpp): a client handle for "\\.\pipe\..." or
// "\\SERVER\pipe\...", nullptr when the name is no pipe name; cancelling a
// pending connect (false when the handle is no pipe).
HANDLE OpenPipeClient(std::u16string_view name, DWORD access, DWORD flags);
bool CancelPipeIo(KObject *obj);

} // namespace plat
