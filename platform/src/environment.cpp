// The process's environment variables as Windows programs see them, apart
// from the host's own: names compared without case, PATH starting as the
// system folder and the Windows folder.
#include "paths.h"
#include <map>
#include <mutex>

namespace plat {
namespace {

constexpr char16_t kDefaultPath[] = u"C:\\Windows\\system32;C:\\Windows";

std::mutex &EnvironmentLock() {
  static std::mutex m;
  return m;
}

// Values keyed by the folded name.
std::map<std::u16string, std::u16string> &Variables() {
  static std::map<std::u16string, std::u16string> vars{{u"PATH", kDefaultPath}};
  return vars;
}

std::u16string Key(std::u16string_view name) {
  std::u16string key(name);
  for (auto &c : key) c = FoldChar(c);
  return key;
}

ResetHook environmentReset([] {
  std::lock_guard<std::mutex> g(EnvironmentLock());
  Variables() = {{u"PATH", kDefaultPath}};
});

} // namespace

std::vector<std::u16string> PathVariableFolders() {
  std::u16string path;
  {
    std::lock_guard<std::mutex> g(EnvironmentLock());
    auto it = Variables().find(u"PATH");
    if (it != Variables().end()) path = it->second;
  }
  std::vector<std::u16string> folders;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find(u';', at);
    if (end == std::u16string::npos) end = path.size();
    std::u16string entry = path.substr(at, end - at);
    // A folder may be quoted to hold a ';'; quotes are not part of it.
    if (entry.size() >= 2 && entry.front() == u'"' && entry.back() == u'"') entry = entry.substr(1, entry.size() - 2);
    std::u16string full;
    DWORD error = 0;
    if (!entry.empty() && FullWindowsPath(entry, full, error)) folders.push_back(full);
    at = end + 1;
  }
  return folders;
}

} // namespace plat

using namespace plat;

extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  {
    std::lock_guard<std::mutex> g(EnvironmentLock());
    auto it = Variables().find(Key(lpName));
    if (it == Variables().end()) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    value = it->second;
  }
  return CopyOutW(value, lpBuffer, nSize);
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  std::u16string_view name = View(lpName);
  if (name.empty() || name.find(u'=') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(EnvironmentLock());
  if (lpValue) Variables()[Key(name)] = lpValue;
  else Variables().erase(Key(name));
  return TRUE;
}

} // extern "C"
