// The rendering plug-in's COM object and class factory, and the
// process-wide counts of the library.
#pragma once
#include "winapi.h"
#include "printoem.h"

namespace psrender {

// Declares the COM object through which the driver core reaches the rendering plug-in, with the
// process-wide counts of objects and server locks. The object keeps the core's interface and its
// own reference count, while the state of a job lives in the device data. GetClassObject is the
// way to the factory, and CanUnloadNow answers from the counts.
struct ProcessState {
  LONG serverLocks = 0;
  // Raised by the object's constructor and lowered by its last Release, both with interlocked
  // calls.
  LONG liveObjects = 0;
};
ProcessState &Process();

// Being final matters because Release deletes through this class, which declares no virtual
// destructor.
class RenderPluginObject final : public IPrintOemPS2 {
public:
  RenderPluginObject();
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) override;
  HRESULT STDMETHODCALLTYPE DisableDriver() override;
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF *phsurfPatterns,
                                       ULONG cjGdiInfo, GDIINFO *pGdiInfo, ULONG cjDevInfo, DEVINFO *pDevInfo,
                                       DRVENABLEDATA *pded, PDEVOEM *pDevOem) override;
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) override;
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown *pIUnknown) override;
  HRESULT STDMETHODCALLTYPE Command(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pData, DWORD cbSize,
                                   DWORD *pdwResult) override;
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer, PDWORD pcbWritten) override;
  HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ pdevobj, DWORD dwAdjustType, PVOID pBuf, DWORD cbBuffer,
                                              BOOL *pbAdjustmentDone) override;

  // An owned reference; while it is null, Command fails with ERROR_NOT_READY, as does WritePrinter
  // for a non-empty write.
  IPrintOemDriverPS *driver = nullptr;  // published by the core

private:
  // Starts at 1, so the creator owns the first reference and must release it.
  LONG refs_ = 1;
};

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv);
HRESULT CanUnloadNow();

} // namespace psrender
