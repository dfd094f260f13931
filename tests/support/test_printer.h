// Adding a driver and a printer of it to the machine root's spooler, for
// tests of the code that talks to printers.
#pragma once
#include <string>

#include "machine_root.h"

namespace qxtest {

// Gives the current identity the administrator right that adding drivers and
// printers needs.
void BecomeAdministrator();

// The current user's identifier as text ("S-1-5-21-..."), as the process
// token gives it.
std::string CurrentUserSid();

// The job tests' administrator identity (alice on PC01, 192.0.2.15) and clock
// (09:00:00 UTC, 2026-01-05).
void SetJobIdentityAndClock();

struct TestPrinter {
  const WCHAR *printerName = TEXT("QX Test Printer");
  const WCHAR *driverName = TEXT("QX Test Driver");
  const WCHAR *driverPath = TEXT("QXPT_UM.DLL");
  const WCHAR *dataFile = TEXT("QXPT.DAT");
  const WCHAR *configFile = TEXT("QXPT_UI.DLL");
  std::basic_string<WCHAR> dependentFiles;  // names separated by NULs; empty: none
  const WCHAR *monitor = nullptr;           // language monitor
  const WCHAR *port = TEXT("FILE1:");       // must exist
  const WCHAR *printProcessor = nullptr;
  const WCHAR *datatype = nullptr;
  const WCHAR *helpFile = nullptr;
};

// Adds the driver and a printer of it. Driver files given by bare name that
// the driver folder lacks are written there as placeholders. Returns the
// handle AddPrinterW gives, or NULL after recording a test failure.
HANDLE AddTestPrinter(const MachineRoot &root, const TestPrinter &printer);

// A REG_DWORD printer data value, or -1 when it is missing (a value of
// another type records a test failure).
long long PrinterDword(HANDLE printer, const WCHAR *name);

} // namespace qxtest
