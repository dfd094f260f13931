// The rendering plug-in's object and its class factory.
#include "plugin_object.h"
#include "class_factory.h"
#include "devmode_validate.h"
#include "hooks.h"
#include "job_header.h"
#include "secure_output.h"
#include <cstring>
#include <new>

namespace psrender {

// Carries out the core's calls on the rendering plug-in: it creates and deletes the device data,
// injects text into the stream and routes the spool writes. PublishDriverInterface has to supply
// the core's interface before Command can inject or WritePrinter can send any bytes. EnablePDEV
// makes a RenderDevice, ResetPDEV carries the job's state to a new one and DisablePDEV deletes it.
// A failed write is remembered there, so later writes of the job fail too. The counts held here
// are shared by the objects and the class factory.
ProcessState &Process() {
  static ProcessState s;
  return s;
}

// ---- the plug-in object ----------------------------------------------------------------
RenderPluginObject::RenderPluginObject() { InterlockedIncrement(&Process().liveObjects); }

HRESULT RenderPluginObject::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  // The three interface ids get the same pointer, which keeps the object's COM identity, and the
  // reference added belongs to the caller.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemPS) || IsEqualIID(riid, IID_IPrintOemPS2)) {
    *ppv = static_cast<IPrintOemPS2 *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG RenderPluginObject::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }

ULONG RenderPluginObject::Release() {
  // The count is kept in a local because the object no longer exists when it is returned.
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) {
    if (driver) driver->Release();
    InterlockedDecrement(&Process().liveObjects);
    delete this;
  }
  return ULONG(n);
}

HRESULT RenderPluginObject::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  // No publisher data is supplied: the call reports a size and fails, leaving the last error as it
  // was.
  if (mode == OEMGI_GETPUBLISHERINFO) {
    *needed = 8;
    return E_FAIL;
  }
  if (mode != OEMGI_GETSIGNATURE && mode != OEMGI_GETVERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  *needed = sizeof(DWORD);
  // A call without a buffer still learns the size, which was stored just before.
  if (!buffer || size < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  DWORD value = mode == OEMGI_GETSIGNATURE ? kPrivateDevModeSignature : kPrivateDevModeVersion;
  std::memcpy(buffer, &value, sizeof value);
  return S_OK;
}

namespace {
// The header values of a default section; no other byte is touched.
void StampDefault(OemPrivateDevMode &dm) {
  dm.dmExtra.dwSize = kPrivateDevModeSize;
  dm.dmExtra.dwSignature = kPrivateDevModeSignature;
  dm.dmExtra.dwVersion = kPrivateDevModeVersion;
  dm.UiValue = 0;
}
} // namespace

HRESULT RenderPluginObject::DevMode(DWORD mode, POEMDMPARAM p) {
  if (!p || mode < OEMDM_SIZE || mode > OEMDM_MERGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  auto *out = static_cast<OemPrivateDevMode *>(p->pOEMDMOut);
  switch (mode) {
  case OEMDM_SIZE: p->cbBufSize = kPrivateDevModeSize; break;
  case OEMDM_DEFAULT:
    if (out) StampDefault(*out);
    break;
  case OEMDM_CONVERT: ValidateMerge(static_cast<const OemPrivateDevMode *>(p->pOEMDMIn), out); break;
  // The range check at the top leaves only OEMDM_MERGE for this branch. The stamp comes after the
  // merge, so the default header values and UiValue are what remains in the output.
  default:
    ValidateMerge(static_cast<const OemPrivateDevMode *>(p->pOEMDMIn), out);
    if (out) StampDefault(*out);
    break;
  }
  return S_OK;
}

HRESULT RenderPluginObject::EnableDriver(DWORD, DWORD size, PDRVENABLEDATA pded) {
  // A smaller table is refused because the whole structure is assigned at once.
  if (!pded || size < sizeof(DRVENABLEDATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  *pded = HookTable();
  return S_OK;
}

HRESULT RenderPluginObject::DisableDriver() {
  if (driver) driver->Release();
  // Set to null so that the final Release does not release it again and a later
  // PublishDriverInterface can take a new one.
  driver = nullptr;
  return S_OK;
}

HRESULT RenderPluginObject::EnablePDEV(PDEVOBJ, PWSTR, ULONG, HSURF *, ULONG, GDIINFO *, ULONG, DEVINFO *,
                                       DRVENABLEDATA *core, PDEVOEM *out) {
  if (!out) return E_FAIL;
  // The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception crossing
  // the COM call.
  auto *dev = new (std::nothrow) RenderDevice;
  if (!dev) return E_OUTOFMEMORY;
  TakeCoreEntries(*dev, core);
  *out = dev;
  return S_OK;
}

HRESULT RenderPluginObject::DisablePDEV(PDEVOBJ pdevobj) {
  if (pdevobj) {
    // Deleting the device data also destroys a secure stream still held there, which releases its
    // encryption handle and library.
    delete DeviceOf(pdevobj);
    pdevobj->pdevOEM = nullptr;
  }
  return S_OK;
}

HRESULT RenderPluginObject::ResetPDEV(PDEVOBJ oldDev, PDEVOBJ newDev) {
  // The job goes on in the new device: its state moves along.
  RenderDevice *from = DeviceOf(oldDev), *to = DeviceOf(newDev);
  // The core's entries are not copied, since EnablePDEV gives each device its own.
  if (from && to && from != to) {
    to->firstStartDoc = from->firstStartDoc;
    to->pluginIni = from->pluginIni;
    to->capabilityFile = from->capabilityFile;
    to->job = from->job;
    // The stream has a single owner. Once moved, it survives the deletion of the old device, and
    // an encrypted job continues with the same handle.
    to->secure = std::move(from->secure);
    // A job that lost a write stays failed across the reset.
    to->writeFailed = from->writeFailed;
    to->writeError = from->writeError;
  }
  return S_OK;
}

HRESULT RenderPluginObject::PublishDriverInterface(IUnknown *unknown) {
  // The first interface is kept, and a repeated call takes no further reference.
  if (driver) return S_OK;
  void *h = nullptr;
  if (unknown && SUCCEEDED(unknown->QueryInterface(IID_IPrintOemDriverPS, &h)) && h) {
    // QueryInterface has already added the reference; DisableDriver or the last Release gives it
    // back.
    driver = static_cast<IPrintOemDriverPS *>(h);
    return S_OK;
  }
  driver = nullptr;
  return E_FAIL;
}

HRESULT RenderPluginObject::Command(PDEVOBJ pdevobj, DWORD point, PVOID, DWORD, DWORD *result) {
  BOOL ok;
  if (!driver || !pdevobj) {
    // Nothing can be read or written without the core's interface.
    SetLastError(ERROR_NOT_READY);
    ok = FALSE;
  } else {
    ok = Inject(pdevobj, point, driver);
  }
  if (ok) {
    if (result) *result = 0;
    return S_OK;
  }
  // Failure travels as S_FALSE with the error code in result. SUCCEEDED is true for S_FALSE, so a
  // caller has to compare with S_OK.
  if (result) *result = GetLastError();
  return S_FALSE;
}

HRESULT RenderPluginObject::WritePrinter(PDEVOBJ pdevobj, PVOID buffer, DWORD size, PDWORD written) {
  DWORD local = 0;
  if (!written) written = &local;
  *written = 0;
  // Nothing to write (the core's question whether the plug-in takes its
  // writes) succeeds, whatever the job.
  if (!size) return S_OK;
  if (!driver || !pdevobj || !buffer) {
    // The job type cannot be read: a secure job must not go out in clear.
    SetLastError(ERROR_NOT_READY);
    return E_FAIL;
  }
  // A job that lost a write writes nothing more.
  RenderDevice *d = DeviceOf(pdevobj);
  // Checked before the job type is read, so a failed job reports its first error again and reaches
  // neither path below.
  if (d && d->writeFailed) {
    SetLastError(d->writeError);
    return E_FAIL;
  }
  BOOL ok = DriverSetting(driver, pdevobj, "QEJob_Type") == "Secure_Chip"
                ? WriteSecure(pdevobj, static_cast<const BYTE *>(buffer), size, written)
                : SpoolWhole(pdevobj->hPrinter, buffer, size, written);
  if (!ok && d) {
    DWORD e = GetLastError();
    d->writeFailed = TRUE;
    // A failure without an error code is stored as ERROR_WRITE_FAULT; a stored zero would make
    // later refusals look like success to GetLastError.
    d->writeError = e ? e : ERROR_WRITE_FAULT;
  }
  return ok ? S_OK : E_FAIL;
}

HRESULT RenderPluginObject::GetPDEVAdjustment(PDEVOBJ, DWORD, PVOID, DWORD, BOOL *) { return E_NOTIMPL; }

// ---- the class factory -------------------------------------------------------------------
namespace {
// Gives the shared class-factory templates references to this library's own counts.
struct RenderCounts {
  static LONG &LiveObjects() { return Process().liveObjects; }
  static LONG &ServerLocks() { return Process().serverLocks; }
};
} // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  return psshared::GetPluginClassObject<RenderPluginObject, RenderCounts>(clsid, CLSID_OEMRENDER, riid, ppv);
}

HRESULT CanUnloadNow() { return psshared::CanUnloadPlugin<RenderCounts>(); }

} // namespace psrender
