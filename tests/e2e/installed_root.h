// A fresh machine root with the package installed by the installer (adding
// its printers makes the driver's data folder), as the end-to-end tests start from.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install.h"
#include "machine_root.h"
#include "test_page.h"

namespace qxe2e {

class InstalledRootTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    std::string log;
    ASSERT_EQ(qxinstall::Install({root().path(), qxtest::BuildDir(), qxtest::SourceDir()}, log), 0) << log;
  }
};

// Registers the printer's driver again with a configuration library that has
// no document events: a DC then reaches the renderer without a DEVMODE, and
// the renderer works from the model's defaults (raster mode for a model
// without resident fonts). Call as an administrator, under ASSERT_NO_FATAL_FAILURE.
inline void UseConfigurationWithoutDocumentEvents(const std::u16string &name) {
  std::u16string printerName = name;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(printerName.data(), &printer, nullptr));
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed));
  ClosePrinter(printer);
  auto *driver = reinterpret_cast<DRIVER_INFO_3W *>(info.data());
  driver->pConfigFile = const_cast<LPWSTR>(u"QXPT_F00.DLL");
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, info.data()));
}

} // namespace qxe2e
