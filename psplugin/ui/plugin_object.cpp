// The user-interface plug-in's object, its class factory and the
// operating-system probe.
#include "plugin_object.h"
#include "application_name.h"
#include "class_factory.h"
#include "interim_methods.h"
#include "private_devmode_ops.h"
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace psui {

// A function-local static is built on first use, so callers don't depend on the initialisation
// order of other globals.
ProcessState &Process() {
  static ProcessState s;
  return s;
}

void ProbeSystem() {
  ProcessState &p = Process();
  if (p.probed) return;
  // Set before the work starts, so a probe that gives up early is not repeated and the defaults
  // stay: not Vista, WinHelp usable.
  p.probed = true;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v) || v.dwMajorVersion < 6) return;
  p.isVistaOrLater = TRUE;
  WCHAR dir[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  // For a buffer that is too small the function returns the size it needs, so a value of MAX_PATH
  // or more means dir holds no path.
  if (!n || n >= MAX_PATH) return;
  std::basic_string<WCHAR> file = std::basic_string<WCHAR>(dir) + TEXT("\\WINHLP32.EXE");
  DWORD handle = 0, size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (!size) return;
  std::vector<BYTE> info(size);
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), TEXT("\\"), reinterpret_cast<LPVOID *>(&fixed), &len) || !fixed)
    return;
  // The high word of dwProductVersionMS is the major version: 0x00060001 gives 6 and clears the
  // flag. A missing file or version block returned earlier and left it TRUE.
  if (HIWORD(fixed->dwProductVersionMS) >= 6) p.winHelpUsable = FALSE;
}

// ---- the plug-in object ----------------------------------------------------------------
UiPluginObject::UiPluginObject() { InterlockedIncrement(&Process().liveObjects); }

// One pointer serves the three interfaces, because IPrintOemUI2 extends IPrintOemUI, which extends
// IUnknown. Every successful call adds a reference that the caller must release.
HRESULT UiPluginObject::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemUI) || IsEqualIID(riid, IID_IPrintOemUI2)) {
    *ppv = static_cast<IPrintOemUI2 *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG UiPluginObject::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }

ULONG UiPluginObject::Release() {
  // The count is kept in a local because refs_ is gone after delete this. The last release also
  // gives back the driver interface taken in PublishDriverInterface.
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) {
    if (driver) driver->Release();
    InterlockedDecrement(&Process().liveObjects);
    delete this;
  }
  return ULONG(n);
}

// Callers may ask for the size first: a null or short buffer fails with ERROR_INSUFFICIENT_BUFFER
// and needed set to 4. An unknown mode is refused before needed is written. Publisher information
// passes the size check and then fails as unsupported, with needed set to 0.
HRESULT UiPluginObject::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  if (mode != OEMGI_GETSIGNATURE && mode != OEMGI_GETVERSION && mode != OEMGI_GETPUBLISHERINFO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  *needed = sizeof(DWORD);
  if (!buffer || size < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  if (mode == OEMGI_GETPUBLISHERINFO) {
    *needed = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return E_FAIL;
  }
  DWORD value = mode == OEMGI_GETSIGNATURE ? kPrivateDevModeSignature : kPrivateDevModeVersion;
  std::memcpy(buffer, &value, sizeof value);
  return S_OK;
}

// The range check leaves only the convert and merge modes for the default branch, and the last
// argument tells them apart. S_OK means the request was understood; the helpers report nothing
// back here.
HRESULT UiPluginObject::DevMode(DWORD mode, POEMDMPARAM p) {
  ProbeSystem();
  if (!p || mode < OEMDM_SIZE || mode > OEMDM_MERGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  auto *out = static_cast<OemPrivateDevMode *>(p->pOEMDMOut);
  switch (mode) {
  case OEMDM_SIZE: p->cbBufSize = kPrivateDevModeSize; break;
  case OEMDM_DEFAULT:
    if (out) DefaultPrivateDevMode(p->hPrinter, *out);
    break;
  default:
    MergePrivateDevMode(p->hPrinter, static_cast<const OemPrivateDevMode *>(p->pOEMDMIn), out, mode == OEMDM_MERGE);
    break;
  }
  return S_OK;
}

// The first interface obtained is kept for the object's life. QueryInterface has already added its
// reference, so there is no AddRef here, and later calls succeed without replacing it.
HRESULT UiPluginObject::PublishDriverInterface(IUnknown *unknown) {
  if (!driver && unknown) {
    void *h = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IPrintOemDriverUI, &h))) driver = static_cast<IPrintOemDriverUI *>(h);
  }
  return driver ? S_OK : E_FAIL;
}

HRESULT UiPluginObject::CommonUIProp(DWORD mode, POEMCUIPPARAM p) { return InterimCommonUIProp(*this, mode, p); }

HRESULT UiPluginObject::DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  ProbeSystem();
  return InterimDocumentPropertySheets(*this, info, lParam);
}

// Adds no page, but still answers each reason through info->Result; the return value only reports
// whether info was usable.
HRESULT UiPluginObject::DevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  ProbeSystem();
  if (!info || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  switch (info->Reason) {
  case PROPSHEETUI_REASON_INIT: info->Result = 0; break;  // no page of its own
  case PROPSHEETUI_REASON_GET_INFO_HEADER:
    // The header keeps a bare pointer, which stays valid because a string literal lives as long as
    // the module is loaded.
    if (auto *h = reinterpret_cast<PROPSHEETUI_INFO_HEADER *>(lParam)) h->pTitle = const_cast<LPWSTR>(TEXT("OEM UI Page"));
    info->Result = 1;
    break;
  case PROPSHEETUI_REASON_DESTROY: info->Result = 1; break;
  case PROPSHEETUI_REASON_SET_RESULT:
    // Passes the result of the page up unchanged.
    if (auto *r = reinterpret_cast<SETRESULT_INFO *>(lParam)) info->Result = ULONG_PTR(r->Result);
    break;
  default: info->Result = 0; break;
  }
  return S_OK;
}

HRESULT UiPluginObject::DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) { return E_NOTIMPL; }
HRESULT UiPluginObject::DeviceCapabilities(POEMUIOBJ, HANDLE, PWSTR, WORD, PVOID, PDEVMODEW, PVOID, DWORD, DWORD *) {
  return E_NOTIMPL;
}
HRESULT UiPluginObject::UpgradePrinter(DWORD, PBYTE) { return E_NOTIMPL; }

HRESULT UiPluginObject::PrinterEvent(PWSTR name, INT event, DWORD flags, LPARAM lParam) {
  if (event != PRINTER_EVENT_INITIALIZE) return S_OK;
  return InterimPrinterInitialize(*this, name, flags, lParam);
}

HRESULT UiPluginObject::DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) { return E_NOTIMPL; }

HRESULT UiPluginObject::QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG mode, VOID *data, ULONG *size,
                                          FLONG *flags) {
  static const WCHAR kProfile[] = TEXT("OEMPROFILE.icm");
  // Must stay at least as large as kProfile, which is copied whole: 14 characters and the
  // terminator take 30 of the 32 bytes.
  const ULONG kNeeded = 32;  // the answer's size, the name with room to spare
  if (mode != 0 || !size) return E_FAIL;
  // A first call with no data or too small a size learns the size here and can then call again.
  if (!data || *size < kNeeded) {
    *size = kNeeded;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  std::memset(data, 0, kNeeded);
  std::memcpy(data, kProfile, sizeof kProfile);
  *size = kNeeded;
  if (flags) *flags = 2;  // the profile is a file on disk
  return S_OK;
}

HRESULT UiPluginObject::FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) { return E_NOTIMPL; }
HRESULT UiPluginObject::UpdateExternalFonts(HANDLE, HANDLE, PWSTR) { return E_NOTIMPL; }
HRESULT UiPluginObject::QueryJobAttributes(HANDLE, PDEVMODEW, DWORD, LPBYTE) { return E_NOTIMPL; }

HRESULT UiPluginObject::HideStandardUI(DWORD mode) {
  // Only records the request. The refusal below is the answer for every mode.
  if (mode == OEMHIDESTANDARDUI_DOCPROP || mode == OEMHIDESTANDARDUI_PRNPROP) hideStandardUiAsked = TRUE;
  return E_NOTIMPL;  // the driver keeps its standard pages
}

HRESULT UiPluginObject::DocumentEvent(HANDLE printer, HDC, INT esc, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                                      INT *result) {
  return HandleDocumentEvent(printer, esc, cbIn, in, cbOut, out, result);
}

// ---- the class factory -------------------------------------------------------------------
namespace {
// Gives the shared class-factory templates access to this library's own counters. They are
// returned by reference, so a change made through them lands in Process().
struct UiCounts {
  static LONG &LiveObjects() { return Process().liveObjects; }
  static LONG &ServerLocks() { return Process().serverLocks; }
};
} // namespace

// Binds the shared factory code to this object type, its counters and the one class ID it is to
// serve.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  return psshared::GetPluginClassObject<UiPluginObject, UiCounts>(clsid, CLSID_OEMUI, riid, ppv);
}

HRESULT CanUnloadNow() { return psshared::CanUnloadPlugin<UiCounts>(); }

} // namespace psui
