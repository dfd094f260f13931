// A fresh machine root with the package installed by the installer (adding
// its printers makes the driver's data folder), as the end-to-end tests start from.
#pragma once
#include <gtest/gtest.h>

#include <string>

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

} // namespace qxe2e
