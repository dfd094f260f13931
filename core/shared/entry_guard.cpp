// Event-log report of an exception caught by a guarded entry.
#include "entry_guard.h"

#include <mutex>

namespace qxpt {

// Starts from the module passed in and replaces its path and base when the search finds the module
// that holds the faulting address.
BOOL ReportExceptionFrom(LPCWSTR sourceName, HMODULE module, WORD category, const EXCEPTION_RECORD *record, SHORT id) {
  HANDLE source = RegisterEventSourceW(nullptr, sourceName);
  if (!source) return 0;
  WCHAR path[MAX_PATH + 1] = {};
  ULONGLONG base = ULONGLONG(ULONG_PTR(module));
  HANDLE process = GetCurrentProcess();
  MODULEINFO info{};
  if (module) {
    GetModuleFileNameW(module, path, MAX_PATH);
    if (GetModuleInformation(process, module, &info, sizeof info)) base = ULONGLONG(ULONG_PTR(info.lpBaseOfDll));
  }
  // Without a record the address is 0, which skips the search below, so the report names the
  // passed module.
  ULONG_PTR address = ULONG_PTR(record ? record->ExceptionAddress : nullptr);
  {
    // One module table per process, as the reports share it.
    static std::mutex tableLock;
    static HMODULE table[1024];
    std::lock_guard<std::mutex> hold(tableLock);
    // EnumProcessModules sets this to the bytes the full list needs, which can exceed the table.
    // With 8-byte handles, 1100 modules give 8800 bytes, so n is 1100 and is cut to the 1024
    // entries held.
    DWORD needed = 0;
    if (address && EnumProcessModules(process, table, sizeof table, &needed)) {
      DWORD n = needed / sizeof(HMODULE);
      if (n > 1024) n = 1024;
      for (DWORD i = 0; i < n; ++i) {
        if (!GetModuleInformation(process, table[i], &info, sizeof info)) continue;
        ULONG_PTR start = ULONG_PTR(info.lpBaseOfDll);
        // The end is exclusive: a module at 0x10000 of size 0x3000 covers addresses up to 0x12FFF.
        if (address >= start && address < start + info.SizeOfImage) {
          base = start;
          GetModuleFileNameExW(process, table[i], path, MAX_PATH);
          break;
        }
      }
    }
  }
  // With no base or path nothing is logged, but the source is still deregistered.
  if (base && path[0]) {
    WCHAR text[388];
    wsprintfW(text, TEXT("CODE 0x%08X / DLL %s / BASEADDR 0x%016I64X / EXCEPTIONADDR 0x%016I64X /ID %d"),
              record ? record->ExceptionCode : 0u, path, base, ULONGLONG(address), INT(id));
    LPCWSTR strings[1] = {text};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, category, record ? record->ExceptionCode : 0, nullptr, 1, 0, strings,
                 nullptr);
  }
  return DeregisterEventSource(source);
}

void ReportCppExceptionFrom(LPCWSTR source, HMODULE module, WORD category, SHORT id) noexcept {
  EXCEPTION_RECORD copy{};
  copy.ExceptionCode = kCppExceptionCode;
  // An exception leaving a noexcept function would end the process, so one thrown while reporting
  // is dropped here.
  try {
    ReportExceptionFrom(source, module, category, &copy, id);
  } catch (...) {
  }
}

} // namespace qxpt
