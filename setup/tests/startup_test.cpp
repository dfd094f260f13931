// Start-up of the installer: the command line, the first page, the splash
// window, restarting in another language and the single instance.
#include <gtest/gtest.h>
#include <cstdlib>
#include "run_fixture.h"
#include "run_program.h"
#include "splash_wnd.h"

namespace setuptest {
namespace {

TEST(SetupCommandLine, SwitchesSetTheirFields) {
  struct Case {
    const char16_t *arg;
    BOOL flag;
    std::u16string language;
    INT model, panel, start;
  } cases[] = {
      {u"lenu", TRUE, u"enu", 0, 2, 0}, {u"LDEU", TRUE, u"DEU", 0, 2, 0}, {u"Px", TRUE, u"", 0, 2, 0},
      {u"P0", TRUE, u"", 0, 0, 0},      {u"P7", TRUE, u"", 0, 7, 0},      {u"N-1", TRUE, u"", 0, 2, -1},
      {u"M3", TRUE, u"", 3, 2, 0},      {u"N2", FALSE, u"", 0, 2, 0},     {u"X5", TRUE, u"", 0, 2, 0},
      {u"n 12", TRUE, u"", 0, 2, 12},
  };
  for (const Case &c : cases) {
    CSetupCommandLineInfo info;
    info.ParseParam(c.arg, c.flag, TRUE);
    EXPECT_EQ(Str(info.m_strLanguageArg), c.language) << std::string(c.arg, c.arg + 4);
    EXPECT_EQ(info.m_nModelArg, c.model);
    EXPECT_EQ(info.m_nPanelArg, c.panel);
    EXPECT_EQ(info.m_nStartArg, c.start);
    EXPECT_TRUE(info.m_strFileName.IsEmpty());
  }
}

using Startup = RunTest;

// A setup.ini with one or two models; model 1 may ask for the panel help.
std::string Ini(bool selectable, bool twoModels, bool license, bool panel) {
  std::string s = "[Language]\nSelectable=" + std::string(selectable ? "1" : "0") + "\nL1=ENU\nL2=DEU\n";
  s += std::string("[Product]\nType=0\n") + (license ? "" : "NoLicense=1\n");
  s += "[Model]\nM1=One\nM2=Two\n[ENU.M1]\nLicense=License_ENU.txt\nTab1=T\nTab1Item1=I;0;AddPrinter\n";
  if (panel) s += "PanelDown=1\n";
  if (twoModels) s += "[ENU.M2]\nLicense=License_ENU.txt\n";
  return s + "[OS]\nO1=Win2k\nO2=WinXP\nO3=WinXPx64\nO4=Vista\nO5=Vistax64\n";
}

// SETUP.EXE run on a machine root as a user would, with no one there to
// answer: what it shows is reported on standard error, and its exit code
// says that the installer did not complete.
TEST_F(Startup, ProgramOnItsOwnReportsWhatItShowsAndFails) {
  std::filesystem::copy_file(QX_SETUP_PROGRAM, root().host("QXSetup/SETUP.EXE"));
  setenv("QX_MACHINE_ROOT", root().path().c_str(), 1);
  qxtest::ProgramRun medium = qxtest::RunProgram(root().host("QXSetup/SETUP.EXE"), {});
  std::filesystem::remove(root().host("QXSetup/setup.ini"));
  qxtest::ProgramRun noIni = qxtest::RunProgram(root().host("QXSetup/SETUP.EXE"), {});
  unsetenv("QX_MACHINE_ROOT");
  // Without a machine root there is no drive C: to find the medium on.
  qxtest::ProgramRun noRoot = qxtest::RunProgram(root().host("QXSetup/SETUP.EXE"), {});
  EXPECT_EQ(medium.status, 1);
  EXPECT_EQ(medium.err, "dialog \"QX Colour Printer Setup\" answered Cancel (no user interface)\n") << medium.err;
  EXPECT_EQ(noIni.status, 1);
  EXPECT_EQ(noIni.err.rfind("message box \"SETUP\" answered OK (no user interface)\n"
                            "  The file C:\\QXSetup\\setup.ini could not be opened.\n  ",
                            0),
            0u)
      << noIni.err;
  EXPECT_EQ(noRoot.status, 1);
  EXPECT_EQ(noRoot.err, "message box \"SETUP\" answered OK (no user interface)\n"
                        "  The file C:\\Program Files\\setup.ini could not be opened.\n"
                        "  The device is not ready.\n")
      << noRoot.err;
}

// The root and the program named relative to the current folder, as a
// user types them: from the root's parent and from a folder beside it, and
// through the caller's own link to the root or a chain of her links: the
// program finds its own files beside it wherever its path is mapped from.
TEST_F(Startup, ProgramRunsOnARootNamedRelativelyOrThroughTheCallersLinks) {
  namespace fs = std::filesystem;
  fs::copy_file(QX_SETUP_PROGRAM, root().host("QXSetup/SETUP.EXE"));
  const fs::path rootPath = fs::path(root().path()), parent = rootPath.parent_path();
  const std::string name = rootPath.filename().string();
  const fs::path beside = parent / (name + "-cwd"), was = fs::current_path();
  fs::create_directory(beside);
  fs::permissions(beside, fs::perms(0755)); // whatever the umask: the links in it are judged
  fs::create_symlink(rootPath, beside / "link");
  fs::create_symlink("link", beside / "chain");
  for (const auto &[folder, relative] : {std::pair{parent, name}, std::pair{beside, "../" + name},
                                         std::pair{beside, std::string("link")}, std::pair{parent, name + "-cwd/chain"}}) {
    SCOPED_TRACE(relative);
    fs::current_path(folder);
    setenv("QX_MACHINE_ROOT", relative.c_str(), 1);
    qxtest::ProgramRun run = qxtest::RunProgram(relative + "/QXSetup/SETUP.EXE", {});
    unsetenv("QX_MACHINE_ROOT");
    fs::current_path(was);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "dialog \"QX Colour Printer Setup\" answered Cancel (no user interface)\n") << run.err;
  }
  fs::remove_all(beside);
}

TEST_F(Startup, FirstPageFollowsTheStartStateAndTheFlags) {
  struct Case {
    bool selectable, twoModels, license, panel;
    const char16_t *start;
    const char *page;
    BOOL accepted;
  } cases[] = {
      {true, true, true, true, u"/N0", "language", FALSE},
      {true, true, true, true, u"/N1", "model", FALSE},
      {false, true, true, true, u"", "model", FALSE},
      {false, false, true, true, u"/N1", "licence", FALSE},
      {false, false, false, true, u"/N0", "panel help", TRUE},
      {false, false, false, false, u"/N1", "menu", TRUE},
      {true, false, true, true, u"/N2", "panel help", TRUE},
      {true, true, true, true, u"/N2", "model", TRUE},
      {true, false, true, false, u"/N-1", "menu", TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + std::string(c.start, c.start + std::char_traits<char16_t>::length(c.start)));
    root().writeFile("QXSetup/setup.ini", Ini(c.selectable, c.twoModels, c.license, c.panel));
    Launch(c.start, [&](CSetupDlg &d) {
      CPageDlg *shown = Shown(d);
      std::map<CPageDlg *, const char *> names{{&d.m_language, "language"}, {&d.m_license, "licence"},
                                               {&d.m_model, "model"},       {&d.m_panelHelp, "panel help"},
                                               {&d.m_menu, "menu"}};
      EXPECT_STREQ(shown ? names[shown] : "none", c.page);
      EXPECT_EQ(d.m_pConfig->m_bLicenseAccepted, c.accepted);
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(setup->m_nDialogResult, IDCANCEL);
    setup.reset();
  }
}

TEST_F(Startup, SelectableLanguagesWaitASecondAndShowNoSplash) {
  DWORD start = GetTickCount();
  BOOL ran = Launch(u"", [&](CSetupDlg &d) {
    EXPECT_GE(GetTickCount() - start, 1000u);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(d, GWLP_USERDATA), kSetupWindowMarker);
    EXPECT_EQ(Str(CString(platui::Text(d).c_str())), u"QX Colour Printer Setup");
    EXPECT_EQ(Shown(d), &d.m_language);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_FALSE(ran);
  // The library is freed after the run; the mutex stays with the application.
  EXPECT_EQ(setup->m_hLanguage, nullptr);
}

TEST_F(Startup, SplashShowsForTwoAndAHalfSecondsOnAFirstStartOnly) {
  root().writeFile("QXSetup/setup.ini", Ini(false, false, true, false));
  DWORD start = GetTickCount();
  Launch(u"", [&](CSetupDlg &d) {
    EXPECT_LT(GetTickCount() - start, 1000u);
    CSplashWnd *splash = CSplashWnd::Current();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(::GetParent(*splash) == d.m_hWnd || ::GetWindow(*splash, GW_OWNER) == d.m_hWnd, true);
    platui::Pump(2499);
    EXPECT_NE(CSplashWnd::Current(), nullptr);
    platui::Pump(1);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    platui::Press(d, IDCANCEL);
  });
  setup.reset();
  for (const char16_t *restart : {u"/N1", u"/N2"}) {
    Launch(restart, [&](CSetupDlg &d) {
      EXPECT_EQ(CSplashWnd::Current(), nullptr);
      EXPECT_NE(Shown(d), &d.m_language);
      platui::Press(d, IDCANCEL);
    });
    setup.reset();
  }
  // Selectable: a restart shows neither the splash nor the language page.
  root().writeFile("QXSetup/setup.ini", Ini(true, false, true, false));
  Launch(u"/N1", [&](CSetupDlg &d) {
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(Shown(d), &d.m_license);
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(Startup, AnotherLanguageRestartsTheProgramAndEnds) {
  std::filesystem::copy_file(QX_CMDRECORD_FILE, root().host("QXSetup/SETUP.EXE"));
  Launch(u"", [&](CSetupDlg &d) {
    CComboBox &list = d.m_language.m_languages;
    ASSERT_EQ(list.GetCount(), 3);  // the prompt, English, German
    EXPECT_EQ(list.GetCurSel(), 1);  // the locale's language
    CString german;
    list.GetLBText(2, german);
    EXPECT_EQ(Str(german), u"German");
    EXPECT_TRUE(platui::Select(list, 2));
  });
  // The pick alone ended the dialog: a step that leaves it open is recorded.
  EXPECT_EQ(platui::TakeFailures(), std::vector<std::string>{});
  EXPECT_EQ(setup->m_nDialogResult, 1);
  std::vector<std::string> records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(0, records[0].rfind('\t')), "C:\\QXSetup\\SETUP.EXE\t /LDEU /N1 /P2 /M1");
}

TEST_F(Startup, RestartThatFailsStaysOnTheLanguagePage) {
  // No program file at the program's path: the start fails.
  Launch(u"/P0", [&](CSetupDlg &d) {
    EXPECT_TRUE(platui::Select(d.m_language.m_languages, 2));
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    EXPECT_EQ(Shown(d), &d.m_language);
    EXPECT_EQ(d.SendMessage(WM_SETUP_RELAUNCH, 0, LPARAM(TEXT("DEU"))), 0);
    // The current language goes straight on: the model page (three models).
    EXPECT_TRUE(platui::Select(d.m_language.m_languages, 1));
    EXPECT_EQ(Shown(d), &d.m_model);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(setup->m_nDialogResult, IDCANCEL);
}

// A top-level window carrying the marker, minimised and behind another.
class Marked : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    marked.CreateEx(0, AfxRegisterWndClass(0), TEXT("First"), WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    other.CreateEx(0, AfxRegisterWndClass(0), TEXT("Other"), WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    SetWindowLongPtrW(marked, GWLP_USERDATA, kSetupWindowMarker);
    marked.ShowWindow(SW_MINIMIZE);
    other.SetForegroundWindow();
    ASSERT_NE(GetForegroundWindow(), marked.m_hWnd);
  }
  void TearDown() override {
    marked.DestroyWindow();
    other.DestroyWindow();
    RunTest::TearDown();
  }
  void ExpectBroughtForward() {
    EXPECT_EQ(GetForegroundWindow(), marked.m_hWnd);
    EXPECT_TRUE(marked.IsWindowVisible());
    EXPECT_FALSE(marked.IsIconic());
  }
  CWnd marked, other;
};

TEST_F(Marked, SecondInstanceBringsTheFirstForwardAndEnds) {
  HANDLE held = CreateMutexW(nullptr, TRUE, TEXT("QELFEInst"));
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(Launch(u""));  // no dialog step: a dialog would be a failure
  EXPECT_EQ(setup->m_nDialogResult, -1);
  ExpectBroughtForward();
  ReleaseMutex(held);
  CloseHandle(held);
}

struct Holder {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD holdMs = INFINITE;
  HANDLE thread = nullptr;
  static DWORD WINAPI Run(LPVOID p) {
    auto *h = static_cast<Holder *>(p);
    HANDLE m = CreateMutexW(nullptr, TRUE, TEXT("QELFEInst"));
    SetEvent(h->ready);
    WaitForSingleObject(h->stop, h->holdMs);
    // Released as the old instance's process ends (an abandoned mutex is only
    // seen once the host has cleaned up after the thread, not in virtual time).
    ReleaseMutex(m);
    CloseHandle(m);
    return 0;
  }
  void Start(DWORD ms) {
    holdMs = ms;
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    WaitForSingleObject(ready, INFINITE);
  }
  ~Holder() {
    SetEvent(stop);
    if (thread) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    CloseHandle(ready);
    CloseHandle(stop);
  }
};

TEST_F(Marked, RestartWaitsForTheInstanceBeforeIt) {
  Holder holder;
  holder.Start(3000);
  DWORD start = GetTickCount();
  Launch(u"/N1", [&](CSetupDlg &d) {
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 3000u);
    EXPECT_LT(waited, 10000u);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(setup->m_nDialogResult, IDCANCEL);
}

TEST_F(Marked, RestartGivesUpAfterTenSeconds) {
  Holder holder;
  holder.Start(INFINITE);
  DWORD start = GetTickCount();
  EXPECT_FALSE(Launch(u"/N1"));
  EXPECT_GE(GetTickCount() - start, 10000u);
  EXPECT_EQ(setup->m_nDialogResult, -1);
  ExpectBroughtForward();
}

} // namespace
} // namespace setuptest
