// The About box of a program without version information (this test
// program carries no resources of its own).
#include <gtest/gtest.h>
#include "../setup_fixture.h"
#include "guide_dlg.h"

namespace setuptest {
namespace {

using AboutWithoutVersion = SetupTest;

TEST_F(AboutWithoutVersion, LeavesVersionAndLegalLineEmptyAndStillFormats) {
  UseEnglish();
  platui::OnDialog([](HWND dlg) {
    EXPECT_EQ(platui::Text(platui::Item(dlg, 100)), u"Setup Version ");
    EXPECT_EQ(platui::Text(platui::Item(dlg, 101)), u"");
    EXPECT_EQ(platui::Text(platui::Item(dlg, 1040)), u"");
    platui::Press(dlg, IDOK);
  });
  CAboutDlg about;
  EXPECT_EQ(about.DoModal(), IDOK);
  EXPECT_EQ(Str(about.m_strVersion), u"Setup Version ");
  EXPECT_EQ(Str(about.m_strLegal), u"");
}

} // namespace
} // namespace setuptest
