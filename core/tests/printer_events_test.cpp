// Printer set-up on the initialise event and after a driver upgrade: the data
// folder and caches, default substitutions, first-run printer data, the print
// processor and the installed options of QELOPT.DAT.
#include <gtest/gtest.h>
#include "core_fixture.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "print_time.h"
#include "printer_events.h"
#include "printer_queries.h"
#include "test_printer.h"

using namespace qxpt;
using qxtest::Narrow;

namespace {

constexpr WCHAR kPrinter[] = TEXT("Office Colour");

class PrinterEventsTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    qxtest::BecomeAdministrator();
    ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
    InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    CoreTest::TearDown();
  }
  void AddPrinter(const WCHAR *model) {
    qxtest::TestPrinter t;
    t.printerName = kPrinter;
    t.driverName = model;
    t.dataFile = TEXT("QXPT_F00.DLL");
    printer_ = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(printer_, nullptr);
  }
  void WriteOptionFile(const std::string &body) {
    root().writeFile("Windows/QELOPT.DAT", "[Office Colour]\n" + body);
  }
  BOOL Initialise() { return PrinterEventBody(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0); }
  long long Data(const WCHAR *name) { return qxtest::PrinterDword(printer_, name); }
  std::string Mirror(const WCHAR *key) {
    WCHAR text[64];
    GetPrivateProfileStringW(TEXT("Office Colour, Device Option"), key, TEXT("(none)"), text, 64, g_iniPath);
    return Narrow(text);
  }
  std::string Processor() {
    PRINTER_INFO_2W *info = GetPrinterInfo2(printer_);
    std::string name = info && info->pPrintProcessor ? Narrow(info->pPrintProcessor) : "";
    if (info) GlobalFree(info);
    return name;
  }
  // The cache file a QXPT.DAT key names.
  std::string CacheFile(const WCHAR *section, const WCHAR *key) {
    WCHAR name[kPathChars];
    EXPECT_TRUE(GetCacheFileName(section, key, name, kPathChars));
    return Narrow(name);
  }
  bool Exists(const std::string &path) {
    return GetFileAttributesW(qxtest::W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Registers the driver's print processor with the spooler.
  void InstallProcessor() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print "
                                   "Processors\\QXPTPP3"),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  HANDLE printer_ = nullptr;
};

TEST(InstalledOptions, WordsFromTheOptionFile) {
  const struct {
    DWORD installed, device, source;
  } cases[] = {{0xA3, 10, 2}, {0x40, 1, 0}, {0x80, 2, 0}, {0x20, 8, 0}, {0xE0, 11, 0},
               {0x01, 0, 1},  {0x07, 0, 3}, {0x0F, 0, 4}, {0x0D, 0, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(DeviceOptionFromInstalled(c.installed), c.device) << c.installed;
    EXPECT_EQ(SourceOptionFromInstalled(c.installed), c.source) << c.installed;
  }
  const struct {
    DWORD type, other, japan;
  } punches[] = {{1, 6, 0}, {2, 1, 1}, {3, 8, 0}, {4, 16, 0}, {5, 0, 0}};
  for (const auto &p : punches) {
    EXPECT_EQ(PunchUnitFromType(p.type, false), p.other) << p.type;
    EXPECT_EQ(PunchUnitFromType(p.type, true), p.japan) << p.type;
  }
}

TEST_F(PrinterEventsTest, InitialiseSetsUpThePrinter) {
  AddPrinter(qxtest::kModelA);
  WriteOptionFile("Installed=163\nPunchType=1\n");
  // No QXPTPP3 installed: the document events' check leaves the printer alone.
  PRINTER_INFO_2W *info = GetPrinterInfo2(printer_);
  ASSERT_NE(info, nullptr);
  SetPrintProcessor(info);
  GlobalFree(info);
  EXPECT_EQ(Processor(), "winprint");

  InstallProcessor();
  ASSERT_TRUE(Initialise());
  EXPECT_TRUE(Exists("C:\\ProgramData\\QXPT"));
  EXPECT_TRUE(Exists(CacheFile(TEXT("Common"), TEXT("InitDataFile1"))));
  EXPECT_TRUE(Exists(CacheFile(qxtest::kModelA, TEXT("DefaultFile"))));
  std::string ini = root().readFile("ProgramData/QXPT/QXPT.INI");
  EXPECT_NE(ini.find("[Varnoth QX-C3500 PCL,TrueType Substitutions]"), std::string::npos);
  EXPECT_NE(ini.find("Courier New=57"), std::string::npos);

  const ModelRecord *record = GetModelRecord(qxtest::kModelA);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Data(TEXT("PrinterData")), 1);
  EXPECT_EQ(Data(TEXT("FreeMem")), record->defAvlMemory);
  EXPECT_EQ(Data(TEXT("DirectRaster")), (record->flags & kFlagDirectRaster) ? 2 : 0);
  WCHAR font[64] = {};
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(TEXT("DefaultFont")), &type, reinterpret_cast<LPBYTE>(font),
                            sizeof font, &needed),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(needed, DWORD((lstrlenW(font) + 1) * sizeof(WCHAR)));
  EXPECT_EQ(Processor(), "QXPTPP3");

  // 0xA3: trays 1 and 2, duplex, hard disk; punch type 1 on a model without the Japan flag.
  ASSERT_FALSE(record->flags & kFlagJapan);
  EXPECT_EQ(Data(TEXT("DeviceOption")), 10);
  EXPECT_EQ(Data(TEXT("SourceOption")), 2);
  EXPECT_EQ(Data(TEXT("PunchUnit")), 6);
  EXPECT_EQ(Mirror(TEXT("DeviceOption")), "10");
  EXPECT_EQ(Mirror(TEXT("SourceOption")), "2");
  EXPECT_EQ(Mirror(TEXT("PunchUnit")), "6");
}

TEST_F(PrinterEventsTest, SecondInitialiseKeepsFirstRunData) {
  AddPrinter(qxtest::kModelA);
  InstallProcessor();
  ASSERT_TRUE(Initialise());
  EXPECT_EQ(Processor(), "QXPTPP3");
  DWORD changed = 12345;
  SetPrinterDataW(printer_, const_cast<LPWSTR>(TEXT("FreeMem")), REG_DWORD, reinterpret_cast<LPBYTE>(&changed), 4);
  PRINTER_INFO_2W *info = GetPrinterInfo2(printer_);
  ASSERT_NE(info, nullptr);
  info->pPrintProcessor = const_cast<LPWSTR>(TEXT("winprint"));
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(info), 0));
  GlobalFree(info);

  ASSERT_TRUE(Initialise());
  EXPECT_EQ(Data(TEXT("FreeMem")), 12345);
  EXPECT_EQ(Data(TEXT("PrinterData")), 1);
  EXPECT_EQ(Processor(), "winprint");
  // Without QELOPT.DAT no option data is written.
  EXPECT_EQ(Data(TEXT("DeviceOption")), -1);
  EXPECT_EQ(Data(TEXT("PunchUnit")), -1);
}

TEST_F(PrinterEventsTest, PunchUnitOnAJapanModel) {
  AddPrinter(qxtest::kModelB);
  WriteOptionFile("PunchType=1\n");
  ASSERT_TRUE(Initialise());
  ASSERT_TRUE(GetModelRecord(qxtest::kModelB)->flags & kFlagJapan);
  EXPECT_EQ(Data(TEXT("PunchUnit")), 0);
  EXPECT_EQ(Data(TEXT("DeviceOption")), -1);
}

TEST_F(PrinterEventsTest, OtherEventsDoNothing) {
  AddPrinter(qxtest::kModelA);
  EXPECT_TRUE(PrinterEventBody(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_DELETE, 0, 0));
  // A cache refresh is done only up to Windows 5.
  EXPECT_TRUE(PrinterEventBody(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
  EXPECT_EQ(Data(TEXT("PrinterData")), -1);
  // A printer that cannot be opened is skipped.
  EXPECT_TRUE(PrinterEventBody(const_cast<LPWSTR>(TEXT("No Such Printer")), PRINTER_EVENT_INITIALIZE, 0, 0));
}

TEST_F(PrinterEventsTest, SetPrintProcessorWhenInstalled) {
  AddPrinter(qxtest::kModelA);
  InstallProcessor();
  PRINTER_INFO_2W *info = GetPrinterInfo2(printer_);
  ASSERT_NE(info, nullptr);
  SetPrintProcessor(info);
  GlobalFree(info);
  EXPECT_EQ(Processor(), "QXPTPP3");
}

TEST_F(PrinterEventsTest, UpgradeRebuildsTheCaches) {
  AddPrinter(qxtest::kModelA);
  ASSERT_TRUE(Initialise());
  std::string global = CacheFile(TEXT("Common"), TEXT("InitDataFile1"));
  std::string model = CacheFile(qxtest::kModelA, TEXT("DefaultFile"));
  ASSERT_TRUE(DeleteFileW(qxtest::W(model).c_str()));
  // Written again by the upgrade's set-up.
  LPWSTR name = const_cast<LPWSTR>(kPrinter);
  EXPECT_TRUE(UpgradePrinterBody(1, reinterpret_cast<LPBYTE>(&name)));
  EXPECT_TRUE(Exists(global));
  EXPECT_TRUE(Exists(model));
  EXPECT_NE(FindModelEntry(qxtest::kModelA), nullptr);
}

TEST_F(PrinterEventsTest, UpgradeErrorsDeleteNothing) {
  AddPrinter(qxtest::kModelA);
  ASSERT_TRUE(Initialise());
  std::string global = CacheFile(TEXT("Common"), TEXT("InitDataFile1"));
  std::string model = CacheFile(qxtest::kModelA, TEXT("DefaultFile"));
  LPWSTR name = const_cast<LPWSTR>(kPrinter);
  LPWSTR unknown = const_cast<LPWSTR>(TEXT("No Such Printer"));
  LPWSTR none = nullptr;
  const struct {
    DWORD level;
    LPBYTE info;
  } cases[] = {{2, reinterpret_cast<LPBYTE>(&name)},
               {1, nullptr},
               {1, reinterpret_cast<LPBYTE>(&none)},
               {1, reinterpret_cast<LPBYTE>(&unknown)}};
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(UpgradePrinterBody(c.level, c.info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(Exists(global));
    EXPECT_TRUE(Exists(model));
  }
}

} // namespace
