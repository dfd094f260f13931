// The class factory and COM exports shared by the recording test plug-ins:
// each creation and class request is logged to the plug-in's sink. Refusal
// gives the failure a test wants answered in place of the class object
// (false) or of each object (true), S_OK for none.
#pragma once
#include "winapi.h"
#include <string>

template <class Object, void (*Log)(const std::string &), const char *(*Name)(REFIID), HRESULT (*Refusal)(bool)>
class TestFactory final : public IClassFactory {
  LONG refs_ = 1;

public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (!n) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    if (HRESULT refused = Refusal(true); FAILED(refused)) {
      Log(std::string("CreateInstance ") + Name(riid) + " refused");
      *ppv = nullptr;
      return refused;
    }
    auto *p = new Object;
    HRESULT hr = p->QueryInterface(riid, ppv);
    Log(std::string("CreateInstance ") + Name(riid) + (SUCCEEDED(hr) ? " ok" : " refused"));
    p->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  // DllGetClassObject for the plug-in's class only.
  static HRESULT GetClassObject(REFCLSID clsid, REFCLSID mine, const char *mineName, REFIID riid, LPVOID *ppv) {
    Log(std::string("DllGetClassObject ") + (IsEqualCLSID(clsid, mine) ? mineName : "other"));
    if (!IsEqualCLSID(clsid, mine)) return CLASS_E_CLASSNOTAVAILABLE;
    if (HRESULT refused = Refusal(false); FAILED(refused)) {
      *ppv = nullptr;
      return refused;
    }
    auto *f = new TestFactory;
    HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
  }
  // DllCanUnloadNow with the plug-in's count of live objects.
  static HRESULT CanUnloadNow(LONG objects) {
    Log(std::string("DllCanUnloadNow ") + (objects ? "busy" : "free"));
    return objects ? S_FALSE : S_OK;
  }
};
