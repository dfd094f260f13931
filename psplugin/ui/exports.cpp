// Exports of the PostScript driver's user-interface plug-in.
#include "plugin_object.h"
#include "qx_system.h"

QX_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  return psui::GetClassObject(clsid, riid, ppv);
}

QX_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return psui::CanUnloadNow(); }

// Attach keeps the module handle; detach frees the support page's library.
QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  psui::ProcessState &p = psui::Process();
  if (reason == DLL_PROCESS_ATTACH) {
    p.module = instance;
    p.supportLibrary = nullptr;
  } else if (reason == DLL_PROCESS_DETACH && p.supportLibrary) {
    FreeLibrary(p.supportLibrary);
    p.supportLibrary = nullptr;
  }
  return TRUE;
}
