// Spooler and property-sheet entries exported by QXPT_UI. The document events,
// the document sheet and the capability query run under the exception guard.
#include "document_events.h"
#include "guard.h"
#include "printer_events.h"
#include "sheet_entries.h"
#include "qx_system.h"

QX_EXPORT int WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                      PVOID pvOut) {
  return qxpt::RunGuarded(WORD(1006), SHORT(1), -1, [&] {
    return qxpt::DocumentEventBody(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
  });
}

QX_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  return qxpt::RunGuarded(WORD(1002), SHORT(2), LONG(-1),
                          [&] { return qxpt::DocumentPropertySheetsBody(pPSUIInfo, lParam); });
}

QX_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  return qxpt::DevicePropertySheetsBody(pPSUIInfo, lParam);
}

QX_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void *pvOutput,
                                             PDEVMODEW pDevMode) {
  return qxpt::RunGuarded(WORD(1019), SHORT(3), DWORD(-1), [&] {
    return qxpt::DeviceCapabilitiesBody(hPrinter, pDeviceName, iDevCap, pvOutput, pDevMode);
  });
}

QX_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG *pcbNeeded,
                                        DWORD fMode) {
  return qxpt::ConvertDevModeEntry(pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode);
}

QX_EXPORT BOOL WINAPI DrvQueryJobAttributes(HANDLE hPrinter, PDEVMODEW pDevMode, DWORD dwLevel, LPBYTE lpAttributeInfo) {
  return qxpt::QueryJobAttributesBody(hPrinter, pDevMode, dwLevel, lpAttributeInfo);
}

QX_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
  return qxpt::PrinterEventBody(pPrinterName, DriverEvent, Flags, lParam);
}

QX_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD dwLevel, LPBYTE pDriverUpgradeInfo) {
  return qxpt::UpgradePrinterBody(dwLevel, pDriverUpgradeInfo);
}

// Every held job may print.
QX_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO) { return TRUE; }
