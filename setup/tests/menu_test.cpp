// The menu page and its commands, on a page attached to a window of the test
// over the installation medium.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include "guide_dlg.h"
#include "menu_page.h"
#include "planted.h"
#include "setup_fixture.h"

namespace setuptest {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

const char kMenuIni[] =
    "[Language]\nSelectable=1\nL1=ENU\n[Product]\nType=0\n[OS]\nO1=Win2k\nO2=WinXP\nO3=WinXPx64\n"
    "[Model]\nM1=One\nM2=Two\nM3=Three\n"
    "[ENU.M1]\nRegisterURL=http://www.example.com/register\nAskQel=http://www.example.com/ask\nWebDownloadMsg=1\n"
    "Tab1=Hidden first;0;;;;O2\nTab1Item1=A;0;x.exe\n"
    "Tab2=All excluded\nTab2Item1=B;0;y.exe;;;O2\nTab2Item2=C;0;z.exe;;;O1O2\n"
    "Tab3=Commands\nTab3Item1=lower;0;addprinter\nTab3Item2=Guide PDF;0;Docs\\Guide.PDF\n"
    "Tab3Item3=Guide pdf;0;Docs\\Guide.pdf\nTab3Item4=Tool;0;Bin\\Tool.EXE;/a /b\n"
    "Tab3Item5=Secure;0;https://www.example.com/s\nTab3Item6=Plain;0;http://www.example.com/p\n"
    "Tab3Item7=Demo;1;;;Docs\\File.DBD\nTab3Item8=2000;1\nTab3Item9=Wizard;0;AddPrinter;;;O1\n"
    "Tab4=No items\n"
    "[ENU.M2]\nTab1=Second model\nTab1Item1=Only;0;AddPrinter\n"
    "[ENU.M3]\nTab1=Third model\n";

class Menu : public SetupTest {
protected:
  void SetUp() override {
    SetupTest::SetUp();
    PlatAddTestFont();
    PlaceMedium();
    PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
    main.CreateEx(0, AfxRegisterWndClass(0), TEXT("Main"), WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    ASSERT_NE(main.m_hWnd, nullptr);
  }
  void TearDown() override {
    page.reset();
    main.DestroyWindow();
    SetupTest::TearDown();
  }
  // The page over setup.ini text, with the run's flags as the main dialog sets them.
  void Make(const std::string &ini = kMenuIni, INT type = 0) {
    page.reset();
    WriteIni(ini);
    config.ChooseLanguage(TEXT("ENU"));
    ASSERT_NE(LoadLanguage(), nullptr);
    ASSERT_TRUE(config.CheckOs());
    config.m_strFontFace = TEXT("QX Test Fixed");
    config.m_nProductType = type;
    config.m_bModelChoice = config.CountModels();
    config.m_bAskShortcut = config.GetAskUrl();
    page = std::make_unique<CMenuPage>();
    ASSERT_TRUE(page->AttachPage(&main, TEXT("C:\\QXSetup\\Bin\\img\\BK_Menu.bmp"), &config));
    page->ShowWindow(SW_SHOW);
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    for (INT i = 0; i < page->m_list.GetCount(); ++i) {
      CString text;
      page->m_list.GetText(i, text);
      rows.push_back((page->m_list.IsTabHeading(i) ? u"# " : u"") + Str(text));
    }
    return rows;
  }
  INT Row(const std::u16string &text) {
    auto rows = Rows();
    auto it = std::find(rows.begin(), rows.end(), text);
    return it == rows.end() ? -1 : INT(it - rows.begin());
  }
  void Choose(const std::u16string &text) {
    INT row = Row(text);
    ASSERT_GE(row, 0) << std::string(text.begin(), text.end());
    page->m_list.SetCurSel(row);
    page->RunSelection();
  }
  CRect InPage(CWnd &c) {
    CRect r;
    c.GetWindowRect(&r);
    page->ScreenToClient(&r);
    return r;
  }
  void Paint() { ASSERT_TRUE(platui::SavePng(*page, root().host("menu.png"))); }
  std::string Log() { return root().readFile("CommandLog.txt"); }

  CWnd main;
  std::unique_ptr<CMenuPage> page;
};

TEST_F(Menu, ListShowsTheTabsAndItemsOfTheRunningWindows) {
  Make();
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"# Commands", u"lower", u"Guide PDF", u"Guide pdf", u"Tool",
                                                 u"Secure", u"Plain", u"Demo", u"Show details",
                                                 u"Installation guide", u"Show details", u"Wizard", u"# No items"}));
  EXPECT_EQ(page->m_list.TabNumber(0), 2);
  EXPECT_EQ(Str(page->m_title.Style().face), u"QX Test Fixed");
  CString title;
  page->m_title.GetWindowText(title);
  EXPECT_EQ(Str(title), u"One");
  // Another model, shown again: its name, picture and list.
  config.m_nModel = 3;
  page->ShowWindow(SW_HIDE);
  page->ShowWindow(SW_SHOW);
  page->m_title.GetWindowText(title);
  EXPECT_EQ(Str(title), u"Three");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"# Third model"}));
  Paint();
  EXPECT_EQ(Pixel(page->m_picture, 100, 100), RGB(250, 230, 230));
}

TEST_F(Menu, ListColoursFollowTheProductType) {
  struct Case {
    INT type;
    COLORREF first, second, text;
  } cases[] = {{0, 0x056EC8, 0x5099ED, 0xFFFFFF}, {1, 0x7F3800, 0xB3AC80, 0xFFFFFF}, {2, 0x372588, 0x73A9A6, 0xFFFFFF},
               {3, 0x3C7D00, 0xA9BC7F, 0xFFFFFF}, {4, 0x2AC6FF, 0x5099ED, 0xFFFFFF}, {5, 0x7BBFF7, 0xA4D2F9, 0x5B5B5B},
               {6, 0x20BB81, 0xA9BC7F, 0xFFFFFF}, {-1, 0x056EC8, 0x5099ED, 0xFFFFFF}, {9, 0x056EC8, 0x5099ED, 0xFFFFFF}};
  Make();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    config.m_nProductType = c.type;
    page->FillMenuList();  // the list's colours are set with its lines
    CMenuListBox &list = page->m_list;
    ASSERT_TRUE(platui::SavePng(list, root().host("list.png")));
    CRect heading, item;
    list.GetItemRect(0, &heading);
    list.GetItemRect(1, &item);
    EXPECT_EQ(Pixel(list, heading.right - 3, heading.top + 2), c.first);
    EXPECT_EQ(Pixel(list, item.right - 3, item.top + 2), c.second);
    // The test font's glyphs are full boxes: the first letter of the item's text.
    EXPECT_EQ(Pixel(list, 82, item.top + item.Height() / 2), c.text);
    EXPECT_EQ(page->m_web.Style().colour, kBlack);
    EXPECT_EQ(page->m_comment.Style().colour, kBlack);
  }
}

TEST_F(Menu, LinksStandRightAlignedAndTheWebLinkNeedsAnAddress) {
  Make();  // three models offered, languages selectable: both links
  CRect model = InPage(page->m_modelLink), language = InPage(page->m_languageLink);
  EXPECT_TRUE(page->m_modelLink.IsWindowVisible());
  EXPECT_EQ(model.right, 770);
  EXPECT_EQ(language.right, model.left);
  EXPECT_TRUE(page->m_web.IsWindowVisible() && page->m_comment.IsWindowVisible());
  EXPECT_EQ(InPage(page->m_comment), CRect(505, 540, 780, 600));

  // One model, no RegisterURL: only the language link; no web link.
  std::string one = kMenuIni;
  one.replace(one.find("M2=Two\nM3=Three\n"), 16, "");
  one.replace(one.find("RegisterURL=http://www.example.com/register\n"), 44, "");
  Make(one);
  EXPECT_FALSE(page->m_modelLink.IsWindowVisible());
  EXPECT_EQ(InPage(page->m_languageLink).right, 770);
  EXPECT_FALSE(page->m_web.IsWindowVisible());
  EXPECT_FALSE(page->m_comment.IsWindowVisible());
  EXPECT_FALSE(page->m_web.IsWindowEnabled());
}

TEST_F(Menu, CommandsGoToTheShellOrStartPrograms) {
  Make();
  std::filesystem::create_directories(root().host("QXSetup/Docs"));
  root().writeFile("QXSetup/Docs/Guide.pdf", "%PDF-1.4\n");
  std::filesystem::copy_file(QX_CMDRECORD_FILE, root().host("QXSetup/Bin/Tool.EXE"));
  std::filesystem::copy_file(QX_CMDRECORD_FILE, root().host("QXSetup/Bin/demo32.exe"));
  auto lastShell = [] { return platui::ShellCalls().empty() ? platui::ShellCall{} : platui::ShellCalls().back(); };
  auto expectBox = [](UINT id, INT answer) {
    platui::OnMessageBox(answer, [id](const platui::MessageBoxCall &m) {
      CString text;
      text.LoadString(id);
      if (id == IDS_FILE_ERROR) {
        EXPECT_NE(m.text.find(u"addprinter"), std::u16string::npos);
      } else {
        EXPECT_EQ(m.text, Str(text));
      }
    });
  };

  // Lower-case addprinter is a document of the medium for the shell; its
  // failure is reported.
  expectBox(IDS_FILE_ERROR, IDOK);
  Choose(u"lower");
  EXPECT_EQ(lastShell().file, u"C:\\QXSetup\\addprinter");
  EXPECT_EQ(lastShell().operation, u"open");
  EXPECT_EQ(lastShell().window, page->m_hWnd);
  // Upper-case PDF: opened from the medium, no association asked for.
  size_t boxes = platui::MessageBoxes().size();
  platui::OnMessageBox(IDOK);  // no program opens it: the failure is reported
  Choose(u"Guide PDF");
  EXPECT_EQ(lastShell().file, u"C:\\QXSetup\\Docs\\Guide.PDF");
  EXPECT_EQ(platui::MessageBoxes().size(), boxes + 1);
  // pdf: looked up first; without an associated program string 121 and nothing opened.
  size_t calls = platui::ShellCalls().size();
  expectBox(IDS_NO_PDF_PROGRAM, IDOK);
  Choose(u"Guide pdf");
  EXPECT_EQ(platui::ShellCalls().size(), calls);
  EXPECT_EQ(platui::MessageBoxes().back().type & MB_ICONSTOP, UINT(MB_ICONSTOP));
  platui::SetAssociation(u".pdf", u"C:\\Viewer\\view.exe");
  Choose(u"Guide pdf");
  EXPECT_EQ(lastShell().file, u"C:\\QXSetup\\Docs\\Guide.pdf");
  EXPECT_EQ(lastShell().show, SW_SHOWNORMAL);
  // A program: quoted path, one blank, its arguments, in its own folder,
  // waited for (its record is there when the command returns).
  Choose(u"Tool");
  EXPECT_EQ(Log(), "C:\\QXSetup\\Bin\\Tool.EXE\tC:\\QXSetup\\Bin\\Tool.EXE /a /b\tC:\\QXSetup\\Bin\n");
  EXPECT_EQ(::GetFocus(), page->m_list.m_hWnd);
  // https: no question. http: the question of string 114, declined and accepted.
  boxes = platui::MessageBoxes().size();
  Choose(u"Secure");
  EXPECT_EQ(lastShell().file, u"https://www.example.com/s");
  EXPECT_EQ(platui::MessageBoxes().size(), boxes);
  calls = platui::ShellCalls().size();
  expectBox(IDS_WEB_QUESTION, IDCANCEL);
  Choose(u"Plain");
  EXPECT_EQ(platui::ShellCalls().size(), calls);
  EXPECT_EQ(platui::MessageBoxes().back().type & 0xF, UINT(MB_OKCANCEL));
  expectBox(IDS_WEB_QUESTION, IDOK);
  Choose(u"Plain");
  EXPECT_EQ(lastShell().file, u"http://www.example.com/p");
  // A details line with a DBD document: the demo program with the file.
  page->m_list.SetCurSel(Row(u"Demo") + 1);
  page->RunSelection();
  EXPECT_EQ(lastShell().file, u"C:\\QXSetup\\Bin\\demo32.exe");
  EXPECT_EQ(lastShell().parameters, u"C:\\QXSetup\\Docs\\File.DBD");
  EXPECT_EQ(lastShell().window, nullptr);
  for (int i = 0; i < 500 && Log().find("demo32") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(Log().find("demo32.exe C:\\QXSetup\\Docs\\File.DBD"), std::string::npos) << Log();
  // A details line with a guide number: the guide titled by the item's line.
  platui::OnDialog([](HWND dlg) {
    auto *g = dynamic_cast<CGuideDlg *>(CWnd::FromHandlePermanent(dlg));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_nFirstId, 3000);
    EXPECT_EQ(Str(g->m_strTitle), u"Installation guide");
    platui::Press(dlg, IDCANCEL);
  });
  page->m_list.SetCurSel(Row(u"Installation guide") + 1);
  page->RunSelection();
  EXPECT_EQ(platui::PendingSteps(), 0u);
}

TEST_F(Menu, AddPrinterUnderWow64GoesThroughThePrinterInterface) {
  PlatSetWow64(TRUE);
  Make();  // on 64-bit Windows the first tab is shown and opened
  page->m_list.OpenOnly(TEXT("Commands"));
  Choose(u"Wizard");
  ASSERT_FALSE(platui::ShellCalls().empty());
  const platui::ShellCall &call = platui::ShellCalls().back();
  EXPECT_EQ(call.api, "PrintUIEntryW");
  EXPECT_EQ(call.parameters, u"/il");
  EXPECT_EQ(call.window, page->m_hWnd);
  EXPECT_TRUE(main.IsIconic());
  PlatSetModuleMissing(TEXT("printui.dll"), TRUE);
  size_t calls = platui::ShellCalls().size();
  Choose(u"Wizard");
  EXPECT_EQ(platui::ShellCalls().size(), calls);
  EXPECT_TRUE(platui::MessageBoxes().empty());
}

TEST_F(Menu, AddPrinterTakesItsProgramsFromTheSystemFolderOnly) {
  // Modules and programs of those names in the installer's own folder, the
  // current folder and on PATH are never used.
  qxtest::UseUserSearchFolders(root());
  const char *folders[] = {"QXSetup", qxtest::kUserCurrentFolder, qxtest::kUserPathFolder};
  for (const char *folder : folders) {
    qxtest::PlantModule(root(), std::string(folder) + "/printui.dll");
    std::filesystem::copy_file(QX_CMDRECORD_FILE, root().host(std::string(folder) + "/rundll32.exe"));
  }
  std::filesystem::copy_file(QX_CMDRECORD_FILE, root().host("Windows/System32/rundll32.exe"));
  // 64-bit Windows: the printer interface of the system.
  PlatSetWow64(TRUE);
  Make();
  page->m_list.OpenOnly(TEXT("Commands"));
  Choose(u"Wizard");
  ASSERT_FALSE(platui::ShellCalls().empty());
  EXPECT_EQ(platui::ShellCalls().back().api, "PrintUIEntryW");
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
  // Otherwise the system's rundll32.
  PlatSetWow64(FALSE);
  Make();
  Choose(u"Wizard");
  std::string log = Log();
  EXPECT_EQ(log.substr(0, log.find('\t')), "C:\\Windows\\System32\\rundll32.exe");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(Menu, DocumentsAreOpenedFromTheMediumNotTheCurrentFolder) {
  // A script or document of the medium's name in the current folder is never
  // run or opened, whichever way the command names it.
  qxtest::UseUserSearchFolders(root());
  for (const char *folder : {"QXSetup", qxtest::kUserCurrentFolder}) {
    std::filesystem::copy_file(QX_CMDRECORD_FILE, root().host(std::string(folder) + "/Run.bat"));
    root().writeFile(std::string(folder) + "/Notes.txt", "notes\n");
  }
  std::filesystem::create_directories(root().host(std::string(qxtest::kUserCurrentFolder) + "/Docs"));
  root().writeFile(std::string(qxtest::kUserCurrentFolder) + "/Docs/a:b.txt", "planted\n");
  std::filesystem::create_directories(root().host("Docs"));
  root().writeFile("Docs/Read.htm", "<p>\n");
  platui::SetAssociation(u".txt", u"C:\\Viewer\\view.exe");
  platui::SetAssociation(u".htm", u"C:\\Viewer\\view.exe");
  struct Case {
    const char16_t *command;
    const char16_t *opened;  // the file the shell gets; null: refused as a missing file
    bool error;              // a failure reported
  } cases[] = {
      // Drive-relative: that drive's current folder, never the medium.
      {u"C:Run.bat", nullptr, true},
      {u"C:Notes.txt", nullptr, true},
      {u"Run.bat", u"C:\\QXSetup\\Run.bat", false},
      // Rooted: on the medium's drive.
      {u"\\QXSetup\\Run.bat", u"C:\\QXSetup\\Run.bat", false},
      {u"\\Docs\\Read.htm", u"C:\\Docs\\Read.htm", false},
      // As they stand: a full path, a share (no network here) and an address.
      {u"C:\\QXSetup\\Notes.txt", u"C:\\QXSetup\\Notes.txt", false},
      {u"\\\\server\\share\\Notes.txt", u"\\\\server\\share\\Notes.txt", true},
      {u"https://www.example.com/s", u"https://www.example.com/s", false},
      // A colon elsewhere makes no address: the name is the medium's.
      {u"Run.bat:x", u"C:\\QXSetup\\Run.bat:x", true},
      {u"Docs\\a:b.txt", u"C:\\QXSetup\\Docs\\a:b.txt", true},
  };
  std::string ini = "[Language]\nSelectable=1\nL1=ENU\n[Product]\nType=0\n[OS]\nO1=WinXP\n[Model]\nM1=One\n"
                    "[ENU.M1]\nTab1=Names\n";
  int item = 0;
  for (const Case &c : cases) {
    std::u16string command = c.command;
    ++item;
    ini += "Tab1Item" + std::to_string(item) + "=N" + std::to_string(item) + ";0;" +
           std::string(command.begin(), command.end()) + "\n";
  }
  Make(ini);
  auto run = [&](int row, const Case &c) {
    SCOPED_TRACE(std::string(c.command, c.command + std::char_traits<char16_t>::length(c.command)));
    const size_t calls = platui::ShellCalls().size(), boxes = platui::MessageBoxes().size();
    if (c.error) {
      platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
        EXPECT_NE(m.text.find(c.opened ? c.opened : c.command), std::u16string::npos);
        if (!c.opened) {
          EXPECT_NE(m.text.find(u"The system cannot find the file specified."), std::u16string::npos);
        }
      });
    }
    std::string name = "N" + std::to_string(row);
    Choose(std::u16string(name.begin(), name.end()));
    ASSERT_EQ(platui::ShellCalls().size(), calls + (c.opened ? 1 : 0));
    if (c.opened) {
      EXPECT_EQ(platui::ShellCalls().back().file, c.opened);
    }
    EXPECT_EQ(platui::MessageBoxes().size(), boxes + (c.error ? 1 : 0));
  };
  for (int row = 1; row <= item; ++row) run(row, cases[row - 1]);
  // A medium on a share: a rooted name is taken on that share.
  config.m_strSetupDir = TEXT("\\\\server\\share\\QXSetup\\");
  run(5, {u"\\Docs\\Read.htm", u"\\\\server\\share\\Docs\\Read.htm", true});
  // Only the medium's script ran, once for each of its two names (the
  // refused ones came first).
  std::string log;
  for (int i = 0; i < 500 && std::count(log.begin(), log.end(), '\n') < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = Log();
  }
  std::string first = log.substr(0, log.find('\n')), second = log.substr(log.find('\n') + 1);
  EXPECT_EQ(first.substr(0, first.find('\t')), "C:\\QXSetup\\Run.bat") << log;
  EXPECT_EQ(second.substr(0, second.find('\t')), "C:\\QXSetup\\Run.bat") << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST_F(Menu, DesktopShortcutAfterAYes) {
  Make();
  WCHAR desktop[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
  char host[4096];
  ASSERT_TRUE(PlatHostPath((std::u16string(desktop) + u"\\AskQel.url").c_str(), host, sizeof host));
  platui::OnMessageBox(IDNO, [](const platui::MessageBoxCall &m) {
    EXPECT_EQ(m.type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(m.text, u"Put a shortcut to the help desk on your desktop?");
  });
  EXPECT_TRUE(platui::Click(page->m_shortcut));
  EXPECT_FALSE(std::filesystem::exists(host));
  // Another model chosen later: still the address of the page's model.
  config.m_nModel = 2;
  for (int round = 0; round < 2; ++round) {
    platui::OnMessageBox(IDYES);
    EXPECT_TRUE(platui::Keystroke(page->m_shortcut, VK_RETURN));
  }
  std::ifstream in(host, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "[InternetShortcut]\r\nURL=http://www.example.com/ask");
  // The web link opens the page's RegisterURL.
  EXPECT_TRUE(platui::Click(page->m_web));
  EXPECT_EQ(platui::ShellCalls().back().file, u"http://www.example.com/register");
}

TEST_F(Menu, KeysToggleHeadingsAndRunItems) {
  Make();
  CMenuListBox &list = page->m_list;
  list.SetCurSel(0);  // the heading of the open tab
  EXPECT_TRUE(platui::Keystroke(page->m_exit, VK_LEFT));  // closed, from another control
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"# Commands", u"# No items"}));
  EXPECT_TRUE(platui::Keystroke(list, VK_RIGHT));
  EXPECT_EQ(list.GetCount(), 13);
  EXPECT_TRUE(platui::Keystroke(list, VK_SPACE));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(platui::Keystroke(list, VK_RETURN));
  EXPECT_EQ(list.GetCount(), 13);
  // Enter on an item runs it.
  list.SetCurSel(Row(u"Secure"));
  EXPECT_TRUE(platui::Keystroke(list, VK_RETURN));
  EXPECT_EQ(platui::ShellCalls().back().file, u"https://www.example.com/s");
  // The list's click message runs the chosen line.
  list.SetCurSel(Row(u"Plain"));
  platui::OnMessageBox(IDOK);
  page->SendMessage(WM_MENULIST_RUN);
  EXPECT_EQ(platui::ShellCalls().back().file, u"http://www.example.com/p");
  // The model link asks the main window for the model page; Esc ends the run.
  EXPECT_TRUE(platui::Click(page->m_modelLink));
  EXPECT_TRUE(platui::Keystroke(page->m_exit, VK_ESCAPE));
  EXPECT_FALSE(config.m_bLicenseAccepted);
}

} // namespace
} // namespace setuptest
