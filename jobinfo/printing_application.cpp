#include "printing_application.h"

#include <cstdio>
#include <cstring>

#include "jobinfo_api.h"
#include "out_of_memory.h"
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
// (none without one).
void ReadDescription(const char *file, char *field) {
  DWORD handle = 0;
  DWORD size = Unfailed([&] { return GetFileVersionInfoSizeA(file, &handle); });
  if (size == 0) return;
  GlobalBlock data;
  data.Allocate(size);
  // A version-resource call that failed: no description, unless it failed
  // for memory.
  if (!GetFileVersionInfoA(file, handle, size, data.get())) return ThrowIfOutOfMemory();
  WORD *translations = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueA(data.get(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translations), &bytes))
    return ThrowIfOutOfMemory();
  for (UINT i = 0; i + 1 < bytes / sizeof(WORD); i += 2) {
    char path[64];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\FileDescription", translations[i],
                  translations[i + 1]);
    char *description = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.get(), path, reinterpret_cast<LPVOID *>(&description), &length)) ThrowIfOutOfMemory();
    else if (description) CopyField(field, description);
  }
}

class Psapi {
public:
  Psapi() {
    module_ = LoadLibraryA("psapi.dll");
    if (!module_) {
      ThrowIfOutOfMemory();
      return;
    }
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

} // namespace

DWORD PrintingApplication(INT flag, char *info, DWORD *size) {
  if (flag != 0 || !info || !size || *size < sizeof(PrintingApplicationInfo)) return JIR_MORE_DATA;
  auto *out = reinterpret_cast<PrintingApplicationInfo *>(info);
  // Every answer from here on leaves both fields emptied at least.
  std::memset(out, 0, sizeof *out);
  Psapi psapi;
  if (!psapi.Complete()) return JIR_OK;

  // The process or its module list can't be queried: JIR_NO_PROCESS_INFO,
  // unless that was for lack of memory.
  OwnedHandle process;
  process.h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
  if (!process.h) return Failed<DWORD>(JIR_NO_PROCESS_INFO);
  DWORD needed = 0;
  if (!psapi.enumModules(process.h, nullptr, 0, &needed) || needed == 0) return Failed<DWORD>(JIR_NO_PROCESS_INFO);
  GlobalBlock modules;
  modules.Allocate(needed);
  if (!psapi.enumModules(process.h, modules.as<HMODULE>(), needed, &needed)) return Failed<DWORD>(JIR_NO_PROCESS_INFO);
  HMODULE executable = modules.as<HMODULE>()[0];

  char name[MAX_PATH + 1] = {};
  if (psapi.baseName(process.h, executable, name, MAX_PATH) == 0) return Failed<DWORD>(JIR_NO_PROCESS_INFO);
  // The fields are filled only when nothing more can fail: without memory
  // for the description the module's name does not stand in.
  char path[MAX_PATH + 1] = {}, description[PRINTING_APP_FIELD] = {};
  if (psapi.fileName(process.h, executable, path, MAX_PATH) != 0) ReadDescription(path, description);
  else ThrowIfOutOfMemory();
  CopyField(out->Module, name);
  CopyField(out->Description, description);
  return JIR_OK;
}

} // namespace qxji
