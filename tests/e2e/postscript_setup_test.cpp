// Setting up the PostScript model: the installer adds the printer, the
// spooler's initialise event runs the user-interface plug-in, which takes the
// installed options of the Windows folder's option file into the driver's
// settings and the model's output option into the default DEVMODE; a document
// sheet opened afterwards sees both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install.h"
#include "machine_root.h"
#include "platform_ui.h"
#include "sheet_context.h"
#include "test_printer.h"

namespace {

const WCHAR kPs[] = u"Varnoth QX-C3500 PS";
const WCHAR kCap[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP";

class PostScriptSetupTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    // The option file has to be written before Install, because the initialise event that reads it
    // comes as the installer adds the printer. Its section is named after the printer.
    root().writeFile("Windows/qelopt.dat", "[Varnoth QX-C3500 PS]\r\nInstalled=112\r\nHard Disk=1\r\nPunchType=2\r\n");
    std::string log;
    ASSERT_EQ(qxinstall::Install({root().path(), qxtest::BuildDir(), qxtest::SourceDir()}, log), 0) << log;
    qxtest::BecomeAdministrator();
  }
  // Reads the printer-wide default DEVMODE, information level 8, by asking for the size first and
  // then the data. A failed call or a missing DEVMODE gives an empty vector, which the callers'
  // size assertions catch before they index into it.
  std::vector<BYTE> GlobalDevMode(HANDLE printer) {
    DWORD need = 0;
    GetPrinterW(printer, 8, nullptr, 0, &need);
    std::vector<BYTE> info(need ? need : 1);
    if (!need || !GetPrinterW(printer, 8, info.data(), need, &need)) return {};
    const DEVMODEW *dm = reinterpret_cast<PRINTER_INFO_8W *>(info.data())->pDevMode;
    if (!dm) return {};
    const BYTE *p = reinterpret_cast<const BYTE *>(dm);
    // The DEVMODE lies inside the info buffer, which goes away on return, so it is copied out
    // whole: the public part (dmSize) and the driver's private bytes behind it (dmDriverExtra).
    return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
  }
  // The driver's current options of features, asked in a document sheet
  // through the helper the plug-in's sheet context holds.
  std::vector<std::string> SheetSettings(const std::vector<const char *> &features) {
    std::vector<std::string> out;
    // The handler only gets registered here. It does its work while the DM_PROMPT call below has
    // the sheet open, so it must be set before that call.
    platui::OnDialog([&](HWND sheet) {
      EXPECT_TRUE(platui::SelectTab(sheet, 1));
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      auto *c = reinterpret_cast<psui::DocumentSheetContext *>(GetWindowLongPtrW(page, DWLP_USER));
      // The context pointer is looked for in the page's dialog slot first and in its general user
      // data when that slot is null.
      if (!c) c = reinterpret_cast<psui::DocumentSheetContext *>(GetWindowLongPtrW(page, GWLP_USERDATA));
      ASSERT_NE(c, nullptr);
      POEMCUIPPARAM p = c->cuipParam;
      ASSERT_NE(p, nullptr);
      for (const char *f : features) {
        char buf[64] = {};
        DWORD needed = 0;
        // A failed query adds "(none)", so the result keeps one entry per feature, in the order
        // asked.
        out.push_back(p->poemuiobj->pOemUIProcs->DrvGetDriverSetting(p->poemuiobj, f, buf, sizeof buf, &needed, nullptr)
                          ? buf
                          : "(none)");
      }
      platui::Press(sheet, IDCANCEL);
    });
    LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), nullptr, nullptr, 0);
    std::vector<BYTE> dm(size_t(size > 0 ? size : 1));
    DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                        DM_PROMPT | DM_OUT_BUFFER);
    platui::Reset();
    return out;
  }
  BYTE DefaultOutputOption() {
    LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), nullptr, nullptr, 0);
    EXPECT_GT(size, 348);
    std::vector<BYTE> dm(size_t(size > 0 ? size : 1));
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), reinterpret_cast<DEVMODEW *>(dm.data()),
                                  nullptr, DM_OUT_BUFFER),
              IDOK);
    // A buffer too short to hold byte 344 gives 0xFF, which cannot pass for the option 2 the test
    // expects.
    return dm.size() > 344 ? dm[344] : 0xFF;
  }
};

TEST_F(PostScriptSetupTest, TheInitialisedPrinterCarriesTheOptionFileAndTheOutputOption) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPs), &printer, &all));
  EXPECT_EQ(qxtest::PrinterDword(printer, u"Protocol"), 4);
  std::vector<BYTE> dm = GlobalDevMode(printer);
  ASSERT_GT(dm.size(), 348u);
  // If the entry is missing from the file, the default of -1 comes back, which no byte from 0 to
  // 255 can equal, so the check fails instead of passing by chance.
  EXPECT_EQ(dm[344], GetPrivateProfileIntW(u"QXC3500PS", u"PSOutputOpt", -1, kCap));
  EXPECT_EQ(SheetSettings({"QEHDD", "QEFinisher", "QEOptionMPF", "QEPunchUnit", "QEOptionTray"}),
            (std::vector<std::string>{"True", "True", "True", "Type2", "0"}));

  // Added again with another output option for the model: the new printer's
  // default DEVMODE carries it.
  ASSERT_TRUE(WritePrivateProfileStringW(u"QXC3500PS", u"PSOutputOpt", u"2", kCap));
  DWORD need = 0;
  GetPrinterW(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> info(need ? need : 1);
  ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), need, &need));
  auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(info.data());
  // With the old DEVMODE left in, the new printer would be handed the earlier settings. Null
  // leaves it to get a fresh default, built with option 2.
  p2->pDevMode = nullptr;
  ASSERT_TRUE(DeletePrinter(printer));
  // A deleted printer lingers until its open handles are closed, so the handle goes before the
  // same name is added again. The strings for AddPrinterW still live in info.
  ClosePrinter(printer);
  printer = AddPrinterW(nullptr, 2, info.data());
  ASSERT_NE(printer, nullptr);
  dm = GlobalDevMode(printer);
  ASSERT_GT(dm.size(), 348u);
  EXPECT_EQ(dm[344], 2);
  EXPECT_EQ(DefaultOutputOption(), 2);
  EXPECT_EQ(SheetSettings({"QEHDD"}), std::vector<std::string>{"True"});
  ClosePrinter(printer);
}

} // namespace
