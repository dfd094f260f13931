// The user-interface plug-in's COM object and class factory, and the
// process-wide state of the library.
#pragma once
#include "winapi.h"
#include "printoem.h"

namespace psui {

// State shared by all plug-in objects in the process. The initial values matter, since they are
// what readers see before ProbeSystem has run or when it stops early.
struct ProcessState {
  HMODULE module = nullptr;
  LONG serverLocks = 0;
  // Raised by the UiPluginObject constructor and lowered by the final Release with interlocked
  // calls, so other code should not change it with plain arithmetic.
  LONG liveObjects = 0;
  // Means that the probe was started, not that it succeeded.
  bool probed = false;
  BOOL isVistaOrLater = FALSE;
  // Starts TRUE and is cleared only when WINHLP32.EXE reports product version 6 or later on Vista
  // or later.
  BOOL winHelpUsable = TRUE;
  BOOL rightsToChangePrinterData = FALSE;  // a test write of printer data succeeded
  // Bit 0: the driver's own page became active; bit 1: a page or dialog of
  // this plug-in was set up.
  DWORD sheetFlags = 0;
  WCHAR helpFile[MAX_PATH] = {};
};
// Returns the single instance by reference; changes are seen by the whole process.
ProcessState &Process();
// The operating-system probe, once per process.
void ProbeSystem();

// Lifetime is by reference count alone: Release deletes the object, so it must be created with new
// and never deleted directly or placed on the stack.
class UiPluginObject final : public IPrintOemUI2 {
public:
  UiPluginObject();
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown *pIUnknown) override;
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) override;
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) override;
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ, HANDLE, PWSTR, WORD, PVOID, PDEVMODEW, PVOID, DWORD,
                                               DWORD *) override;
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD, PBYTE) override;
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) override;
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE hPrinter, POEMUIOBJ poemuiobj, PDEVMODEW pPublicDM, PVOID pOEMDM,
                                              ULONG ulQueryMode, VOID *pvProfileData, ULONG *pcbProfileData,
                                              FLONG *pflProfileData) override;
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override;
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE, HANDLE, PWSTR) override;
  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE, PDEVMODEW, DWORD, LPBYTE) override;
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD dwMode) override;
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut, INT *piResult) override;

  BOOL hideStandardUiAsked = FALSE;  // the host asked HideStandardUI
  // An owned reference, null until PublishDriverInterface succeeds; the final Release gives it
  // back.
  IPrintOemDriverUI *driver = nullptr;

private:
  // Starts at 1, so the creator already holds a reference and must release it.
  LONG refs_ = 1;
};

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv);
HRESULT CanUnloadNow();

} // namespace psui
