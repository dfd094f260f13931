// Printer set-up on the initialise event and after a driver upgrade: the data
// folder and caches, default substitutions, first-run printer data, the print
// processor and the installed options of QELOPT.DAT.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>
#include "core_fixture.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "planted.h"
#include "print_time.h"
#include "printer_events.h"
#include "printer_queries.h"
#include "test_printer.h"

using namespace qxpt;
using qxtest::Narrow;

namespace {

class PrinterEventsTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Each test its own printer: the last printer the driver handled stays
    // its state for the rest of the process.
    static int serial = 0;
    name_ = qxtest::W("Office Colour " + std::to_string(++serial));
    qxtest::BecomeAdministrator();
    ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
    InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    CoreTest::TearDown();
  }
  void AddPrinter(const WCHAR *model, const WCHAR *dependentFiles = TEXT("")) {
    qxtest::TestPrinter t;
    t.printerName = name_.c_str();
    t.driverName = model;
    t.dataFile = TEXT("QXPT_F00.DLL");
    t.dependentFiles = dependentFiles;
    printer_ = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(printer_, nullptr);
  }
  void WriteOptionFile(const std::string &body) {
    root().writeFile("Windows/QELOPT.DAT", "[" + Narrow(name_.c_str()) + "]\n" + body);
  }
  BOOL Initialise() { return PrinterEventBody(Name(), PRINTER_EVENT_INITIALIZE, 0, 0); }
  long long Data(const WCHAR *name) { return qxtest::PrinterDword(printer_, name); }
  std::string Mirror(const WCHAR *key) {
    WCHAR text[64];
    GetPrivateProfileStringW((name_ + TEXT(", Device Option")).c_str(), key, TEXT("(none)"), text, 64, g_iniPath);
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
  // The host file's group and other mode bits.
  int Mode(const std::string &relative) {
    struct stat st {};
    EXPECT_EQ(stat(root().host(relative).c_str(), &st), 0) << relative;
    return int(st.st_mode & 077);
  }
  // The file's owner and its DACL as (identifier text, rights) in order.
  struct Security {
    std::string owner;
    std::vector<std::pair<std::string, DWORD>> aces;
  };
  static std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    std::string out = Narrow(text);
    LocalFree(text);
    return out;
  }
  Security SecurityOf(const WCHAR *path) {
    Security out;
    DWORD needed = 0;
    GetFileSecurityW(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> sd(needed ? needed : 1);
    EXPECT_TRUE(GetFileSecurityW(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.data(), needed,
                                 &needed));
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted) && owner) out.owner = SidText(owner);
    if (!GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted) || !dacl) return out;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE *ace = nullptr;
      if (GetAce(dacl, i, reinterpret_cast<LPVOID *>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE)
        out.aces.push_back({SidText(&ace->SidStart), ace->Mask});
    }
    return out;
  }
  LPWSTR Name() { return name_.data(); }
  std::basic_string<WCHAR> name_;
  HANDLE printer_ = nullptr;
};

// SYSTEM and the Administrators with full control, authenticated users with
// read and write access: neither running nor deleting the files.
const std::vector<std::pair<std::string, DWORD>> kSharedDacl = {
    {"S-1-5-18", 0x1F01FF}, {"S-1-5-32-544", 0x1F01FF}, {"S-1-5-11", 0x12019F}};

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

TEST_F(PrinterEventsTest, SettingFilesMayBeWrittenByEveryUser) {
  WriteDriverFile("QXPT.CAP", "[Capability]\r\nVarnoth QX-C3500 PCL=QXC3500\r\n[QXC3500]\r\nCCMInfoFile=QXC3500.CCM\r\n");
  WriteDriverFile("QXC3500.CCM", "[Color]\r\n");
  AddPrinter(qxtest::kModelA, TEXT("QXPT.CAP"));
  ASSERT_TRUE(Initialise());
  EXPECT_EQ(SecurityOf(g_iniPath).aces, kSharedDacl);
  std::basic_string<WCHAR> ccm = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXC3500.CCM");
  EXPECT_EQ(SecurityOf(ccm.c_str()).aces, kSharedDacl);
  // Users may read and write, not run; others nothing.
  EXPECT_EQ(Mode("ProgramData/QXPT/QXPT.INI"), 060);
  EXPECT_EQ(Mode(DriverFile("QXC3500.CCM")), 060);
  // A later profile write keeps them so: users still may not change the
  // permissions or the owner.
  const Security before = SecurityOf(g_iniPath);
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Later"), TEXT("Key"), TEXT("1"), g_iniPath));
  const Security after = SecurityOf(g_iniPath);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.aces, kSharedDacl);
  EXPECT_EQ(Mode("ProgramData/QXPT/QXPT.INI"), 060);
}

TEST_F(PrinterEventsTest, SettingFileOfAnotherOwnerIsTakenOverByTheAdministrators) {
  root().writeFile("ProgramData/QXPT/QXPT.INI", "[Other]\r\n");
  // Owned by another user who alone has access.
  PSID stranger = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(TEXT("S-1-5-21-7-8-9-1001"), &stranger));
  BYTE aclBuffer[128];
  PACL only = reinterpret_cast<PACL>(aclBuffer);
  ASSERT_TRUE(InitializeAcl(only, sizeof aclBuffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(only, ACL_REVISION, FILE_ALL_ACCESS, stranger));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES restore{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &restore.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &restore, 0, nullptr, nullptr));
  ASSERT_EQ(SetNamedSecurityInfoW(g_iniPath, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  stranger, nullptr, only, nullptr),
            DWORD(ERROR_SUCCESS));
  restore.Privileges[0].Attributes = 0;
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &restore, 0, nullptr, nullptr));
  ASSERT_EQ(SecurityOf(g_iniPath).owner, "S-1-5-21-7-8-9-1001");
  // The administrator may not change the DACL as it is.
  EXPECT_EQ(SetNamedSecurityInfoW(g_iniPath, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, only,
                                  nullptr),
            DWORD(ERROR_ACCESS_DENIED));

  AddPrinter(qxtest::kModelA);
  ASSERT_TRUE(Initialise());
  Security after = SecurityOf(g_iniPath);
  EXPECT_EQ(after.owner, "S-1-5-32-544");
  EXPECT_EQ(after.aces, kSharedDacl);
  // The privilege is back as it was: not enabled.
  BYTE buffer[1024];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size));
  auto *held = reinterpret_cast<TOKEN_PRIVILEGES *>(buffer);
  LUID take{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &take));
  bool found = false;
  for (DWORD i = 0; i < held->PrivilegeCount; ++i)
    if (held->Privileges[i].Luid.LowPart == take.LowPart) {
      found = true;
      EXPECT_FALSE(held->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED);
    }
  EXPECT_TRUE(found);
  CloseHandle(token);
  LocalFree(stranger);
}

TEST_F(PrinterEventsTest, PrintProcessorAtomAddedOnceOnTheFirstRun) {
  AddPrinter(qxtest::kModelA);
  EXPECT_EQ(GlobalFindAtomW(TEXT("QXPTPP3")), 0);
  ASSERT_TRUE(Initialise());
  ATOM atom = GlobalFindAtomW(TEXT("QXPTPP3"));
  EXPECT_GE(atom, 0xC000);
  ASSERT_TRUE(Initialise());
  // One reference only: the second event added none.
  EXPECT_EQ(GlobalDeleteAtom(atom), 0);
  EXPECT_EQ(GlobalFindAtomW(TEXT("QXPTPP3")), 0);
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
  EXPECT_TRUE(PrinterEventBody(Name(), PRINTER_EVENT_DELETE, 0, 0));
  // A cache refresh is done only up to Windows 5.
  EXPECT_TRUE(PrinterEventBody(Name(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
  EXPECT_EQ(Data(TEXT("PrinterData")), -1);
  // A printer that cannot be opened is skipped.
  EXPECT_TRUE(PrinterEventBody(const_cast<LPWSTR>(TEXT("No Such Printer")), PRINTER_EVENT_INITIALIZE, 0, 0));
}

TEST_F(PrinterEventsTest, CacheRefreshTakesTheSpoolerLibraryFromTheSystemFolderOnly) {
  // Beside the program (the fixture's stands in the driver folder), where a
  // bare name is looked for first. It has no impersonation entries, which
  // would fail the event.
  qxtest::PlantModule(root(), DriverFile("spoolss.dll"));
  AddPrinter(qxtest::kModelA);
  PlatSetWindowsVersion(5, 1, 2600, nullptr);
  EXPECT_TRUE(PrinterEventBody(Name(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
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
  LPWSTR name = Name();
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
  LPWSTR name = Name();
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
