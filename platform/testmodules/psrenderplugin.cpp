// Recording rendering plug-in for the PostScript driver host: logs every call
// the host makes (method, mode, injection point, hook) to the test's sink,
// keeps a section in the DEVMODE, hooks the 27 entries a rendering plug-in
// hooks and passes each to the core, and writes or refuses as configured.
#include "psrenderplugin.h"
#include <cstring>
#include <string>
#include "testfactory.h"

namespace {

// Records what the host asks of a rendering plug-in and passes hooked drawing calls on to the
// core. EnableDriver hands out g_hooks, EnablePDEV stores the core's functions in a Table returned
// as the device data, and each Hook finds its core function again through that table until
// DisablePDEV frees it. PublishDriverInterface has to deliver the helper before Command can read
// settings or write text into the stream. Configuration, sink and g_seen are shared by all Plugin
// objects without a lock.
TestPsRenderConfig g_cfg;
TestPsRenderSeen g_seen{};
void (*g_sink)(const char *) = nullptr;
// Live Plugin objects: raised in the constructor, lowered by the last Release, read by
// DllCanUnloadNow.
LONG g_objects = 0;

void Log(const std::string &s) {
  if (g_sink) g_sink(s.c_str());
}
std::string Num(long long v) { return std::to_string(v); }

// A 12-byte header, 4 bytes of value and 48 of padding make the 64 bytes announced for OEMDM_SIZE;
// DevMode writes the full struct, so the two sizes must agree.
struct Section {
  OEM_DMEXTRAHEADER h;
  DWORD value;
  BYTE rest[kTestRenderSectionSize - 16];
};
static_assert(sizeof(Section) == kTestRenderSectionSize);

// The device data: the core's entries by function index.
struct Table {
  // INDEX_DrvLAST is itself a valid index, hence the extra slot. A null slot means the core
  // supplied no such function.
  PFN fn[INDEX_DrvLAST + 1];
};

PDEVOBJ DevOf(SURFOBJ *so) { return so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr; }
PDEVOBJ DevOf(DHPDEV d) { return reinterpret_cast<PDEVOBJ>(d); }
// Finds the device object from the argument types at compile time: a leading BRUSHOBJ is skipped,
// then a SURFOBJ or a DHPDEV selects the matching DevOf.
template <class First, class... Rest> PDEVOBJ DevIn(First first, Rest... rest) {
  if constexpr (std::is_same_v<First, BRUSHOBJ *>)
    return DevIn(rest...);  // DrvRealizeBrush: the target surface
  else
    return DevOf(first);
}

template <ULONG I, class F> struct Hook;
// Takes the signature apart so that each entry gets a static function with exactly the parameters
// and calling convention GDI expects.
template <ULONG I, class R, class... A> struct Hook<I, R(APIENTRY *)(A...)> {
  static R APIENTRY Fn(A... a) {
    Log("hook " + Num(I));
    PDEVOBJ d = DevIn(a...);
    auto *t = d ? static_cast<Table *>(d->pdevOEM) : nullptr;
    // With no device, table or core function the answer is a zero of the return type: FALSE, null
    // or 0.
    if (!t || !t->fn[I]) return R{};
    return reinterpret_cast<R(APIENTRY *)(A...)>(reinterpret_cast<void *>(t->fn[I]))(a...);
  }
};
// The compiler cannot check that index and function type belong together; a mismatched pair would
// call the core with the wrong arguments.
template <ULONG I, class F> DRVFN H() { return DRVFN{I, reinterpret_cast<PFN>(reinterpret_cast<void *>(&Hook<I, F>::Fn))}; }

// Order is free, since each element carries its own index. A change in number must also be made in
// EnableDriver.
DRVFN g_hooks[] = {
    H<INDEX_DrvRealizeBrush, PFN_DrvRealizeBrush>(),
    H<INDEX_DrvCopyBits, PFN_DrvCopyBits>(),
    H<INDEX_DrvBitBlt, PFN_DrvBitBlt>(),
    H<INDEX_DrvStretchBlt, PFN_DrvStretchBlt>(),
    H<INDEX_DrvStretchBltROP, PFN_DrvStretchBltROP>(),
    H<INDEX_DrvPlgBlt, PFN_DrvPlgBlt>(),
    H<INDEX_DrvTransparentBlt, PFN_DrvTransparentBlt>(),
    H<INDEX_DrvAlphaBlend, PFN_DrvAlphaBlend>(),
    H<INDEX_DrvGradientFill, PFN_DrvGradientFill>(),
    H<INDEX_DrvTextOut, PFN_DrvTextOut>(),
    H<INDEX_DrvStrokePath, PFN_DrvStrokePath>(),
    H<INDEX_DrvFillPath, PFN_DrvFillPath>(),
    H<INDEX_DrvStrokeAndFillPath, PFN_DrvStrokeAndFillPath>(),
    H<INDEX_DrvStartPage, PFN_DrvStartPage>(),
    H<INDEX_DrvSendPage, PFN_DrvSendPage>(),
    H<INDEX_DrvEscape, PFN_DrvEscape>(),
    H<INDEX_DrvStartDoc, PFN_DrvStartDoc>(),
    H<INDEX_DrvEndDoc, PFN_DrvEndDoc>(),
    H<INDEX_DrvQueryFont, PFN_DrvQueryFont>(),
    H<INDEX_DrvQueryFontTree, PFN_DrvQueryFontTree>(),
    H<INDEX_DrvQueryFontData, PFN_DrvQueryFontData>(),
    H<INDEX_DrvQueryAdvanceWidths, PFN_DrvQueryAdvanceWidths>(),
    H<INDEX_DrvFontManagement, PFN_DrvFontManagement>(),
    H<INDEX_DrvGetGlyphMode, PFN_DrvGetGlyphMode>(),
    H<INDEX_DrvIcmCreateColorTransform, PFN_DrvIcmCreateColorTransform>(),
    H<INDEX_DrvIcmDeleteColorTransform, PFN_DrvIcmDeleteColorTransform>(),
    H<INDEX_DrvQueryDeviceSupport, PFN_DrvQueryDeviceSupport>(),
};
static_assert(sizeof g_hooks / sizeof g_hooks[0] == 27);

class Plugin final : public IPrintOemPS2 {
  // Starts at 1: the creator already holds a reference.
  LONG refs_ = 1;
  IPrintOemDriverPS *helper_ = nullptr;

  // Sends the text without its terminator, so "abc" is 3 bytes; empty text or a missing helper
  // writes nothing.
  void Write(PDEVOBJ d, const char *text) {
    DWORD done = 0;
    if (helper_ && *text) helper_->DrvWriteSpoolBuf(d, const_cast<char *>(text), DWORD(strlen(text)), &done);
  }

public:
  Plugin() { InterlockedIncrement(&g_objects); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemPS) ||
        (!g_cfg.v1Only && IsEqualIID(riid, IID_IPrintOemPS2))) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object may be gone by the time the count is returned.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
      Log("Release last");
      if (helper_) helper_->Release();
      InterlockedDecrement(&g_objects);
      delete this;
    }
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buf, DWORD size, PDWORD needed) override {
    Log("GetInfo " + Num(mode));
    // The size is reported even when the call then fails, so a caller can pass a null buffer, get
    // E_FAIL and still learn that 4 bytes are needed.
    if (!needed) return E_FAIL;
    *needed = 4;
    if (mode != OEMGI_GETSIGNATURE || !buf || size < 4) return E_FAIL;
    *static_cast<DWORD *>(buf) = kTestRenderSignature;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM p) override {
    std::string line = "DevMode " + Num(mode);
    if (!p) return E_FAIL;
    auto *out = static_cast<Section *>(p->pOEMDMOut);
    auto *in = static_cast<const Section *>(p->pOEMDMIn);
    switch (mode) {
    case OEMDM_SIZE: p->cbBufSize = kTestRenderSectionSize; break;
    case OEMDM_DEFAULT:
      memset(out, 0, sizeof *out);
      out->h = {kTestRenderSectionSize, kTestRenderSignature, 1};
      out->value = 7;
      break;
    case OEMDM_MERGE:
      // A section with another signature is ignored and the output keeps its values. The copy is
      // limited by both sizes: a dwSize of 32 copies 32 bytes, one of 80 copies 64.
      if (in->h.dwSignature == kTestRenderSignature)
        memcpy(out, in, in->h.dwSize < kTestRenderSectionSize ? in->h.dwSize : kTestRenderSectionSize);
      // Rewritten because the copy may have brought in the input's size and version.
      out->h = {kTestRenderSectionSize, kTestRenderSignature, 1};
      line += " value=" + Num(out->value);
      break;
    default: return E_FAIL;
    }
    Log(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD, DWORD, PDRVENABLEDATA ded) override {
    Log("EnableDriver");
    ded->iDriverVersion = 0x10000;
    // A count of 0 switches the hooks off, although the table is still handed over.
    ded->c = g_cfg.hookAll ? 27 : 0;
    ded->pdrvfn = g_hooks;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DisableDriver() override {
    Log("DisableDriver");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ d, PWSTR, ULONG, HSURF *, ULONG, GDIINFO *, ULONG, DEVINFO *,
                                       DRVENABLEDATA *ded, PDEVOEM *oem) override {
    Log("EnablePDEV");
    g_seen.atEnable = *d;
    g_seen.coreCount = ded->c;
    // At most 64 indexes are kept while coreCount holds the full number: with 70 entries it says
    // 70 and the last 6 are not listed.
    for (ULONG i = 0; i < ded->c && i < 64; ++i) g_seen.coreIndexes[i] = ded->pdrvfn[i].iFunc;
    // Zeroed, so that functions the core does not list read as null in Hook.
    auto *t = new Table{};
    for (ULONG i = 0; i < ded->c; ++i)
      if (ded->pdrvfn[i].iFunc <= INDEX_DrvLAST) t->fn[ded->pdrvfn[i].iFunc] = ded->pdrvfn[i].pfn;
    *oem = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ d) override {
    Log("DisablePDEV");
    delete static_cast<Table *>(d->pdevOEM);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ o, PDEVOBJ n) override {
    Log("ResetPDEV");
    g_seen.resetOld = o;
    g_seen.resetNew = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown *unk) override {
    void *h = nullptr;
    HRESULT hr = unk ? unk->QueryInterface(IID_IPrintOemDriverPS, &h) : E_FAIL;
    Log(std::string("PublishDriverInterface ") + (SUCCEEDED(hr) ? "helper" : "none"));
    if (SUCCEEDED(hr)) {
      if (helper_) helper_->Release();
      // QueryInterface already counted this reference, so it is kept without AddRef. After a
      // failed query the previous helper stays in place.
      helper_ = static_cast<IPrintOemDriverPS *>(h);
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Command(PDEVOBJ d, DWORD point, PVOID, DWORD, DWORD *result) override {
    Log("Command " + Num(point));
    if (result) *result = 0;
    if (point == PSINJECT_BEGINSTREAM && helper_) {
      DWORD need = 0, n = 0;
      // A predefined setting is named by a small number in place of the string pointer; PageSize
      // below goes by its text.
      helper_->DrvGetDriverSetting(d, reinterpret_cast<PCSTR>(ULONG_PTR(OEMGDS_PSDM_DIALECT)), &g_seen.dialect,
                                   sizeof g_seen.dialect, &need, &n);
      helper_->DrvGetDriverSetting(d, "PageSize", g_seen.pageSize, sizeof g_seen.pageSize, &need, &n);
      char one[1];
      // The 1-byte buffer is deliberately too short, to record the result and the size the helper
      // asks for.
      g_seen.smallResult = helper_->DrvGetDriverSetting(d, "PageSize", one, sizeof one, &g_seen.smallNeeded, &n);
      Write(d, g_cfg.beginStream);
    }
    if (point == PSINJECT_ENDSTREAM) Write(d, g_cfg.endStream);
    // Chosen after the writes, so the configured text goes out even at the point that answers
    // S_FALSE.
    return point == g_cfg.failCommand ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ d, PVOID buf, DWORD cb, PDWORD written) override {
    Log(buf ? "WritePrinter " + Num(cb) : std::string("WritePrinter query"));
    if (written) *written = 0;
    // Tested before the query, so mode 0 declines that too, while mode 2 accepts the query and
    // fails only real writes.
    if (g_cfg.writeMode == 0) return E_NOTIMPL;
    if (!buf && !cb) return S_OK;  // the host asking whether writes come here
    if (g_cfg.writeMode == 2) return E_FAIL;
    DWORD done = 0;
    // The leading :: selects the spooler function; without it the name would mean this method.
    BOOL ok = ::WritePrinter(d->hPrinter, buf, cb, &done);
    // Only the report changes: of 100 bytes written, the spooler has 100 and the host is told 0.
    if (written) *written = g_cfg.reportZero ? 0 : done;
    return ok ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ, DWORD, PVOID, DWORD, BOOL *) override { return E_NOTIMPL; }
};

const char *Name(REFIID riid) { return IsEqualIID(riid, IID_IPrintOemPS2) ? "PS2" : "PS"; }
HRESULT Refusal(bool instance) { return instance ? g_cfg.instanceRefusal : g_cfg.classRefusal; }
using Factory = TestFactory<Plugin, Log, Name, Refusal>;

} // namespace

extern "C" DECLSPEC_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  return Factory::GetClassObject(clsid, CLSID_OEMRENDER, "OEMRENDER", riid, ppv);
}

extern "C" DECLSPEC_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return Factory::CanUnloadNow(g_objects); }

extern "C" DECLSPEC_EXPORT void TestPsRenderSink(void (*sink)(const char *)) { g_sink = sink; }
// Null restores the defaults. g_seen is not cleared, so values from an earlier run remain until
// overwritten.
extern "C" DECLSPEC_EXPORT void TestPsRenderConfigure(const TestPsRenderConfig *cfg) { g_cfg = cfg ? *cfg : TestPsRenderConfig{}; }
extern "C" DECLSPEC_EXPORT const TestPsRenderSeen *TestPsRenderSeenState() { return &g_seen; }
