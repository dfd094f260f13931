// The class factory and unload rule both plug-ins follow. Counts names the
// process-wide counters: static LONG &LiveObjects() and &ServerLocks().
#pragma once
#include "winapi.h"
#include <new>

namespace psshared {

template <class Object, class Counts> class PluginClassFactory final : public IClassFactory {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto *obj = new (std::nothrow) Object;
    if (!obj) return E_OUTOFMEMORY;
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&Counts::ServerLocks());
    else
      InterlockedDecrement(&Counts::ServerLocks());
    return S_OK;
  }

private:
  LONG refs_ = 1;
};

// DllGetClassObject for the one class the plug-in serves.
template <class Object, class Counts>
HRESULT GetPluginClassObject(REFCLSID clsid, REFCLSID served, REFIID riid, LPVOID *ppv) {
  if (!IsEqualCLSID(clsid, served)) return CLASS_E_CLASSNOTAVAILABLE;
  auto *f = new (std::nothrow) PluginClassFactory<Object, Counts>;
  if (!f) return E_OUTOFMEMORY;
  HRESULT hr = f->QueryInterface(riid, ppv);
  f->Release();
  return hr;
}

// DllCanUnloadNow: not while an object lives or the server is locked.
template <class Counts> HRESULT CanUnloadPlugin() {
  return Counts::LiveObjects() || Counts::ServerLocks() ? S_FALSE : S_OK;
}

// The module this code is linked into (resources and dialogs).
HMODULE OwnModule();

} // namespace psshared
