// Exports of the PostScript driver's rendering plug-in.
#include "plugin_object.h"
#include "qx_system.h"

QX_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  return psrender::GetClassObject(clsid, riid, ppv);
}

QX_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return psrender::CanUnloadNow(); }
