// A machine root with the fixture PostScript printer: the driver host's two
// modules, both plug-ins, the job-information library and the model's data
// files (the printer-side procedure files among them) in the driver folder,
// printing to a test port.
#pragma once
#include "machine_root.h"
#include "platform_ui.h"
#include "private_devmode.h"
#include "ps_ppd.h"
#include "test_printer.h"
#include <functional>
#include <string>
#include <vector>

namespace psrendertest {

extern const WCHAR kPrinter[];  // the model's printer, also its driver's name
extern const char kDriverFolder[];
inline const std::string kUel = "\x1b%-12345X";
// "@PJL QELAUXJOBINFO DATA=\"<item>\"\r\n"
std::string InfoLine(const std::string &item);

class RenderHostTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Adds a printer of the model's driver on a new test port.
  void AddPrinter(const WCHAR *name, const WCHAR *port, DWORD attributes = 0);
  // The printer's DEVMODE with defaults, as an application gets it.
  std::vector<BYTE> DevMode(const WCHAR *printer = kPrinter);
  // Selects a PPD option in the DEVMODE's host part.
  void Set(std::vector<BYTE> &dm, const char *feature, const char *option);
  static OemPrivateDevMode &Section(std::vector<BYTE> &dm);
  // Prints a document of `pages` pages, each drawing with draw; TRUE when
  // every call succeeded.
  bool Print(const std::vector<BYTE> &dm, const WCHAR *document, int pages = 1,
             const std::function<void(HDC)> &draw = nullptr, const WCHAR *printer = kPrinter);
  // Bytes the test port took so far.
  static std::string Port(const WCHAR *port = TEXT("PSR:"));
  // Writes a file into the driver folder.
  void DriverFile(const std::string &name, const std::string &bytes);
  std::string DataFile(const std::string &name);
  // Replaces a key of the plug-in INI.
  void IniKey(const WCHAR *section, const WCHAR *key, const WCHAR *value);

  pshost::Ppd ppd;
};

// The job-information lines the library writes for a job of the fixture
// (user alice on PC01, port PSR:, 09:00:00 on 5 January 2026).
std::string JobInfoLines(const std::string &document, int multiPage, const std::string &application);

} // namespace psrendertest
