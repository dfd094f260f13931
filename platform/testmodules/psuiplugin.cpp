// Recording user-interface plug-in for the PostScript driver host: logs every
// call the host makes (method, mode, reason) to the test's sink, keeps a
// section of its own in the DEVMODE, adds one item of its own, and answers
// the document-event filter as configured.
#include "psuiplugin.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "testfactory.h"

namespace {

// Records what the host asks of a user-interface plug-in and answers as configured. CommonUIProp
// is called once for the number of items and once to fill them, and it installs ItemCallback,
// which logs the later changes. Property sheet calls share Sheets, and the methods without
// behaviour of their own share Unused. Configuration, sink, g_seen and the option type live at
// file level, so all Plugin objects use the same ones, without a lock.
TestPsUiConfig g_cfg;
TestPsUiSeen g_seen{};
void (*g_sink)(const char *) = nullptr;
LONG g_objects = 0;
// Items point at this type and its parameters, so both must outlive CommonUIProp; all items share
// them.
OPTTYPE g_type{};
OPTPARAM g_params[2]{};

void Log(const std::string &s) {
  if (g_sink) g_sink(s.c_str());
}
std::string Num(long long v) { return std::to_string(v); }

// The header takes 12 bytes, value 4 and the padding 48, which gives the 64 bytes DevMode reports
// and writes.
struct Section {
  OEM_DMEXTRAHEADER h;
  DWORD value;
  BYTE rest[kTestSectionSize - 16];
};
static_assert(sizeof(Section) == kTestSectionSize);

LONG APIENTRY ItemCallback(PCPSUICBPARAM cb, POEMCUIPPARAM cp) {
  // Pointer subtraction gives the position in the host's whole item array: a current item three
  // past pOptItem logs 3. Without a current item it logs -1.
  LONG index = cb->pCurItem ? LONG(cb->pCurItem - cb->pOptItem) : -1;
  Log("Callback reason=" + Num(cb->Reason) + " item=" + Num(index) + " old=" + Num(cb->OldSel) +
      " user=" + (cp && cp->pOEMUserData == &g_seen ? "ours" : "other"));
  return g_cfg.callbackAnswer;
}

class Plugin final : public IPrintOemUI2 {
  LONG refs_ = 1;
  IPrintOemDriverUI *helper_ = nullptr;

public:
  Plugin() { InterlockedIncrement(&g_objects); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    // With v1Only set, a request for IPrintOemUI2 fails, so the host has to fall back on
    // IPrintOemUI.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemUI) ||
        (!g_cfg.v1Only && IsEqualIID(riid, IID_IPrintOemUI2))) {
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
    if (n == 0) {
      Log("Release last");
      // The helper reference taken in PublishDriverInterface ends here, before the object stops
      // counting as live.
      if (helper_) helper_->Release();
      InterlockedDecrement(&g_objects);
      delete this;
    }
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buf, DWORD size, PDWORD needed) override {
    Log("GetInfo " + Num(mode));
    if (!needed) return E_FAIL;
    *needed = 4;
    // Other modes and short or null buffers fail, but only after the needed size has been stored.
    if (mode != OEMGI_GETSIGNATURE || !buf || size < 4) return E_FAIL;
    *static_cast<DWORD *>(buf) = kTestPluginSignature;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM p) override {
    std::string line = "DevMode " + Num(mode);
    // A null parameter block and an unknown mode both return without a log line; only handled
    // modes are logged.
    if (!p) return E_FAIL;
    auto *out = static_cast<Section *>(p->pOEMDMOut);
    auto *in = static_cast<const Section *>(p->pOEMDMIn);
    switch (mode) {
    case OEMDM_SIZE: p->cbBufSize = kTestSectionSize; break;
    case OEMDM_DEFAULT:
      memset(out, 0, sizeof *out);
      out->h = {kTestSectionSize, kTestPluginSignature, 1};
      out->value = 7;
      break;
    case OEMDM_CONVERT:
    case OEMDM_MERGE:
      // Describes the input before its header is replaced in the output, so the log shows the size
      // the caller really passed.
      line += " in=" + std::string(in->h.dwSignature == kTestPluginSignature ? "ours" : "foreign") + " size=" +
              Num(in->h.dwSize);
      // Copies only a section of this plug-in, and no more than fits: a dwSize of 40 leaves the
      // last 24 output bytes as they were, and 100 is cut to 64.
      if (in->h.dwSignature == kTestPluginSignature)
        memcpy(out, in, in->h.dwSize < kTestSectionSize ? in->h.dwSize : kTestSectionSize);
      out->h = {kTestSectionSize, kTestPluginSignature, 1};
      break;
    default: return E_FAIL;
    }
    Log(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown *unk) override {
    void *h = nullptr;
    HRESULT hr = unk ? unk->QueryInterface(IID_IPrintOemDriverUI, &h) : E_FAIL;
    Log(std::string("PublishDriverInterface ") + (SUCCEEDED(hr) ? "helper" : "none"));
    if (SUCCEEDED(hr)) {
      if (helper_) helper_->Release();
      helper_ = static_cast<IPrintOemDriverUI *>(h);
      // A borrowed pointer without a reference of its own; it is good only while this plug-in
      // holds helper_.
      g_seen.helper = helper_;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD mode, POEMCUIPPARAM p) override {
    Log("CommonUIProp " + Num(mode) + (p->pOEMOptItems ? " items=" + Num(p->cOEMOptItems) : " count"));
    // No item array means the host is asking for the count. It comes back with an array and that
    // count for the loop below.
    if (!p->pOEMOptItems) {
      p->cOEMOptItems = g_cfg.oemItems;
      return S_OK;
    }
    for (DWORD i = 0; i < p->cOEMOptItems; ++i) {
      OPTITEM &it = p->pOEMOptItems[i];
      g_params[0] = {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(TEXT("Off")), 0, 0, {}};
      g_params[1] = {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(TEXT("On")), 0, 0, {}};
      g_type = OPTTYPE{};
      g_type.cbSize = sizeof g_type;
      // Two states need exactly two parameters; Sel indexes them, so the 0 set below selects
      // "Off".
      g_type.Type = TVOT_2STATES;
      g_type.Count = 2;
      g_type.pOptParam = g_params;
      it.Level = 1;
      // Asks for ItemCallback to be told about changes to this item.
      it.Flags = OPTIF_CALLBACK;
      it.pName = const_cast<LPWSTR>(TEXT("Test Item"));
      it.pOptType = &g_type;
      it.Sel = 0;
    }
    p->OEMCUIPCallback = ItemCallback;
    // ItemCallback compares against this address to log "ours" or "other".
    p->pOEMUserData = &g_seen;
    // Copied last, so that it includes the callback and user data just set. liveCuip is the host's
    // own block and is valid only as long as the host keeps it.
    g_seen.cuip = *p;
    g_seen.liveCuip = p;
    return S_OK;
  }
  // Common body of both sheet methods. It adds no pages; it logs the reason, keeps the parameters
  // at INIT and sets Result to 1 for each reason.
  HRESULT Sheets(const char *what, PPROPSHEETUI_INFO info, LPARAM lParam) {
    std::string line = std::string(what) + " reason=" + Num(info->Reason);
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
      // lParamInit is read as the plug-in's parameter block at INIT only.
      auto *ps = reinterpret_cast<OEMUIPSPARAM *>(info->lParamInit);
      g_seen.psp = *ps;
      g_seen.heapAtSheet = ps->hOEMHeap;
    } else if (info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
      // lParam points to a SETRESULT_INFO only for this reason, so it is not touched for others.
      line += " result=" + Num(reinterpret_cast<SETRESULT_INFO *>(lParam)->Result);
    }
    Log(line);
    info->Result = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) override {
    return Sheets("DocumentPropertySheets", info, lParam);
  }
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) override {
    return Sheets("DevicePropertySheets", info, lParam);
  }
  // The number tells the methods apart in the log: 9 here, 10 for DeviceCapabilities.
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) override { return Unused(9); }
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ, HANDLE, PWSTR, WORD, PVOID, PDEVMODEW, PVOID, DWORD,
                                               DWORD *) override { return Unused(10); }
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD, PBYTE) override { return Unused(11); }
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR, INT event, DWORD flags, LPARAM) override {
    Log("PrinterEvent " + Num(event) + " flags=" + Num(flags));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) override { return Unused(13); }
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG, VOID *, ULONG *,
                                              FLONG *) override { return Unused(14); }
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override { return Unused(15); }
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE, HANDLE, PWSTR) override { return Unused(16); }
  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE, PDEVMODEW, DWORD, LPBYTE) override { return Unused(17); }
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD mode) override {
    Log("HideStandardUI " + Num(mode));
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE, HDC, INT esc, ULONG, PVOID pvIn, ULONG cbOut, PVOID pvOut,
                                          INT *result) override {
    // The event code is the low word; the high word is dropped before comparing.
    int event = esc & 0xFFFF;
    if (event == DOCUMENTEVENT_QUERYFILTER) {
      Log("DocumentEvent QUERYFILTER");
      // Returns with neither the result nor the output touched, as a plug-in without a filter
      // would.
      if (!g_cfg.answerFilter) return E_NOTIMPL;
      auto *f = static_cast<DOCEVENT_FILTER *>(pvOut);
      // The full count is reported even when the list does not fit: with 5 events and room for 3,
      // needed is 5 and returned stays 0.
      f->cElementsNeeded = g_cfg.filterCount;
      f->cElementsReturned = 0;
      if (cbOut >= sizeof(DOCEVENT_FILTER) && f->cElementsAllocated >= g_cfg.filterCount) {
        // filterCount may be at most 8, the length of the configured list.
        for (UINT i = 0; i < g_cfg.filterCount; ++i) f->aDocEventCall[i] = g_cfg.filter[i];
        f->cElementsReturned = g_cfg.filterCount;
      }
      *result = DOCUMENTEVENT_SUCCESS;
      return S_OK;
    }
    std::string line = "DocumentEvent " + Num(event);
    if (event == DOCUMENTEVENT_STARTDOCPOST && pvIn) line += " job=" + Num(*static_cast<LONG *>(pvIn));
    Log(line);
    *result = g_cfg.failEvent && event == g_cfg.failEvent ? DOCUMENTEVENT_FAILURE : DOCUMENTEVENT_SUCCESS;
    // A failed event still returns S_OK; the failure travels in result. A failEvent of 0 fails
    // none.
    return S_OK;
  }

private:
  HRESULT Unused(int slot) {
    Log("slot " + Num(slot));
    return E_NOTIMPL;
  }
};

// Used for logging; an interface other than IPrintOemUI2, IUnknown included, shows as "UI".
const char *Name(REFIID riid) { return IsEqualIID(riid, IID_IPrintOemUI2) ? "UI2" : "UI"; }
HRESULT Refusal(bool instance) { return instance ? g_cfg.instanceRefusal : g_cfg.classRefusal; }
using Factory = TestFactory<Plugin, Log, Name, Refusal>;

} // namespace

extern "C" DECLSPEC_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  return Factory::GetClassObject(clsid, CLSID_OEMUI, "OEMUI", riid, ppv);
}

extern "C" DECLSPEC_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return Factory::CanUnloadNow(g_objects); }

extern "C" DECLSPEC_EXPORT void TestPsUiSink(void (*sink)(const char *)) { g_sink = sink; }
// Null restores the defaults; the sink and g_seen keep what they hold.
extern "C" DECLSPEC_EXPORT void TestPsUiConfigure(const TestPsUiConfig *cfg) { g_cfg = cfg ? *cfg : TestPsUiConfig{}; }
// Points at the live record, so its contents change with later host calls.
extern "C" DECLSPEC_EXPORT const TestPsUiSeen *TestPsUiSeenState() { return &g_seen; }
