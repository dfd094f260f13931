// The overlay test print: one page through a printer DC of the installed
// driver, carrying the overlay's macro calls and the pass-through bytes, with
// the sheet's working DEVMODE unchanged afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "installed_root.h"
#include "overlay_dialogs.h"
#include "stream_decoder.h"
#include "test_printer.h"

namespace {

using qxdecode::Item;

class OverlayTestPrintTest : public qxe2e::InstalledRootTest {
protected:
  // A sheet of the printer as the preferences would build it: the driver's
  // DEVMODE as the working copy and the printer's whole name.
  std::unique_ptr<qxpt::SheetState> Sheet(const std::u16string &printer) {
    auto sheet = std::make_unique<qxpt::SheetState>();
    sheet->devMode = &sheet->workingDevMode;
    sheet->devModePrivate = &sheet->workingDevMode.priv;
    HANDLE h = nullptr;
    std::u16string name = printer;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, name.data(), &sheet->workingDevMode.pub, nullptr, DM_OUT_BUFFER), IDOK);
    ClosePrinter(h);
    lstrcpynW(sheet->PrinterName, name.c_str(), 260);
    return sheet;
  }
  void DefineOverlays(const std::string &lines) {
    WCHAR folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder), S_OK);
    std::u16string ini = std::u16string(folder) + u"\\QXPT\\QXPT.INI";
    std::u16string block(lines.begin(), lines.end());
    for (auto &c : block)
      if (c == '\n') c = 0;
    block += u'\0';
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Defined Overlay", block.c_str(), ini.c_str()));
  }
  std::string Output(const std::u16string &printer) {
    return root().readFile("PrinterOutput/" + std::string(printer.begin(), printer.end()) + ".prn");
  }
};

TEST_F(OverlayTestPrintTest, OnePageWithTheMacroCallsAndThePassThroughBytes) {
  const std::u16string printer = qxtestpage::kDefaultPrinter;
  DefineOverlays("16=Letterhead!3,5!0!\n");
  auto sheet = Sheet(printer);
  sheet->devModePrivate->overlayMode = 0;
  sheet->devModePrivate->watermarkFlagWord = 1;
  sheet->devModePrivate->idsSelectedOverlays[0] = 4;
  const qxpt::DriverDevMode before = sheet->workingDevMode;

  ASSERT_EQ(qxpt::OverlayTestPrint(sheet.get(), 16), 1);
  EXPECT_EQ(std::memcmp(&before, &sheet->workingDevMode, sizeof before), 0);

  const std::string out = Output(printer);
  ASSERT_FALSE(out.empty());
  // The page's two pass-through bytes; the test decoder reads the job up to them.
  const size_t bytes = out.find("\x1B\x1B");
  ASSERT_NE(bytes, std::string::npos);
  std::vector<Item> items = qxdecode::Decode(out.substr(0, bytes));
  const std::string dump = qxdecode::Describe(items);
  std::string calls;
  for (const Item &i : items)
    if (i.kind == Item::Pcl && i.pcl.prefix() == "&f") calls += i.pcl.value + i.pcl.letter + " ";
  // Macro id then execute, for forms 3 and 5, before the bytes of the page.
  EXPECT_EQ(calls, "3Y 3X 5Y 3X ") << dump;
  EXPECT_NE(dump.find("Overlay Test Print"), std::string::npos) << dump;
}

TEST_F(OverlayTestPrintTest, NothingPrintedWithoutThePrinter) {
  auto sheet = Sheet(qxtestpage::kDefaultPrinter);
  lstrcpynW(sheet->PrinterName, u"No Such Printer", 260);
  const qxpt::DriverDevMode before = sheet->workingDevMode;
  EXPECT_EQ(qxpt::OverlayTestPrint(sheet.get(), 16), 0);
  EXPECT_EQ(std::memcmp(&before, &sheet->workingDevMode, sizeof before), 0);
}

TEST_F(OverlayTestPrintTest, ReachesThePrinterOfTheWholeLongName) {
  // A 40-character printer name and a printer named by its first 31
  // characters, which is all a DEVMODE's device name can hold.
  const std::u16string longName = u"Varnoth QX-C3500 PCL on the third floor.";
  const std::u16string shortName = longName.substr(0, 31);
  ASSERT_EQ(longName.size(), 40u);
  const std::u16string driver = qxtestpage::kDefaultPrinter;
  qxtest::BecomeAdministrator();  // to add the printers
  const std::pair<std::u16string, std::u16string> printers[] = {{longName, u"LONG1:"}, {shortName, u"LONG2:"}};
  for (const auto &[name, port] : printers) {
    const std::u16string file = u"C:\\PrinterOutput\\" + port.substr(0, 5) + u".prn";
    ASSERT_TRUE(PlatAddFilePort(port.c_str(), file.c_str()));
    std::u16string n = name, d = driver, p = port;
    PRINTER_INFO_2W info{};
    info.pPrinterName = n.data();
    info.pDriverName = d.data();
    info.pPortName = p.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
  DefineOverlays("1=Form!7!0!\n");
  auto sheet = Sheet(longName);
  ASSERT_EQ(qxpt::OverlayTestPrint(sheet.get(), 1), 1);
  EXPECT_NE(root().readFile("PrinterOutput/LONG1.prn").find("\x1B&f7y"), std::string::npos);
  EXPECT_EQ(GetFileAttributesW(u"C:\\PrinterOutput\\LONG2.prn"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
