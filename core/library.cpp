// Library-wide state of QXPT_UI and its small shared helpers.
#include "library.h"
#include "string_ids.h"

#include <new>

namespace qxpt {

HINSTANCE g_instance = nullptr;
HMODULE g_stringModule = nullptr;
HMODULE g_dialogModule = nullptr;
CRITICAL_SECTION g_libLock;
WCHAR g_iniPath[kPathChars];

void CopyText(LPWSTR out, int cch, LPCWSTR in) {
  if (!out || cch <= 0) return;
  int i = 0;
  if (in)
    for (; i < cch - 1 && in[i]; ++i) out[i] = in[i];
  out[i] = 0;
}

bool CompareNoCase(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = WCHAR(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = WCHAR(y - 'a' + 'A');
    if (x != y) return false;
    if (!x) return true;
  }
}

DWORD GetOwnModulePath(LPWSTR path, int cch) {
  path[0] = 0;
  if (!g_instance) return 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetModuleFileNameW(g_instance, path, DWORD(cch));
  if (!n && GetLastError() == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  return n;
}

void GetDriverFolder(LPWSTR out, int cch) {
  WCHAR path[kPathChars];
  const DWORD n = GetOwnModulePath(path, kPathChars);
  int cut = -1;
  if (n > 0 && n < DWORD(kPathChars))
    for (int i = 0; path[i]; ++i)
      if (path[i] == '\\') cut = i;
  if (cut < 0) {
    UINT len = GetSystemDirectoryW(path, kPathChars - 1);
    if (len == 0 || len >= UINT(kPathChars - 1)) len = 0;
    path[len] = '\\';
    cut = int(len);
  }
  path[cut + 1] = 0;
  CopyText(out, cch, path);
}

int LoadOwnString(UINT id, LPWSTR out, int cch) {
  int n = g_instance ? LoadStringW(g_instance, id, out, cch) : 0;
  if (n <= 0 && cch > 0) out[0] = 0;
  return n > 0 ? n : 0;
}

void OwnString(UINT id, LPCWSTR fallback, LPWSTR out, int cch) {
  if (LoadOwnString(id, out, cch) == 0) CopyText(out, cch, fallback);
}

void BuildIniPath(LPWSTR out, int cch) {
  WCHAR folder[kPathChars] = {};
  DWORD version = GetVersion();
  if ((version & 0xFF) > 5) {
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) != S_OK) folder[0] = 0;
    lstrcatW(folder, TEXT("\\QXPT"));
  } else {
    GetWindowsDirectoryW(folder, MAX_PATH);
  }
  WCHAR name[64];
  OwnString(kIdsIniName, TEXT("QXPT.INI"), name, 64);
  lstrcatW(folder, TEXT("\\"));
  lstrcatW(folder, name);
  CopyText(out, cch, folder);
}

} // namespace qxpt
