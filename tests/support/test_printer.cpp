/*
 * Prepares the emulated machine's identity, clock and spooler for tests and reads printer data
 * back. A printer is built in order: placeholder driver files, then the driver, then the printer
 * that names it. Identities are read, altered and written back whole, so fields not set here keep
 * their values.
 */
#include "test_printer.h"

#include <filesystem>

namespace qxtest {

namespace {

constexpr char kDriverFolder[] = "Windows/System32/spool/drivers/x64/3/";

// The placeholder holds its own name as content, and a file already there is kept, so a test can
// put its own in place first.
void WritePlaceholder(const MachineRoot &root, const WCHAR *name) {
  std::string narrow;
  for (const WCHAR *c = name; *c; ++c) {
    if (*c == '\\' || *c == ':' || *c > 0x7F) return;  // a full path, or not ours to write
    narrow += static_cast<char>(*c);
  }
  if (!std::filesystem::exists(root.host(kDriverFolder + narrow))) root.writeFile(kDriverFolder + narrow, narrow);
}

} // namespace

void BecomeAdministrator() {
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.isAdministrator = TRUE;
  PlatSetIdentity(&id);
}

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // User.Sid points into this buffer, so the SID can still be converted after the token is closed.
  BYTE buffer[256];
  DWORD n = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &n));
  CloseHandle(token);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text));
  std::string s;
  for (LPWSTR c = text; c && *c; ++c) s += char(*c);
  LocalFree(text);
  return s;
}

void SetJobIdentityAndClock() {
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.userName = "alice";
  id.computerName = "PC01";
  id.hostName = "pc01";
  id.hostAddress = "192.0.2.15";
  id.isAdministrator = TRUE;
  PlatSetIdentity(&id);
  PlatSetTimeZone(0, TEXT("UTC"));
  // The third field is the day of the week: 1 is Monday, 5 the day of the month, 9 the hour.
  SYSTEMTIME t{2026, 1, 1, 5, 9, 0, 0, 0};
  PlatSetSystemTime(&t);
}

HANDLE AddTestPrinter(const MachineRoot &root, const TestPrinter &t) {
  for (const WCHAR *file : {t.driverPath, t.dataFile, t.configFile}) WritePlaceholder(root, file);
  if (t.helpFile) WritePlaceholder(root, t.helpFile);
  // The list must end with an empty name, so "A\0B" becomes "A\0B\0\0". The copy has to outlive
  // AddPrinterDriverW, as d points into it.
  std::basic_string<WCHAR> dependents = t.dependentFiles;
  dependents.append(2, WCHAR(0));
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(t.driverName);
  d.pDriverPath = const_cast<LPWSTR>(t.driverPath);
  d.pDataFile = const_cast<LPWSTR>(t.dataFile);
  d.pConfigFile = const_cast<LPWSTR>(t.configFile);
  d.pDependentFiles = t.dependentFiles.empty() ? nullptr : dependents.data();
  d.pMonitorName = const_cast<LPWSTR>(t.monitor);
  d.pHelpFile = const_cast<LPWSTR>(t.helpFile);
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) {
    ADD_FAILURE() << "AddPrinterDriverW: " << GetLastError();
    return nullptr;
  }
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(t.printerName);
  p.pDriverName = d.pName;
  p.pPortName = const_cast<LPWSTR>(t.port);
  p.pPrintProcessor = const_cast<LPWSTR>(t.printProcessor);
  p.pDatatype = const_cast<LPWSTR>(t.datatype);
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) ADD_FAILURE() << "AddPrinterW: " << GetLastError();
  return h;
}

long long PrinterDword(HANDLE printer, const WCHAR *name) {
  DWORD type = 0, value = 0, needed = 0;
  // Only four bytes are offered, so a longer value also gives -1. The wide return type keeps that
  // apart from a stored 0xFFFFFFFF, returned as 4294967295.
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&value), 4, &needed) !=
      ERROR_SUCCESS)
    return -1;
  EXPECT_EQ(type, DWORD(REG_DWORD));
  return value;
}

} // namespace qxtest
