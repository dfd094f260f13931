// Windows paths inside the machine root: normalisation, case-insensitive
// resolution to host paths and back.
#pragma once
#include "internal.h"
#include "nls.h"
#include <string>
#include <sys/types.h>
#include <string_view>
#include <vector>

namespace plat {

// Simple case folding used for every file-name comparison (upper case);
// ASCII, what names mostly are, without a call.
inline char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  return UpperChar(c);
}
bool FoldEqual(std::u16string_view a, std::u16string_view b);
// '*' any run, '?' one character, compared with FoldChar.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

struct ResolvedPath {
  std::vector<std::u16string> parts; // components below C:\, on-disk case where they exist
  std::u16string win;                // "C:\\Dir\\File" ("C:\\" for the root)
  std::string host;                  // host path inside the machine root
  std::u16string lastGiven;          // last component as the caller spelled it
};

enum ResolveFlags : unsigned {
  kResolveDefault = 0,
  kResolveWildcardLast = 1, // '*' and '?' allowed in the last component
};

// Normalises a Windows path against the current directory and maps it into the
// root. Refuses (with a Windows error code) UNC paths, drives other than C:,
// ".." above the root, invalid characters, an unset machine root and one the
// caller may not use (CheckMachineRoot).
bool ResolvePath(std::u16string_view path, ResolvedPath &out, DWORD &error,
                 unsigned flags = kResolveDefault);
// Normalised absolute Windows path without touching the disk (the caller's
// case kept), as GetFullPathName gives it.
bool FullWindowsPath(std::u16string_view path, std::u16string &out, DWORD &error);
// Same, setting the last error on failure.
bool ResolvePathOrFail(LPCWSTR path, ResolvedPath &out, unsigned flags = kResolveDefault);

// Windows path of a host path inside the root ("" when outside).
std::u16string WindowsPathOfHost(const std::string &host);
// The machine root's name as given (copy; "" when unset, no slash at the
// end): whether the caller may use it is CheckMachineRoot's to say
// (ResolvePath asks).
std::string RootName();
// Where this process's walk found the root named now (the path of real
// folders it judged), judged first when it has not been; "" when the root is
// unset or refused.
std::string JudgedRoot();
// The machine root as the platform's calls reach it: JudgedRoot, or its
// name as given when it cannot be used (a child is then refused as well).
std::string MachineRoot();
// Makes a host folder and those above it, as create_directories does; inside
// the machine root as MakeRootFolders does (a folder already there taken only
// when it is the caller's and not a link). True when the folder is there;
// false with the last error set.
bool MakeHostFolders(const std::string &folder);

// The folders the process's PATH variable names, in order, as full Windows
// paths (environment.cpp).
std::vector<std::u16string> PathVariableFolders();

// Process current directory ("C:\\..." without trailing backslash except the root).
std::u16string CurrentDirectory();
bool SetCurrentDirectoryPath(const ResolvedPath &dir);

// Host helpers.
bool HostIsDir(const std::string &host);
bool HostExists(const std::string &host);
// Maps errno of a failed host call on `host` to a Windows error code
// (ENOENT becomes ERROR_PATH_NOT_FOUND when the parent folder is missing).
DWORD ErrorFromErrno(int err, const std::string &host);
// Hands n bytes to the host file fd, at offset `at` or, where `at` is
// negative, at its current position: all of them or an error. 0, or the
// errno of the write that failed (ENOSPC for one that took nothing);
// *written, when asked, tells how many reached the file either way.
int WriteWhole(int fd, const void *data, size_t n, off_t at = -1, size_t *written = nullptr);
// A disk that a test makes fill up under some files (PlatLimitJobFileRoom and
// its kin): while an error is set, the bytes written through Write find room
// for `room` more in all; the write that reaches past it hands over what fits
// and fails with the error, as does every later one.
class HostRoom {
public:
  void Limit(ULONGLONG room, int hostError);
  // WriteWhole within the room left.
  int Write(int fd, const void *data, size_t n, off_t at = -1, size_t *written = nullptr);

private:
  std::mutex m_;
  ULONGLONG room_ = 0;
  int error_ = 0;
};

// Copies a wide result with the usual buffer protocol of the path APIs: on
// success the length without NUL, else the size needed including the NUL.
DWORD CopyOutW(const std::u16string &s, LPWSTR buf, DWORD cch);
// Same for an ANSI result (text converted to the ANSI code page).
DWORD CopyOutA(const std::u16string &s, LPSTR buf, DWORD cch);
// ANSI argument (ANSI code page) to UTF-16; nullptr stays empty.
std::u16string WideFromAnsi(LPCSTR s);
std::string AnsiFromWide(std::u16string_view s);

} // namespace plat
