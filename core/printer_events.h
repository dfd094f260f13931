// What the spooler asks of the driver when a printer is created or its cached
// data must be refreshed, and when the driver is upgraded.
#pragma once
#include "winapi.h"

namespace qxpt {

// The set-up step of a printer: data folder, model caches, default TrueType
// substitutions, first-run printer data and the print processor.
void PrinterSetup(HANDLE printer);

// The installed-option values built from QELOPT.DAT's Installed and PunchType.
DWORD DeviceOptionFromInstalled(DWORD installed);
DWORD SourceOptionFromInstalled(DWORD installed);
DWORD PunchUnitFromType(DWORD punchType, bool japan);

// Bodies of the exported entries.
BOOL PrinterEventBody(LPWSTR printerName, INT event, DWORD flags, LPARAM param);
BOOL UpgradePrinterBody(DWORD level, LPBYTE info);

// The print processor the driver's printers use.
inline constexpr WCHAR kPrintProcessorName[] = TEXT("QXPTPP3");

} // namespace qxpt
