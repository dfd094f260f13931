// The PostScript printer of the fixture family that the plug-in's tests add:
// the plug-in's files and the driver host in the driver folder, a test port.
#pragma once
#include "machine_root.h"
#include "test_printer.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace pstest {

constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
inline const WCHAR kPrinter[] = TEXT("Varnoth QX-C3500 PS");

// Copies the plug-in INI, capability file, PPD, plug-in, encryption library
// and host into the driver folder (created) and adds the port "PSU:".
inline void InstallPsFiles(const std::filesystem::path &dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  fs::copy_file(QX_SOURCE_DIR "/data/QXPS3500.INI", dir / "QXPS3500.INI");
  fs::copy_file(QX_SOURCE_DIR "/data/QXPT.CAP", dir / "QXPT.CAP");
  fs::copy_file(QXSECDAT_FILE, dir / "QXSECDAT.DLL");
  fs::copy_file(QXU_U027_FILE, dir / "QXU_U027.DLL");
  fs::copy_file(QX_PSHOSTUI_FILE, dir / "PSHOSTUI.DLL");
  fs::copy_file(QX_PS_PPD_FILE, dir / "QXPS3500.PPD");
  qxtest::BecomeAdministrator();
  PlatTestPort port{};
  EXPECT_TRUE(PlatAddTestPort(TEXT("PSU:"), &port));
}

// The printer on the host with the plug-in among its dependent files.
inline qxtest::TestPrinter PsPrinter(const WCHAR *name = kPrinter) {
  qxtest::TestPrinter t;
  t.port = TEXT("PSU:");
  t.printerName = name;
  t.driverName = name;
  t.driverPath = TEXT("PSHOSTGR.DLL");
  t.configFile = TEXT("PSHOSTUI.DLL");
  t.dataFile = TEXT("QXPS3500.PPD");
  t.dependentFiles = std::basic_string<WCHAR>(TEXT("QXPS3500.INI")) + WCHAR(0) + TEXT("QXPT.CAP") + WCHAR(0) +
                     TEXT("QXU_U027.DLL") + WCHAR(0) + TEXT("QXSECDAT.DLL") + WCHAR(0);
  return t;
}

} // namespace pstest
