// Special folders of the machine and the user, temporary files.
#include "files.h"
#include <atomic>
#include <cstring>
#include <unistd.h>

namespace plat {
namespace {

// Answers where the machine's and the user's folders are, as fixed Windows paths with the current
// user's name filled in, and hands out temporary file names. A shell folder id goes through
// FolderOf to a path, which EnsureFolder maps to the host and creates before the caller gets the
// string. SHGetFolderPathA and GetTempFileNameA run their W version on a local buffer and convert
// the result. Temporary numbers come from one process-wide counter, but it is the CREATE_NEW open
// that settles whether a name is free.
std::u16string UserName() {
  PlatIdentity id;
  PlatGetIdentity(&id);
  return FromUtf8(id.userName ? id.userName : "");
}

// An empty below gives the profile folder itself without a trailing backslash; u"Desktop" gives
// C:\Users\name\Desktop.
std::u16string UserFolder(const char16_t *below) {
  std::u16string p = u"C:\\Users\\" + UserName();
  if (*below) p += std::u16string(u"\\") + below;
  return p;
}

// Windows path of a shell folder, "" for a CSIDL this machine does not have.
std::u16string FolderOf(int csidl) {
  // Callers may OR flags such as CSIDL_FLAG_CREATE into the id; they are masked off here so that
  // the cases see the bare folder number.
  switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_WINDOWS: return u"C:\\Windows";
    case CSIDL_SYSTEM: return u"C:\\Windows\\System32";
    case CSIDL_SYSTEMX86: return u"C:\\Windows\\SysWOW64";
    case CSIDL_FONTS: return u"C:\\Windows\\Fonts";
    case CSIDL_PROGRAM_FILES: return u"C:\\Program Files";
    case CSIDL_PROGRAM_FILESX86: return u"C:\\Program Files (x86)";
    case CSIDL_PROGRAM_FILES_COMMON: return u"C:\\Program Files\\Common Files";
    case CSIDL_COMMON_APPDATA: return u"C:\\ProgramData";
    case CSIDL_COMMON_DESKTOPDIRECTORY: return u"C:\\Users\\Public\\Desktop";
    case CSIDL_COMMON_DOCUMENTS: return u"C:\\Users\\Public\\Documents";
    case CSIDL_PROFILE: return UserFolder(u"");
    case CSIDL_APPDATA: return UserFolder(u"AppData\\Roaming");
    case CSIDL_LOCAL_APPDATA: return UserFolder(u"AppData\\Local");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserFolder(u"Desktop");
    case CSIDL_PERSONAL: return UserFolder(u"Documents");
    default: return u"";
  }
}

std::u16string TempFolder() { return UserFolder(u"AppData\\Local\\Temp"); }

UINT CopyOutFolder(const char16_t *path, LPWSTR buf, UINT size) { return CopyOutW(path, buf, size); }

// Seeded once, at first use, from the process id so that processes start their searches at
// different numbers: pid 100 gives 791900, whose low 16 bits are 0x155C. Atomic because threads
// share it.
std::atomic<unsigned> &NextUnique() {
  static std::atomic<unsigned> next{unsigned(getpid()) * 7919u};
  return next;
}

} // namespace

// The error code from ResolvePath is dropped here, so a caller that needs a last error sets its
// own, as GetTempPathW does.
bool EnsureFolder(const std::u16string &win) {
  ResolvedPath r;
  DWORD error = 0;
  if (!ResolvePath(win, r, error)) return false;
  return MakeRootFolders(r.host, 0777, 0777) == ERROR_SUCCESS;
}

} // namespace plat

using namespace plat;

extern "C" {

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return CopyOutFolder(u"C:\\Windows", lpBuffer, uSize); }
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOutFolder(u"C:\\Windows", lpBuffer, uSize);
}
UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOutFolder(u"C:\\Windows\\System32", lpBuffer, uSize);
}
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOutA(u"C:\\Windows", lpBuffer, uSize); }
UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyOutA(u"C:\\Windows\\System32", lpBuffer, uSize);
}

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  // Emptied before the id is looked at, so the failures below leave an empty string instead of old
  // contents.
  pszPath[0] = 0;
  std::u16string path = FolderOf(csidl);
  if (path.empty()) return E_INVALIDARG;
  // Creates the folder as a side effect unless CSIDL_FLAG_DONT_VERIFY is given, in which case the
  // path may name a folder that does not exist.
  if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !EnsureFolder(path)) return E_FAIL;
  // MAX_PATH counts the terminator, so 259 characters is the longest path that fits.
  if (path.size() >= MAX_PATH) return E_FAIL;
  CopyOutW(path, pszPath, MAX_PATH);
  return S_OK;
}

HRESULT WINAPI SHGetFolderPathA(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  WCHAR wide[MAX_PATH];
  pszPath[0] = 0;
  HRESULT hr = SHGetFolderPathW(hwnd, csidl, token, flags, wide);
  // Checked again after conversion, since one wide character can become several ANSI bytes and
  // outgrow a buffer that held the wide form.
  if (SUCCEEDED(hr) && CopyOutA(wide, pszPath, MAX_PATH) >= MAX_PATH) return E_FAIL;
  return hr;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
  return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, pszPath));
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string dir = TempFolder();
  if (!EnsureFolder(dir)) { SetLastError(ERROR_PATH_NOT_FOUND); return 0; }
  // The backslash is added after the folder has been made, so callers can append a file name
  // directly.
  return CopyOutW(dir + u"\\", lpBuffer, nBufferLength);
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::u16string dir = TempFolder();
  if (!EnsureFolder(dir)) { SetLastError(ERROR_PATH_NOT_FOUND); return 0; }
  return CopyOutA(dir + u"\\", lpBuffer, nBufferLength);
}

// Works in two ways, chosen by the low 16 bits of uUnique: nonzero just builds a name, zero
// searches for a free one and leaves an empty file there to hold it. Returns the number used, or 0
// on failure.
UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
  std::u16string base(lpPathName);
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  // No more than three characters of the prefix are used: "setup" becomes "set".
  base += View(lpPrefixString).substr(0, 3);
  auto nameOf = [&](unsigned n) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string digits;
    // Takes the lowest hex digit first and puts each new one in front, without padding: 0x1A2F
    // yields F, 2F, A2F, 1A2F, and so a name like set1A2F.TMP.
    do { digits.insert(digits.begin(), hex[n & 15]); n >>= 4; } while (n);
    return base + digits + u".TMP";
  };
  auto store = [&](const std::u16string &name) {
    if (name.size() >= MAX_PATH) { SetLastError(ERROR_BUFFER_OVERFLOW); return false; }
    CopyOutW(name, lpTempFileName, MAX_PATH);
    return true;
  };
  if (uUnique & 0xFFFF) {
    // A given number only forms the name; nothing is created.
    return store(nameOf(uUnique & 0xFFFF)) ? (uUnique & 0xFFFF) : 0;
  }
  ResolvedPath dir;
  if (!ResolvePathOrFail(lpPathName, dir)) return 0;
  // Tested once before the search, so that a folder that isn't there is reported as
  // ERROR_DIRECTORY rather than as a failed open.
  if (!HostIsDir(dir.host)) { SetLastError(ERROR_DIRECTORY); return 0; }
  // fetch_add gives threads that arrive together different starting numbers.
  unsigned n = NextUnique().fetch_add(1) & 0xFFFF;
  // Wraps at 16 bits, so 0x10000 rounds visit each number once from wherever the search starts.
  // Zero is skipped because returning it would mean failure.
  for (unsigned tries = 0; tries < 0x10000; ++tries, n = (n + 1) & 0xFFFF) {
    if (n == 0) continue;
    std::u16string name = nameOf(n);
    if (name.size() >= MAX_PATH) { SetLastError(ERROR_BUFFER_OVERFLOW); return 0; }
    // CREATE_NEW tests and claims the name in one step; checking for the file first would let two
    // callers pick the same one.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      NextUnique().store(n + 1);
      store(name);
      // Clears the error left by names that were already taken.
      SetLastError(NO_ERROR);
      return n;
    }
    DWORD e = GetLastError();
    // These four errors count as a taken name and move on to the next number. Others end the
    // search, with the last error still as CreateFileW set it.
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED &&
        e != ERROR_SHARING_VIOLATION)
      return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
  std::u16string path = WideFromAnsi(lpPathName), prefix = WideFromAnsi(lpPrefixString);
  WCHAR wide[MAX_PATH];
  UINT n = GetTempFileNameW(path.c_str(), prefix.c_str(), uUnique, wide);
  if (!n) return 0;
  DWORD error = ERROR_BUFFER_OVERFLOW;
  try {
    if (CopyOutA(wide, lpTempFileName, MAX_PATH) < MAX_PATH) return n;
  } catch (const std::bad_alloc &) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  // A name that can't be handed back takes its new file with it.
  if (!(uUnique & 0xFFFF)) {
    ForeignCall outermost; // a clean-up: the delete answers for itself
    DeleteFileW(wide);
  }
  // Set after the delete, which may change the last error itself.
  SetLastError(error);
  return 0;
}

} // extern "C"
