// Fixture of the driver-core tests: a fresh machine root with the fixture
// printer family installed in the driver folder, and the library attached
// with the test program standing in for QXPT_UI in that folder.
#pragma once
#include <string>
#include "machine_root.h"
#include "library.h"

namespace qxtest {

constexpr char kDriverDir[] = "Windows/System32/spool/drivers/x64/3";
constexpr WCHAR kDriverFolder[] = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\");
constexpr WCHAR kModelA[] = TEXT("Varnoth QX-C3500 PCL");
constexpr WCHAR kModelB[] = TEXT("Varnoth QX-R2200 PCL");
constexpr WCHAR kModelC[] = TEXT("Varnoth QX-J5100 PCL");

std::basic_string<WCHAR> W(const std::string &s);
std::string Narrow(const WCHAR *s);

class CoreTest : public MachineRootTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Copies a file of data/ (or a build output) into the driver folder.
  void InstallData(const std::string &name);
  void InstallFile(const std::string &hostPath, const std::string &windowsName);
  // Copies a host file to a place relative to the machine root.
  void InstallFileAt(const std::string &hostPath, const std::string &relative);
  // Writes (or replaces) a file of the driver folder.
  void WriteDriverFile(const std::string &name, const std::string &text);
  std::string DriverFile(const std::string &name) { return std::string(kDriverDir) + "/" + name; }
  // Registers the driver's dependent files for a model (a multi-string list).
  void RegisterDependentFiles(const WCHAR *model, const std::string &files);
  // Attaches the library again (a new process).
  void Reattach();
  bool attached_ = false;
};

} // namespace qxtest
