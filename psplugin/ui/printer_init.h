// Printer initialisation in the spooler: the PostScript driver's printer
// data, the users' access to the plug-in's shared files, the model's output
// option in the default DEVMODE and the installed options of QELOPT.DAT.
#pragma once
#include "winapi.h"
#include <string>
#include <vector>

namespace psui {

// 0 for success, 1 for failure; a printer that cannot be opened counts as
// success.
DWORD InitialisePrinter(LPWSTR printerName);

// The PPD beside the plug-in INI: the INI's file-name extension replaced by
// "PPD" (a file name without one gains ".PPD").
std::basic_string<WCHAR> PpdPathFor(const std::basic_string<WCHAR> &iniPath);

// FeatureKeyword: entries of an ANSI keyword, its NUL and the option text up
// to the entry's line feed; the sequence ends with two NULs; at most 256
// bytes.
constexpr size_t kFeatureKeywordMax = 256;
// Replaces the option of keyword's entry (whole keyword, exact case) by
// option, the entry ending with NUL and line feed. The old option ends at the
// next line feed or at the end of bytes. A result longer than 256 bytes
// leaves bytes as they were (FALSE); so does a missing entry.
BOOL RewriteFeatureKeyword(std::vector<BYTE> &bytes, const char *keyword, const std::string &option);

// The option values written for the file's keys (Installed bit mask, memory
// in MB, hard disk, punch type, job limitation).
struct InstalledOptions {
  DWORD installed, memory, hardDisk, punchType, jobLimitation;
};
// Rewrites the entries of the eight installable-option keywords; jobLimitation
// is written as "False" on Vista and later.
void RewriteInstalledOptions(std::vector<BYTE> &bytes, const InstalledOptions &o, BOOL vistaOrLater);
// The number of the highest set bit among bits 8, 4, 2, 1 (4, 3, 2, 1; 0 when none).
DWORD OptionalTrays(DWORD installed);

} // namespace psui
