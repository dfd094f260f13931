// Entry point of QXPT_UM; the other exports live with the entry table.
#include "renderer.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetRendererModule(instance);
    InitRendererModelCache();
  } else if (reason == DLL_PROCESS_DETACH) {
    DeleteRendererModelCache();
  }
  return TRUE;
}
