// The printer properties' installable options: the items tagged, the plug-in's
// push button reading the options through the network extension stand-in,
// the job-limitation rule and the automatic read at page activation over the
// network or USB; what reaches the driver is read from the host's record.
#include "installable_options.h"
#include "list_rows.h"
#include "planted.h"
#include "ps_printer.h"
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using pstest::kPrinter;
// The item carries the ampersand of its mnemonic; the page's list row shows the same text without
// it, so the two are compared with different strings.
const char16_t kButton[] = u"&Get Installable options automatically";

void CopyAs(const qxtest::MachineRoot &root, const char *built, const std::string &to) {
  std::ifstream in(built, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  root.writeFile(to, bytes.str());
}

class PsInstallableOptions : public pstest::PsHostTest {
protected:
  HANDLE printer = nullptr;
  HKEY netext = nullptr, usb = nullptr;

  void SetUp() override {
    PsHostTest::SetUp();
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxnetext", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &netext, nullptr),
              LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxusbtest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &usb, nullptr),
              LONG(ERROR_SUCCESS));
    // Windows XP is the default, where options are read on a button press. The Vista tests set
    // their version again before they add the printer.
    PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
  }
  // The printer and key handles are closed before the base class takes down the environment they
  // were opened in.
  void TearDown() override {
    if (printer) ClosePrinter(printer);
    RegCloseKey(netext);
    RegCloseKey(usb);
    PsHostTest::TearDown();
  }
  // Called by the tests and not by SetUp, so that each can choose its port and Windows version
  // first. A failed assertion in here leaves only this helper, not the test.
  void AddPrinter(const WCHAR *port = TEXT("PSU:")) {
    qxtest::TestPrinter t = pstest::PsPrinter();
    t.port = port;
    printer = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(printer, nullptr);
  }
  void InstallNetext() { CopyAs(root(), QX_QXNETEXT_FILE, "Windows/System32/QXNETEXT.DLL"); }
  void InstallUsbLibrary() { CopyAs(root(), QX_USBOPTION_TEST_FILE, "Windows/System32/Qxusbext.dll"); }
  void SetDword(HKEY key, const char *name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  }
  // A REG_MULTI_SZ needs one NUL to end its last string and another to end the list, so "PSU:" is
  // stored as 6 bytes. Further strings are separated by a NUL inside the argument.
  void SetMulti(HKEY key, const char *name, const std::string &nulSeparated) {
    std::string data = nulSeparated + std::string(2, '\0');
    RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(data.data()), DWORD(data.size()));
  }
  // A missing value comes back as ~0u, which keeps "never written" apart from a stored 0.
  DWORD Dword(HKEY key, const char *name) {
    DWORD v = 0, size = sizeof v;
    return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size) == ERROR_SUCCESS ? v : ~0u;
  }
  // Asks the host's export for one line after another until it returns FALSE. If the host lacks
  // the export the list is empty.
  std::vector<std::string> Record() {
    auto fn = reinterpret_cast<BOOL (*)(UINT, char *, DWORD)>(
        reinterpret_cast<void *>(GetProcAddress(host, "PsHostUpdateRecord")));
    std::vector<std::string> out;
    char line[256];
    for (UINT i = 0; fn && fn(i, line, sizeof line); ++i) out.push_back(line);
    return out;
  }
  void ClearRecord() {
    // A null buffer of size 0 asks the same export to empty its record instead of reading a line
    // from it.
    if (auto fn = reinterpret_cast<BOOL (*)(UINT, char *, DWORD)>(
            reinterpret_cast<void *>(GetProcAddress(host, "PsHostUpdateRecord"))))
      fn(0, nullptr, 0);
  }
  // Opens the printer sheet; body gets its item page. OK closes it.
  void RunSheet(const std::function<void(HWND)> &body) {
    // Registered before the sheet opens because CommonPropertySheetUIW returns only after it has
    // closed. A failed assertion inside body leaves body alone, so OK is still pressed and the
    // sheet can't hang.
    platui::OnDialog([&](HWND sheet) {
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      body(page);
      platui::Press(sheet, IDOK);
    });
    auto sheets = reinterpret_cast<PFNPROPSHEETUI>(
        reinterpret_cast<void *>(GetProcAddress(host, "DrvDevicePropertySheets")));
    DEVICEPROPERTYHEADER dph{sizeof dph, 0, printer, const_cast<LPWSTR>(kPrinter)};
    DWORD result = 0;
    EXPECT_GT(CommonPropertySheetUIW(nullptr, sheets, LPARAM(&dph), &result), 0);
  }
  // The result points into the vector passed in. With a temporary vector it may be compared with
  // nullptr within the same expression but not kept.
  static const platui::PageItem *Find(const std::vector<platui::PageItem> &items, const std::u16string &name) {
    auto it = std::find_if(items.begin(), items.end(), [&](auto &i) { return i.name == name; });
    return it == items.end() ? nullptr : &*it;
  }
  // Reads the page's items afresh on every call, so it also sees changes made since an earlier
  // PageItems call. An item that isn't there gives -1.
  static LONG Selection(HWND page, const std::u16string &name) {
    auto items = platui::PageItems(page);
    const platui::PageItem *i = Find(items, name);
    return i ? i->selection : -1;
  }
};

TEST(PsOptionValues, FromTheFileValuesAndTheMemoryOptions) {
  // A memory item whose options include names shorter than their unit.
  std::u16string names[] = {u"", u"0", u"ab", u"0 MB", u"256 MB", u"512 MB"};
  OPTPARAM params[6] = {};
  for (int i = 0; i < 6; ++i) {
    params[i].cbSize = sizeof(OPTPARAM);
    // pData points into the strings of names, so that array has to live as long as params is in
    // use.
    params[i].pData = names[i].data();
  }
  OPTTYPE type{};
  type.cbSize = sizeof type;
  type.Type = TVOT_LISTBOX;
  type.Count = 6;
  type.pOptParam = params;
  // The memory item comes second, behind a zeroed item without an option list, so finding it means
  // getting past an entry that has nothing to compare.
  OPTITEM items[2] = {};
  items[1].cbSize = sizeof(OPTITEM);
  items[1].UserItemID = 7;
  items[1].pOptType = &type;
  OEMCUIPPARAM p{};
  p.cbSize = sizeof p;
  p.pDrvOptItems = items;
  p.cDrvOptItems = 2;
  // Position 3 of v is the memory option's place in names: 256 gives 4 and 512 gives 5. Position 6
  // takes over the file's fourth number, but 9 becomes 0. Position 7 is 0 when the last field is
  // 1, except on Vista, where the third case still expects 1.
  struct Case {
    psui::InstalledOptions file;
    BOOL vista;
    DWORD v[8];
  } cases[] = {
      {{5, 256, 1, 0, 0}, FALSE, {0, 1, 3, 4, 0, 0, 0, 1}},
      {{8 | 32, 512, 0, 2, 1}, FALSE, {1, 0, 4, 5, 0, 0, 2, 0}},
      {{0x70, 0, 0, 4, 1}, TRUE, {1, 0, 0, 3, 1, 1, 4, 1}},  // "0 MB", not the too-short "0"
      {{0x80, 300, 0, 9, 0}, FALSE, {1, 1, 0, 0, 0, 0, 0, 1}},  // no such memory: the first option
  };
  for (const Case &c : cases) {
    psui::OptionValues o = psui::DeriveOptionValues(c.file, &p, c.vista);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(o.v[k], c.v[k]) << "installed " << c.file.installed << " position " << k;
  }
}

TEST_F(PsInstallableOptions, ItemsAreTaggedAndTheButtonHiddenWithoutTheExtension) {
  AddPrinter();
  // The tray item is checked as well, so a page without any items can't pass for one that merely
  // hides the button.
  RunSheet([&](HWND page) {
    auto items = platui::PageItems(page);
    EXPECT_EQ(Find(items, kButton), nullptr);
    EXPECT_NE(Find(items, u"Optional Trays"), nullptr);
  });
  // With the extension serving the printer's port the button shows.
  InstallNetext();
  SetMulti(netext, "Ports", "PSU:");
  RunSheet([&](HWND page) {
    auto items = platui::PageItems(page);
    ASSERT_NE(Find(items, kButton), nullptr);
    EXPECT_EQ(Find(items, kButton)->index, int(items.back().index));  // after the driver's items
  });
  // The first sheet had no extension to ask, so the single call noted here belongs to the second.
  EXPECT_EQ(Dword(netext, "GetNetextCapability"), 1u);
}

TEST_F(PsInstallableOptions, TheNetworkExtensionComesFromTheSystemFolderOnly) {
  // The port is listed from the start. If the real extension were loaded from one of the wrong
  // places, it would serve the port and the button would appear.
  SetMulti(netext, "Ports", "PSU:");
  qxtest::UseUserSearchFolders(root());
  PlatSetProgramPath(TEXT("C:\\Users\\Public\\Apps\\viewer.exe"));
  // Planted where the program's folder, the current folder or PATH gives a
  // bare name; the real extension at a path the capability file could name.
  for (const char *folder : {"Users/Public/Apps", qxtest::kUserCurrentFolder, qxtest::kUserPathFolder})
    qxtest::PlantModule(root(), std::string(folder) + "/QXNETEXT.DLL");
  CopyAs(root(), QX_QXNETEXT_FILE, "Users/Public/Tools/QXNET2.DLL");
  AddPrinter();
  // Writes the extension's name into the driver's capability file, where the plug-in looks it up.
  // The assertion leaves only the lambda.
  auto setName = [](const WCHAR *name) {
    ASSERT_TRUE(WritePrivateProfileStringW(TEXT("QXC3500PS"), TEXT("NetExtDLL"), name,
                                           TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP")));
  };
  // A bare name while the system folder has no such file, a full path, a relative path that climbs
  // out of its folder, and a path relative to the current folder of drive C. None of them may
  // bring up the button.
  for (const WCHAR *name : {TEXT("QXNETEXT.DLL"), TEXT("C:\\Users\\Public\\Tools\\QXNET2.DLL"),
                            TEXT("..\\Tools\\QXNET2.DLL"), TEXT("C:QXNET2.DLL")}) {
    setName(name);
    RunSheet([&](HWND page) { EXPECT_EQ(Find(platui::PageItems(page), kButton), nullptr); });
  }
  // The hidden button alone wouldn't show that a planted module was never loaded, so the loads
  // they note are checked too.
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
  EXPECT_EQ(Dword(netext, "GetNetextCapability"), ~0u);  // never asked
  // The system folder's extension is.
  setName(TEXT("QXNETEXT.DLL"));
  InstallNetext();
  RunSheet([&](HWND page) { EXPECT_NE(Find(platui::PageItems(page), kButton), nullptr); });
}

TEST_F(PsInstallableOptions, ThePushButtonReadsTheNetworkOptions) {
  InstallNetext();
  SetMulti(netext, "Ports", "PSU:");
  AddPrinter();
  struct Case {
    DWORD installed;
    const char *memory;
    // The expected selections. A reported memory of 512 selects option 1, while 300 matches no
    // option and falls back to 0. Which number means installed depends on the item: it is 1 for
    // the finisher and 0 for the hard disk.
    LONG trays, mem, duplex, finisher;
  } cases[] = {{5, "512", 3, 1, 1, 0}, {8 | 32 | 64, "300", 4, 0, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.installed);
    SetDword(netext, "Installed", c.installed);
    // The NUL is appended as a single character; inside a plain string literal it would cut off
    // everything behind it, including the hard disk entry.
    SetMulti(netext, "Keys", std::string("Random Access Memory=") + c.memory + '\0' + "Hard Disk=1");
    // The host's record runs on across sheets, so it is emptied to leave only the updates of this
    // round.
    ClearRecord();
    RunSheet([&](HWND page) {
      auto items = platui::PageItems(page);
      const platui::PageItem *button = Find(items, kButton);
      ASSERT_NE(button, nullptr);
      // items was read before the press and is used only for the button's index; the checks below
      // go through Selection, which reads the page again.
      EXPECT_TRUE(platui::PressItem(page, button->index));
      EXPECT_EQ(Selection(page, u"Optional Trays"), c.trays);
      EXPECT_EQ(Selection(page, u"Printer Memory"), c.mem);
      EXPECT_EQ(Selection(page, u"Duplex Unit"), c.duplex);
      EXPECT_EQ(Selection(page, u"Finisher"), c.finisher);
      EXPECT_EQ(Selection(page, u"Hard Disk"), 0);
      // The page's rows show what was read, and the button, named without
      // its mnemonic or dots, last.
      std::vector<std::u16string> rows = qxtest::ListRows(qxtest::ItemList(page));
      // Builds the row text from the digit, so tray selection 3 is expected as "3 Trays".
      const std::u16string trays = std::u16string(1, char16_t(u'0' + c.trays)) + u" Trays";
      for (const std::u16string &row : {u"Optional Trays: " + trays, std::u16string(u"Hard Disk: Installed"),
                                        std::u16string(c.finisher ? u"Finisher: Installed" : u"Finisher: Not Installed")})
        EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 1) << std::string(row.begin(), row.end());
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows.back(), u"Get Installable options automatically");
    });
    // The read at activation in the Vista test leaves a different flag value, so this also shows
    // that the read came from the button.
    EXPECT_EQ(Dword(netext, "LastFlags"), 0x800080u);
    std::vector<std::string> r = Record();
    EXPECT_NE(std::find(r.begin(), r.end(), "QEOptionTray=" + std::to_string(c.trays) + " mode=2 ok"), r.end());
  }
  // The choices reach the installed options of the printer.
  BYTE fk[256];
  DWORD type = 0, need = 0;
  ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("FeatureKeyword")), &type, fk, sizeof fk, &need),
            DWORD(ERROR_SUCCESS));
  // The data holds keywords and values separated by NULs, so the string is built with its length;
  // otherwise it would end after the first keyword.
  std::string s(reinterpret_cast<char *>(fk), need);
  // The literal is split because "\04" would be read as one octal escape. 14 counts 12 letters,
  // the NUL and the digit. The value 4 is that of the second case, which ran last.
  EXPECT_NE(s.find(std::string("QEOptionTray\0" "4", 14)), std::string::npos);
  EXPECT_NE(s.find(std::string("QEFinisher\0True", 15)), std::string::npos);
  EXPECT_EQ(qxtest::PrinterDword(printer, TEXT("OEMUI_VALUE")), 0);
  // A failed read changes nothing.
  SetDword(netext, "ReadFlagResult", 0);
  // The reported options are changed along with the failure, so the trays staying at 4 shows that
  // the result of a failed read isn't used.
  SetDword(netext, "Installed", 1);
  ClearRecord();
  RunSheet([&](HWND page) {
    auto items = platui::PageItems(page);
    ASSERT_NE(Find(items, kButton), nullptr);
    EXPECT_TRUE(platui::PressItem(page, Find(items, kButton)->index));
    EXPECT_EQ(Selection(page, u"Optional Trays"), 4);
  });
  // The sheet was closed with OK, yet no update may have reached the driver.
  EXPECT_TRUE(Record().empty());
}

TEST_F(PsInstallableOptions, FocusChecksThePort) {
  InstallNetext();
  SetMulti(netext, "Ports", "PSU:");
  AddPrinter();
  RunSheet([&](HWND page) {
    auto items = platui::PageItems(page);
    ASSERT_NE(Find(items, kButton), nullptr);
    EXPECT_TRUE(platui::FocusItem(page, Find(items, kButton)->index));
    EXPECT_NE(Find(platui::PageItems(page), kButton), nullptr);  // served: enabled
    // The port stops being served while the sheet is open. The button goes only once it gets the
    // focus again, since that is when the port is checked.
    SetMulti(netext, "Ports", "OTHER:");
    EXPECT_TRUE(platui::FocusItem(page, Find(items, kButton)->index));
    EXPECT_EQ(Find(platui::PageItems(page), kButton), nullptr);  // disabled
  });
  EXPECT_EQ(Dword(netext, "IsValidPort"), 2u);
}

TEST_F(PsInstallableOptions, OnVistaTheJobLimitationStaysOffAndPagesReadAutomatically) {
  PlatSetWindowsVersion(6, 1, 7601, TEXT("Service Pack 1"));
  InstallNetext();
  SetMulti(netext, "Ports", "PSU:");
  // 2 | 32 is read as two trays. The extension also reports job limitation as on, which Vista has
  // to override.
  SetDword(netext, "Installed", 2 | 32);
  SetMulti(netext, "Keys", std::string("JobLimitationMode=1"));
  AddPrinter();
  ClearRecord();
  RunSheet([&](HWND page) {
    // Read at activation: two trays, job limitation off all the same.
    EXPECT_EQ(Selection(page, u"Optional Trays"), 2);
    EXPECT_EQ(Selection(page, u"Job Limitation"), 1);
    auto items = platui::PageItems(page);
    const platui::PageItem *limit = Find(items, u"Job Limitation");
    ASSERT_NE(limit, nullptr);
    // Option 0 would turn job limitation on. The selection is read again straight afterwards,
    // while the sheet is still open, so the rule can't wait for OK.
    EXPECT_TRUE(platui::SelectItemOption(page, limit->index, 0));
    EXPECT_EQ(Selection(page, u"Job Limitation"), 1);  // set back at once
  });
  EXPECT_EQ(Dword(netext, "LastFlags"), 0xA00000u);
  std::vector<std::string> r = Record();
  // The driver is told 1 twice within this one sheet, so the option is held off in the driver as
  // well as in the page's display.
  EXPECT_EQ(std::count(r.begin(), r.end(), "QEJobLimit=1 mode=2 ok"), 2) << r.size();
}

TEST_F(PsInstallableOptions, OnVistaAUsbPortReadsThroughTheUsbLibraryWithoutTheExtension) {
  PlatSetWindowsVersion(6, 1, 7601, TEXT("Service Pack 1"));
  PlatTestPort port{};
  // The port has to exist before AddPrinter puts the printer on it.
  ASSERT_TRUE(PlatAddTestPort(TEXT("USB001"), &port));
  InstallUsbLibrary();
  SetDword(usb, "Result", 1);
  AddPrinter(TEXT("USB001"));
  // The library's data file in the user's application-data folder.
  WCHAR appData[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  // The library's results are read from this file, in a section named after the printer.
  std::basic_string<WCHAR> file = std::basic_string<WCHAR>(appData) + TEXT("\\Qxusbext.dat");
  // The result isn't checked because the folder may already exist; the writes below fail if it is
  // really missing.
  CreateDirectoryW(appData, nullptr);
  ASSERT_TRUE(WritePrivateProfileStringW(kPrinter, TEXT("Installed"), TEXT("140"), file.c_str()));  // 128|8|4
  // The leading blanks, the plus sign and the unit have to be skipped to get 1024, which selects
  // memory option 2.
  ASSERT_TRUE(WritePrivateProfileStringW(kPrinter, TEXT("RAM"), TEXT("  +1024 MB"), file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(kPrinter, TEXT("PunchType"), TEXT("3"), file.c_str()));
  RunSheet([&](HWND page) {
    EXPECT_EQ(Find(platui::PageItems(page), kButton), nullptr);  // no network extension
    EXPECT_EQ(Selection(page, u"Optional Trays"), 4);
    EXPECT_EQ(Selection(page, u"Printer Memory"), 2);
    EXPECT_EQ(Selection(page, u"Hard Disk"), 0);
    EXPECT_EQ(Selection(page, u"Punch Unit"), 3);
  });
  EXPECT_EQ(Dword(usb, "Calls"), 1u);
  // A library that reports nothing read leaves the items.
  SetDword(usb, "Result", 0);
  ASSERT_TRUE(WritePrivateProfileStringW(kPrinter, TEXT("Installed"), TEXT("1"), file.c_str()));
  RunSheet([&](HWND page) { EXPECT_EQ(Selection(page, u"Optional Trays"), 4); });
  // The library was asked again for the second sheet, so the items were kept because of its answer
  // and not because the call was left out.
  EXPECT_EQ(Dword(usb, "Calls"), 2u);
}

} // namespace
