// A printer driver UI library for the spooler tests: DrvPrinterEvent leaves
// what it was called with in the printer's data, DrvDocumentPropertySheets
// answers without UI with a DEVMODE of 16 private bytes, and with UI adds one
// page (copies in edit 100) whose Apply writes that DEVMODE with the copies.
#include "winapi.h"
#include <cstddef>
#include <cstring>

namespace {
constexpr WORD kPrivate = 16;
// The literal fills all 16 places, and the extra element holds only its terminator, which
// WriteDevMode leaves out of the copy.
const char kPrivateBytes[kPrivate + 1] = "QXTESTDRVPRIVATE";
} // namespace

// Both paths return TRUE, and the results of the two data writes are not looked at, so a caller
// learns of a problem only by finding the values absent from the printer's data.
extern "C" DECLSPEC_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
  (void)lParam;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(pPrinterName, &h, &defaults)) return TRUE; // not openable: nothing to do
  // The value is stored through a byte pointer, so the signed event is first put in a DWORD of the
  // four bytes that REG_DWORD calls for.
  DWORD event = DWORD(DriverEvent);
  SetPrinterDataW(h, const_cast<LPWSTR>(TEXT("TestEvent")), REG_DWORD, reinterpret_cast<LPBYTE>(&event), 4);
  SetPrinterDataW(h, const_cast<LPWSTR>(TEXT("TestEventFlags")), REG_DWORD, reinterpret_cast<LPBYTE>(&Flags), 4);
  ClosePrinter(h);
  return TRUE;
}

LONG WriteDevMode(DOCUMENTPROPERTYHEADER *dph, SHORT copies);

namespace {
// The page: a DLGTEMPLATEEX in memory with one edit (id 100).
struct PageTemplate {
  // Version 1 with signature 0xFFFF marks an extended template. The members are read as raw bytes
  // in this order, so none may be moved, widened or dropped.
  WORD dlgVer = 1, signature = 0xFFFF;
  DWORD helpId = 0, exStyle = 0, style = WS_CHILD | DS_CONTROL;
  WORD count = 1;
  SHORT x = 0, y = 0, cx = 120, cy = 60;
  // Three zero words mean no menu, the standard dialog class and an empty title. The style has no
  // DS_SETFONT, so no font fields may follow.
  WORD menu = 0, cls = 0, title = 0;
  DWORD itemHelp = 0, itemEx = 0, itemStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;
  SHORT ix = 7, iy = 7, icx = 50, icy = 12;
  DWORD id = 100;
  // 0xFFFF announces a class given by number, and 0x0081 is the predefined edit control.
  WORD itemCls[2] = {0xFFFF, 0x0081};
  WORD itemTitle = 0, extra = 0;
};
// A dialog item must start on a DWORD boundary. The header ends at 26 + 3 * 2 = 32, so the item
// follows without padding.
static_assert(offsetof(PageTemplate, itemHelp) == 32 && offsetof(PageTemplate, id) == 52 && sizeof(PageTemplate) == 64);
const PageTemplate kPage;
// Sheets fills this pair at INIT, and CopiesPage needs it at Apply, when no PROPSHEETUI_INFO is at
// hand.
PFNCOMPROPSHEET g_pfn;
HANDLE g_cps;

INT_PTR CALLBACK CopiesPage(HWND h, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(reinterpret_cast<PROPSHEETPAGEW *>(lp)->lParam);
    // Only WM_INITDIALOG brings the page structure, so the header pointer is kept in the window
    // for the later PSN_APPLY.
    SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<LONG_PTR>(dph));
    SetDlgItemInt(h, 100, 1, FALSE);
    return FALSE;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR *>(lp)->code == PSN_APPLY) {
    auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(GetWindowLongPtrW(h, DWLP_USER));
    // With no success flag asked for, text that is not a number reads as 0 copies.
    WriteDevMode(dph, SHORT(GetDlgItemInt(h, 100, nullptr, FALSE)));
    g_pfn(g_cps, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
    // A dialog procedure answers a notification through DWLP_MSGRESULT and returns TRUE to say
    // that the answer is set.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  return FALSE;
}

LONG Sheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  switch (info->Reason) {
  case PROPSHEETUI_REASON_INIT: {
    g_pfn = info->pfnComPropSheet;
    g_cps = info->hComPropSheet;
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    p.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(&kPage);
    p.pszTitle = TEXT("Copies");
    p.pfnDlgProc = CopiesPage;
    p.lParam = lParam;
    if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&p), 0))
      return -1;
    // In later calls lParam means something else, so the document header is kept in UserData for
    // GET_INFO_HEADER.
    info->UserData = ULONG_PTR(lParam);
    return 1;
  }
  case PROPSHEETUI_REASON_GET_INFO_HEADER: {
    auto *hdr = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
    hdr->pTitle = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(info->UserData)->pszPrinterName;
    hdr->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
    return 1;
  }
  case PROPSHEETUI_REASON_SET_RESULT:
    info->Result = reinterpret_cast<PSETRESULT_INFO>(lParam)->Result;
    return 1;
  case PROPSHEETUI_REASON_DESTROY: return 1;
  }
  return -1;
}
} // namespace

extern "C" DECLSPEC_EXPORT LONG WINAPI DrvDocumentPropertySheets(struct _PROPSHEETUI_INFO *pPSUIInfo, LPARAM lParam) {
  if (pPSUIInfo) return Sheets(pPSUIInfo, lParam);
  auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(lParam);
  // The size is checked before any other member is read, as a shorter structure might lack them.
  if (!dph || dph->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  SHORT copies = 1;
  if ((dph->fMode & DM_IN_BUFFER) && dph->pdmIn && (dph->pdmIn->dmFields & DM_COPIES)) copies = dph->pdmIn->dmCopies;
  return WriteDevMode(dph, copies);
}

// Returns the needed size for a query, 1 once the DEVMODE is written, and -1 with the last error
// set when the buffer is too small.
LONG WriteDevMode(DOCUMENTPROPERTYHEADER *dph, SHORT copies) {
  const DWORD size = sizeof(DEVMODEW) + kPrivate;
  if (dph->fMode == 0 || !dph->pdmOut) {
    dph->cbOut = size;
    return LONG(size);
  }
  if (dph->cbOut < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  DEVMODEW *dm = dph->pdmOut;
  // Clearing first also terminates the device name, since the loop below copies at most 31 of its
  // 32 characters.
  std::memset(dm, 0, size);
  for (int i = 0; i < CCHDEVICENAME - 1 && dph->pszPrinterName[i]; ++i) dm->dmDeviceName[i] = dph->pszPrinterName[i];
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = kPrivate;
  dm->dmFields = DM_ORIENTATION | DM_COPIES;
  dm->dmOrientation = 1;
  dm->dmCopies = copies;
  std::memcpy(reinterpret_cast<BYTE *>(dm) + sizeof(DEVMODEW), kPrivateBytes, kPrivate);
  return 1;
}
