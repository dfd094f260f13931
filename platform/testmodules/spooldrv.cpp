// A printer driver UI library for the spooler tests: DrvPrinterEvent leaves
// what it was called with in the printer's data, DrvDocumentPropertySheets
// answers without UI with a DEVMODE of 16 private bytes.
#include "winapi.h"
#include <cstring>

namespace {
constexpr WORD kPrivate = 16;
const char kPrivateBytes[kPrivate + 1] = "QXTESTDRVPRIVATE";
} // namespace

QX_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
  (void)lParam;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(pPrinterName, &h, &defaults)) return TRUE; // not openable: nothing to do
  DWORD event = DWORD(DriverEvent);
  SetPrinterDataW(h, const_cast<LPWSTR>(TEXT("TestEvent")), REG_DWORD, reinterpret_cast<LPBYTE>(&event), 4);
  SetPrinterDataW(h, const_cast<LPWSTR>(TEXT("TestEventFlags")), REG_DWORD, reinterpret_cast<LPBYTE>(&Flags), 4);
  ClosePrinter(h);
  return TRUE;
}

struct _PROPSHEETUI_INFO;
QX_EXPORT LONG WINAPI DrvDocumentPropertySheets(struct _PROPSHEETUI_INFO *pPSUIInfo, LPARAM lParam) {
  auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(lParam);
  if (pPSUIInfo || !dph || dph->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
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
  std::memset(dm, 0, size);
  for (int i = 0; i < CCHDEVICENAME - 1 && dph->pszPrinterName[i]; ++i) dm->dmDeviceName[i] = dph->pszPrinterName[i];
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = kPrivate;
  dm->dmFields = DM_ORIENTATION | DM_COPIES;
  dm->dmOrientation = 1;
  dm->dmCopies = 1;
  if ((dph->fMode & DM_IN_BUFFER) && dph->pdmIn && (dph->pdmIn->dmFields & DM_COPIES))
    dm->dmCopies = dph->pdmIn->dmCopies;
  std::memcpy(reinterpret_cast<BYTE *>(dm) + sizeof(DEVMODEW), kPrivateBytes, kPrivate);
  return 1;
}
