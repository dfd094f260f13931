// Entries of the host's user-interface module: document and printer property
// sheets with the plug-in's items, pages and callbacks; DEVMODE conversion;
// printer events; document events through the plug-in's filter.
#include "ps_host.h"
#include "system_modules.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using namespace pshost;

namespace {

HMODULE Self() {
  static HMODULE self = [] {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Self), &m);
    return m;
  }();
  return self;
}

// Combined callback of the item page: the host takes driver items' changes
// (refusing a constrained one), then the plug-in's callback has its say.
LONG CALLBACK ItemCallback(PCPSUICBPARAM cb) {
  Context *c = LiveContext(reinterpret_cast<PVOID>(cb->UserData));
  if (!c) return CPSUICB_ACTION_NONE;
  LONG action = CPSUICB_ACTION_NONE;
  POPTITEM cur = cb->pCurItem;
  bool driverItem = cur && cur >= c->store.items.data() && cur < c->store.items.data() + c->store.driverCount;
  if (cb->Reason == CPSUICB_REASON_SEL_CHANGED && driverItem && !ApplyItem(*c, *cur)) {
    cur->Sel = cb->OldSel;
    return CPSUICB_ACTION_OPTIF_CHANGED;
  }
  if (c->cuip.OEMCUIPCallback) {
    LONG r = c->cuip.OEMCUIPCallback(cb, &c->cuip);
    if (r != CPSUICB_ACTION_NONE) action = r;
  }
  return action;
}

// The plug-in's sheet procedure, run as a child of the host's.
LONG CALLBACK PluginSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto *ps = reinterpret_cast<OEMUIPSPARAM *>(info->lParamInit);
  Context *c = ps ? LiveContext(ps->pOemEntry) : nullptr;
  if (!c || !c->plugin.ui) return -1;
  HRESULT hr = c->document ? c->plugin.ui->DocumentPropertySheets(info, lParam)
                           : c->plugin.ui->DevicePropertySheets(info, lParam);
  if (FAILED(hr)) return -1;
  return info->Reason == PROPSHEETUI_REASON_INIT ? 1 : LONG(info->Result ? info->Result : 1);
}


// Sheet start shared by both sheets: items, CommonUIProp twice, the items
// page, the plug-in's procedure.
LONG StartSheet(PPROPSHEETUI_INFO info, Context *c, DWORD flags) {
  c->heap = HeapCreate(0, 0, 0);
  OEMCUIPPARAM &cp = c->cuip;
  cp = OEMCUIPPARAM{};
  cp.cbSize = sizeof cp;
  cp.poemuiobj = &c->uiObj;
  cp.hPrinter = c->printer;
  cp.pPrinterName = c->name.data();
  cp.hModule = c->plugin.module;
  cp.hOEMHeap = c->heap;
  cp.pPublicDM = c->Public();
  cp.pOEMDM = c->OemSize() ? c->OemSection() : nullptr;
  cp.dwFlags = flags;
  cp.pDrvOptItems = c->store.items.data();
  cp.cDrvOptItems = DWORD(c->store.driverCount);
  DWORD mode = c->document ? OEMCUIP_DOCPROP : OEMCUIP_PRNPROP;
  if (c->plugin.ui) {
    if (Settings().newerDriver && c->plugin.ui2()) c->plugin.ui2()->HideStandardUI(mode);
    // First the count of the plug-in's items, then the items themselves (a
    // plug-in without items of its own is called again all the same).
    if (SUCCEEDED(c->plugin.ui->CommonUIProp(mode, &cp)) &&
        c->store.driverCount + cp.cOEMOptItems <= c->store.items.capacity() && cp.cOEMOptItems <= 256) {
      size_t n = cp.cOEMOptItems;
      OPTITEM blank{};
      blank.cbSize = sizeof blank;
      c->store.items.resize(c->store.driverCount + n, blank);
      cp.pDrvOptItems = c->store.items.data();
      cp.pOEMOptItems = c->store.items.data() + c->store.driverCount;
      if (FAILED(c->plugin.ui->CommonUIProp(mode, &cp))) {
        c->store.items.resize(c->store.driverCount);
        cp.pOEMOptItems = nullptr;
        cp.cOEMOptItems = 0;
      }
    } else {
      cp.cOEMOptItems = 0;
    }
  }
  COMPROPSHEETUI cps{};
  cps.cbSize = sizeof cps;
  cps.hInstCaller = Self();
  c->title = c->document ? u"Advanced" : u"Device Settings";
  cps.pCallerName = c->title.data();
  cps.UserData = ULONG_PTR(c);
  cps.pfnCallBack = ItemCallback;
  cps.pOptItem = c->store.items.data();
  cps.cOptItem = WORD(c->store.items.size());
  cps.CallerVersion = 0x100;
  cps.OptItemVersion = 0x100;
  if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW, LPARAM(&cps), 0)) return -1;
  if (c->plugin.ui) {
    OEMUIPSPARAM &ps = c->psp;
    ps = OEMUIPSPARAM{};
    ps.cbSize = sizeof ps;
    ps.poemuiobj = &c->uiObj;
    ps.hPrinter = c->printer;
    ps.pPrinterName = c->name.data();
    ps.hModule = c->plugin.module;
    ps.hOEMHeap = c->heap;
    ps.pPublicDM = c->Public();
    ps.pOEMDM = cp.pOEMDM;
    ps.pOEMUserData = cp.pOEMUserData;
    ps.dwFlags = flags;
    ps.pOemEntry = c;
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW, LPARAM(PluginSheet), LPARAM(&ps));
  }
  return 1;
}

LONG SheetReason(PPROPSHEETUI_INFO info, LPARAM lParam, bool document) {
  switch (info->Reason) {
  case PROPSHEETUI_REASON_INIT: {
    auto c = std::make_unique<Context>();
    c->document = document;
    DWORD flags = 0;
    if (document) {
      auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(info->lParamInit);
      if (!dph || !c->Open(dph->hPrinter, dph->pszPrinterName)) return -1;
      c->dph = dph;
      if (dph->fMode & DM_NOPERMISSION) flags |= DM_NOPERMISSION;
      CurrentDevMode(*c);
      if (dph->fMode & DM_IN_BUFFER) MergeDevMode(*c, dph->pdmIn);
      BuildDocumentItems(*c);
    } else {
      auto *dph = reinterpret_cast<DEVICEPROPERTYHEADER *>(info->lParamInit);
      if (!dph || !c->Open(dph->hPrinter, dph->pszPrinterName)) return -1;
      if (dph->Flags & DPS_NOPERMISSION) flags |= DM_NOPERMISSION;
      CurrentDevMode(*c);
      BuildPrinterItems(*c);
    }
    if (StartSheet(info, c.get(), flags) <= 0) return -1;
    info->UserData = ULONG_PTR(c.release());
    info->Result = CPSUI_CANCEL;
    return 1;
  }
  case PROPSHEETUI_REASON_GET_INFO_HEADER: {
    Context *c = LiveContext(reinterpret_cast<PVOID>(info->UserData));
    auto *hdr = reinterpret_cast<PROPSHEETUI_INFO_HEADER *>(lParam);
    if (!c || !hdr) return -1;
    c->title = c->name + (document ? u" Printing Preferences" : u" Properties");
    hdr->pTitle = c->title.data();
    hdr->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_EXACT_PTITLE;
    hdr->hInst = Self();
    return 1;
  }
  case PROPSHEETUI_REASON_SET_RESULT: {
    auto *sr = reinterpret_cast<SETRESULT_INFO *>(lParam);
    if (sr) info->Result = ULONG_PTR(sr->Result);
    return 1;
  }
  case PROPSHEETUI_REASON_DESTROY: {
    Context *c = LiveContext(reinterpret_cast<PVOID>(info->UserData));
    if (!c) return 1;
    if (lParam) {
      // OK: the settings leave the sheet.
      if (document && c->dph && c->dph->pdmOut && c->dph->cbOut >= c->devmode.size())
        memcpy(c->dph->pdmOut, c->devmode.data(), c->devmode.size());
      if (!document) SaveInstalled(*c);
    }
    delete c;
    info->UserData = 0;
    return 1;
  }
  }
  return 0;
}

// Per DC: the plug-in and the events it asked for (none asked: all).
struct DcState {
  std::unique_ptr<Context> context;
  bool filtered = false;
  std::vector<DWORD> events;
};
std::mutex g_dcLock;
std::map<HDC, std::unique_ptr<DcState>> &Dcs() {
  static std::map<HDC, std::unique_ptr<DcState>> m;
  return m;
}

// Events before the DC exists (CREATEDCPRE) come without one: their state
// waits under the printer handle and goes to the first DC of that handle.
std::map<HANDLE, std::unique_ptr<DcState>> &Pending() {
  static std::map<HANDLE, std::unique_ptr<DcState>> m;
  return m;
}

// The DC's state, made with its plug-in at its first event; null (with
// ERROR_NOT_ENOUGH_MEMORY) when memory ran out loading the plug-in.
DcState *DcFor(HANDLE printer, HDC hdc) {
  std::lock_guard<std::mutex> g(g_dcLock);
  auto &slot = hdc ? Dcs()[hdc] : Pending()[printer];
  if (slot) return slot.get();
  auto pending = Pending().find(printer);
  if (hdc && pending != Pending().end()) {
    slot = std::move(pending->second);
    Pending().erase(pending);
    return slot.get();
  }
  slot = std::make_unique<DcState>();
  slot->context = std::make_unique<Context>();
  if (!slot->context->Open(printer, nullptr)) {
    // Out of memory no state is kept: the event fails and a later one tries again.
    if (!qxpt::OutOfMemory()) return slot.get();
    if (hdc) Dcs().erase(hdc);
    else Pending().erase(printer);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  IPrintOemUI2 *ui2 = slot->context->plugin.ui2();
  if (!ui2) return slot.get();
  // Asked once per DC; an answer that does not fit is asked again with room.
  for (UINT room = 16; room <= 256; room *= 4) {
    std::vector<BYTE> buf(offsetof(DOCEVENT_FILTER, aDocEventCall) + room * sizeof(DWORD));
    auto *f = reinterpret_cast<DOCEVENT_FILTER *>(buf.data());
    f->cbSize = sizeof(DOCEVENT_FILTER);
    f->cElementsAllocated = room;
    INT result = DOCUMENTEVENT_UNSUPPORTED;
    HRESULT hr = ui2->DocumentEvent(printer, hdc, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, ULONG(buf.size()), f, &result);
    if (FAILED(hr) || result != DOCUMENTEVENT_SUCCESS) break;
    if (f->cElementsNeeded > room) continue;
    slot->filtered = true;
    UINT n = f->cElementsReturned < room ? f->cElementsReturned : room;
    slot->events.assign(f->aDocEventCall, f->aDocEventCall + n);
    break;
  }
  return slot.get();
}

} // namespace

extern "C" {

// Test switch: the host plays the newer driver that asks HideStandardUI.
DECLSPEC_EXPORT void PsHostConfigure(BOOL newerDriver) { Settings().newerDriver = newerDriver; }

// Test record of the plug-in's DrvUpdateUISetting calls: line i (copied into
// buffer, size bytes) or FALSE past the end; a null buffer clears the record.
DECLSPEC_EXPORT BOOL PsHostUpdateRecord(UINT i, char *buffer, DWORD size) {
  if (!buffer) {
    ClearUpdateRecord();
    return TRUE;
  }
  std::string line = UpdateRecordLine(i);
  if (line.empty() || !size) return FALSE;
  size_t n = line.size() < size - 1 ? line.size() : size - 1;
  memcpy(buffer, line.data(), n);
  buffer[n] = 0;
  return TRUE;
}

DECLSPEC_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) try {
  if (info) return SheetReason(info, lParam, true);
  // No sheet: the DEVMODE size, or the caller's DEVMODE merged and returned.
  auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(lParam);
  if (!dph) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Context c;
  if (!c.Open(dph->hPrinter, dph->pszPrinterName)) return -1;
  CurrentDevMode(c);
  if (dph->fMode == 0 || !dph->pdmOut) {
    dph->cbOut = DWORD(c.devmode.size());
    return LONG(c.devmode.size());
  }
  if (dph->fMode & DM_IN_BUFFER) MergeDevMode(c, dph->pdmIn);
  if (dph->fMode & DM_OUT_BUFFER) {
    if (dph->cbOut < c.devmode.size()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    memcpy(dph->pdmOut, c.devmode.data(), c.devmode.size());
  }
  return 1;
} PSHOST_OUT_OF_MEMORY(-1)

DECLSPEC_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) try {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return SheetReason(info, lParam, false);
} PSHOST_OUT_OF_MEMORY(-1)

DECLSPEC_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG *pcbNeeded,
                                              DWORD fMode) try {
  if (!pcbNeeded || (fMode != CDM_DRIVER_DEFAULT && fMode != CDM_CONVERT && fMode != CDM_CONVERT351)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Context c;
  if (!c.Open(nullptr, pPrinterName)) return FALSE;
  DefaultDevMode(c);
  if (fMode != CDM_DRIVER_DEFAULT) {
    if (!pdmIn) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    MergeDevMode(c, pdmIn);
  }
  LONG size = LONG(c.devmode.size());
  if (!pdmOut || *pcbNeeded < size) {
    *pcbNeeded = size;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(pdmOut, c.devmode.data(), c.devmode.size());
  *pcbNeeded = size;
  return TRUE;
} PSHOST_OUT_OF_MEMORY(FALSE)

DECLSPEC_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) try {
  Context c;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!pPrinterName || !OpenPrinterW(pPrinterName, &h, &all)) return FALSE;
  c.ownPrinter = true;
  if (!c.Open(h, nullptr)) return FALSE;
  if (DriverEvent == PRINTER_EVENT_INITIALIZE) {
    // A new printer: the installed options from the PPD defaults and the
    // driver's default DEVMODE as the printer's global default.
    DWORD type = 0, need = 0;
    BYTE probe[1];
    if (GetPrinterDataW(h, const_cast<LPWSTR>(u"FeatureKeyword"), &type, probe, 0, &need) == ERROR_FILE_NOT_FOUND)
      SaveInstalled(c);
    DefaultDevMode(c);
    PRINTER_INFO_8W p8{reinterpret_cast<DEVMODEW *>(c.devmode.data())};
    SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&p8), 0);
  }
  if (!c.plugin.ui) return TRUE;
  return SUCCEEDED(c.plugin.ui->PrinterEvent(pPrinterName, DriverEvent, Flags, lParam));
} PSHOST_OUT_OF_MEMORY(FALSE)

DECLSPEC_EXPORT int WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                           PVOID pvOut) try {
  int event = iEsc & 0xFFFF;
  if (event == DOCUMENTEVENT_QUERYFILTER) return DOCUMENTEVENT_UNSUPPORTED;
  DcState *s = DcFor(hPrinter, hdc);
  // Without its plug-in for lack of memory the event fails: the job would
  // go out without the plug-in's part.
  if (!s) return DOCUMENTEVENT_FAILURE;
  int result = DOCUMENTEVENT_SUCCESS;
  IPrintOemUI2 *ui2 = s->context ? s->context->plugin.ui2() : nullptr;
  bool pass = ui2 && (!s->filtered || std::find(s->events.begin(), s->events.end(), DWORD(event)) != s->events.end());
  if (pass) {
    INT r = DOCUMENTEVENT_SUCCESS;
    HRESULT hr = ui2->DocumentEvent(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut, &r);
    result = hr == E_NOTIMPL ? DOCUMENTEVENT_SUCCESS : r;
  }
  if (event == DOCUMENTEVENT_DELETEDC) {
    std::lock_guard<std::mutex> g(g_dcLock);
    Dcs().erase(hdc);
  }
  // No DC comes of a refused pre event or a post event without one: the
  // state waiting under the printer handle goes with its plug-in.
  if ((event == DOCUMENTEVENT_CREATEDCPRE && result == DOCUMENTEVENT_FAILURE) ||
      (event == DOCUMENTEVENT_CREATEDCPOST && !hdc)) {
    std::lock_guard<std::mutex> g(g_dcLock);
    Pending().erase(hPrinter);
  }
  return result;
} PSHOST_OUT_OF_MEMORY(DOCUMENTEVENT_FAILURE)

} // extern "C"
