// Entry point of QXPT_UI.
#include "library.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) qxpt::LibraryAttach(instance);
  else if (reason == DLL_PROCESS_DETACH) qxpt::LibraryDetach();
  return TRUE;
}
