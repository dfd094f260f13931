// Installed options learnt from the printer (network extension stand-in,
// a scripted USB option library, the real USB option library on a simulated
// USB printer), the Device Options page driven as a user would, and the
// spool resource dialog.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "device_options.h"
#include "device_options_page.h"
#include "model_data.h"
#include "page_framework.h"
#include "restore_defaults.h"
#include "platform_ui.h"
#include "sheet_entries.h"
#include "test_printer.h"
#include "ui_fixture.h"
#include "usb_fake.h"

namespace {

using namespace qxpt;
using namespace std::string_literals;
using qxtest::Narrow;
using qxtest::W;
using WString = std::basic_string<WCHAR>;

// The tests write the answers these libraries should give under two HKLM keys and read their call
// counts back from the same keys.
constexpr char kNetextKey[] = "SOFTWARE\\Varnoth\\qxnetext";
constexpr char kUsbKey[] = "SOFTWARE\\Varnoth\\usbtestmod";

// A control missing from the dialog counts as hidden and as disabled, since GetDlgItem gives null
// and both window queries return FALSE for it. A misspelt id can therefore satisfy an
// EXPECT_FALSE.
bool Visible(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// The cast relies on WCHAR being 16 bits wide, like the char16_t text returned by platui::Text.
std::string TextOf(HWND dialog, INT id) {
  return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str()));
}

// Replaces the whole text of an edit by typing, as a user selecting it first.
void TypeOver(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  // Selecting 0 to -1 marks the whole text, so the first typed character replaces it. Without this
  // the new digits would be added to the old ones.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // Widens byte by byte, so only ASCII text comes through correctly.
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

// Creates the key if it is missing, so a count can be read before anything was written there. The
// caller must close the handle.
HKEY ScriptKey(const char *path) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}
void SetScript(const char *path, const char *name, DWORD value) {
  HKEY key = ScriptKey(path);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  RegCloseKey(key);
}
void SetScriptStrings(const char *path, const char *name, const std::string &nulSeparated) {
  HKEY key = ScriptKey(path);
  // One NUL ends the last string and the second ends the REG_MULTI_SZ list: "FILE1:" is stored as
  // "FILE1:\0\0".
  const std::string data = nulSeparated + std::string(2, '\0');
  RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(data.data()), DWORD(data.size()));
  RegCloseKey(key);
}
DWORD ScriptCount(const char *path, const char *name) {
  HKEY key = ScriptKey(path);
  // A value that was never written leaves this at 0, so a library that was not called counts as
  // zero calls.
  DWORD value = 0, size = sizeof value;
  RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
  RegCloseKey(key);
  return value;
}
std::string ScriptText(const char *path, const char *name) {
  HKEY key = ScriptKey(path);
  char text[260] = {};
  // Holding back one byte keeps the zeroed last byte in place, so the text is terminated even if
  // the stored value is not.
  DWORD size = sizeof text - 1;
  RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
  RegCloseKey(key);
  return text;
}

// Fixture for the option reading and page tests. It keeps one open sheet window and the extra
// printers that AddPrinterOn made. The fixture's printer_ is separate and is closed by the base
// class.
class DeviceOptionsPageTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    InstallData("QXPT.CAP");
    qxtest::BecomeAdministrator();
    LoadModelData(qxtest::kModelA, nullptr, FALSE);
    // Run and TearDown look this record up again, and Run dereferences it unchecked, so a model
    // that failed to load has to show here.
    ASSERT_NE(FindModelDefaults(qxtest::kModelA), nullptr);
  }
  void TearDown() override {
    // The sheet goes first, because its SheetState holds a printer handle and the page may still
    // use it while being destroyed.
    CloseSheet();
    for (HANDLE h : printers_) ClosePrinter(h);
    // The record is found by model name and not owned by the fixture, so a flag set by one test is
    // cleared here to keep it from reaching the next.
    if (DefaultSettings *d = FindModelDefaults(qxtest::kModelA)) d->UDHideHDD = d->UDHideDuplex = 0;
    DestroyLinkFont();
    UiTest::TearDown();
  }
  // The installed name may differ from the source file's. That is how a scripted library takes the
  // place of QXNETEXT.DLL or QXUSBEXT.DLL.
  void InstallSystemLibrary(const std::string &hostPath, const std::string &name) {
    InstallFileAt(hostPath, "Windows/System32/" + name);
  }
  void InstallNetext() { InstallSystemLibrary(QX_QXNETEXT_FILE, "QXNETEXT.DLL"); }
  // A printer of the model on its own port.
  HANDLE AddPrinterOn(const WCHAR *name, const WCHAR *port, const WCHAR *model = qxtest::kModelA) {
    // The port writes to C:\out\<name>.prn, so each printer name has its own output file.
    EXPECT_TRUE(PlatAddFilePort(port, (WString(TEXT("C:\\out\\")) + name + TEXT(".prn")).c_str()));
    qxtest::TestPrinter t;
    t.printerName = name;
    t.driverName = model;
    t.dependentFiles = W("QXPT.CAP");
    t.port = port;
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    // TearDown closes the handle; callers must not. A failed add returns null, which callers
    // check.
    if (h) printers_.push_back(h);
    return h;
  }
  // Turns a local printer into a network connection by reading its level 2 record, adding the
  // attribute and writing it back. The first GetPrinterW call has no buffer and only asks for the
  // size.
  static void MakeConnection(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W *>(info.data())->Attributes |= PRINTER_ATTRIBUTE_NETWORK;
    ASSERT_TRUE(SetPrinterW(printer, 2, info.data(), 0));
  }
  // Stores what the page will find when it opens. The source value is the tray count less one, so
  // 3 means four trays. In the device value 1 is the finisher, 2 the hard disk and 8 the duplex
  // unit.
  static void SetStores(HANDLE printer, DWORD device, DWORD source, DWORD punch) {
    SaveDeviceOption(printer, TEXT("DeviceOption"), device);
    SaveDeviceOption(printer, TEXT("SourceOption"), source);
    SaveDeviceOption(printer, TEXT("PunchUnit"), punch);
  }
  // The three values in printer data and in the INI section, "d,s,p|d,s,p".
  std::string Stores(HANDLE printer, const WCHAR *name) {
    const WString section = WString(name) + TEXT(", Device Option");
    std::string out;
    for (const WCHAR *key : {TEXT("DeviceOption"), TEXT("SourceOption"), TEXT("PunchUnit")})
      out += std::to_string(qxtest::PrinterDword(printer, key)) + ",";
    // Each value adds a trailing comma. The one after the third value becomes the separator here
    // and the last one is dropped below: "1,4,0," turns into "1,4,0|" and finally "1,4,0|1,4,0".
    out.back() = '|';
    for (const WCHAR *key : {TEXT("DeviceOption"), TEXT("SourceOption"), TEXT("PunchUnit")})
      out += IniValue(section.c_str(), key) + ",";
    out.pop_back();
    return out;
  }

  // The page shown in a sheet of its own over a sheet record of model A on
  // printer "UI Printer" (port FILE1:).
  SheetState *PageSheet(SHORT modelId = 1) {
    // A test may open several sheets in turn. The printer is added only once, so its stored
    // options carry over from one sheet to the next unless SetStores replaces them.
    if (!printer_) {
      AddPrinter(qxtest::kModelA);
      // printer_ is closed by the fixture.
    }
    // The SheetState is built anew at the defaults, so changes made to an earlier sheet's model or
    // DEVMODE do not carry over.
    SheetState *s = EnglishSheet();
    s->printer = printer_;
    s->model.modelId = modelId;
    s->sheetFlags = kSheetDeviceSheet;
    return s;
  }
  // A sheet of model A at its defaults with the English modules (loaded once
  // by SetUp: their files must not be written again while loaded).
  SheetState *EnglishSheet() {
    SheetState *s = MakeSheet(qxtest::kModelA);
    s->stringModule = englishStrings_;
    s->dialogModule = englishDialogs_;
    RestoreDefaults(s);
    return s;
  }
  // Shows the page alone in a property sheet. The page takes its starting values from the stores
  // as it opens, so SetStores and changes to the model must come first. A sheet opened earlier
  // must be closed before this, because its window handle is overwritten.
  HWND OpenPage(SheetState *s) {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = englishDialogs_;
    psp.pszTemplate = MAKEINTRESOURCEW(kDeviceOptionsTemplate);
    psp.pfnDlgProc = DeviceOptionDlgProc;
    // The dialog procedure gets the SheetState through lParam. It is the same object the test
    // holds, so the test sees the page's changes directly.
    psp.lParam = reinterpret_cast<LPARAM>(s);
    sheetWindow_ = platui::OpenSheet({CreatePropertySheetPageW(&psp)}, TEXT("Properties"));
    EXPECT_NE(sheetWindow_, nullptr);
    HWND page = PropSheet_GetCurrentPageHwnd(sheetWindow_);
    EXPECT_NE(page, nullptr);
    return page;
  }
  // The sheet enables Apply once a page reports a change, so the button's state shows whether the
  // page did so.
  bool SheetChanged() { return IsWindowEnabled(GetDlgItem(sheetWindow_, IDC_PS_APPLYNOW)) != FALSE; }
  void CloseSheet() {
    if (sheetWindow_) DestroyWindow(sheetWindow_);
    // Clearing the handle lets a test close the sheet itself and TearDown call this again.
    sheetWindow_ = nullptr;
  }
  // Rows of the option list: column 0 and column 1 joined by '=', rows by '|'.
  static std::string ListRows(HWND page) {
    HWND list = GetDlgItem(page, kOptionList);
    std::string out;
    const INT count = INT(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (INT row = 0; row < count; ++row) {
      for (int column = 0; column < 2; ++column) {
        WCHAR text[128] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
        // A key with several values fills several rows, and the rows after the first have a blank
        // first column: "Paper Trays=A4| =A3|".
        out += Narrow(text) + (column == 0 ? "=" : "|");
      }
    }
    return out;
  }

  std::vector<HANDLE> printers_;
  HWND sheetWindow_ = nullptr;
};

// ---- auto-configuration ------------------------------------------------------

// One auto-configuration: the printer (on its own port), what the stores and
// the libraries hold before, and what both stores hold after.
struct AutoCase {
  const char *what;
  const WCHAR *port;
  // served puts the port in the network library's list, connection sets the network attribute on
  // the printer, and hideHdd sets the model's UDHideHDD.
  bool served, connection, hideHdd;
  // Given to both libraries alike, so a result cannot tell which one answered. The read counts
  // below do that.
  DWORD installed, punchType;
  // The two switches passed to AutoConfigureOptions, one for each way of asking.
  int network, usb;
  long long stored[3]; // printer data before; -1 none
  const char *after;   // both stores after
  // Expected increase of each library's read counter during this case alone.
  DWORD networkReads, usbReads;
};

// Installs both scripted libraries, so each case checks which one was read as well as what was
// stored.
class AutoConfigureTest : public DeviceOptionsPageTest {
protected:
  void SetUp() override {
    DeviceOptionsPageTest::SetUp();
    InstallNetext();
    InstallSystemLibrary(QX_USBTESTMOD_FILE, "QXUSBEXT.DLL");
  }
  void Run(const AutoCase &c) {
    // A new name for every case means a new INI section and empty printer data, so no case sees
    // the values of another.
    const WString name = TEXT("Case ") + W(std::to_string(++count_));
    HANDLE printer = AddPrinterOn(name.c_str(), c.port);
    ASSERT_NE(printer, nullptr) << c.what;
    if (c.connection) MakeConnection(printer);
    const WCHAR *keys[] = {TEXT("DeviceOption"), TEXT("SourceOption"), TEXT("PunchUnit")};
    for (int i = 0; i < 3; ++i) {
      // -1 leaves the value absent, which differs from a stored 0: with nothing stored the model's
      // own 9 is expected.
      if (c.stored[i] < 0) continue;
      DWORD v = DWORD(c.stored[i]);
      // Only the printer data is written, not the INI section. An expected INI half equal to the
      // stored values therefore shows that they were copied across.
      SetPrinterDataW(printer, const_cast<LPWSTR>(keys[i]), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4);
    }
    // An unserved case still gets a list, but one naming a port that none of the cases uses.
    SetScriptStrings(kNetextKey, "Ports", c.served ? Narrow(c.port) : "LPT9:");
    SetScript(kNetextKey, "Installed", c.installed);
    SetScript(kNetextKey, "PunchType", c.punchType);
    SetScript(kUsbKey, "Installed", c.installed);
    SetScript(kUsbKey, "PunchType", c.punchType);
    // Set in both directions, since the record is shared and an earlier case may have turned the
    // flag on.
    FindModelDefaults(qxtest::kModelA)->UDHideHDD = c.hideHdd ? 1 : 0;
    // The counters add up in the registry over all cases, so only the difference across the call
    // belongs to this one.
    const DWORD netBefore = ScriptCount(kNetextKey, "ReadPrinterOptionFlag32");
    const DWORD usbBefore = ScriptCount(kUsbKey, "Calls");
    const int read = AutoConfigureOptions(printer, qxtest::kModelA, c.network, c.usb);
    EXPECT_EQ(Stores(printer, name.c_str()), c.after) << c.what;
    EXPECT_EQ(ScriptCount(kNetextKey, "ReadPrinterOptionFlag32") - netBefore, c.networkReads) << c.what;
    EXPECT_EQ(ScriptCount(kUsbKey, "Calls") - usbBefore, c.usbReads) << c.what;
    // The return value tells whether a library was read, not whether values were stored: unserved
    // ports return 0 although both stores are filled.
    EXPECT_EQ(read, c.networkReads + c.usbReads > 0 ? 1 : 0) << c.what;
    // Both libraries must be unloaded again by the time the call returns, whichever path it took.
    EXPECT_EQ(GetModuleHandleW(TEXT("QXNETEXT.DLL")), nullptr) << c.what;
    EXPECT_EQ(GetModuleHandleW(TEXT("QXUSBEXT.DLL")), nullptr) << c.what;
  }
  int count_ = 0;
};

// Model A's own DeviceOption is 9 (finisher, duplex unit).
TEST_F(AutoConfigureTest, NetworkAnswersMappedOntoTheModel) {
  // The tray count is one more than the run of set bits from bit 0: 0x4F has four, giving five
  // trays stored as 4, while 0x05 stops after one, giving two trays stored as 1. 0x40 becomes the
  // finisher bit 1. 0xA0 becomes 8 + 2 = 10, and with HideHDD the 2 is dropped. Punch type 3 is
  // stored as 8, and the unknown 7 as 0. The second case also shows old stored values being
  // replaced.
  const AutoCase cases[] = {
      {"0x4F: five trays, finisher", TEXT("IP_10.0.0.1"), true, false, false, 0x4F, 0, 1, 1, {-1, -1, -1},
       "1,4,0|1,4,0", 1, 0},
      {"0x05: two trays", TEXT("IP_10.0.0.2"), true, false, false, 0x05, 0, 1, 1, {3, 3, 1}, "0,1,0|0,1,0", 1, 0},
      {"0xA0 with HideHDD keeps the hard disk bit", TEXT("IP_10.0.0.3"), true, false, true, 0xA0, 0, 1, 1,
       {-1, -1, -1}, "8,0,0|8,0,0", 1, 0},
      {"0xA0 without HideHDD", TEXT("IP_10.0.0.4"), true, false, false, 0xA0, 0, 1, 1, {-1, -1, -1},
       "10,0,0|10,0,0", 1, 0},
      {"PunchType 3", TEXT("IP_10.0.0.5"), true, false, false, 0x40, 3, 1, 1, {-1, -1, -1}, "1,0,8|1,0,8", 1, 0},
      {"PunchType 7", TEXT("IP_10.0.0.6"), true, false, false, 0x40, 7, 1, 1, {-1, -1, -1}, "1,0,0|1,0,0", 1, 0},
  };
  for (const AutoCase &c : cases) Run(c);
  EXPECT_EQ(ScriptCount(kNetextKey, "LastFlags"), 0xA00000u);
}

TEST_F(AutoConfigureTest, UsbPortsSwitchesAndStores) {
  // All the USB ports are listed for the network library too, yet none may be read through it.
  // Lower case "usb001" must still count as USB. Where nothing is read, stored values are kept; if
  // only some exist, the missing ones become 0, not the model's own values. In the last case 0x12
  // is stored back as 2, without its 0x10 bit.
  const AutoCase cases[] = {
      {"usb001 asked over USB", TEXT("usb001"), true, false, false, 0x43, 2, 1, 1, {-1, -1, -1}, "1,2,1|1,2,1", 0,
       1},
      {"USB connection asked of neither", TEXT("USB002"), true, true, false, 0x4F, 3, 1, 1, {3, 1, 6},
       "3,1,6|3,1,6", 0, 0},
      {"USB without the switch", TEXT("USB003"), true, false, false, 0x4F, 3, 1, 0, {2, 2, 0}, "2,2,0|2,2,0", 0, 0},
      {"network without the switch", TEXT("IP_10.0.0.7"), true, false, false, 0x4F, 0, 0, 1, {2, 3, 8},
       "2,3,8|2,3,8", 0, 0},
      {"port not served, nothing stored", TEXT("IP_10.0.0.8"), false, false, false, 0x4F, 0, 1, 1, {-1, -1, -1},
       "9,0,0|9,0,0", 0, 0},
      {"some values stored", TEXT("IP_10.0.0.9"), false, false, false, 0x4F, 0, 1, 1, {0x12, -1, -1},
       "2,0,0|2,0,0", 0, 0},
  };
  for (const AutoCase &c : cases) Run(c);
  // Without the switch the library is still asked about the port.
  EXPECT_GT(ScriptCount(kNetextKey, "GetNetextCapability"), 0u);
}

TEST_F(DeviceOptionsPageTest, LibraryWithoutIsValidPortOrNoLibrary) {
  InstallSystemLibrary(QX_QXNETEXT_NOPORT_FILE, "QXNETEXT.DLL");
  SetScriptStrings(kNetextKey, "Ports", "*");
  // A scripted answer of five trays and a finisher would appear as "1,4,0", so a wrongly made read
  // would show in the stores.
  SetScript(kNetextKey, "Installed", 0x4F);
  HANDLE printer = AddPrinterOn(TEXT("Net"), TEXT("IP_10.0.0.1"));
  ASSERT_NE(printer, nullptr);
  SaveDeviceOption(printer, TEXT("DeviceOption"), 2);
  EXPECT_EQ(AutoConfigureOptions(printer, qxtest::kModelA, 1, 1), 0);
  EXPECT_EQ(Stores(printer, TEXT("Net")), "2,0,0|2,0,0");
  // Zero calls here means the library is rejected before it is asked anything, unlike a library
  // that is complete but whose switch is off.
  EXPECT_EQ(ScriptCount(kNetextKey, "GetNetextCapability"), 0u);
  EXPECT_EQ(ScriptCount(kNetextKey, "ReadPrinterOptionFlag32"), 0u);

  // Nothing anywhere: the model's own values, never 15 or -1.
  ASSERT_TRUE(DeleteFileW(TEXT("C:\\Windows\\System32\\QXNETEXT.DLL")));
  // Needs a printer of its own, because "Net" now has stored values and would not fall back to the
  // model's.
  HANDLE bare = AddPrinterOn(TEXT("Bare"), TEXT("IP_10.0.0.2"));
  ASSERT_NE(bare, nullptr);
  AutoConfigureOptions(bare, qxtest::kModelA, 1, 1);
  EXPECT_EQ(Stores(bare, TEXT("Bare")), "9,0,0|9,0,0");
  // Starts zeroed, so the 9 checked below can only have been put there by ApplyDeviceOptions.
  DriverDevMode dm{};
  ApplyDeviceOptions(bare, &dm);
  EXPECT_EQ(dm.priv.installedOptions, 9);
  EXPECT_EQ(dm.priv.sourceOption, 0);
  EXPECT_EQ(dm.priv.punchUnit, 0);
}

TEST_F(DeviceOptionsPageTest, NameOutsideTheCodePageReachesTheDevMode) {
  // Code page 1252 has no Cyrillic letters, so each of the name's seven letters turns into '?'
  // when it is converted to ANSI.
  PlatSetAnsiCodePage(1252);
  InstallSystemLibrary(QX_USBTESTMOD_FILE, "QXUSBEXT.DLL");
  // 0x41 is one low bit and the finisher: two trays, stored as 1, and device value 1. Punch type 2
  // is stored as 1, so all three values differ from the old 8, 3 and 16.
  SetScript(kUsbKey, "Installed", 0x41);
  SetScript(kUsbKey, "PunchType", 2);
  const WCHAR name[] = TEXT("\u041F\u0440\u0438\u043D\u0442\u0435\u0440");
  HANDLE printer = AddPrinterOn(name, TEXT("USB001"));
  ASSERT_NE(printer, nullptr);
  // A Unicode QXPT.INI holding older values in the printer's own section.
  const WString old = TEXT("\uFEFF[") + WString(name) +
                      TEXT(", Device Option]\r\nDeviceOption=8\r\nSourceOption=3\r\nPunchUnit=16\r\n");
  char host[1024] = {};
  ASSERT_TRUE(PlatHostPath(g_iniPath, host, sizeof host));
  // Binary mode keeps the UTF-16 bytes and line ends unchanged. The temporary stream is closed at
  // the end of the statement, so the file is complete before the options are read.
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char *>(old.data()),
                                              std::streamsize(old.size() * sizeof(WCHAR)));
  EXPECT_EQ(AutoConfigureOptions(printer, qxtest::kModelA, 1, 1), 1);
  // The library receives the name in ANSI form, while the stores must go on using the Unicode
  // name.
  EXPECT_EQ(ScriptText(kUsbKey, "LastPrinter"), "???????");
  EXPECT_EQ(Stores(printer, name), "1,1,1|1,1,1");
  // No second section may appear under the converted name, which any other seven-letter Cyrillic
  // name would share.
  EXPECT_EQ(IniKeys(TEXT("???????, Device Option")), "");
  DriverDevMode dm{};
  ApplyDeviceOptions(printer, &dm);
  EXPECT_EQ(dm.priv.installedOptions, 1);
  EXPECT_EQ(dm.priv.sourceOption, 1);
  EXPECT_EQ(dm.priv.punchUnit, 1);
}

TEST_F(DeviceOptionsPageTest, OptionMappingAndPictures) {
  // Counting stops at the first clear bit: 0x0B has bits 0 and 1 set, then a gap, so it gives
  // three trays although bit 3 is set. The upper four bits do not count.
  EXPECT_EQ(TrayCountOfInstalled(0x0F), 5u);
  EXPECT_EQ(TrayCountOfInstalled(0x0B), 3u);
  EXPECT_EQ(TrayCountOfInstalled(0xF0), 1u);
  SheetState *s = MakeSheet();
  struct Case {
    SHORT modelId;
    INT trays;
    DWORD option;
    INT picture;
  } cases[] = {{5, 5, 1, 416}, {3, 2, 1, 302}, {5, 2, 0, 412}, {5, 2, 1, 417}, {5, 4, 9, 418}, {1, 2, 1, 307},
               {1, 5, 1, 306}, {1, 3, 0, 303}, {0, 3, 1, 323}, {2, 1, 1, 380}, {4, 4, 1, 308}};
  // The picture depends on the model, the tray count and the installed units: model 5 with two
  // trays has 412 without the finisher and 417 with it.
  for (const Case &c : cases) {
    s->model.modelId = c.modelId;
    EXPECT_EQ(DevicePictureId(s, c.trays, c.option), c.picture) << c.modelId << "/" << c.trays << "/" << c.option;
  }
}

// ---- the page ----------------------------------------------------------------

TEST_F(DeviceOptionsPageTest, TrayRangeAndFinisherRules) {
  // Model id 3: one to three trays, no finisher check.
  SheetState *s = PageSheet(3);
  SetStores(printer_, 0, 0, 0);
  HWND page = OpenPage(s);
  EXPECT_FALSE(Visible(page, kFinisherCheck));
  // 5 is above this model's range and is brought down to 3, so the edit is rewritten and the
  // source option becomes 2.
  TypeOver(page, kTrayEdit, "5");
  EXPECT_EQ(TextOf(page, kTrayEdit), "3");
  EXPECT_EQ(s->devModePrivate->sourceOption, 2);
  EXPECT_TRUE(SheetChanged());
  CloseSheet();

  // Model id 5 with the finisher, four and five trays allowed: spin down from
  // four passes 3, 2, 1 and wraps to 5; up from 5 wraps to 1 and climbs to 4.
  s = PageSheet(5);
  // 0x1800 has bits 11 and 12 set, which stand for four and five trays with the finisher.
  s->model.finisherType = 0x1800;
  SetStores(printer_, 1, 3, 0);
  page = OpenPage(s);
  EXPECT_TRUE(Visible(page, kFinisherCheck));
  EXPECT_EQ(TextOf(page, kTrayEdit), "4");
  // One press does not stop at a count that is not allowed; it steps on, past the end of the range
  // if need be, until it finds one that is.
  platui::Spin(GetDlgItem(page, kTraySpin), false);
  EXPECT_EQ(TextOf(page, kTrayEdit), "5");
  EXPECT_EQ(s->devModePrivate->sourceOption, 4);
  platui::Spin(GetDlgItem(page, kTraySpin), true);
  EXPECT_EQ(TextOf(page, kTrayEdit), "4");
  CloseSheet();

  // Model id 4: typed 2 coming from 4 gives the largest allowed count, from 1 the smallest.
  s = PageSheet(4);
  s->model.finisherType = 0x1800;
  SetStores(printer_, 1, 3, 0);
  page = OpenPage(s);
  TypeOver(page, kTrayEdit, "2");
  EXPECT_EQ(TextOf(page, kTrayEdit), "5");
  EXPECT_EQ(s->devModePrivate->sourceOption, 4);
  // Sets only the working value back to one tray while the edit still shows 5. The next result
  // shows that the direction is judged from sourceOption: 2 is now a step up from 1 and goes on to
  // 4, where before it was a step down from 4.
  s->devModePrivate->sourceOption = 0;
  TypeOver(page, kTrayEdit, "2");
  EXPECT_EQ(TextOf(page, kTrayEdit), "4");
  EXPECT_EQ(s->devModePrivate->sourceOption, 3);
  CloseSheet();

  // Without the finisher the spin wraps at both ends.
  s = PageSheet(1);
  SetStores(printer_, 0, 0, 0);
  page = OpenPage(s);
  platui::Spin(GetDlgItem(page, kTraySpin), false);
  EXPECT_EQ(TextOf(page, kTrayEdit), "5");
  platui::Spin(GetDlgItem(page, kTraySpin), true);
  EXPECT_EQ(TextOf(page, kTrayEdit), "1");
  EXPECT_EQ(s->devModePrivate->sourceOption, 0);
}

TEST_F(DeviceOptionsPageTest, UnitsChangeTheWorkingDevMode) {
  SheetState *s = PageSheet(1);
  s->model.finisherType = 0x0F;
  // 9 is finisher 1 plus duplex unit 8, without the hard disk, so the first click on each of the
  // first two boxes removes a unit and on the hard disk adds one.
  SetStores(printer_, 9, 0, 0);
  HWND page = OpenPage(s);
  DevModePrivate *p = s->devModePrivate;
  // A reference into the working DEVMODE, so each check below sees what the page has just written.
  DEVMODEW &dm = s->devMode->pub;

  // Duplex unit removed with booklet: simplex and the normal layout.
  dm.dmDuplex = DMDUP_VERTICAL;
  p->pageLayoutMode = 1;
  ASSERT_TRUE(platui::ClickId(page, kDuplexUnitCheck));
  EXPECT_EQ(dm.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(p->pageLayoutMode, 0);
  // The field bit has to go with the value, or the DEVMODE would still claim to set duplex.
  EXPECT_EQ(dm.dmFields & DM_DUPLEX, 0u);
  EXPECT_EQ(IsDlgButtonChecked(page, kDuplexUnitCheck), UINT(BST_UNCHECKED));
  EXPECT_EQ(p->installedOptions, 1);

  // Punch unit item 0 clears the punch half even when PunchUnit was 0.
  EXPECT_EQ(qxtest::ComboData(page, kPunchUnitCombo), (std::vector<LPARAM>{0, 1, 6, 8}));
  // The punch setting is in the upper 16 bits and the rest in the lower: removing punch turns
  // 0x00050003 into 3, leaving the lower half alone.
  p->finishingWord = 0x00050003;
  p->punchHoles = 2;
  HWND punch = GetDlgItem(page, kPunchUnitCombo);
  ASSERT_EQ(SendMessageW(punch, CB_GETCURSEL, 0, 0), 0);
  // Item 0 is already selected, so the notification is sent by hand to run the handler without a
  // change of selection.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(kPunchUnitCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(punch));
  EXPECT_EQ(p->finishingWord, 3u);
  EXPECT_EQ(p->punchHoles, 0);
  ASSERT_TRUE(qxtest::PickComboData(page, kPunchUnitCombo, 8));
  EXPECT_EQ(p->punchUnit, 8);

  // Finisher removed with output bin 18, added back with bin 1.
  p->outputBin = 18;
  // Both halves are set here, because removing the whole finisher must clear the entire word and
  // not just the punch half.
  p->finishingWord = 0x00010001;
  p->finishingPosition = p->staplePosition = 3;
  ASSERT_TRUE(platui::ClickId(page, kFinisherCheck));
  EXPECT_EQ(p->outputBin, 1);
  EXPECT_EQ(p->finishingWord, 0u);
  EXPECT_EQ(p->finishingPosition, 0);
  EXPECT_EQ(p->staplePosition, 0);
  // Bit 0x8000 of finisherType follows the check box: clear while the finisher is off, set again
  // once it is back.
  EXPECT_EQ(s->model.finisherType & 0x8000, 0);
  EXPECT_FALSE(Visible(page, kPunchUnitCombo));
  ASSERT_TRUE(platui::ClickId(page, kFinisherCheck));
  EXPECT_EQ(p->outputBin, 17);
  EXPECT_NE(s->model.finisherType & 0x8000, 0);
  EXPECT_TRUE(Visible(page, kPunchUnitCombo));

  // The hard disk clears the job type when removed.
  p->jobType = 2;
  // This click installs the disk and must leave the job type alone. Only the second click, which
  // removes the disk, resets it to 0.
  ASSERT_TRUE(platui::ClickId(page, kHardDiskCheck));
  EXPECT_EQ(p->installedOptions & 2, 2);
  EXPECT_EQ(p->jobType, 2);
  ASSERT_TRUE(platui::ClickId(page, kHardDiskCheck));
  EXPECT_EQ(p->jobType, 0);
  EXPECT_TRUE(SheetChanged());
}

TEST_F(DeviceOptionsPageTest, ReadFromPrinterListsAndAppliesWithoutStoring) {
  InstallNetext();
  SetScriptStrings(kNetextKey, "Ports", "FILE1:");
  // 0x43 is three trays and the finisher, so the opening read stores 1,2,1. The answer changes
  // before the button is pressed, which keeps the two reads apart.
  SetScript(kNetextKey, "Installed", 0x43);
  SetScript(kNetextKey, "PunchType", 2);
  // The s suffix keeps the embedded NULs, where a plain literal would be cut at the first. Each
  // entry is a key with comma-separated values. Neither the entry with no value nor the one after
  // it appears in the list checked below.
  SetScriptStrings(kNetextKey, "Keys", "Paper Trays=A4,A3,Letter\0Memory=512MB\0Empty=\0After=x"s);
  SheetState *s = PageSheet(1);
  s->model.finisherType = SHORT(0x7F0F); // any tray count with the finisher
  HWND page = OpenPage(s);
  // The page's opening read stored the printer's answer.
  EXPECT_EQ(Stores(printer_, TEXT("UI Printer")), "1,2,1|1,2,1");
  ASSERT_TRUE(Enabled(page, kOptionReadButton));
  SetScript(kNetextKey, "Installed", 0x4F);
  struct Case {
    bool japan;
    DWORD punchType;
    BYTE punchUnit;
  } cases[] = {{false, 3, 8}, {true, 2, 1}, {true, 3, 0}, {false, 2, 1}};
  // Punch type 3 gives unit 8, but 0 when the Japan flag is set, while type 2 gives 1 either way.
  // The flag changes while the page is open, so it has to be looked at on every read.
  for (const Case &c : cases) {
    if (c.japan) s->model.flags |= kFlagJapan;
    else s->model.flags &= ~DWORD(kFlagJapan);
    SetScript(kNetextKey, "PunchType", c.punchType);
    ASSERT_TRUE(platui::ClickId(page, kOptionReadButton));
    EXPECT_EQ(ListRows(page), "Paper Trays=A4| =A3| =Letter|Memory=512MB|");
    EXPECT_EQ(s->devModePrivate->sourceOption, 4);
    EXPECT_EQ(s->devModePrivate->punchUnit, c.punchUnit) << c.japan << "/" << c.punchType;
  }
  EXPECT_EQ(TextOf(page, kTrayEdit), "5");
  // The button changes only the working DEVMODE. The stores keep the three trays from the opening
  // read although the page now shows five.
  EXPECT_EQ(Stores(printer_, TEXT("UI Printer")), "1,2,1|1,2,1");
  EXPECT_TRUE(SheetChanged());
}

TEST_F(DeviceOptionsPageTest, NetworkLibraryLoadedOnceAndFreedWithThePage) {
  InstallNetext();
  SheetState *s = PageSheet(1);
  HWND page = OpenPage(s);
  // Not served: the read button and the list are shown but disabled.
  EXPECT_TRUE(Visible(page, kOptionReadButton));
  EXPECT_FALSE(Enabled(page, kOptionReadButton));
  EXPECT_NE(GetModuleHandleW(TEXT("QXNETEXT.DLL")), nullptr);
  // The page may be activated many times. If each activation took another reference to the
  // library, the single release on closing would leave it loaded and the check after CloseSheet
  // would fail.
  for (int i = 0; i < 3; ++i) SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  CloseSheet();
  EXPECT_EQ(GetModuleHandleW(TEXT("QXNETEXT.DLL")), nullptr);

  // Without the library they are hidden.
  ASSERT_TRUE(DeleteFileW(TEXT("C:\\Windows\\System32\\QXNETEXT.DLL")));
  // A new sheet on the same printer, so the only difference from the first half is that the
  // library is gone.
  page = OpenPage(PageSheet(1));
  EXPECT_FALSE(Visible(page, kOptionReadButton));
  EXPECT_FALSE(Visible(page, kOptionList));
}

TEST_F(DeviceOptionsPageTest, ReadOnlyAndButtons) {
  SheetState *s = PageSheet(1);
  s->editable = 0;
  // With the environment check off the spool button would be hidden. It is on here, so the button
  // is disabled because of editable alone.
  s->devModePrivate->environmentCheckEnabled = 1;
  HWND page = OpenPage(s);
  for (INT id : {kTrayEdit, kDuplexUnitCheck, kHardDiskCheck, kFinisherCheck, kSpoolResourceButton})
    EXPECT_FALSE(Enabled(page, id)) << id;
  // About changes nothing in the settings, so it stays usable on a read-only sheet.
  EXPECT_TRUE(Enabled(page, kDeviceAboutButton));
  EXPECT_FALSE(Visible(page, kDeviceValCodeButton)); // model A has no value codes
  CloseSheet();

  s = PageSheet(1);
  s->devModePrivate->environmentCheckEnabled = 0;
  page = OpenPage(s);
  EXPECT_FALSE(Visible(page, kSpoolResourceButton));
  CloseSheet();

  // The spool resource button opens its dialog; OK marks the sheet changed.
  s = PageSheet(1);
  s->devModePrivate->environmentCheckEnabled = 1;
  page = OpenPage(s);
  bool opened = false;
  // Must be registered before the click: the dialog is modal, so the click does not return until
  // this handler has closed it.
  platui::OnDialog([&](HWND d) {
    opened = true;
    platui::Press(d, IDOK);
  });
  ASSERT_TRUE(platui::ClickId(page, kSpoolResourceButton));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(SheetChanged());
}

TEST_F(DeviceOptionsPageTest, PictureOfTheConfiguredPrinter) {
  SheetState *s = PageSheet(5);
  // Allows the stored five trays together with the finisher, so the page keeps that count and
  // model 5 shows picture 416.
  s->model.finisherType = 0x7F00;
  SetStores(printer_, 1, 4, 0);
  HWND page = OpenPage(s);
  HWND picture = GetDlgItem(page, kDevicePicture);
  RECT r{};
  GetClientRect(picture, &r);
  qxtest::Snapshot shot = qxtest::SnapshotWindow(page, root().host("device416.png"));
  // Stops here if no picture was taken, since the next check reads a pixel from it.
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_EQ(qxtest::ControlPixel(shot, page, picture, r.right / 2, r.bottom / 2), RGB(0x28, 0x78, 0xC8));
}

// ---- the device sheet end to end ---------------------------------------------------

TEST_F(DeviceOptionsPageTest, DeviceSheetOnAServedPrinter) {
  InstallNetext();
  SetScriptStrings(kNetextKey, "Ports", "FILE1:");
  // Answered while the sheet opens: no tray bits gives one tray and 0x40 the finisher, as the
  // handler below checks first.
  SetScript(kNetextKey, "Installed", 0x40); // one tray and the finisher
  // The model's resident fonts come from the driver's data file.
  InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
  ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
  qxtest::TestPrinter t;
  t.printerName = TEXT("UI Printer");
  t.driverName = qxtest::kModelA;
  t.dataFile = TEXT("QXPT_F00.DLL");
  t.dependentFiles = W("QXPT.CAP");
  printer_ = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(printer_, nullptr);
  DEVICEPROPERTYHEADER h{sizeof h, 0, printer_, const_cast<LPWSTR>(TEXT("UI Printer"))};
  // Plays the user's part inside the modal sheet, so it is registered before
  // CommonPropertySheetUIW, which returns only after OK is pressed.
  platui::OnDialog([&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(TextOf(page, kTrayEdit), "1");
    EXPECT_EQ(IsDlgButtonChecked(page, kFinisherCheck), UINT(BST_CHECKED));
    TypeOver(page, kTrayEdit, "3");
    platui::ClickId(page, kFinisherCheck);
    platui::Press(sheet, IDOK);
  });
  DWORD answer = 0;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, DevicePropertySheetsBody, reinterpret_cast<LPARAM>(&h), &answer), 1);
  EXPECT_EQ(answer, DWORD(CPSUI_OK));
  // OK writes the user's choice to both stores: finisher off, and three trays stored as 2. The
  // printer still answers 0x40, so these values cannot come from another read.
  EXPECT_EQ(Stores(printer_, TEXT("UI Printer")), "0,2,0|0,2,0");
  EXPECT_EQ(GetModuleHandleW(TEXT("QXNETEXT.DLL")), nullptr);

  // A document DEVMODE carries them.
  std::vector<BYTE> out(sizeof(DriverDevMode));
  // The zeroed header asks only for a copy of the settings into the buffer. No sheet is shown,
  // which is why the call can do without a property sheet callback.
  DOCUMENTPROPERTYHEADER d{};
  d.cbSize = sizeof d;
  d.hPrinter = printer_;
  d.pszPrinterName = const_cast<LPWSTR>(TEXT("UI Printer"));
  d.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
  d.cbOut = DWORD(out.size());
  d.fMode = DM_COPY;
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&d)), 1);
  const auto *dm = reinterpret_cast<const DriverDevMode *>(out.data());
  EXPECT_EQ(dm->priv.sourceOption, 2);
  EXPECT_EQ(dm->priv.installedOptions & 1, 0);
}

TEST_F(DeviceOptionsPageTest, PageAgainstTheUsbOptionLibrary) {
  InstallSystemLibrary(QX_QXUSBEXT_FILE, "QXUSBEXT.DLL");
  InstallSystemLibrary(QX_QXEXTUAC_FILE, "QXEXTUAC.DLL");
  // The simulated device and its port must exist before the page opens, since opening it sends the
  // queries.
  const DWORD usb = qxtest::AddUsbClassPrinter(TEXT("USB"), 1);
  ASSERT_NE(usb, 0u);
  ASSERT_TRUE(PlatAddDevicePort(TEXT("USB001"), nullptr));
  qxtest::TestPrinter t;
  t.printerName = TEXT("Varnoth QX-C3500 PCL");
  t.driverName = qxtest::kModelA;
  t.dependentFiles = W("QXPT.CAP");
  t.port = TEXT("USB001");
  printer_ = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(printer_, nullptr);
  // printer_ is closed by the fixture.
  SheetState *s = EnglishSheet();
  s->printer = printer_;
  s->model.modelId = 1;
  // Without this the finisher could limit the tray count, and the five trays reported by the
  // printer might not stay.
  s->model.finisherType = SHORT(0x7F0F); // any tray count with the finisher
  HWND page = OpenPage(s);
  // Proves that the query reached the device itself. The log is printed only if the check fails.
  EXPECT_NE(qxtest::UsbReceived(usb).find("@PJL DINQUIRE INTRAY3SIZE"), std::string::npos) << qxtest::UsbLog(usb);
  // The fake printer reports every option: five trays, finisher, punch type 3.
  EXPECT_EQ(Stores(printer_, TEXT("Varnoth QX-C3500 PCL")), "11,4,8|11,4,8");
  // The stored 11 is finisher 1, hard disk 2 and duplex unit 8. The 4 is five trays, and punch
  // type 3 became 8.
  EXPECT_EQ(TextOf(page, kTrayEdit), "5");
  EXPECT_EQ(s->devModePrivate->punchUnit, 8);
}

// ---- the spool resource dialog -------------------------------------------------

class SpoolResourceTest : public DeviceOptionsPageTest {
protected:
  void SetUp() override {
    DeviceOptionsPageTest::SetUp();
    sheet_ = PageSheet(1);
    // The spool folder the printer's spooler names.
    std::filesystem::create_directories(root().host("Windows/System32/spool/PRINTERS"));
    // The DTP limits lie three places after the general ones: 0 and 3 for disk, 1 and 4 for
    // memory. documentContentsOption chooses the set, 0 for general and 1 for DTP.
    DevModePrivate *p = sheet_->devModePrivate;
    p->freeResourceThresholds[0] = 100; // general: disk
    p->freeResourceThresholds[1] = 64;  // general: memory
    p->freeResourceThresholds[3] = 300; // DTP: disk
    p->freeResourceThresholds[4] = 512; // DTP: memory
    p->documentContentsOption = 0;
    p->environmentWarningDisplay = 1;
  }
  // Expected messages come from the same string module the dialog uses, so the tests do not depend
  // on the wording. A missing string gives an empty text.
  std::string Text(UINT id) {
    WCHAR text[256] = {};
    LoadStringW(englishStrings_, id, text, 256);
    return Narrow(text);
  }
  // Runs the dialog; act sees it and closes it. Returns the dialog's result.
  INT_PTR Run(const std::function<void(HWND)> &act) {
    // Registered first, because DialogBoxParamW blocks until act has closed the dialog.
    platui::OnDialog(act);
    return DialogBoxParamW(englishDialogs_, MAKEINTRESOURCEW(kSpoolResourceTemplate), nullptr, SpoolResourceDlgProc,
                           reinterpret_cast<LPARAM>(sheet_));
  }
  SheetState *sheet_ = nullptr;
};

TEST_F(SpoolResourceTest, ResultTextAgainstTheThresholds) {
  // The general limits are 100 MB disk and 64 MB memory. 50 MB of disk is short and 500 is enough.
  // 20 MB of memory plus 40 of page file is 60, still under 64, which adds the memory line. The
  // last case would pass the general limits, but DTP wants 300 and 512, and 200 MB of disk and 200
  // + 100 of memory miss both.
  struct Case {
    ULONGLONG diskMB, physicalMB, pageFileMB;
    INT radio;
    std::string text;
  } cases[] = {
      {50, 200, 100, 0, Text(10201) + "\r\n" + Text(10204)},
      {500, 200, 100, 0, Text(10200)},
      {50, 20, 40, 0, Text(10201) + "\r\n" + Text(10202) + "\r\n" + Text(10204)},
      {200, 200, 100, kSpoolDtpRadio, Text(10201) + "\r\n" + Text(10202) + "\r\n" + Text(10204)},
  };
  for (const Case &c : cases) {
    // Shifting by 20 turns megabytes into bytes. The counts are 64-bit, so larger test values do
    // not overflow.
    PlatSetDiskSpace(c.diskMB << 20, 1, 100ull << 30);
    PlatSetMemoryStatus(c.physicalMB << 20, c.pageFileMB << 20);
    // OK keeps the chosen contents type, so each case is put back to general before it starts.
    sheet_->devModePrivate->documentContentsOption = 0;
    Run([&](HWND d) {
      EXPECT_EQ(TextOf(d, kSpoolFreeDisk), std::to_string(c.diskMB));
      EXPECT_EQ(TextOf(d, kSpoolFreeMemory), std::to_string(c.physicalMB));
      EXPECT_EQ(TextOf(d, kSpoolFreePageFile), std::to_string(c.pageFileMB));
      if (c.radio) platui::ClickId(d, c.radio); // rechecks at once
      EXPECT_EQ(TextOf(d, kSpoolResultText), c.text) << c.diskMB << "/" << c.radio;
      platui::Press(d, IDOK);
    });
  }
  // The last case picked DTP and pressed OK, so the choice stays in the DEVMODE.
  EXPECT_EQ(sheet_->devModePrivate->documentContentsOption, 1);
}

TEST_F(SpoolResourceTest, CancelRestoresBothValues) {
  // The clicks change the DEVMODE at once, as the checks inside the handler show. Cancel therefore
  // has to restore the values held when the dialog opened; just closing it would keep the changes.
  EXPECT_EQ(Run([&](HWND d) {
              EXPECT_EQ(IsDlgButtonChecked(d, kSpoolGeneralRadio), UINT(BST_CHECKED));
              platui::ClickId(d, kSpoolDtpRadio);
              platui::ClickId(d, kSpoolWarningCheck);
              EXPECT_EQ(sheet_->devModePrivate->documentContentsOption, 1);
              EXPECT_EQ(sheet_->devModePrivate->environmentWarningDisplay, 0);
              platui::Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(sheet_->devModePrivate->documentContentsOption, 0);
  EXPECT_EQ(sheet_->devModePrivate->environmentWarningDisplay, 1);
}

TEST_F(SpoolResourceTest, UnterminatedSpoolFolderMeasuresTheCurrentDrive) {
  PlatUseHostDiskSpace();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            LONG(ERROR_SUCCESS));
  // 130 characters without a terminator: a path to nowhere if read as one.
  WString value = TEXT("C:\\Nowhere\\");
  value.resize(130, 'x');
  // Stores exactly 130 * 2 = 260 bytes and no NUL, although the type is REG_SZ.
  ASSERT_EQ(RegSetValueExW(key, TEXT("DefaultSpoolDirectory"), 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(value.data()), DWORD(value.size() * sizeof(WCHAR))),
            LONG(ERROR_SUCCESS));
  DWORD mb = 0;
  EXPECT_TRUE(GetSpoolFreeDiskMB(&mb));
  // A terminated path that does not exist fails the probe.
  value.resize(20);
  ASSERT_EQ(RegSetValueExW(key, TEXT("DefaultSpoolDirectory"), 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(value.c_str()), DWORD((value.size() + 1) * sizeof(WCHAR))),
            LONG(ERROR_SUCCESS));
  EXPECT_FALSE(GetSpoolFreeDiskMB(&mb));
  RegCloseKey(key);
}

} // namespace
