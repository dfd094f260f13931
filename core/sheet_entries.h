// Property-sheet and spooler entries of QXPT_UI: the bodies behind the
// exports DrvDocumentPropertySheets, DrvDevicePropertySheets,
// DrvDeviceCapabilities, DrvConvertDevMode and DrvQueryJobAttributes.
#pragma once
#include "sheet_state.h"

namespace qxpt {

constexpr int kStampCount = 4;

LONG DocumentPropertySheetsBody(PPROPSHEETUI_INFO info, LPARAM lParam);
LONG NoUiDocumentProperties(DOCUMENTPROPERTYHEADER *header, const PRINTER_INFO_2W *printerInfo, const SHORT *versions);
LONG DevicePropertySheetsBody(PPROPSHEETUI_INFO info, LPARAM lParam);
UINT CALLBACK SheetPageCallback(HWND window, UINT message, LPPROPSHEETPAGEW page);
UINT CALLBACK DevicePageCallback(HWND window, UINT message, LPPROPSHEETPAGEW page);
DWORD DeviceCapabilitiesBody(HANDLE printer, LPCWSTR deviceName, WORD index, void *output, const DEVMODEW *source);
BOOL ConvertDevModeEntry(LPCWSTR printerName, const DEVMODEW *input, DEVMODEW *output, LONG *needed, DWORD mode);
BOOL QueryJobAttributesBody(HANDLE printer, const DEVMODEW *devMode, DWORD level, LPBYTE info);

// ---- shared by the entries ----
// A zeroed sheet record in locked movable memory (freed through GlobalHandle).
SheetState *AllocSheet();
// 1 when the record carries the four version stamps (its private part is
// long enough to hold them) and they equal versions; 0 otherwise.
int StampsMatch(const DEVMODEW *devMode, const SHORT *versions);
// The language module of QXPT.DAT item 11 (strings) or 12 (dialogs) for a
// model, with the default pattern when the model's own is missing.
HMODULE LoadSheetLangModule(int item, LPCWSTR model);
// The paper, source and paper-type names of the family tables from a string module.
void LoadNamesFrom(HMODULE stringModule);
// The help file found for the last sheet built (empty when none).
void GetSheetHelpFile(LPWSTR out, int cch);
// The printer's model (its driver's name) from PRINTER_INFO_2, at most 64 characters.
void ModelOfPrinter(const PRINTER_INFO_2W *info, LPWSTR out, int cch);

} // namespace qxpt
