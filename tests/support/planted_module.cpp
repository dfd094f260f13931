// A module planted under the name of a real one in a folder a user can
// write. Each load leaves its own Windows path, one line, in C:\planted.log;
// it exports nothing else, so a caller that took it finds no entries.
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
  char line[4 * MAX_PATH + 2] = {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, INT(n), line, INT(sizeof line) - 2, nullptr, nullptr);
  line[bytes > 0 ? bytes : 0] = '\n';
  HANDLE log = CreateFileW(TEXT("C:\\planted.log"), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    SetFilePointer(log, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(log, line, DWORD((bytes > 0 ? bytes : 0) + 1), &written, nullptr);
    CloseHandle(log);
  }
  return TRUE;
}
