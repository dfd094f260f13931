/*
 * Loads a library by a full path built from the system folder and a checked bare file name.
 */
#include "system_modules.h"
#include <string>

namespace qxpt {

BOOL IsPlainFileName(LPCWSTR name) {
  if (!name || !name[0]) return FALSE;
  const std::basic_string<WCHAR> file(name);
  return file != TEXT(".") && file != TEXT("..") && file.find_first_of(TEXT("\\/:")) == std::basic_string<WCHAR>::npos;
}

HMODULE LoadSystemModule(LPCWSTR name) {
  WCHAR system[MAX_PATH] = {};
  UINT n = IsPlainFileName(name) ? GetSystemDirectoryW(system, MAX_PATH) : 0;
  // A result of MAX_PATH or more is the size needed, and the buffer then holds no usable path.
  if (!n || n >= MAX_PATH) return nullptr;
  const std::basic_string<WCHAR> path = std::basic_string<WCHAR>(system) + TEXT("\\") + name;
  return path.size() < MAX_PATH ? LoadLibraryW(path.c_str()) : nullptr;
}

} // namespace qxpt
