// Installed options of a printer (printer data and the printer's
// "<printer>, Device Option" section of QXPT.INI) and the colour-matching
// blocks of the private DEVMODE.
#pragma once
#include <string>
#include "driver_devmode.h"
#include "library.h"

namespace qxpt {

// Copies the printer's installed options into a DEVMODE. A value missing from
// the stores makes the DEVMODE's values (those taken so far included) be
// written back with SaveDeviceOptions. False, with the DEVMODE and the
// stores untouched, when no memory was left to find the printer's section
// (the values read in its place could be stale, and would be written back).
bool ApplyDeviceOptions(HANDLE printer, DriverDevMode *devMode);
// Writes DeviceOption, SourceOption, PunchUnit, EnvDocContents,
// EnvWarningDisplay and PrinterAccess as printer data and, from Windows 6 on,
// the first three into the printer's QXPT.INI section.
void SaveDeviceOptions(HANDLE printer, const DriverDevMode *devMode);
// Writes one of DeviceOption, SourceOption and PunchUnit as printer data and,
// from Windows 6 on, into the printer's QXPT.INI section; true when the
// printer data was written.
bool SaveDeviceOption(HANDLE printer, LPCWSTR name, DWORD value);
// "<printer name>, Device Option" from the printer's wide name; empty when
// the printer cannot be read (last error ERROR_NOT_ENOUGH_MEMORY when memory
// ran out).
std::basic_string<WCHAR> DeviceOptionSection(HANDLE printer);

// The colour-matching table files of a model for an adjustment option 0-5
// (from [COLORMATCHING] and [COLORMATCHING_FILE] of its data files, CustomFile
// first); an empty name when a table has no usable file. Other options leave
// both outputs untouched.
void GetColorMatchingFileNames(LPCWSTR model, int option, LPWSTR first, LPWSTR second, int cch);
// Fill the two colour-matching blocks from the table files beside the driver,
// or from the hexadecimal CCMNT/CCMNV texts of the colour-matching settings
// file. 1 when both blocks were filled; a block that could not be filled gets
// length 0.
int LoadColorTablesFromFiles(DevModePrivate *devModePrivate);
int LoadColorTablesFromCcmFile(DevModePrivate *devModePrivate);

} // namespace qxpt
