// Exported entry of Qxusbext and its process attach and detach.
#include "option_query.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    WCHAR own[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(instance, own, MAX_PATH);
    while (n > 0 && own[n - 1] != '\\') --n;
    own[n > 0 ? n - 1 : 0] = 0;
    qxusbext::AttachProcess(own);
  } else if (reason == DLL_PROCESS_DETACH) {
    qxusbext::DetachProcess();
  }
  return TRUE;
}

QX_EXPORT BOOL WINAPI ReadPrinterOptionUSB(LPCSTR printerName) { return qxusbext::ReadPrinterOption(printerName); }
