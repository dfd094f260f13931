#include "printing_application.h"

#include <cstdio>
#include <cstring>

#include "jobinfo_api.h"
#include "request.h"

namespace qxji {
namespace {

typedef BOOL(WINAPI *PFN_EnumProcessModules)(HANDLE, HMODULE *, DWORD, LPDWORD);
typedef DWORD(WINAPI *PFN_GetModuleBaseNameA)(HANDLE, HMODULE, LPSTR, DWORD);
typedef DWORD(WINAPI *PFN_GetModuleFileNameExA)(HANDLE, HMODULE, LPSTR, DWORD);

void CopyField(char *field, const char *text) {
  size_t n = strnlen(text, PRINTING_APP_FIELD - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

// The last translation's FileDescription of the file's version resource
// (none without one); false when memory ran out for reading the resource.
bool ReadDescription(const char *file, char *field) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &handle);
  if (size == 0) return true;
  GlobalBlock data;
  if (!data.Allocate(size)) return false;
  if (!GetFileVersionInfoA(file, handle, size, data.get())) return true;
  WORD *translations = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueA(data.get(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translations), &bytes))
    return true;
  for (UINT i = 0; i + 1 < bytes / sizeof(WORD); i += 2) {
    char path[64];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\FileDescription", translations[i],
                  translations[i + 1]);
    char *description = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.get(), path, reinterpret_cast<LPVOID *>(&description), &length) && description)
      CopyField(field, description);
  }
  return true;
}

class Psapi {
public:
  Psapi() {
    module_ = LoadLibraryA("psapi.dll");
    if (!module_) return;
    enumModules = reinterpret_cast<PFN_EnumProcessModules>(Proc("EnumProcessModules"));
    baseName = reinterpret_cast<PFN_GetModuleBaseNameA>(Proc("GetModuleBaseNameA"));
    fileName = reinterpret_cast<PFN_GetModuleFileNameExA>(Proc("GetModuleFileNameExA"));
  }
  ~Psapi() {
    if (module_) FreeLibrary(module_);
  }
  bool Complete() const { return enumModules && baseName && fileName; }
  PFN_EnumProcessModules enumModules = nullptr;
  PFN_GetModuleBaseNameA baseName = nullptr;
  PFN_GetModuleFileNameExA fileName = nullptr;

private:
  void *Proc(const char *name) { return reinterpret_cast<void *>(GetProcAddress(module_, name)); }
  HMODULE module_ = nullptr;
};

struct ProcessHandle {
  HANDLE h = nullptr;
  ~ProcessHandle() {
    if (h) CloseHandle(h);
  }
};

} // namespace

DWORD PrintingApplication(INT flag, char *info, DWORD *size) {
  if (flag != 0 || !info || !size || *size < sizeof(PrintingApplicationInfo)) return JIR_MORE_DATA;
  auto *out = reinterpret_cast<PrintingApplicationInfo *>(info);
  Psapi psapi;
  std::memset(out, 0, sizeof *out);
  if (!psapi.Complete()) return JIR_OK;

  ProcessHandle process;
  process.h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
  if (!process.h) return JIR_NO_PROCESS_INFO;
  DWORD needed = 0;
  if (!psapi.enumModules(process.h, nullptr, 0, &needed) || needed == 0) return JIR_NO_PROCESS_INFO;
  GlobalBlock modules;
  if (!modules.Allocate(needed)) return JIR_NO_MEMORY;
  if (!psapi.enumModules(process.h, modules.as<HMODULE>(), needed, &needed)) return JIR_NO_PROCESS_INFO;
  HMODULE executable = modules.as<HMODULE>()[0];

  char name[MAX_PATH + 1] = {};
  if (psapi.baseName(process.h, executable, name, MAX_PATH) == 0) return JIR_NO_PROCESS_INFO;
  CopyField(out->Module, name);
  char path[MAX_PATH + 1] = {};
  if (psapi.fileName(process.h, executable, path, MAX_PATH) == 0) return JIR_OK;
  // Without memory for the description the module's name would stand in.
  return ReadDescription(path, out->Description) ? JIR_OK : JIR_NO_MEMORY;
}

} // namespace qxji
