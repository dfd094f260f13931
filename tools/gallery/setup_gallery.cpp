// The installer's pages, from the installation-medium fixture: each page as
// the program first shows it on the way from the language to the menu.
#include "run_fixture.h"
#include "shot.h"

namespace {

constexpr char kGroup[] = "Installer";

using SetupGallery = gallery::Gallery<setuptest::RunTest>;

TEST_F(SetupGallery, Pages) {
  Launch(u"", [](CSetupDlg &d) {
    gallery::Shoot(d, kGroup, "setup_1_language", "Language page");
    ASSERT_TRUE(platui::Select(d.m_language.m_languages, 1));  // English
    ASSERT_TRUE(d.m_model.IsWindowVisible());
    gallery::Shoot(d, kGroup, "setup_2_model", "Model page");
    ASSERT_TRUE(platui::Select(d.m_model.m_models, 1));  // the model that asks for the panel help
    ASSERT_TRUE(platui::Click(d.m_model.m_next));
    ASSERT_TRUE(d.m_license.IsWindowVisible());
    gallery::Shoot(d, kGroup, "setup_3_license", "License page");
    ASSERT_TRUE(platui::Click(d.m_license.m_agree));
    ASSERT_TRUE(d.m_panelHelp.IsWindowVisible());
    gallery::Shoot(d, kGroup, "setup_4_panel_help", "Panel help page");
    ASSERT_TRUE(platui::Click(d.m_panelHelp.m_next));
    ASSERT_TRUE(d.m_menu.IsWindowVisible());
    gallery::Shoot(d, kGroup, "setup_5_menu", "Menu page");
    d.EndDialog(IDCANCEL);
  });
}

} // namespace
