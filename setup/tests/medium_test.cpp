// The installation-medium fixture: its setup.ini read by the configuration
// model, and the pictures the pages name.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include "setup_fixture.h"

namespace setuptest {
namespace {

using Medium = SetupTest;

// Reads the whole file in binary mode, so line ends and code page 1252 bytes arrive unchanged. A
// file that cannot be opened gives an empty string and no failure here; it only shows in the
// checks made on the result.
std::string SourceFile(const std::string &relative) {
  std::ifstream in(qxtest::SourceDir() + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(Medium, FixtureIniOffersTwoLanguagesThreeModelsAndAFullMenu) {
  PlaceLibrary(QX_SETUPDEU_FILE, "setupDEU.dll");
  // 0x0407 is German (Germany), which the choice of DEU below goes with. The locale has to be set
  // before ChooseLanguage runs.
  PlatSetUserLocale(0x0407);
  WriteIni(SourceFile("data/setup/setup.ini"));
  EXPECT_EQ(Str(config.ChooseLanguage(TEXT(""))), u"DEU");
  ASSERT_NE(LoadLanguage(), nullptr);
  EXPECT_TRUE(config.IsLanguageSelectable());
  CStringArray names, codes;
  config.GetLanguageList(names, codes);
  // Stops the test on a wrong count, because the next line indexes the list filled by the same
  // call.
  ASSERT_EQ(codes.GetSize(), 2);
  EXPECT_EQ(Str(names[0]), u"Englisch");
  EXPECT_EQ(Str(config.GetTitle()), u"QX Farbdrucker-Installation");
  EXPECT_EQ(Str(config.GetFontFace()), u"DejaVu Sans");
  EXPECT_TRUE(config.CheckOs());
  EXPECT_TRUE(config.CountModels());
  CStringArray models;
  EXPECT_EQ(config.GetModelList(models), 3);
  // Models count from 1, and the getters below answer for the model set here: GetPanelDown is
  // false for model 1 and true for model 2.
  config.m_nModel = 1;
  EXPECT_EQ(Str(config.GetLicenseFile()), u"License_DEU.txt");
  EXPECT_FALSE(config.GetPanelDown());
  EXPECT_TRUE(config.GetAskUrl());
  EXPECT_TRUE(config.GetWebDownloadMsg());
  // Reads the menu while model 1 is set. Tabs and items count from 0, so (2, 0) is the first item
  // of the third tab. The later model changes do not read the menu again, so only settings outside
  // it are checked after them.
  config.ReadMenu();
  // The item's name in code page 1252 bytes, the guide named by number.
  EXPECT_EQ(Str(config.GetItemName(0, 0)), u"Drucker hinzuf\u00fcgen");
  EXPECT_EQ(Str(config.GetItemCommand(0, 0)), u"AddPrinter");
  EXPECT_EQ(Str(config.GetItemName(0, 1)), u"Installationsanleitung");
  EXPECT_EQ(config.GetItemNumber(0, 1), 3000);
  EXPECT_EQ(Str(config.GetTabName(1)), u"Dokumentation");
  EXPECT_EQ(Str(config.GetItemParam(1, 0)), u"Doc\\Manual.pdf");
  EXPECT_EQ(Str(config.GetItemCommand(2, 0)), u"http://www.example.com/qx/support");
  config.m_nModel = 2;
  EXPECT_TRUE(config.GetPanelDown());
  config.m_nModel = 3;
  EXPECT_EQ(Str(config.GetLicenseFile()), u"");
  EXPECT_EQ(Str(config.GetRegisterUrl()), u"");
  // The German licence carries accented bytes of code page 1252.
  EXPECT_NE(SourceFile("data/setup/License_DEU.txt").find("F\xDCR"), std::string::npos);
}

TEST_F(Medium, PicturesOfThePagesAreMadeAtBuildTime) {
  for (const char *f : {"Bin/img/BK_Language.bmp", "Bin/img/BK_Licence.bmp", "Bin/img/BK_Model.bmp",
                        "Bin/img/BK_PD_Help.bmp", "Bin/img/BK_Menu.bmp", "Bin/img/Panel.bmp",
                        "Bin/img/Btn_Exit.bmp", "Bin/img/Btn_Exit_Selected.bmp", "Bin/img/Btn_JVX.bmp",
                        "Bin/Splash.bmp", "Bin/Device.bmp", "Bin/Device1.bmp"}) {
    std::filesystem::path to = root().host("QXSetup/" + std::string(f));
    // copy_file does not create folders, and it throws if the source is missing or the target
    // exists, so each listed picture must be there even though only four are loaded below.
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QX_SETUP_MEDIUM) / f, to);
  }
  // Loaded as the pages load them: device-independent sections from files.
  struct Case {
    LPCWSTR file;
    LONG width, height;
  } cases[] = {{TEXT("C:\\QXSetup\\Bin\\img\\BK_Menu.bmp"), 800, 600},
               {TEXT("C:\\QXSetup\\Bin\\img\\Btn_Exit.bmp"), 32, 32},
               {TEXT("C:\\QXSetup\\Bin\\img\\Btn_JVX.bmp"), 15, 15},
               {TEXT("C:\\QXSetup\\Bin\\Splash.bmp"), 300, 200}};
  for (const Case &c : cases) {
    // Width and height 0 without LR_DEFAULTSIZE keep the picture's own size, so the checks below
    // measure the file itself.
    HBITMAP bm = HBITMAP(LoadImageW(nullptr, c.file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    // The corner mark at the top left, the fill elsewhere.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    // The last pixel is at size less one, (799, 599) for 800 x 600. One step further GetPixel
    // would return CLR_INVALID and the comparison could pass without reading the fill.
    EXPECT_NE(GetPixel(dc, 0, 0), GetPixel(dc, c.width - 1, c.height - 1));
    // The bitmap must leave the device context before DeleteObject, which fails on a selected one.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  // The program's own icon and hand cursor.
  EXPECT_NE(LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(128)), nullptr);
  // With the program's instance, number 1 is looked up in its own resources; system cursors need a
  // null instance.
  EXPECT_NE(LoadCursorW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(1)), nullptr);
}

} // namespace
} // namespace setuptest
