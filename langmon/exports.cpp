// Exported entry of qxlmon64.
#include "monitor.h"
#include "qx_system.h"

QX_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot) {
  return qxlmon::InitializeMonitor(pRegistryRoot);
}

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Nothing here depends on threads starting or ending, so those notifications are switched off.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
