// The installer end to end on a root made by the machine installer: from
// launch through the language, model, licence and panel help pages to the
// menu, whose Add Printer item starts the wizard (the system's rundll32,
// an outside stand-in) and leaves a printer of the package's driver.
#include <gtest/gtest.h>
#include <fstream>
#include "installed_root.h"
#include "platform_ui.h"
#include "setup_app.h"
#include "setup_dlg.h"
#include "test_printer.h"

namespace {

using SetupMenu = qxe2e::InstalledRootTest;

std::u16string Text(CWnd &w) {
  CString s;
  w.GetWindowText(s);
  return std::u16string(s.GetString());
}

COLORREF Pixel(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

TEST_F(SetupMenu, FromLaunchToAnInstalledPrinter) {
  PlatSetProgramPath(TEXT("C:\\QXSetup\\SETUP.EXE"));
  qxtest::BecomeAdministrator();  // setup runs elevated
  std::vector<std::u16string> models = qxinstall::InstalledModels();
  ASSERT_FALSE(models.empty());
  std::u16string line;
  CSetupApp app;
  app.m_lpCmdLine = line.data();
  platui::OnDialog([&](HWND h) {
    auto *d = dynamic_cast<CSetupDlg *>(CWnd::FromHandlePermanent(h));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->m_language.IsWindowVisible());
    ASSERT_TRUE(platui::Select(d->m_language.m_languages, 1));  // English
    ASSERT_TRUE(d->m_model.IsWindowVisible());
    ASSERT_TRUE(platui::Select(d->m_model.m_models, 1));  // the second model
    ASSERT_TRUE(platui::Click(d->m_model.m_next));
    ASSERT_TRUE(platui::Click(d->m_license.m_agree));
    ASSERT_TRUE(d->m_panelHelp.IsWindowVisible());  // the second model asks for it
    ASSERT_TRUE(platui::Click(d->m_panelHelp.m_next));
    CMenuPage &menu = d->m_menu;
    ASSERT_TRUE(menu.IsWindowVisible());
    EXPECT_EQ(Text(menu.m_title), u"Varnoth QX-R2200");
    ASSERT_TRUE(platui::SavePng(*d, root().host("menu.png")));
    EXPECT_EQ(Pixel(menu, 501, 181), RGB(0, 0, 0));          // the picture's mark
    EXPECT_EQ(Pixel(menu, 600, 300), RGB(160, 160, 160));    // Device.bmp: no picture of its own
    CRect heading, item;
    menu.m_list.GetItemRect(0, &heading);
    menu.m_list.GetItemRect(1, &item);
    EXPECT_EQ(Pixel(menu.m_list, heading.right - 3, heading.top + 2), COLORREF(0x056EC8));
    CString text;
    menu.m_list.GetText(1, text);
    EXPECT_EQ(std::u16string(text.GetString()), u"Add the printer");

    // Click the item: the wizard runs as a child process, the main window
    // is minimised and disabled meanwhile and enabled again afterwards.
    CPoint at = item.CenterPoint();
    ASSERT_TRUE(platui::MouseDown(menu.m_list, at));
    ASSERT_TRUE(platui::MouseUp(menu.m_list, at));
    platui::Pump();
    EXPECT_TRUE(d->IsIconic());
    EXPECT_TRUE(d->IsWindowEnabled());
    ASSERT_TRUE(platui::Click(menu.m_exit));
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.m_nDialogResult, 1);
  EXPECT_EQ(platui::PendingSteps(), 0u);

  std::ifstream log(root().host("CommandLog.txt"));
  std::string record;
  std::getline(log, record);
  EXPECT_EQ(record.substr(0, record.rfind('\t')),
            "C:\\Windows\\System32\\rundll32.exe\trundll32.exe shell32.dll,SHHelpShortcuts_RunDLL AddPrinter");
  // The spooler lists the new printer with the package's driver.
  DWORD need = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count));
  auto *printers = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  bool found = false;
  for (DWORD i = 0; i < count; ++i) {
    if (std::u16string(printers[i].pPrinterName) != models.front() + u" (Copy 1)") continue;
    found = true;
    EXPECT_EQ(std::u16string(printers[i].pDriverName), models.front());
    EXPECT_EQ(std::u16string(printers[i].pPortName), u"QXWIZARD1:");
  }
  EXPECT_TRUE(found);
}

} // namespace
