// Runs the installer in process on a root holding the installation medium:
// the application object of the program, its command line, and a script
// step that drives the main dialog.
#pragma once
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include "setup_app.h"
#include "setup_dlg.h"
#include "setup_fixture.h"

namespace setuptest {

class RunTest : public SetupTest {
protected:
  void SetUp() override {
    SetupTest::SetUp();
    app.reset();  // the installer's own application object runs instead
    PlatAddTestFont();
    PlaceMedium();
  }
  void TearDown() override {
    setup.reset();
    SetupTest::TearDown();
  }
  // Runs InitInstance with the command line; step (when given) drives the
  // main dialog and must end it.
  BOOL Launch(const std::u16string &args, std::function<void(CSetupDlg &)> step = nullptr) {
    line = args;
    setup = std::make_unique<CSetupApp>();
    setup->m_lpCmdLine = line.data();
    if (step) {
      platui::OnDialog([step](HWND h) {
        auto *d = dynamic_cast<CSetupDlg *>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(d, nullptr);
        step(*d);
      });
    }
    return setup->InitInstance();
  }
  // The one page shown, or null.
  static CPageDlg *Shown(CSetupDlg &d) {
    CPageDlg *shown = nullptr;
    for (CPageDlg *p : std::initializer_list<CPageDlg *>{&d.m_language, &d.m_license, &d.m_model, &d.m_panelHelp,
                                                         &d.m_menu}) {
      if (p->m_hWnd && p->IsWindowVisible()) {
        EXPECT_EQ(shown, nullptr) << "two pages shown";
        shown = p;
      }
    }
    return shown;
  }
  // Paints the window with its children (as a snapshot does).
  void Paint(HWND h) { ASSERT_TRUE(platui::SavePng(h, root().host("snapshot.png"))); }
  // The lines the recording program wrote, waiting (real time, bounded) for
  // the number asked for.
  std::vector<std::string> Records(size_t atLeast) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 500; ++attempt) {
      lines.clear();
      std::ifstream in(root().host("CommandLog.txt"));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }
  std::unique_ptr<CSetupApp> setup;
  std::u16string line;
};

} // namespace setuptest
