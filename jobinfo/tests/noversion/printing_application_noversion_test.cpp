// GetPrintingApplication in a program that has no version resource.
#include "machine_root.h"
#include "jobinfo_api.h"
#include "printing_application.h"

#include <cstring>

// Needs only the machine root: the function is called directly, not through the loaded library.
class NoVersionTest : public qxtest::MachineRootTest {};

// The '#' fill proves that Description is really written as empty, not merely left alone.
TEST_F(NoVersionTest, ModuleNameOnly) {
  PlatSetProgramPath(TEXT("C:\\Apps\\Plain Tool.exe"));
  PrintingApplicationInfo info;
  std::memset(&info, '#', sizeof info);
  DWORD size = sizeof info;
  ASSERT_EQ(qxji::PrintingApplication(0, reinterpret_cast<char *>(&info), &size), DWORD(JIR_OK));
  EXPECT_STREQ(info.Description, "");
  EXPECT_STREQ(info.Module, "Plain Tool.exe");
  EXPECT_EQ(size, sizeof info);
}
