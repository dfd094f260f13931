// The main dialog's pages: language, licence, model and panel help, driven
// as a user would, with pixels of their snapshots.
#include <gtest/gtest.h>
#include "run_fixture.h"

namespace setuptest {
namespace {

using Pages = RunTest;

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// A control's rectangle in its page's client coordinates.
CRect InPage(CWnd &control) {
  // GetWindowRect answers in screen coordinates, so the parent converts both corners back. The
  // control must have a parent window, here the page that holds it.
  CRect r;
  control.GetWindowRect(&r);
  control.GetParent()->ScreenToClient(&r);
  return r;
}

CRect Client(CWnd &w) {
  CRect r;
  w.GetClientRect(&r);
  return r;
}

// Reads in binary so line ends arrive unchanged, which the callers rely on when they cut by
// character count. A file that can't be opened gives an empty string; a later find then returns
// npos, and erase or replace throws std::out_of_range.
std::string Fixture(const std::string &relative) {
  std::ifstream in(qxtest::SourceDir() + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(Pages, LanguageTitleLicenceTextAndViewer) {
  // With no switch the run starts on the language page. The body then walks the whole chain of
  // language, model, licence and menu, and each ASSERT_EQ on Shown stops it before it drives a
  // page that isn't up.
  Launch(u"", [&](CSetupDlg &d) {
    ASSERT_EQ(Shown(d), &d.m_language);
    Paint(d);
    CLanguagePage &lang = d.m_language;
    CRect title = InPage(lang.m_title);
    EXPECT_EQ(title.left, 35 + 5);  // alone, left-aligned: the gap of 5 first
    EXPECT_TRUE(HasColour(lang.m_title, Client(lang.m_title), kWhite));
    EXPECT_EQ(InPage(lang.m_languages).TopLeft(), CPoint(550, 60));
    // The main dialog's client area is the page's.
    EXPECT_EQ(Client(d).Size(), Client(lang).Size());
    EXPECT_EQ(Client(lang).Size(), CSize(800, 600));

    EXPECT_TRUE(platui::Select(lang.m_languages, 1));  // English, the current one
    ASSERT_EQ(Shown(d), &d.m_model);
    // No row is picked on the model page, so Next carries on with the model that is already
    // current.
    EXPECT_TRUE(platui::Click(d.m_model.m_next));
    ASSERT_EQ(Shown(d), &d.m_license);
    CLicensePage &lic = d.m_license;
    // With a viewer: 740 x 300 and the viewer button.
    EXPECT_EQ(InPage(lic.m_text), CRect(30, 190, 770, 490));
    EXPECT_TRUE(lic.m_viewer.IsWindowVisible());
    EXPECT_EQ(Str(CString(platui::Text(lic.m_text).c_str())).substr(0, 17), u"LICENSE AGREEMENT");
    Paint(d);
    // The corner pixel proves the white background and the black in the top strip proves that text
    // was drawn; either check alone would pass on a blank or a solid box.
    EXPECT_EQ(Pixel(lic.m_text, 1, 1), kWhite);
    EXPECT_TRUE(HasColour(lic.m_text, CRect(0, 0, 300, 20), kBlack));
    EXPECT_TRUE(platui::Click(lic.m_viewer));
    // Must be an ASSERT, because the next lines index entry 0 of the recorded calls.
    ASSERT_EQ(platui::ShellCalls().size(), 1u);
    EXPECT_EQ(platui::ShellCalls()[0].operation, u"open");
    EXPECT_EQ(platui::ShellCalls()[0].file, u"C:\\QXSetup\\Doc\\Manual.pdf");
    EXPECT_EQ(platui::ShellCalls()[0].show, SW_SHOWNORMAL);
    EXPECT_TRUE(platui::Keystroke(lic.m_agree, VK_RETURN));
    EXPECT_TRUE(d.m_pConfig->m_bLicenseAccepted);
    EXPECT_EQ(Shown(d), &d.m_menu);  // model 1 asks for no panel help
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Pages, LicenceWithoutViewerIsTallerAndShowsAnsiText) {
  std::string ini = Fixture("data/setup/setup.ini");
  // Cuts the complete entry with its newline, 10 + 14 + 1 = 25 characters. The fixture must hold
  // exactly this value and a bare LF, or the cut would take too little or eat into the next line.
  ini.erase(ini.find("LicViewer="), std::string("LicViewer=Doc\\Manual.pdf\n").size());
  root().writeFile("QXSetup/setup.ini", ini);
  // A zero byte ends the text; line ends stay as they are.
  static const char kText[] = "F\xDCR SIE\r\nZeile 2\nZeile 3\0versteckt";
  // The explicit length keeps the inner zero and the word behind it, and drops just the terminator
  // of the literal. Building the string from the pointer alone would stop at the zero and leave
  // nothing to test.
  root().writeFile("QXSetup/License_DEU.txt", std::string(kText, sizeof kText - 1));
  Launch(u"/LDEU /N1", [&](CSetupDlg &d) {
    ASSERT_EQ(Shown(d), &d.m_model);
    EXPECT_TRUE(platui::Click(d.m_model.m_next));
    ASSERT_EQ(Shown(d), &d.m_license);
    CLicensePage &lic = d.m_license;
    // Without the viewer button the text box grows from 300 to 340 pixels, its bottom edge moving
    // from 490 to 530.
    EXPECT_EQ(InPage(lic.m_text), CRect(30, 190, 770, 530));
    EXPECT_FALSE(lic.m_viewer.IsWindowVisible());
    // The single byte DC has to arrive as U+00DC, and the mix of CRLF and LF has to survive the
    // conversion.
    EXPECT_EQ(platui::Text(lic.m_text), u"F\u00dcR SIE\r\nZeile 2\nZeile 3");
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Pages, MissingLicenceIsReportedAtEveryShow) {
  Launch(u"/N1", [&](CSetupDlg &d) {
    ASSERT_EQ(Shown(d), &d.m_model);
    CString previous = TEXT("kept");
    for (int round = 0; round < 2; ++round) {
      // The answer is registered anew in each round, before the click that brings up the licence
      // page and with it the box.
      platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
        EXPECT_NE(m.text.find(u"C:\\QXSetup\\"), std::u16string::npos);
        // A leftover placeholder would mean the path was never put into the message.
        EXPECT_EQ(m.text.find(u"%2"), std::u16string::npos);
        EXPECT_EQ(m.type & MB_ICONSTOP, UINT(MB_ICONSTOP));
      });
      EXPECT_TRUE(platui::Select(d.m_model.m_models, 2));  // model 3: License=NA
      EXPECT_EQ(d.m_pConfig->m_nModel, 3);
      EXPECT_TRUE(platui::Click(d.m_model.m_next));
      ASSERT_EQ(Shown(d), &d.m_license);
      // Brings the model page back so the second round takes the same way to the licence page.
      d.SendMessage(WM_SETUP_MODEL);
    }
    // Two rounds must give two boxes: the failure is reported again and not remembered from the
    // first showing.
    EXPECT_EQ(platui::MessageBoxes().size(), 2u);
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Pages, LicenceKeysScrollAgreeAndExit) {
  std::string text;
  // Eighty lines are far more than the box shows, so none of the steps below is stopped by the end
  // of the text.
  for (int i = 0; i < 80; ++i) text += "Line " + std::to_string(i) + "\r\n";
  root().writeFile("QXSetup/License_ENU.txt", text);
  Launch(u"/N1", [&](CSetupDlg &d) {
    EXPECT_TRUE(platui::Click(d.m_model.m_next));
    CLicensePage &lic = d.m_license;
    ASSERT_EQ(Shown(d), &lic);
    // The first visible line expected after each key. A page moves by 5 and an arrow by 1, so from
    // 0 the steps give 5, 10, 11, 6 and 5; each step builds on the one before.
    struct Step {
      UINT key;
      INT first;
    } steps[] = {{VK_NEXT, 5}, {VK_NEXT, 10}, {VK_DOWN, 11}, {VK_PRIOR, 6}, {VK_UP, 5}};
    for (const Step &s : steps) {
      // The keys go to the exit button, not to the text, which must scroll although it doesn't
      // have the focus.
      EXPECT_TRUE(platui::Keystroke(lic.m_exit, s.key));
      EXPECT_EQ(lic.m_text.GetFirstVisibleLine(), s.first) << s.key;
    }
    EXPECT_TRUE(platui::Keystroke(lic.m_exit, VK_RETURN));
  });
  EXPECT_EQ(setup->m_nDialogResult, 1);
  EXPECT_FALSE(setup->m_config.m_bLicenseAccepted);
}

TEST_F(Pages, EscOnEachPageEndsTheRun) {
  struct Case {
    UINT show;
    // The lambdas spell out CWnd & as their return type, since a deduced type would be a value and
    // windows can't be copied.
    std::function<CWnd &(CSetupDlg &)> control;
  } cases[] = {
      {WM_SETUP_LANGUAGE, [](CSetupDlg &d) -> CWnd & { return d.m_language.m_languages; }},
      {WM_SETUP_LICENSE, [](CSetupDlg &d) -> CWnd & { return d.m_license.m_agree; }},
      {WM_SETUP_MODEL, [](CSetupDlg &d) -> CWnd & { return d.m_model.m_models; }},
      {WM_SETUP_PANELHELP, [](CSetupDlg &d) -> CWnd & { return d.m_panelHelp.m_next; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.show - WM_USER);
    Launch(u"/N1", [&](CSetupDlg &d) {
      // Starts as TRUE so that the FALSE expected after the run shows that Esc withdrew the
      // acceptance.
      d.m_pConfig->m_bLicenseAccepted = TRUE;
      d.m_pConfig->m_bPanelHelp = TRUE;
      // SendMessage returns after the page change is handled, so the control can be checked on the
      // next lines.
      d.SendMessage(c.show);
      CWnd &control = c.control(d);
      ASSERT_TRUE(control.IsWindowVisible());
      EXPECT_EQ(Client(d).Size(), Client(*control.GetParent()).Size());
      EXPECT_TRUE(platui::Keystroke(control, VK_ESCAPE));
    });
    EXPECT_EQ(setup->m_nDialogResult, 1);
    EXPECT_FALSE(setup->m_config.m_bLicenseAccepted);
    // Drops this run once its results are read, so the next case launches from a fresh state.
    setup.reset();
  }
}

TEST_F(Pages, CheckedBoxSkipsThePanelHelpOnTheWayBack) {
  Launch(u"", [&](CSetupDlg &d) {
    EXPECT_TRUE(platui::Select(d.m_language.m_languages, 1));
    ASSERT_EQ(Shown(d), &d.m_model);
    EXPECT_TRUE(platui::Select(d.m_model.m_models, 1));  // model 2 asks for the panel help
    EXPECT_TRUE(platui::Keystroke(d.m_model.m_next, VK_RETURN));
    ASSERT_EQ(Shown(d), &d.m_license);
    EXPECT_TRUE(platui::Click(d.m_license.m_agree));
    ASSERT_EQ(Shown(d), &d.m_panelHelp);
    CPanelHelpPage &help = d.m_panelHelp;
    EXPECT_TRUE(platui::Click(help.m_check));
    EXPECT_EQ(d.m_pConfig->m_nPanelOverride, 1);
    // The checked box sets the override to 1, which outweighs what setup.ini asks for through
    // model 2.
    EXPECT_FALSE(d.m_pConfig->GetPanelDown());
    EXPECT_TRUE(platui::Keystroke(help.m_link, VK_RETURN));
    ASSERT_EQ(Shown(d), &d.m_language);
    EXPECT_TRUE(platui::Keystroke(d.m_language.m_next, VK_RETURN));
    ASSERT_EQ(Shown(d), &d.m_model);
    // One click now leads straight to the menu: the licence was agreed to earlier in this run and
    // the override holds back the panel help.
    EXPECT_TRUE(platui::Click(d.m_model.m_next));
    EXPECT_EQ(Shown(d), &d.m_menu);
    // Unchecked again: setup.ini decides once more.
    d.m_pConfig->m_bPanelHelp = TRUE;
    d.SendMessage(WM_SETUP_PANELHELP);
    EXPECT_TRUE(platui::Click(help.m_check));
    EXPECT_EQ(d.m_pConfig->m_nPanelOverride, 0);
    EXPECT_TRUE(d.m_pConfig->GetPanelDown());
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Pages, ModelListAndPictures) {
  std::string ini = Fixture("data/setup/setup.ini");
  ini.replace(ini.find("[Model]"), 7, "[Model]\nM4=Varnoth QX-T4400");
  // Renaming its English section takes model 2 out of the list. Rows and model numbers then
  // differ: rows 0, 1 and 2 stand for models 1, 3 and 4.
  ini.replace(ini.find("[ENU.M2]"), 8, "[XXX.M2]");
  ini += "\n[ENU.M4]\nLicense=License_ENU.txt\n";
  root().writeFile("QXSetup/setup.ini", ini);
  constexpr COLORREF kDevice1 = RGB(230, 230, 250), kDevice3 = RGB(250, 230, 230), kDevice = RGB(160, 160, 160);
  Launch(u"/N1", [&](CSetupDlg &d) {
    CModelPage &page = d.m_model;
    ASSERT_EQ(Shown(d), &page);
    ASSERT_EQ(page.m_models.GetCount(), 3);
    CString second;
    page.m_models.GetText(1, second);
    EXPECT_EQ(Str(second), u"Varnoth QX-J5100");
    EXPECT_EQ(page.m_models.GetCurSel(), 0);
    EXPECT_EQ(InPage(page.m_picture), CRect(500, 180, 780, 460));
    // The picture is repainted before its pixel is read; without this the check could see the
    // state before the selection.
    Paint(d);
    EXPECT_EQ(Pixel(page.m_picture, 100, 100), kDevice1);
    EXPECT_TRUE(platui::Select(page.m_models, 1));
    EXPECT_EQ(d.m_pConfig->m_nModel, 3);
    Paint(d);
    EXPECT_EQ(Pixel(page.m_picture, 100, 100), kDevice3);
    EXPECT_TRUE(platui::Select(page.m_models, 2));  // model 4 has no picture of its own
    EXPECT_EQ(d.m_pConfig->m_nModel, 4);
    Paint(d);
    EXPECT_EQ(Pixel(page.m_picture, 100, 100), kDevice);
    std::filesystem::remove(root().host("QXSetup/Bin/Device.bmp"));
    // Model 1 is selected first so that its picture is the one on show when the common bitmap can
    // no longer be loaded. Going from model 4 to model 4 would prove nothing.
    EXPECT_TRUE(platui::Select(page.m_models, 0));
    EXPECT_TRUE(platui::Select(page.m_models, 2));
    Paint(d);
    EXPECT_EQ(Pixel(page.m_picture, 100, 100), kDevice1);  // the previous picture stays
    // Back: model 0, the language page.
    EXPECT_TRUE(platui::Click(page.m_back));
    EXPECT_EQ(d.m_pConfig->m_nModel, 0);
    EXPECT_EQ(Shown(d), &d.m_language);
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Pages, WithoutSelectableNoBackButtonAndNoLanguageLink) {
  std::string ini = Fixture("data/setup/setup.ini");
  // The count 12 is the length of "Selectable=1", so exactly the flag is swapped and the rest of
  // the file stays as it is.
  ini.replace(ini.find("Selectable=1"), 12, "Selectable=0");
  root().writeFile("QXSetup/setup.ini", ini);
  Launch(u"/N2", [&](CSetupDlg &d) {
    EXPECT_FALSE(d.m_model.m_back.IsWindowVisible());
    d.m_pConfig->m_bPanelHelp = TRUE;
    d.SendMessage(WM_SETUP_PANELHELP);
    EXPECT_TRUE(d.m_panelHelp.IsWindowVisible());
    EXPECT_FALSE(d.m_panelHelp.m_link.IsWindowVisible());
    EXPECT_FALSE(d.m_panelHelp.m_link.IsWindowEnabled());
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Pages, SystemMenuOffersAboutAndNoSizing) {
  Launch(u"", [&](CSetupDlg &d) {
    HMENU menu = GetSystemMenu(d, FALSE);
    std::vector<UINT> ids;
    for (INT i = 0, n = GetMenuItemCount(menu); i < n; ++i) ids.push_back(GetMenuItemID(menu, i));
    for (UINT gone : {UINT(SC_SIZE), UINT(SC_MAXIMIZE), UINT(SC_RESTORE)})
      EXPECT_EQ(std::count(ids.begin(), ids.end(), gone), 0) << gone;
    // Guards the next line, as back() on an empty vector is undefined.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 16u);
    WCHAR text[64] = {};
    GetMenuStringW(menu, 16, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"About Setup...");
    // Has to be queued before the command is sent: the About box is modal, so SendMessage doesn't
    // return until this step has closed it.
    platui::OnDialog([](HWND about) {
      EXPECT_EQ(platui::Text(platui::Item(about, 1040)), u"Fixture medium of the QX colour printer family");
      platui::Press(about, IDOK);
    });
    d.SendMessage(WM_SYSCOMMAND, 16);
    // Zero pending steps proves that the box opened; otherwise the expectation inside the step
    // would be skipped unnoticed.
    EXPECT_EQ(platui::PendingSteps(), 0u);
    EXPECT_EQ(d.SendMessage(WM_QUERYDRAGICON), LRESULT(d.m_hIcon));
    EXPECT_NE(d.m_hIcon, nullptr);
    platui::Press(d, IDCANCEL);
  });
}

// The white page titles stand on the page's own background colour: the
// medium's picture marks cover none of them.
TEST_F(Pages, TitlesStandOnTheirBackground) {
  Launch(u"", [&](CSetupDlg &d) {
    struct Case {
      const char *page;
      CFontStatic &title;
      COLORREF background;
    };
    auto check = [&](const Case &c) {
      Paint(d);
      // The title's place is taken in page coordinates because the pixels are read from the page,
      // not from the title control.
      CRect r = InPage(c.title);
      EXPECT_GE(r.Width(), 20) << c.page;
      CWnd *page = c.title.GetParent();
      for (CPoint at : {r.TopLeft(), CPoint(r.left + 1, r.top + 1), CPoint(r.right - 2, r.top + 1)})
        EXPECT_EQ(Pixel(*page, at.x, at.y), c.background) << c.page << " at " << at.x << "," << at.y;
      EXPECT_TRUE(HasColour(c.title, Client(c.title), kWhite)) << c.page;
    };
    check({"language", d.m_language.m_title, RGB(0, 90, 160)});
    ASSERT_TRUE(platui::Select(d.m_language.m_languages, 1));
    check({"model", d.m_model.m_title, RGB(90, 60, 140)});
    ASSERT_TRUE(platui::Click(d.m_model.m_next));
    check({"licence", d.m_license.m_title, RGB(0, 110, 90)});
    ASSERT_TRUE(platui::Click(d.m_license.m_agree));
    // Whether this page comes up depends on the configuration, so both ways to the menu are
    // accepted.
    if (d.m_panelHelp.IsWindowVisible()) {
      ASSERT_TRUE(platui::Click(d.m_panelHelp.m_next));
    }
    ASSERT_TRUE(d.m_menu.IsWindowVisible());
    check({"menu", d.m_menu.m_title, RGB(30, 30, 110)});
    d.EndDialog(IDCANCEL);
  });
}

// The panel help text colour by [Product] Type, on a page of its own.
TEST_F(Pages, PanelHelpTextColourByType) {
  // No Launch here: the page hangs on a bare parent window and takes its font, folder and type
  // from the configuration filled in by hand.
  UseEnglish();
  CWnd main;
  main.CreateEx(0, AfxRegisterWndClass(0), TEXT("Main"), WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
  config.m_strFontFace = TEXT("QX Test Fixed");
  config.m_strSetupDir = TEXT("C:\\QXSetup\\");
  // Types 1, 3, 4 and 6 get white text and 0, 2 and 5 black. The values -1 and 7 lie outside that
  // range and fall back to black.
  struct Case {
    INT type;
    COLORREF text;
  } cases[] = {{0, kBlack}, {1, kWhite}, {2, kBlack}, {3, kWhite}, {4, kWhite},
               {5, kBlack}, {6, kWhite}, {-1, kBlack}, {7, kBlack}};
  for (const Case &c : cases) {
    config.m_nProductType = c.type;
    // A new page for every type, attached after the type is set, so no colour carries over from
    // the previous case.
    CPanelHelpPage page;
    ASSERT_TRUE(page.AttachPage(&main, TEXT("C:\\QXSetup\\Bin\\img\\BK_PD_Help.bmp"), &config));
    page.ShowWindow(SW_SHOW);
    Paint(page);
    EXPECT_TRUE(HasColour(page.m_text, CRect(0, 0, 400, 40), c.text)) << c.type;
    // The opposite colour must be absent too, or a background containing it could hide a wrong
    // text colour.
    EXPECT_FALSE(HasColour(page.m_text, CRect(0, 0, 400, 40), c.text == kWhite ? kBlack : kWhite)) << c.type;
    EXPECT_EQ(InPage(page.m_text), CRect(35, 190, 435, 590));
    // The page is a child of main, so its window goes first, before the object leaves scope.
    page.DestroyWindow();
  }
  main.DestroyWindow();
}

} // namespace
} // namespace setuptest
