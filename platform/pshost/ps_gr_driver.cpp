// The graphics module's driver side: the table GDI gets (each entry goes to
// the rendering plug-in's hook when it has one, else to the core), the PDEV
// with the plug-in loaded, its DEVMODE section and hooks, the helper the
// plug-in calls back, the output buffer, and the test controls.
#include "ps_gr.h"
#include "system_modules.h"
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>

namespace pshost {
namespace {

// Taken for lookups and changes of the live set and for appends to the log, the recorded bytes and
// the piece list. It is not recursive: code that holds it must not call CoreLog or PdevOf, which
// take it again.
std::mutex g_lock;
// A PDEV is in this set from its creation in CoreEnablePDEV until FreePdev starts on it. Handles
// coming from GDI or the plug-in are checked against it before they are used as pointers.
std::set<Pdev *> &Live() {
  static std::set<Pdev *> s;
  return s;
}
std::string &LogText() {
  static std::string s;
  return s;
}
std::string &PluginBytes() {
  static std::string s;
  return s;
}
std::vector<DWORD> &LastPieces() {
  static std::vector<DWORD> v;
  return v;
}

// ---- the table GDI gets ------------------------------------------------------------
Pdev *Find(SURFOBJ *so) { return PdevOf(so); }
Pdev *Find(DHPDEV d) { return PdevOf(d); }
template <class First, class... Rest> Pdev *FindIn(First first, Rest... rest) {
  if constexpr (std::is_same_v<First, BRUSHOBJ *>) {
    // DrvRealizeBrush: the target surface is the second argument.
    return FindIn(rest...);
  } else {
    // The first argument that is not a BRUSHOBJ pointer decides, and its type picks the SURFOBJ or
    // DHPDEV overload at compile time. An entry whose deciding argument is neither does not
    // compile.
    return Find(first);
  }
}

// The answer of an entry that ran out of memory: its failure value (zero,
// FALSE or NULL) with the error set. No exception leaves an entry GDI calls.
template <class R> R OutOfMemory() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  // A void entry has nothing to return, so for it the error code is the sole sign of failure.
  if constexpr (!std::is_void_v<R>) return R{};
}

// A core entry GDI calls directly.
template <auto Core> struct Guarded;
// The specialization takes the return and argument types from the function itself, so the wrapper
// has the signature GDI expects. No hook is looked up here, unlike in Entry.
template <class R, class... A, R (*Core)(A...)> struct Guarded<Core> {
  static R APIENTRY Fn(A... a) try {
    return Core(a...);
  } catch (const std::bad_alloc &) {
    return OutOfMemory<R>();
  }
};

// An entry of GDI's table: the plug-in's hook for index I when it hooks it,
// else the core's function.
template <ULONG I, auto Core> struct Entry;
template <ULONG I, class R, class... A, R (*Core)(A...)> struct Entry<I, Core> {
  static R APIENTRY Fn(A... a) try {
    Pdev *p = FindIn(a...);
    if (p && p->hooks[I]) return reinterpret_cast<R(APIENTRY *)(A...)>(reinterpret_cast<void *>(p->hooks[I]))(a...);
    return Core(a...);
  } catch (const std::bad_alloc &) {
    return OutOfMemory<R>();
  }
};

} // namespace

Switches2 &GrSettings() {
  static Switches2 s;
  return s;
}

void CoreLog(const char *entry) {
  std::lock_guard<std::mutex> g(g_lock);
  LogText() += entry;
  LogText() += '\n';
}

Pdev *PdevOf(DHPDEV d) {
  std::lock_guard<std::mutex> g(g_lock);
  // The value serves as a mere key until the set confirms it, so a stale or foreign handle yields
  // null instead of being dereferenced. The lock ends with the return and does not keep the PDEV
  // alive afterwards.
  auto *p = reinterpret_cast<Pdev *>(d);
  return Live().count(p) ? p : nullptr;
}

Pdev *PdevOf(SURFOBJ *so) { return so ? PdevOf(so->dhpdev) : nullptr; }

// Formats with a fixed number of decimals, then trims: with two digits 2.5 goes from "2.50" to
// "2.5", 3 from "3.00" to "3", and -0.001 from "-0.00" through "-0" to "0".
std::string Num(double v, int digits) {
  char b[40];
  snprintf(b, sizeof b, "%.*f", digits, v);
  std::string s(b);
  // Zeros are stripped only behind a decimal point; with zero digits 100 prints as "100" and must
  // stay so.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

// ---- output -------------------------------------------------------------------------------
void Pdev::Write(const void *bytes, size_t n) {
  // After a failure further bytes are dropped silently; callers learn of it from Outcome.
  if (!n || failed) return;
  out.append(static_cast<const char *>(bytes), n);
  // With a flush size of 0 the bytes leave at once. Otherwise only full pieces go: at 4096, a
  // buffer of 5000 bytes sends one piece and keeps 904.
  Flush(GrSettings().flushSize == 0);
}

void Pdev::Write(const std::string &bytes) { Write(bytes.data(), bytes.size()); }

bool Pdev::Send(std::string &piece) {
  DWORD size = DWORD(piece.size()), written = 0;
  if (pluginWrites && plugin.ps2()) {
    if (GrSettings().recordPluginWrites) {
      // The lock covers just the append and is released before the plug-in is called, because the
      // plug-in may call back into the helper, whose PdevOf takes the same lock.
      std::lock_guard<std::mutex> g(g_lock);
      PluginBytes() += piece;
    }
    // S_OK: the plug-in took the bytes, whatever count it reports.
    return plugin.ps2()->WritePrinter(&devobj, piece.data(), size, &written) == S_OK;
  }
  // The spooler may take fewer bytes than offered: the rest is offered
  // again. A call that takes none fails the piece.
  for (DWORD done = 0; done < size; done += written) {
    written = 0;
    BOOL ok = WritePrinter(printer, piece.data() + done, size - done, &written);
    // A count larger than what was offered is refused as well; otherwise done would run past the
    // end of the piece.
    if (!ok || written == 0 || written > size - done) {
      // A call that reported success has set no error for the bad count, so one is supplied for
      // Flush to pick up.
      if (ok) SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  }
  return true;
}

bool Pdev::Flush(bool all) {
  size_t cut = GrSettings().flushSize;
  while (!out.empty() && !failed) {
    // With a cut of 4096 and 9000 bytes waiting, two pieces of 4096 go out; the remaining 808
    // follow when all is set and otherwise stay buffered. With a cut of 0 and all unset nothing is
    // taken.
    size_t take = cut == 0 || out.size() < cut ? (all ? out.size() : 0) : cut;
    if (!take) break;
    std::string piece = out.substr(0, take);
    out.erase(0, take);
    // The size is recorded before the send, so a piece that fails is counted too.
    pieces.push_back(DWORD(take));
    if (!Send(piece)) {
      // Read straight after the failed send, before another call can change it. The code is kept
      // in failError because later entries must report it again.
      DWORD e = GetLastError();
      failed = true;
      failError = e ? e : ERROR_WRITE_FAULT;
    }
  }
  // Nothing after a lost piece reaches the printer.
  if (failed) out.clear();
  std::lock_guard<std::mutex> g(g_lock);
  // The whole list of this PDEV replaces the shared one, so tests see the pieces of whichever PDEV
  // flushed last.
  LastPieces() = pieces;
  return !failed;
}

BOOL Pdev::Outcome() const {
  if (!failed) return TRUE;
  // Sets the stored error anew on each call, since the write may have failed during an earlier
  // entry.
  SetLastError(failError);
  return FALSE;
}

void Pdev::Inject(DWORD point) {
  if (!plugin.ps) return;
  DWORD result = 0;
  HRESULT hr = plugin.ps->Command(&devobj, point, nullptr, 0, &result);
  // Success codes other than S_OK, such as S_FALSE, are logged too. The plug-in's answer does not
  // stop the job.
  if (hr != S_OK) {
    char line[64];
    snprintf(line, sizeof line, "Command %u answered %d", point, int(hr));
    CoreLog(line);
  }
}

// ---- the rendering plug-in ------------------------------------------------------------------
bool RenderPlugin::Load(const std::u16string &path, IUnknown *helper) {
  ps = static_cast<IPrintOemPS *>(CreatePluginObject(path, CLSID_OEMRENDER, IID_IPrintOemPS2, IID_IPrintOemPS, module, v2));
  noMemory = !ps && qxpt::OutOfMemory();
  if (!ps) return false;
  // The helper is handed over before the other calls, so the plug-in can already use it when
  // GetInfo and DevMode run.
  ps->PublishDriverInterface(helper);
  DWORD signature = 0, need = 0;
  ps->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof signature, &need);
  return true;
}

void RenderPlugin::Unload() {
  if (ps) {
    // DisableDriver is paired with an EnableDriver that succeeded. The object is released before
    // its module is freed, because its code lives in that module.
    if (driverEnabled) ps->DisableDriver();
    ps->Release();
  }
  ps = nullptr;
  v2 = driverEnabled = false;
  FreePluginModule(module);
}

// ---- the helper ----------------------------------------------------------------------------------
HRESULT DriverPsHelper::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) {
    *ppv = static_cast<IPrintOemDriverPS *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
// The helper lives as long as its PDEV; counts are kept for balance only.
ULONG DriverPsHelper::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }
ULONG DriverPsHelper::Release() { return ULONG(InterlockedDecrement(&refs_)); }

HRESULT DriverPsHelper::DrvGetDriverSetting(PVOID pdriverobj, PCSTR feature, PVOID out, DWORD cb, PDWORD needed,
                                            PDWORD returned) {
  // The plug-in passes back the address of its DEVOBJ, which is looked up as a PDEV handle. This
  // works only while devobj sits at the very start of Pdev; DrvWriteSpoolBuf relies on the same
  // layout.
  Pdev *p = PdevOf(static_cast<DHPDEV>(pdriverobj));
  if (!p || !p->ctx || !feature || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_INVALIDARG;
  }
  // The settings are the job's: the UI side's reader answers them.
  return p->ctx->helper.DrvGetDriverSetting(p->ctx.get(), feature, out, cb, needed, returned);
}

HRESULT DriverPsHelper::DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD cb, DWORD *result) {
  Pdev *p = PdevOf(reinterpret_cast<DHPDEV>(pdevobj));
  if (result) *result = 0;
  // A null buffer is accepted with a count of zero, which Write then ignores.
  if (!p || (!buffer && cb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_INVALIDARG;
  }
  // Nothing more of a job that lost a write is taken.
  p->Write(buffer, cb);
  if (!p->Outcome()) return E_FAIL;
  // The full count is reported even when the bytes are still waiting in the buffer; a later flush
  // that fails shows up in a later call.
  if (result) *result = cb;
  return S_OK;
}

// ---- the PDEV -------------------------------------------------------------------------------------
namespace {

// Empty with ERROR_NOT_ENOUGH_MEMORY when memory ran out checking the name.
std::u16string PluginFile(const Context &c) {
  // Clears an older error, so that an out-of-memory code seen afterwards comes from this lookup.
  SetLastError(ERROR_SUCCESS);
  if (c.pluginIni.empty()) return {};
  WCHAR value[128] = {};
  // A zero length means either a missing or empty entry, which goes on to PluginPath as an empty
  // name, or exhausted memory, which ends here.
  if (!GetPrivateProfileStringW(u"OEMFiles", u"OEMDriverFile1", u"", value, 128, c.pluginIni.c_str()) &&
      qxpt::OutOfMemory())
    return {};
  return c.PluginPath(value);
}

void Geometry(Pdev &p) {
  DEVMODEW *dm = p.ctx->Public();
  LONG q = dm->dmPrintQuality;
  // Rounds down to a supported resolution: 2400 gives 1200, 720 gives 600. The negative DMRES_
  // values, such as DMRES_HIGH, give 300.
  p.dpi = q >= 1200 ? 1200 : q >= 600 ? 600 : 300;
  int fi = p.ctx->ppd.Index("PageSize");
  std::string paper = fi >= 0 ? p.ctx->Selection(fi) : "A4";
  auto d = p.ctx->ppd.dimensions.find(paper);
  if (d != p.ctx->ppd.dimensions.end()) {
    double w = 0, h = 0;
    // Dimensions that do not parse or lie out of range leave the paper size the PDEV already had.
    if (sscanf(d->second.c_str(), "%lf %lf", &w, &h) == 2 && w > 0 && h > 0 && w < 20000 && h < 20000) {
      p.paperW = w;
      p.paperH = h;
    }
  }
  p.landscape = dm->dmOrientation == DMORIENT_LANDSCAPE;
  // Paper sizes are in points, 72 to the inch: 595 by 842 at 600 dpi gives 4958 by 7016 pixels,
  // and landscape swaps the two.
  LONG w = LONG(p.paperW * p.dpi / 72), h = LONG(p.paperH * p.dpi / 72);
  p.surfaceSize = p.landscape ? SIZEL{h, w} : SIZEL{w, h};
}

// The plug-in's section: its size, its defaults, then the job's section
// merged when it is whole.
void Section(Pdev &p, const DEVMODEW *jobDm) {
  OEMDMPARAM sz{};
  sz.cbSize = sizeof sz;
  sz.pdriverobj = &p.devobj;
  sz.hPrinter = p.printer;
  sz.hModule = p.plugin.module;
  DWORD size = 0;
  if (SUCCEEDED(p.plugin.ps->DevMode(OEMDM_SIZE, &sz))) size = sz.cbBufSize;
  // The cap keeps the sizes within the WORD fields set below: 256 + 0x8000 is 33024, under the
  // limit of 65535.
  if (size > 0x8000) size = 0;
  if (!size) return;
  Context &c = *p.ctx;
  // Resizing may move the buffer, so the public, private and plug-in pointers are fetched after
  // it, and ones taken earlier must not be used.
  c.devmode.resize(kPublicSize + sizeof(HostPrivate) + size, 0);
  c.Public()->dmDriverExtra = WORD(sizeof(HostPrivate) + size);
  c.Private()->wOemSize = WORD(size);
  OEMDMPARAM op = sz;
  op.pPublicDMOut = c.Public();
  op.pOEMDMOut = c.OemSection();
  op.cbBufSize = size;
  p.plugin.ps->DevMode(OEMDM_DEFAULT, &op);
  if (!jobDm || jobDm->dmSize != kPublicSize || jobDm->dmDriverExtra < sizeof(HostPrivate) + sizeof(OEM_DMEXTRAHEADER))
    return;
  const BYTE *src = reinterpret_cast<const BYTE *>(jobDm) + kPublicSize;
  HostPrivate hp;
  memcpy(&hp, src, sizeof hp);
  if (hp.dwSignature != kHostSignature) return;
  DWORD avail = jobDm->dmDriverExtra - DWORD(sizeof(HostPrivate));
  OEM_DMEXTRAHEADER h;
  memcpy(&h, src + sizeof(HostPrivate), sizeof h);
  // The section's own header must fit the space the DEVMODE declares: with dmDriverExtra at 400,
  // 144 bytes remain after the private part, and a header claiming 200 is refused. The plug-in's
  // defaults then stand.
  if (h.dwSize < sizeof h || h.dwSize > avail) return;
  std::vector<BYTE> in(src + sizeof(HostPrivate), src + sizeof(HostPrivate) + h.dwSize);
  op.pPublicDMIn = const_cast<DEVMODEW *>(jobDm);
  op.pOEMDMIn = in.data();
  // The output pointers still lead to the section filled by OEMDM_DEFAULT, so the job's values are
  // merged over the defaults.
  p.plugin.ps->DevMode(OEMDM_MERGE, &op);
}

void FreePdev(Pdev *p) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Removed first, so that helper calls the plug-in makes while shutting down no longer find
    // this PDEV. The lock is dropped before the plug-in runs, as those calls take it.
    Live().erase(p);
  }
  // Undoes an EnablePDEV that returned an object, and must come before Unload, which releases the
  // plug-in.
  if (p->plugin.ps && p->devobj.pdevOEM) p->plugin.ps->DisablePDEV(&p->devobj);
  p->plugin.Unload();
  if (p->pal) EngDeletePalette(p->pal);
  delete p;
}

DHPDEV APIENTRY CoreEnablePDEV(DEVMODEW *dm, LPWSTR name, ULONG cPat, HSURF *phsurf, ULONG cjGdi, GDIINFO *gdi,
                               ULONG cjDev, DEVINFO *dev, HDEV hdev, LPWSTR, HANDLE printer) {
  CoreLog("DrvEnablePDEV");
  if (!printer || !gdi || !dev || cjGdi < sizeof(GDIINFO) || cjDev < sizeof(DEVINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *p = new Pdev;
  p->hdev = hdev;
  p->printer = printer;
  p->name = name ? name : u"";
  p->ctx = std::make_unique<Context>();
  // The false leaves the user-interface plug-in unloaded; the rendering plug-in is loaded further
  // down. A plain delete is enough on failure, since the PDEV is not yet in the live set and has
  // no plug-in or palette.
  if (!p->ctx->Open(printer, nullptr, false)) {
    delete p;
    return nullptr;
  }
  // No DEVMODE from the caller: the printer's own settings are the job's.
  std::vector<BYTE> stored;
  if (!dm) {
    DWORD need = 0;
    GetPrinterW(printer, 2, nullptr, 0, &need);
    std::vector<BYTE> pi(need ? need : 1);
    if (need && GetPrinterW(printer, 2, pi.data(), need, &need)) {
      if (const DEVMODEW *pdm = reinterpret_cast<PRINTER_INFO_2W *>(pi.data())->pDevMode) {
        // Copied because pDevMode points into the local buffer, which ends with this block, while
        // Section still reads dm later.
        stored.assign(reinterpret_cast<const BYTE *>(pdm), reinterpret_cast<const BYTE *>(pdm) + pdm->dmSize + pdm->dmDriverExtra);
        dm = reinterpret_cast<DEVMODEW *>(stored.data());
      }
    }
  }
  DefaultDevMode(*p->ctx);
  // Merged over the defaults, and before Geometry, which reads the resulting resolution, paper and
  // orientation.
  MergeDevMode(*p->ctx, dm);
  Geometry(*p);
  *gdi = GDIINFO{};
  gdi->ulVersion = 0x5000;
  gdi->ulTechnology = 2;  // raster printer, as the driver reports itself
  gdi->ulLogPixelsX = gdi->ulLogPixelsY = ULONG(p->dpi);
  gdi->ulHorzRes = ULONG(p->surfaceSize.cx);
  gdi->ulVertRes = ULONG(p->surfaceSize.cy);
  gdi->szlPhysSize = p->surfaceSize;
  // Pixels to whole millimetres, rounded down: 4958 pixels at 600 dpi give 2098 tenths, then 209.
  gdi->ulHorzSize = ULONG(p->surfaceSize.cx * 254 / p->dpi / 10);
  gdi->ulVertSize = ULONG(p->surfaceSize.cy * 254 / p->dpi / 10);
  gdi->cBitsPixel = 24;
  gdi->cPlanes = 1;
  gdi->ulNumColors = 0xFFFFFFFF;
  gdi->ulAspectX = gdi->ulAspectY = ULONG(p->dpi);
  gdi->ulAspectXY = ULONG(p->dpi * 1414 / 1000);
  gdi->ulDevicePelsDPI = ULONG(p->dpi);
  *dev = DEVINFO{};
  dev->flGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;
  dev->iDitherFormat = BMF_24BPP;
  p->pal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  dev->hpalDefault = p->pal;
  p->devobj.dwSize = sizeof(DEVOBJ);
  p->devobj.hEngine = reinterpret_cast<HANDLE>(hdev);
  p->devobj.hPrinter = printer;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Must precede loading the plug-in: its calls to the helper are refused for a PDEV outside the
    // live set.
    Live().insert(p);
  }
  std::u16string file = PluginFile(*p->ctx);
  if (file.empty()) p->plugin.noMemory = qxpt::OutOfMemory();
  if (!file.empty() && p->plugin.Load(file, &p->helper)) {
    p->devobj.hOEM = p->plugin.module;
    Section(*p, dm);
    DRVENABLEDATA hooks{};
    if (SUCCEEDED(p->plugin.ps->EnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof hooks, &hooks))) {
      p->plugin.driverEnabled = true;
      // Indexes beyond INDEX_DrvLAST are skipped to stay inside the hooks array. When an index
      // appears twice, the later entry wins.
      for (ULONG i = 0; hooks.pdrvfn && i < hooks.c; ++i)
        if (hooks.pdrvfn[i].iFunc <= INDEX_DrvLAST) p->hooks[hooks.pdrvfn[i].iFunc] = hooks.pdrvfn[i].pfn;
    }
  }
  // A plug-in that could not be loaded for lack of memory fails the PDEV:
  // the job would go out without the plug-in's part.
  if (p->plugin.noMemory) {
    FreePdev(p);
    // Set after FreePdev, whose calls into the plug-in and the system may change the last error.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Taken only now because Section may have moved the DEVMODE buffer; resizing it later would
  // leave both pointers dangling.
  p->devobj.pPublicDM = p->ctx->Public();
  p->devobj.pOEMDM = p->ctx->OemSize() ? p->ctx->OemSection() : nullptr;
  p->devobj.pDrvProcs = nullptr;
  if (p->plugin.ps) {
    // These are the core functions themselves, not GDI's dispatching entries, so a hook that calls
    // one reaches the core instead of itself. coreDed points into this vector, which must not be
    // resized while the plug-in uses the table.
    p->coreFns = CoreEntries();
    p->coreDed = DRVENABLEDATA{DDI_DRIVER_VERSION_NT5_01, ULONG(p->coreFns.size()), p->coreFns.data()};
    PDEVOEM oem = nullptr;
    const HRESULT hr = p->plugin.ps->EnablePDEV(&p->devobj, name, cPat, phsurf, cjGdi, gdi, cjDev, dev, &p->coreDed, &oem);
    if (FAILED(hr)) {
      FreePdev(p);
      SetLastError(hr == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_CAN_NOT_COMPLETE);
      return nullptr;
    }
    p->devobj.pdevOEM = oem;
    // Asked once with nothing: S_OK sends every flush through the plug-in.
    if (IPrintOemPS2 *ps2 = p->plugin.ps2()) {
      DWORD written = 0;
      p->pluginWrites = ps2->WritePrinter(&p->devobj, nullptr, 0, &written) == S_OK;
    }
  }
  return reinterpret_cast<DHPDEV>(p);
}

void APIENTRY CoreCompletePDEV(DHPDEV d, HDEV hdev) {
  CoreLog("DrvCompletePDEV");
  if (Pdev *p = PdevOf(d)) p->hdev = hdev;
}

void APIENTRY CoreDisablePDEV(DHPDEV d) {
  CoreLog("DrvDisablePDEV");
  if (Pdev *p = PdevOf(d)) FreePdev(p);
}

HSURF APIENTRY CoreEnableSurface(DHPDEV d) {
  CoreLog("DrvEnableSurface");
  Pdev *p = PdevOf(d);
  if (!p) return nullptr;
  // The PDEV's address doubles as the surface's device handle.
  p->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), p->surfaceSize, BMF_24BPP);
  if (!p->surface) return nullptr;
  // GDI calls the driver only for the operations flagged here and draws the others on its own, so
  // a drawing entry added to the table also needs its flag.
  EngAssociateSurface(p->surface, p->hdev,
                      HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                          HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP);
  return p->surface;
}

void APIENTRY CoreDisableSurface(DHPDEV d) {
  CoreLog("DrvDisableSurface");
  Pdev *p = PdevOf(d);
  // A repeated call, or one without a surface, does nothing.
  if (!p || !p->surface) return;
  EngDeleteSurface(p->surface);
  p->surface = nullptr;
}

BOOL APIENTRY CoreResetPDEV(DHPDEV oldD, DHPDEV newD) {
  CoreLog("DrvResetPDEV");
  Pdev *o = PdevOf(oldD), *n = PdevOf(newD);
  if (!o || !n) return FALSE;
  // The job goes on in the new PDEV with the output not yet sent.
  n->docName = o->docName;
  n->job = o->job;
  n->streamStarted = o->streamStarted;
  n->pages = o->pages;
  n->pageOutput = o->pageOutput;
  n->out = std::move(o->out);
  // A moved-from string has an unspecified value; clearing it ensures the old PDEV cannot send the
  // same bytes again.
  o->out.clear();
  // A lost piece stays lost across the reset: the new PDEV also drops output and reports the same
  // error.
  n->failed = o->failed;
  n->failError = o->failError;
  n->pieces = o->pieces;
  // Called after the job state has moved, and the plug-in's answer decides the result of the
  // entry.
  if (n->plugin.ps) return SUCCEEDED(n->plugin.ps->ResetPDEV(&o->devobj, &n->devobj));
  return TRUE;
}

void APIENTRY CoreDisableDriver() { CoreLog("DrvDisableDriver"); }

template <class F> PFN Pfn(F f) { return reinterpret_cast<PFN>(reinterpret_cast<void *>(f)); }

} // namespace

std::vector<DRVFN> CoreEntries() {
#define PSHOST_CORE(index, fn) {index, Pfn(&fn)},
  return {PSHOST_CORE_ENTRIES(PSHOST_CORE)};
#undef PSHOST_CORE
}

} // namespace pshost

using namespace pshost;

namespace {
// GDI's table: the PDEV entries, and every other core entry behind its
// hook dispatcher.
std::vector<DRVFN> &GdiTable() {
  // Built on first use and kept until the module goes, because DrvEnableDriver hands GDI a pointer
  // into it; it must not change afterwards.
  static std::vector<DRVFN> t{
#define PSHOST_PDEV(index, fn) {index, Pfn(&Guarded<&fn>::Fn)},
      PSHOST_PDEV(INDEX_DrvEnablePDEV, CoreEnablePDEV) PSHOST_PDEV(INDEX_DrvCompletePDEV, CoreCompletePDEV)
      PSHOST_PDEV(INDEX_DrvDisablePDEV, CoreDisablePDEV) PSHOST_PDEV(INDEX_DrvEnableSurface, CoreEnableSurface)
      PSHOST_PDEV(INDEX_DrvDisableSurface, CoreDisableSurface) PSHOST_PDEV(INDEX_DrvResetPDEV, CoreResetPDEV)
      PSHOST_PDEV(INDEX_DrvDisableDriver, CoreDisableDriver)
#undef PSHOST_PDEV
#define PSHOST_GDI(index, fn) {index, Pfn(&Entry<index, &fn>::Fn)},
      PSHOST_CORE_ENTRIES(PSHOST_GDI)
#undef PSHOST_GDI
  };
  return t;
}
} // namespace

extern "C" {

DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) try {
  if (!pded || cj < sizeof(DRVENABLEDATA) || iEngineVersion < DDI_DRIVER_VERSION_NT4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
  pded->c = ULONG(GdiTable().size());
  pded->pdrvfn = GdiTable().data();
  return TRUE;
} PSHOST_OUT_OF_MEMORY(FALSE)

DECLSPEC_EXPORT void PsHostGrConfigure(DWORD flushSize, BOOL recordPluginWrites) {
  GrSettings().flushSize = flushSize;
  GrSettings().recordPluginWrites = recordPluginWrites;
}

// The pointer leads into the live log text, so it holds only until the next entry is logged or the
// log is cleared.
DECLSPEC_EXPORT const char *PsHostGrCoreLog() { return LogText().c_str(); }

DECLSPEC_EXPORT void PsHostGrClear() {
  LogText().clear();
  PluginBytes().clear();
  LastPieces().clear();
}

DECLSPEC_EXPORT const BYTE *PsHostGrPluginBytes(DWORD *size) {
  if (size) *size = DWORD(PluginBytes().size());
  return reinterpret_cast<const BYTE *>(PluginBytes().data());
}

DECLSPEC_EXPORT const DWORD *PsHostGrPieces(DWORD *count) {
  if (count) *count = DWORD(LastPieces().size());
  return LastPieces().data();
}

} // extern "C"
