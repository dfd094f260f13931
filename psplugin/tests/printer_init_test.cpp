// Printer initialisation: the driver's printer data, the users' access to the
// files they write, the output option in the default DEVMODE and the
// installed options of QELOPT.DAT in FeatureKeyword.
#include "machine_root.h"
#include "planted.h"
#include "plugin_object.h"
#include "printer_init.h"
#include "ps_printer.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;
using pstest::kPrinter;
// The driver folder as Windows calls see it, while the fixture's `dir` is the same folder as a
// host path for std::filesystem. The closing backslash lets a bare file name be appended.
const std::basic_string<WCHAR> kDir = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\");

Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }
// A literal with its embedded NULs (the closing one left out).
template <size_t N> std::string L(const char (&s)[N]) { return std::string(s, N - 1); }

// SetUp only lays out the files. Each test adds the printer itself, because adding it already runs
// the initialisation, so capability values, option file and file access that it should find must
// be prepared before AddPrinter.
class PsPrinterInit : public qxtest::MachineRootTest {
protected:
  fs::path dir;
  HANDLE printer = nullptr;

  void SetUp() override {
    MachineRootTest::SetUp();
    dir = root().host(pstest::kFolder);
    pstest::InstallPsFiles(dir);
    // InstallPsFiles does not copy this file, so it is written here for the test of the users'
    // access.
    std::ofstream(dir / "QXCCM.INI") << "[Color]\r\nSettingNum=0\r\n";
  }
  // The handle is closed while the machine root still exists. The reset of the failing spooler
  // call is repeated here because an ASSERT that stops a test would skip the test's own reset.
  void TearDown() override {
    if (printer) ClosePrinter(printer);
    PlatFailSpoolCall("SetPrinterDataW", 0, 0);
    MachineRootTest::TearDown();
  }
  // The handle stays open for the helpers below until TearDown closes it. A failed ASSERT_NE
  // returns from this helper only, so the calling test runs on with a null handle.
  void AddPrinter() {
    printer = qxtest::AddTestPrinter(root(), pstest::PsPrinter());
    ASSERT_NE(printer, nullptr);
  }
  // Widens the strings character by character, so key and value must be plain ASCII.
  void SetCap(const std::string &key, const std::string &value) {
    ASSERT_TRUE(WritePrivateProfileStringW(TEXT("QXC3500PS"), std::basic_string<WCHAR>(key.begin(), key.end()).c_str(),
                                           std::basic_string<WCHAR>(value.begin(), value.end()).c_str(),
                                           (kDir + TEXT("QXPT.CAP")).c_str()));
  }
  // Opening the stream truncates the file, so each call replaces the former options. The section
  // name is that of the printer in kPrinter.
  void WriteOptionFile(const std::string &keys) {
    std::ofstream(root().host("Windows/qelopt.dat")) << "[Varnoth QX-C3500 PS]\r\n" << keys;
  }
  // Reads the raw bytes, embedded NULs included, and trims the buffer to the stored size, so a
  // 252-byte value gives 252 bytes. A missing value, or one longer than 256 bytes, makes the call
  // fail and gives an empty result.
  Bytes FeatureKeyword() {
    Bytes b(256);
    DWORD type = 0, need = 0;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("FeatureKeyword")), &type, b.data(), DWORD(b.size()), &need) !=
        ERROR_SUCCESS)
      return {};
    b.resize(need);
    return b;
  }
  void SetFeatureKeyword(const Bytes &b) {
    ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("FeatureKeyword")), REG_BINARY,
                              const_cast<BYTE *>(b.data()), DWORD(b.size())),
              DWORD(ERROR_SUCCESS));
  }
  // Asks for the size first, then fetches. The DEVMODE lies inside `info`, which ends with this
  // method, so its bytes are copied out. The copy takes dmSize plus dmDriverExtra, since the tests
  // look at private data behind the public part. Empty if the call fails or the printer has no
  // global DEVMODE.
  Bytes GlobalDevMode() {
    DWORD need = 0;
    GetPrinterW(printer, 8, nullptr, 0, &need);
    Bytes info(need ? need : 1);
    if (!need || !GetPrinterW(printer, 8, info.data(), need, &need)) return {};
    const DEVMODEW *dm = reinterpret_cast<PRINTER_INFO_8W *>(info.data())->pDevMode;
    if (!dm) return {};
    const BYTE *p = reinterpret_cast<const BYTE *>(dm);
    return Bytes(p, p + dm->dmSize + dm->dmDriverExtra);
  }
  // Taken by value because PRINTER_INFO_8W wants a writable pointer, and the caller's bytes stay
  // untouched.
  void SetGlobalDevMode(Bytes dm) {
    PRINTER_INFO_8W p8{reinterpret_cast<DEVMODEW *>(dm.data())};
    ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&p8), 0));
  }
  // Runs the initialisation directly, without a spooler event. The tests expect 0 for success and
  // 1 when the "Protocol" write fails.
  DWORD Init() { return psui::InitialisePrinter(const_cast<LPWSTR>(kPrinter)); }

  // Owner and DACL as one self-relative block without outside pointers, so two results can be
  // compared byte by byte. Empty when the descriptor cannot be read.
  static Bytes Security(const std::basic_string<WCHAR> &path) {
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    Bytes sd(needed ? needed : 1);
    if (!needed || !GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.data(),
                                     needed, &needed))
      sd.clear();
    return sd;
  }
  // The access the Users group is allowed on the file.
  static ACCESS_MASK UsersAllowed(const std::basic_string<WCHAR> &path) {
    Bytes sd = Security(path), sid(SECURITY_MAX_SID_SIZE);
    DWORD n = DWORD(sid.size());
    if (sd.empty() || !CreateWellKnownSid(WinBuiltinUsersSid, nullptr, sid.data(), &n)) return 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted);
    ACCESS_MASK mask = 0;
    // Joins the masks of the allow entries for the group. A null DACL skips the loop and gives 0.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
      void *ace = nullptr;
      GetAce(dacl, i, &ace);
      auto *a = static_cast<ACCESS_ALLOWED_ACE *>(ace);
      // The type is tested first because the SID is found at SidStart only in entries of this
      // layout. SidStart is the first DWORD of the SID itself, hence its address.
      if (a->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&a->SidStart, sid.data())) mask |= a->Mask;
    }
    return mask;
  }
  // Only the Administrators may use the file.
  static void AdministratorsOnly(const std::basic_string<WCHAR> &path) {
    Bytes sid(SECURITY_MAX_SID_SIZE);
    DWORD n = DWORD(sid.size());
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid.data(), &n));
    // An ACL must be DWORD-aligned. The space is ample: 8 bytes of ACL header, 8 of entry header
    // and mask, and 16 for the Administrators SID make 32.
    alignas(4) BYTE buffer[128];
    auto *acl = reinterpret_cast<PACL>(buffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid.data()));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr),
              DWORD(ERROR_SUCCESS));
    // Without this check, a later expectation that Users have access could be met by access they
    // had all along, for instance through an inherited entry.
    ASSERT_FALSE(ReadWrite(UsersAllowed(path)));
  }
  static bool ReadWrite(ACCESS_MASK m) {
    return (m & (GENERIC_READ | FILE_GENERIC_READ)) && (m & (GENERIC_WRITE | FILE_GENERIC_WRITE));
  }
};

// The value is a run of entries, each keyword NUL option NUL line feed, closed by two more NULs.
// The cases show that a keyword counts only at the start of an entry, and that a cut-off last
// entry is completed with its line feed and the closing NULs.
TEST(PsFeatureKeyword, RewritesStayInsideTheValueAndItsLimit) {
  struct Case {
    const char *name;
    std::string in, keyword, option, out;
  } cases[] = {
      {"replaced in place", L("QEHDD\0False\0\nQEFinisher\0False\0\n\0\0"), "QEHDD", "True",
       L("QEHDD\0True\0\nQEFinisher\0False\0\n\0\0")},
      {"exact case and whole keyword", L("QEHDDX\0False\0\nqehdd\0False\0\n\0\0"), "QEHDD", "True",
       L("QEHDDX\0False\0\nqehdd\0False\0\n\0\0")},
      {"old option without line feed ends with the bytes", L("QEHDD\0Fal"), "QEHDD", "True",
       L("QEHDD\0True\0\n\0\0")},
      {"an option naming the keyword is no entry", L("A\0QEHDD\0\nQEHDD\0x\0\n\0\0"), "QEHDD", "True",
       L("A\0QEHDD\0\nQEHDD\0True\0\n\0\0")},
      {"keyword without its NUL", L("QEHDD"), "QEHDD", "True", L("QEHDD")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = B(c.in);
    psui::RewriteFeatureKeyword(b, c.keyword.c_str(), c.option);
    EXPECT_EQ(std::string(b.begin(), b.end()), c.out);
  }
  // A 250-byte value whose rewrite would pass 256 bytes stays as it was.
  std::string filler = "QEFiller" + std::string(1, '\0') + std::string(227, 'x') + L("\0\n");
  // The filler has 8 + 1 + 227 + 2 = 238 bytes, the QEHDD entry 13 and the end 2, together 253.
  // "Installed" is 4 bytes longer than "False" and gives 257, over the limit of 256; "True" is one
  // shorter and gives 252.
  std::string full = filler + L("QEHDD\0False\0\n") + L("\0\0");
  ASSERT_EQ(full.size(), 253u);
  Bytes b = B(full);
  EXPECT_FALSE(psui::RewriteFeatureKeyword(b, "QEHDD", "Installed"));  // 4 bytes more: 257
  // The refused rewrite must leave the bytes whole, as the next call starts from the same 253.
  EXPECT_EQ(std::string(b.begin(), b.end()), full);
  EXPECT_TRUE(psui::RewriteFeatureKeyword(b, "QEHDD", "True"));  // 252
  EXPECT_EQ(b.size(), 252u);
}

TEST(PsFeatureKeyword, InstalledOptionsAndTrays) {
  // The literal is split after "\0" because a digit right behind it would be read as part of the
  // octal escape: "\00" is one NUL, not a NUL and a "0".
  const std::string all = L("QEHDD\0False\0\nQEOptionDuplex\0False\0\nQEOptionTray\0" "0\0\n") +
                          L("QEFinisher\0False\0\nQEOptionMPF\0False\0\nQEPunchUnit\0None\0\n") +
                          L("QEJobLimit\0False\0\n\0\0");
  Bytes b = B(all);
  // The values are, in order, the installed-options bits, memory, hard disk, punch type and job
  // limitation. 0x70 switches on MPF, duplex and finisher but no tray; the last argument tells
  // whether the system is Vista or later.
  psui::RewriteInstalledOptions(b, {0x70, 0, 0, 2, 1}, FALSE);
  std::string s(b.begin(), b.end());
  for (const char *entry : {"QEOptionMPF\0True\0\n", "QEOptionDuplex\0True\0\n", "QEFinisher\0True\0\n",
                            "QEPunchUnit\0Type2\0\n", "QEOptionTray\0" "0\0\n", "QEHDD\0False\0\n",
                            "QEJobLimit\0True\0\n"}) {
    // The entries hold NULs, so strlen would stop after the keyword. The scan ends at a NUL
    // followed by a line feed: for "QEOptionMPF\0True\0\n" that is index 16, and len + 2 = 18
    // bytes cover the whole entry.
    size_t len = 0;
    while (entry[len] || entry[len + 1] != '\n') ++len;  // up to the option's NUL
    EXPECT_NE(s.find(std::string(entry, len + 2)), std::string::npos) << entry;
  }
  EXPECT_EQ(s.find("InstalledMemory"), std::string::npos);  // no entry, none added
  // On Vista and later job limitation is always off; memory only when set.
  b = B(all + "");
  // Takes off the two closing NULs so that a memory entry can be appended and the value closed
  // again behind it.
  b.resize(b.size() - 2);
  std::string withMemory = std::string(b.begin(), b.end()) + L("InstalledMemory\0" "256MB\0\n\0\0");
  b = B(withMemory);
  psui::RewriteInstalledOptions(b, {0, 512, 1, 7, 1}, TRUE);
  s.assign(b.begin(), b.end());
  EXPECT_NE(s.find(L("QEJobLimit\0False\0\n")), std::string::npos);
  EXPECT_NE(s.find(L("InstalledMemory\0" "512MB\0\n")), std::string::npos);
  EXPECT_NE(s.find(L("QEHDD\0True\0\n")), std::string::npos);
  EXPECT_NE(s.find(L("QEPunchUnit\0None\0\n")), std::string::npos);  // type 7: none
  // The number follows the highest of the low four bits, not how many are set: 5 is binary 0101
  // and gives 3, not 2. The bits of 0x70 lie above them and give 0.
  const std::pair<DWORD, DWORD> trays[] = {{0, 0}, {1, 1}, {3, 2}, {5, 3}, {8, 4}, {0x70, 0}, {0x7F, 4}};
  for (auto [installed, n] : trays) EXPECT_EQ(psui::OptionalTrays(installed), n) << installed;
}

// Only a dot behind the last backslash starts an extension, so the one in "Driver.v2" stays. A
// name without an extension gets .PPD appended, and "A.B.INI" loses its last part only.
TEST(PsFeatureKeyword, ThePpdPathReplacesTheFileNamesExtension) {
  const std::pair<const WCHAR *, const WCHAR *> cases[] = {
      {TEXT("C:\\D\\3\\QXU027.INI"), TEXT("C:\\D\\3\\QXU027.PPD")},
      {TEXT("C:\\Driver.v2\\3\\QXU027.INI"), TEXT("C:\\Driver.v2\\3\\QXU027.PPD")},
      {TEXT("C:\\D.x\\3\\QXU027"), TEXT("C:\\D.x\\3\\QXU027.PPD")},
      {TEXT("C:\\D\\3\\A.B.INI"), TEXT("C:\\D\\3\\A.B.PPD")},
  };
  for (auto [ini, ppd] : cases) EXPECT_EQ(psui::PpdPathFor(ini), std::basic_string<WCHAR>(ppd));
}

// Init is not called here: adding the printer must bring about all that is checked below, so the
// files are prepared first.
TEST_F(PsPrinterInit, TheSpoolersEventPreparesDataFilesDevmodeAndOptions) {
  SetCap("PSOutputOpt", "2");
  // 112 is 0x70: MPF, duplex and finisher, with no optional tray.
  WriteOptionFile("Installed=112\r\nPunchType=2\r\nHard Disk=1\r\n");
  for (const WCHAR *f : {TEXT("QXPS3500.INI"), TEXT("QXPS3500.PPD"), TEXT("QXCCM.INI")}) AdministratorsOnly(kDir + f);
  // The attribute blocks writing whatever the DACL grants, so the initialisation has to clear it
  // as well as open the access.
  SetFileAttributesW((kDir + TEXT("QXPS3500.INI")).c_str(), FILE_ATTRIBUTE_READONLY);
  const Bytes ppdBefore = Security(kDir + TEXT("QXPS3500.PPD"));
  AddPrinter();
  EXPECT_EQ(qxtest::PrinterDword(printer, TEXT("Protocol")), 4);
  // Filled with 'x' so that a NUL found in the first place afterwards must come from the call.
  WCHAR text[8] = {TEXT('x')};
  DWORD type = 0, need = 0;
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("SPLUserModePrinterDriver")), &type,
                            reinterpret_cast<LPBYTE>(text), sizeof text, &need),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(text[0], 0);  // the plug-in carries no string 30000
  // Users may write the INI and the colour-settings file, not the PPD.
  EXPECT_TRUE(ReadWrite(UsersAllowed(kDir + TEXT("QXPS3500.INI"))));
  EXPECT_FALSE(GetFileAttributesW((kDir + TEXT("QXPS3500.INI")).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(ReadWrite(UsersAllowed(kDir + TEXT("QXCCM.INI"))));
  EXPECT_EQ(Security(kDir + TEXT("QXPS3500.PPD")), ppdBefore);
  EXPECT_FALSE(ReadWrite(UsersAllowed(kDir + TEXT("QXPS3500.PPD"))));
  // The output option in the global DEVMODE, its orientation as it was.
  Bytes dm = GlobalDevMode();
  // Guards the index below. Byte 344 lies beyond the 220 bytes of a DEVMODEW, in the driver's
  // private data.
  ASSERT_GT(dm.size(), 348u);
  EXPECT_EQ(dm[344], 2);
  EXPECT_EQ(reinterpret_cast<DEVMODEW *>(dm.data())->dmOrientation, DMORIENT_PORTRAIT);
  // The installed options, as the driver reads them in a document sheet.
  Bytes fk = FeatureKeyword();
  std::string s(fk.begin(), fk.end());
  EXPECT_NE(s.find(L("QEOptionMPF\0True\0\n")), std::string::npos);
  EXPECT_NE(s.find(L("QEPunchUnit\0Type2\0\n")), std::string::npos);
  // The size is kept as a separate value and has to follow each rewrite that changes the length.
  EXPECT_EQ(qxtest::PrinterDword(printer, TEXT("FeatureKeywordSize")), LONG(fk.size()));
  ASSERT_GE(fk.size(), 2u);
  EXPECT_EQ(fk[fk.size() - 1], 0);
  EXPECT_EQ(fk[fk.size() - 2], 0);
  // Asks the driver host instead of searching the bytes again, which shows that it can still parse
  // the rewritten value.
  pstest::RunDocumentSheet([&](HWND, psui::DocumentSheetContext &c) {
    EXPECT_EQ(pstest::DriverSetting(c, "QEHDD"), "True");
    EXPECT_EQ(pstest::DriverSetting(c, "QEFinisher"), "True");
    EXPECT_EQ(pstest::DriverSetting(c, "QEOptionTray"), "0");
  });
}

// The order of the cases matters: "5" and "-1" are out of range and must leave the 1 set
// beforehand, while 2, 0 and 3 are taken over. The last one leaves 3, which the failure check
// further down relies on.
TEST_F(PsPrinterInit, OutputOptionTableAndWritesOfProtocol) {
  AddPrinter();
  Bytes dm = GlobalDevMode();
  ASSERT_GT(dm.size(), 348u);
  dm[344] = 1;
  // Landscape differs from the orientation a new printer has here, so a DEVMODE rebuilt from
  // defaults would be noticed.
  reinterpret_cast<DEVMODEW *>(dm.data())->dmOrientation = DMORIENT_LANDSCAPE;
  SetGlobalDevMode(dm);
  struct Case {
    const char *value;
    BYTE expected;
  } cases[] = {{"5", 1}, {"-1", 1}, {"2", 2}, {"0", 0}, {"3", 3}};
  for (const Case &c : cases) {
    SetCap("PSOutputOpt", c.value);
    EXPECT_EQ(Init(), 0u);
    dm = GlobalDevMode();
    EXPECT_EQ(dm[344], c.expected) << c.value;
    EXPECT_EQ(reinterpret_cast<DEVMODEW *>(dm.data())->dmOrientation, DMORIENT_LANDSCAPE);
  }
  // "Protocol" already 4 and the user-mode value present: no printer-data write.
  PlatFailSpoolCall("SetPrinterDataW", 1, ERROR_ACCESS_DENIED);
  // This test has written no option file yet, so the installed options ask for no write either.
  EXPECT_EQ(Init(), 0u);
  PlatFailSpoolCall("SetPrinterDataW", 0, 0);
  // A failing "Protocol" write fails the initialisation and changes nothing further.
  DWORD zero = 0;
  // With 0 stored, the next initialisation has to write "Protocol" again, and that is the write
  // made to fail.
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("Protocol")), REG_DWORD, reinterpret_cast<LPBYTE>(&zero),
                            sizeof zero),
            DWORD(ERROR_SUCCESS));
  // Output option and hard disk now both have a change waiting. If the DEVMODE still holds 3 and
  // FeatureKeyword is the same after the failure, the initialisation stopped before either step.
  SetCap("PSOutputOpt", "1");
  WriteOptionFile("Hard Disk=1\r\n");
  const Bytes fk = FeatureKeyword();
  PlatFailSpoolCall("SetPrinterDataW", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Init(), 1u);
  PlatFailSpoolCall("SetPrinterDataW", 0, 0);
  EXPECT_EQ(qxtest::PrinterDword(printer, TEXT("Protocol")), 0);
  EXPECT_EQ(GlobalDevMode()[344], 3);
  EXPECT_EQ(FeatureKeyword(), fk);
  // Through the plug-in's event: E_FAIL, then success.
  auto *obj = new psui::UiPluginObject;
  PlatFailSpoolCall("SetPrinterDataW", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(obj->PrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0), E_FAIL);
  PlatFailSpoolCall("SetPrinterDataW", 0, 0);
  // The same event without the failure makes up for all that was waiting: "Protocol" 4, output
  // option 1 and QEHDD True, as checked below.
  EXPECT_EQ(obj->PrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0), S_OK);
  EXPECT_EQ(obj->PrinterEvent(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_DELETE, 0, 0), S_OK);
  obj->Release();
  EXPECT_EQ(qxtest::PrinterDword(printer, TEXT("Protocol")), 4);
  EXPECT_EQ(GlobalDevMode()[344], 1);
  Bytes now = FeatureKeyword();
  std::string s(now.begin(), now.end());
  EXPECT_NE(s.find(L("QEHDD\0True\0\n")), std::string::npos);
  // A printer that cannot be opened counts as success.
  EXPECT_EQ(psui::InitialisePrinter(const_cast<LPWSTR>(TEXT("No Such Printer"))), 0u);
}

TEST_F(PsPrinterInit, TheSpoolerLibraryComesFromTheSystemFolderOnly) {
  // Beside a program in a folder its user may write, where a bare name is
  // looked for first.
  PlatSetProgramPath(TEXT("C:\\Users\\Public\\Apps\\viewer.exe"));
  // Planted before the printer is added, because adding it runs the initialisation that needs the
  // library.
  qxtest::PlantModule(root(), "Users/Public/Apps/spoolss.dll");
  SetCap("PSOutputOpt", "2");
  AddPrinter();
  Bytes dm = GlobalDevMode();
  ASSERT_GT(dm.size(), 348u);
  // Shows that the DEVMODE step really ran, so the empty list of planted loads does not come from
  // a skipped step.
  EXPECT_EQ(dm[344], 2);
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
}

// The process's privileges (identifier, enabled) as its token lists them.
std::vector<std::pair<DWORD, bool>> Privileges() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE buffer[2048];
  DWORD size = 0;
  std::vector<std::pair<DWORD, bool>> out;
  // The list keeps the token's order, so comparing two of them compares the order too. If the
  // query fails, it is empty.
  if (GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size)) {
    auto *held = reinterpret_cast<TOKEN_PRIVILEGES *>(buffer);
    for (DWORD i = 0; i < held->PrivilegeCount; ++i)
      out.push_back({held->Privileges[i].Luid.LowPart, (held->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0});
  }
  CloseHandle(token);
  return out;
}

TEST_F(PsPrinterInit, OpeningTheFilesToUsersLeavesTheProcessPrivilegesAsTheyWere) {
  AdministratorsOnly(kDir + TEXT("QXPS3500.INI"));
  AddPrinter();
  // One privilege switched on beforehand stays on; take-ownership is never used.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  // If the initialisation ended by switching privileges off instead of putting back their former
  // state, this one would be lost and the comparison would fail. Its LUID is looked up because the
  // value belongs to the running system.
  TOKEN_PRIVILEGES restore{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &restore.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &restore, 0, nullptr, nullptr));
  // The change belongs to the process token, not to this handle, so it outlasts the close.
  CloseHandle(token);
  const auto before = Privileges();
  LUID take{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &take));
  // Take-ownership must be held and switched off beforehand, otherwise the equal lists below would
  // say nothing about it. This also rules out two empty lists.
  ASSERT_NE(std::find(before.begin(), before.end(), std::pair<DWORD, bool>{take.LowPart, false}), before.end());
  EXPECT_EQ(Init(), 0u);
  EXPECT_EQ(Privileges(), before);
  EXPECT_TRUE(ReadWrite(UsersAllowed(kDir + TEXT("QXPS3500.INI"))));
}

TEST_F(PsPrinterInit, AFeatureKeywordThatWouldOverflowIsLeftAlone) {
  AddPrinter();
  std::string filler = "QEFiller" + std::string(1, '\0') + std::string(227, 'x') + L("\0\n");
  const std::string full = filler + L("QEHDD\0False\0\n") + L("\0\0");
  SetFeatureKeyword(B(full));
  WriteOptionFile("Hard Disk=1\r\nRandom Access Memory=512\r\n");
  EXPECT_EQ(Init(), 0u);
  Bytes fk = FeatureKeyword();
  // QEHDD shrinks from "False" to "True", 253 to 252 bytes, and is rewritten. The value has no
  // InstalledMemory entry, so the 512 adds nothing.
  EXPECT_EQ(std::string(fk.begin(), fk.end()), filler + L("QEHDD\0True\0\n\0\0"));
  // No option file: the options stay as they are.
  fs::remove(root().host("Windows/qelopt.dat"));
  // Puts "False" back, since a value already at "True" could not show whether a rewrite took
  // place.
  SetFeatureKeyword(B(full));
  EXPECT_EQ(Init(), 0u);
  fk = FeatureKeyword();
  EXPECT_EQ(std::string(fk.begin(), fk.end()), full);
}

} // namespace
