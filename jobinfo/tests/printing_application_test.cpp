// GetPrintingApplication in this test program, whose version resource has
// two translations, the second one's description 70 characters long.
#include "jobinfo_fixture.h"

#include <cstring>

using namespace qxjitest;

namespace {

class PrintingApplicationTest : public JobInfoTest {};

TEST_F(PrintingApplicationTest, DescriptionOfTheLastTranslationAndModuleName) {
  PlatSetProgramPath(TEXT("C:\\Apps\\Editor.exe"));
  PrintingApplicationInfo info;
  std::memset(&info, '#', sizeof info);
  DWORD size = sizeof info;
  ASSERT_EQ(getPrintingApplication(0, reinterpret_cast<char *>(&info), &size), DWORD(JIR_OK));
  EXPECT_EQ(std::string(info.Description),
            std::string("Editor for the letters and documents of the department, version two!!!").substr(0, 59));
  EXPECT_STREQ(info.Module, "Editor.exe");
  EXPECT_EQ(size, 120u);
}

// Every allocation failing in turn: the description and the module's name
// as above, or JIR_NO_MEMORY; never the module's name standing in for a
// description there was no memory to read (a program without a version
// resource gives its module's name alone: NoVersionTest).
TEST_F(PrintingApplicationTest, WithoutMemoryForTheVersionResourceTheAnswerIsNoMemory) {
  PlatSetProgramPath(TEXT("C:\\Apps\\Editor.exe"));
  PrintingApplicationInfo whole{};
  DWORD size = sizeof whole;
  ASSERT_EQ(getPrintingApplication(0, reinterpret_cast<char *>(&whole), &size), DWORD(JIR_OK));
  ASSERT_NE(whole.Description[0], 0);
  int refused = 0;
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    PrintingApplicationInfo info{};
    size = sizeof info;
    PlatFailAllocation(nth);
    const DWORD rc = getPrintingApplication(0, reinterpret_cast<char *>(&info), &size);
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    if (rc == JIR_NO_MEMORY) {
      ++refused;
    } else {
      EXPECT_EQ(rc, DWORD(JIR_OK));
      EXPECT_STREQ(info.Description, whole.Description);
      EXPECT_STREQ(info.Module, whole.Module);
    }
    if (made < nth || HasFailure()) break;
  }
  // The module list and the version resource.
  EXPECT_EQ(refused, 2);
}

TEST_F(PrintingApplicationTest, BadRequestsLeaveTheBufferAlone) {
  PrintingApplicationInfo info;
  std::memset(&info, '#', sizeof info);
  DWORD size = 120, small = 119;
  EXPECT_EQ(getPrintingApplication(1, reinterpret_cast<char *>(&info), &size), DWORD(JIR_MORE_DATA));
  EXPECT_EQ(getPrintingApplication(0, reinterpret_cast<char *>(&info), &small), DWORD(JIR_MORE_DATA));
  EXPECT_EQ(getPrintingApplication(0, nullptr, &size), DWORD(JIR_MORE_DATA));
  EXPECT_EQ(getPrintingApplication(0, reinterpret_cast<char *>(&info), nullptr), DWORD(JIR_MORE_DATA));
  EXPECT_EQ(small, 119u);
  for (size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(reinterpret_cast<char *>(&info)[i], '#') << i;
}

TEST_F(PrintingApplicationTest, WithoutProcessStatusFunctionsBothFieldsEmpty) {
  PlatSetModuleMissing(u"psapi.dll", TRUE);
  PrintingApplicationInfo info;
  std::memset(&info, '#', sizeof info);
  DWORD size = sizeof info;
  ASSERT_EQ(getPrintingApplication(0, reinterpret_cast<char *>(&info), &size), DWORD(JIR_OK));
  EXPECT_STREQ(info.Description, "");
  EXPECT_STREQ(info.Module, "");
}

} // namespace
