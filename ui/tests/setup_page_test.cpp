// The Setup page on the English dialog module, driven as a user would, its
// duplex-unit question and the About dialog.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "datafile.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "platform_ui.h"
#include "region_select.h"
#include "restore_defaults.h"
#include "setup_lists.h"
#include "setup_page.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::kModelA;
using qxtest::Narrow;

int g_changed = 0;

INT_PTR CALLBACK HostProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == PSM_CHANGED) ++g_changed;
  return message == WM_INITDIALOG;
}



class SetupPageTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    s_ = MakeEnglishSheet();
    p_ = s_->devModePrivate;
    g_changed = 0;
  }
  HWND Open() {
    host_ = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), HostProc, 0);
    psp_ = {};
    psp_.dwSize = sizeof psp_;
    psp_.lParam = reinterpret_cast<LPARAM>(s_);
    HWND page = platui::OpenDialog(englishDialogs_, MAKEINTRESOURCEW(kSetupTemplate), qxpt::SetupDlgProc,
                                   reinterpret_cast<LPARAM>(&psp_), host_);
    EXPECT_NE(page, nullptr);
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    g_changed = 0;
    return page;
  }
  void TearDown() override {
    for (const std::string &f : platui::TakeFailures()) ADD_FAILURE() << f;
    UiTest::TearDown();
  }
  // The fixture's output bin conflicts with every check: the user accepts.
  static void AcceptConflict() {
    platui::OnDialog([](HWND conflict) { platui::Press(conflict, IDOK); });
  }
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  SheetState *s_ = nullptr;
  DevModePrivate *p_ = nullptr;
  HWND host_ = nullptr;
  PROPSHEETPAGEW psp_{};
};

TEST_F(SetupPageTest, LayoutItemsFollowTheDuplexUnit) {
  struct Case {
    bool unit;
    size_t items;
    LRESULT fourUp;
  } cases[] = {{true, 9, 4}, {false, 8, 3}};
  for (const Case &c : cases) {
    p_->installedOptions = c.unit ? WORD(p_->installedOptions | 8) : WORD(p_->installedOptions & ~8);
    p_->pageLayoutMode = 0;
    p_->nupChoice = 2;  // 4 pages per sheet
    HWND page = Open();
    EXPECT_EQ(qxtest::ComboData(page, 121).size(), c.items);
    EXPECT_EQ(SendDlgItemMessageW(page, 121, CB_GETCURSEL, 0, 0), c.fourUp);
    DestroyWindow(page);
  }
  // Choosing 2 pages per sheet writes the grid.
  HWND page = Open();
  AcceptConflict();
  ASSERT_TRUE(qxtest::PickComboData(page, 121, 3));
  EXPECT_EQ(p_->nupChoice, 1);
  EXPECT_EQ(p_->pagesPerSheet, 2);
  EXPECT_EQ(p_->nupGridFirst, 1);
  EXPECT_EQ(p_->nupGridSecond, 2);
  EXPECT_GT(g_changed, 0);
}

TEST_F(SetupPageTest, DuplexMovesTheBindingAndKeepsManualDuplex) {
  p_->installedOptions |= 8;
  s_->devMode->pub.dmDefaultSource = 2;  // no duplex question
  p_->manualDuplex = 1;
  struct Case {
    SHORT from, duplex, to;
  } cases[] = {{19, DMDUP_HORIZONTAL, 18}, {18, DMDUP_VERTICAL, 17}, {17, DMDUP_VERTICAL, 17}};
  for (const Case &c : cases) {
    s_->devMode->pub.dmDuplex = c.duplex == DMDUP_VERTICAL ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
    p_->bindingEdgeUse = p_->bindingEdgeWordNup = c.from;
    HWND page = Open();
    AcceptConflict();
    ASSERT_TRUE(qxtest::PickComboData(page, 131, c.duplex)) << c.from;
    EXPECT_EQ(s_->devMode->pub.dmDuplex, c.duplex);
    EXPECT_EQ(p_->bindingEdgeUse, c.to) << c.from;
    EXPECT_EQ(p_->manualDuplex, 1);
    DestroyWindow(page);
  }
}

TEST_F(SetupPageTest, GreyScaleTwiceRestoresTheColourSettings) {
  p_->monochromeSetUpPrompt = 1;
  p_->colourPrintingOn = 1;
  p_->monochromeKind = 3;
  p_->colourTabMode = 2;
  p_->monochromeKindKept = 3;
  p_->colourTabModeKept = 2;
  HWND page = Open();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 160)));
  platui::ClickId(page, 160);
  EXPECT_EQ(s_->devMode->pub.dmColor, DMCOLOR_MONOCHROME);
  EXPECT_EQ(p_->colourPrintingOn, 0);
  EXPECT_EQ(p_->monochromeKind, 1);
  EXPECT_EQ(IsDlgButtonChecked(page, 160), UINT(BST_CHECKED));
  platui::ClickId(page, 160);
  EXPECT_EQ(s_->devMode->pub.dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(p_->monochromeKind, 3);
  EXPECT_EQ(p_->colourTabMode, 2);
}

TEST_F(SetupPageTest, PrinterPictureRegions) {
  HWND page = Open();
  HWND combo = GetDlgItem(page, kSourceCombo);
  const LRESULT current = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  ASSERT_GE(count, 2);
  const SHORT before = s_->devMode->pub.dmDefaultSource;
  // The selected source's region: nothing changes, no PSM_CHANGED.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(150, 0), current);
  EXPECT_EQ(g_changed, 0);
  EXPECT_EQ(s_->devMode->pub.dmDefaultSource, before);
  // A region without an item: nothing changes.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(150, 0), count + 3);
  EXPECT_EQ(s_->devMode->pub.dmDefaultSource, before);
  EXPECT_EQ(g_changed, 0);
  // Another region: the source follows, combo 114 too and takes the focus.
  const LRESULT other = current == 0 ? 1 : 0;
  const INT wanted = GetSourceIdAt(&s_->model, INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(other), 0)));
  AcceptConflict();
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(150, 0), other);
  EXPECT_EQ(s_->devMode->pub.dmDefaultSource, wanted);
  EXPECT_EQ(GetSourceIdAt(&s_->model, INT(SendMessageW(combo, CB_GETITEMDATA,
                                                        WPARAM(SendMessageW(combo, CB_GETCURSEL, 0, 0)), 0))),
            wanted);
  EXPECT_EQ(GetFocus(), combo);
  EXPECT_GT(g_changed, 0);
}

TEST_F(SetupPageTest, PunchUnitKindZeroClearsTheUpperHalf) {
  p_->punchUnit = 0;
  p_->punchHoles = 1;
  p_->finishingWord = 0x210011;
  Open();
  EXPECT_EQ(p_->finishingWord, 0x11u);
}

TEST_F(SetupPageTest, DuplexQuestion) {
  s_->printer = AddPrinter(kModelA);
  CopyText(s_->PrinterName, 260, TEXT("UI Printer"));
  p_->installedOptions |= 8;
  s_->devMode->pub.dmDefaultSource = 1;
  auto stored = [&]() -> INT {
    DWORD type = 0, value = 0, needed = 0;
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(TEXT("DuplexTray")), &type, reinterpret_cast<BYTE *>(&value),
                        sizeof value, &needed) != ERROR_SUCCESS)
      return -1;
    return INT(value);
  };
  struct Case {
    bool check;
    INT answer;
  } cases[] = {{false, 0}, {true, 1}};
  for (const Case &c : cases) {
    s_->devMode->pub.dmDuplex = DMDUP_SIMPLEX;
    HWND page = Open();
    int asked = 0;
    AcceptConflict();
    platui::OnDialog([&](HWND q) {
      ++asked;
      EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(q, 3910)).c_str())), Text(4243));
      if (c.check) platui::ClickId(q, 3911);
      platui::Press(q, IDOK);
    });
    ASSERT_TRUE(qxtest::PickComboData(page, 131, DMDUP_VERTICAL));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stored(), c.answer);
    DestroyWindow(page);
  }
  // Answered with the check set: not asked again.
  s_->devMode->pub.dmDuplex = DMDUP_SIMPLEX;
  HWND page = Open();
  AcceptConflict();
  ASSERT_TRUE(qxtest::PickComboData(page, 131, DMDUP_VERTICAL));
  EXPECT_EQ(platui::PendingSteps(), 0u);
}

class AboutTest : public SetupPageTest {
protected:
  std::string Run() {
    std::string line;
    platui::OnDialog([&](HWND d) {
      line = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(d, 1814)).c_str()));
      logoShown_ = IsWindowVisible(GetDlgItem(d, 1810)) != FALSE;
      model_ = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(d, 1811)).c_str()));
      version_ = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(d, 1812)).c_str()));
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kAboutTemplate, nullptr, AboutDlgProc,
                            reinterpret_cast<LPARAM>(s_)),
              IDOK);
    return line;
  }
  void SetVersion(LPCWSTR section, LPCWSTR key, LPCWSTR ver) {
    WCHAR path[kPathChars];
    ASSERT_GT(ReadDriverDat(section, key, path, kPathChars, TRUE), 0);
    WritePrivateProfileStringW(TEXT("VERSION"), TEXT("Ver"), ver, path);
  }
  bool logoShown_ = false;
  std::string model_, version_;
};

TEST_F(AboutTest, VersionsModelAndLogo) {
  EXPECT_EQ(Run(), "5 - 2");
  EXPECT_EQ(version_, "1.0.7");
  EXPECT_EQ(logoShown_, s_->model.logoBitmapId != -1);
  SetVersion(kModelA, TEXT("DefaultFile"), TEXT("1.10"));
  SetVersion(TEXT("Common"), TEXT("InitDataFile3"), TEXT("2.01"));
  EXPECT_EQ(Run(), "1.10 - 2.01");
  SetVersion(kModelA, TEXT("DefaultFile"), nullptr);
  EXPECT_EQ(Run(), " - 2.01");
  s_->model.logoBitmapId = -1;
  Run();
  EXPECT_FALSE(logoShown_);
  // Only the one "%s" of string 2001 is filled.
  s_->stringModule = testModule_;
  Run();
  EXPECT_EQ(model_, "Model " + Narrow(kModelA) + " %d");
}

TEST_F(SetupPageTest, ReadOnlySheetDisablesTheListedControls) {
  s_->editable = 0;
  HWND page = Open();
  for (INT id : {112, 114, 116, 117, 121, 122, 131, 141, 150, 20})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 442)));  // About stays
}

TEST_F(SetupPageTest, LibraryExportsThePageAndAbout) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  EXPECT_NE(GetProcAddress(library, "SetupDlgProc"), nullptr);
  EXPECT_NE(GetProcAddress(library, "AboutDlgProc"), nullptr);
  FreeLibrary(library);
}

} // namespace
