// The document events of QXPT_UI as GDI drives them through printer DCs of
// the recording test driver: the escapes the driver receives, the job the
// spooler files, the DEVMODE the driver is enabled with, the printer's stored
// DEVMODE and the event log.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "core_fixture.h"
#include "failing_new.h"
#include "ddidriver.h"
#include "devmode.h"
#include "event_log.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "private_escapes.h"
#include "test_printer.h"

namespace {

using namespace qxpt;
using qxtest::W;

const WCHAR kPrinter[] = TEXT("QX Events");
const WCHAR kJapanese[] = TEXT("QX Events J");

struct Escape {
  int code;
  std::string hex;  // "-" for no input
  bool operator==(const Escape &o) const { return code == o.code && hex == o.hex; }
};
std::ostream &operator<<(std::ostream &os, const Escape &e) { return os << e.code << " " << e.hex; }

std::string Hex(const void *data, size_t size) {
  if (!size) return "-";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    BYTE b = static_cast<const BYTE *>(data)[i];
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
std::string Hex(const std::string &text) { return Hex(text.data(), text.size()); }
std::string Unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

class DocumentEventsTest : public qxtest::CoreTest {
protected:
  HMODULE drv = nullptr, ui = nullptr;
  TestDrvConfig cfg;

  void SetUp() override {
    CoreTest::SetUp();
    InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
    InstallFile(QX_DDIDRV_FILE, "QXDDIDRV.DLL");
    InstallFile(QX_YRJOBINF_FILE, "YRJOBINF.DLL");
    InstallFile(QX_QXJIWMK_FILE, "QXJIWMK.DLL");
    InstallFile(QX_QXUAUTH_FILE, "QXUAUTH.DLL");
    WriteCap("");
    qxtest::BecomeAdministrator();
    PlatIdentity id;
    PlatGetIdentity(&id);
    id.userName = "alice";
    id.computerName = "QXPC";
    id.hostAddress = "10.1.2.3";
    id.dnsDomain = nullptr;
    const BYTE adapter[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::memcpy(id.adapterAddress, adapter, 6);
    PlatSetIdentity(&id);
    SYSTEMTIME t{2000, 1, 6, 1, 0, 1, 40, 0};
    PlatSetSystemTime(&t);
    PlatTestPort port{};
    ASSERT_TRUE(PlatAddTestPort(TEXT("TEST1:"), &port));
    ASSERT_TRUE(PlatAddTestPort(TEXT("USB001"), &port));
    AddPrinter(kPrinter, qxtest::kModelA, TEXT("TEST1:"));
    std::basic_string<WCHAR> folder = qxtest::kDriverFolder;
    drv = LoadLibraryW((folder + TEXT("QXDDIDRV.DLL")).c_str());
    // The application keeps the library loaded between its DCs.
    ui = LoadLibraryW((folder + TEXT("QXPT_UI.DLL")).c_str());
    ASSERT_TRUE(drv && ui);
  }
  void TearDown() override {
    if (ui) FreeLibrary(ui);
    if (drv) FreeLibrary(drv);
    CoreTest::TearDown();
  }
  void WriteCap(const std::string &extra) {
    WriteDriverFile("QXPT.CAP", "[Capability]\r\nVarnoth QX-C3500 PCL=QXC3500\r\nVarnoth QX-J5100 PCL=QXJ5100\r\n"
                                "[QXC3500]\r\nJobInfoDll=YRJOBINF.DLL\r\nJobInfoEnc=UTF8\r\nJobInfoWMK=QXJIWMK.DLL\r\n"
                                "EFI_UserAuthDLL=QXUAUTH.DLL\r\n" +
                                    extra + "[QXJ5100]\r\nJobInfoDll=YRJOBINF.DLL\r\nJobInfoEnc=SJIS\r\n");
  }
  void AddPrinter(const WCHAR *name, const WCHAR *model, const WCHAR *port) {
    qxtest::TestPrinter t;
    t.printerName = name;
    t.driverName = model;
    t.driverPath = TEXT("QXDDIDRV.DLL");
    t.configFile = TEXT("QXPT_UI.DLL");
    t.dependentFiles = TEXT("QXPT.CAP");
    t.port = port;
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  template <class F> F Proc(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(drv, name)));
  }
  HDC Open(const WCHAR *printer = kPrinter, const DEVMODEW *dm = nullptr) {
    Proc<TestDrvConfigureFn>("TestDrvConfigure")(&cfg);
    Proc<TestDrvClearFn>("TestDrvClear")();
    return CreateDCW(TEXT("WINSPOOL"), printer, nullptr, dm);
  }
  std::vector<Escape> Escapes() {
    std::vector<Escape> out;
    std::istringstream in(Proc<TestDrvEscapesFn>("TestDrvEscapes")());
    for (std::string line; std::getline(in, line);) {
      size_t blank = line.find(' ');
      out.push_back({std::stoi(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return out;
  }
  void ClearLog() { Proc<TestDrvClearFn>("TestDrvClear")(); }
  // The DEVMODE the driver was last enabled with.
  DriverDevMode LastDevmode() {
    DWORD size = 0;
    const BYTE *bytes = Proc<TestDrvLastDevmodeFn>("TestDrvLastDevmode")(&size);
    DriverDevMode dm{};
    EXPECT_EQ(size, sizeof dm);
    if (size == sizeof dm) std::memcpy(&dm, bytes, size);
    return dm;
  }
  // The default record of a printer, as an application would get it.
  DriverDevMode Default(const WCHAR *printer = kPrinter) {
    DriverDevMode dm{};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr));
    EXPECT_EQ(BuildDefaultDevMode(&dm, printer, h), 1);
    ClosePrinter(h);
    return dm;
  }
  JOB_INFO_2W *Job(DWORD id, std::vector<BYTE> &buffer, const WCHAR *printer = kPrinter) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr));
    DWORD needed = 0;
    GetJobW(h, id, 2, nullptr, 0, &needed);
    buffer.assign(needed ? needed : 1, 0);
    BOOL ok = GetJobW(h, id, 2, buffer.data(), needed, &needed);
    ClosePrinter(h);
    return ok ? reinterpret_cast<JOB_INFO_2W *>(buffer.data()) : nullptr;
  }
  void SetWmk(const char *name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxjiwmk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
  }
  // The first page of a document on a DC made with dm; the escapes sent.
  std::vector<Escape> FirstPage(const DriverDevMode &dm, int *startPage = nullptr) {
    HDC dc = Open(kPrinter, &dm.pub);
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    int started = StartPage(dc);
    if (startPage) *startPage = started;
    std::vector<Escape> got = Escapes();
    if (started > 0) {
      EndPage(dc);
      EndDoc(dc);
    }
    DeleteDC(dc);
    return got;
  }
  static std::vector<std::string> Payloads(const std::vector<Escape> &escapes, int code) {
    std::vector<std::string> out;
    for (const Escape &e : escapes)
      if (e.code == code) out.push_back(e.hex);
    return out;
  }
  static std::string Ansi(const WCHAR *text) {
    char out[512] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
  }
};

TEST_F(DocumentEventsTest, FirstPageSendsEveryJobItemInOrder) {
  // Installed data the first page passes on whole, and the model's
  // substitution section.
  root().writeFile("Windows/System32/CAUCPNT.DAT", "colour T");
  root().writeFile("Windows/System32/CAUCPNV.DAT", std::string("colour\0V", 8));
  root().writeFile("Windows/System32/QEVCODE0.DAT", "code 0");
  root().writeFile("Windows/System32/QEVCODE2.DAT", "code 2");
  const WCHAR section[] = TEXT("Varnoth QX-C3500 PCL,TrueType Substitutions");
  ASSERT_TRUE(WritePrivateProfileStringW(section, TEXT("Arial"), TEXT("3"), g_iniPath));
  ASSERT_TRUE(WritePrivateProfileStringW(section, TEXT("Times New Roman"), TEXT("x"), g_iniPath));
  HDC dc = Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  const DriverDevMode dm = LastDevmode();
  // No caller's DEVMODE: the model default with the current version stamps.
  const DriverDevMode model = Default();
  EXPECT_EQ(dm.pub.dmSize + dm.pub.dmDriverExtra, 4052);
  EXPECT_EQ(std::memcmp(&dm.priv.verInitData2, &model.priv.verInitData2, 12), 0);
  EXPECT_EQ(dm.priv.pagesPerSheet, model.priv.pagesPerSheet);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  std::vector<Escape> got = Escapes();
  EXPECT_TRUE(DeleteDC(dc));

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  ASSERT_EQ(sizeof version, 148u);
  // The job-information lines are the library's own; checked apart below.
  std::string lines;
  for (const Escape &e : got)
    if (e.code == 11050) lines = e.hex;
  std::vector<Escape> want = {
      {11055, "01000000"},  // STARTDOC: the stamp is on
      {11100, "-"},         // STARTDOCPOST: the paper value (0) as the input size
      {10200, Hex(&version, sizeof version)},
      {11023, "-"},
      {11050, lines},
      {11038, "-"},
  };
  const DevModePrivate &p = dm.priv;
  ASSERT_EQ(p.colourPrintingOn, 1);
  ASSERT_NE(p.sendColourSampleData, 0);
  ASSERT_EQ(p.truetypeFontSubstitutionActive, 1);
  ASSERT_EQ(p.overlayMode, 0);
  want.push_back({11011, Hex("colour T")});
  want.push_back({11012, "636f6c6f75720056"});
  want.push_back({11000, Hex(Ansi(p.jobNameEnteredPrint))});
  want.push_back({11033, Hex("code 0")});
  want.push_back({11035, Hex("code 2")});
  want.push_back({11023, "-"});
  want.push_back({11024, Hex("Report")});
  want.push_back({11030, Hex("TEST1:")});
  want.push_back({11039, Hex("100")});        // 2000-01-01 00:01:40 UTC
  want.push_back({11040, Hex("10.1.2.3")});   // TEST1: has no C, L or U: a network port
  want.push_back({11041, Hex("001b2c3d4e5f")});
  want.push_back({11051, "-"});
  // No user name in the DEVMODE: a guest, no DNS domain, logged in as alice.
  want.push_back({11052, Hex("AUTH:::2:0:")});
  want.push_back({11053, Hex("alice")});
  // Rows of 68 bytes: the face as 32 UTF-16 units, the printer font as i32
  // (a value that is no number gives 0).
  std::string rows;
  for (auto [face, font] : {std::pair{"Arial", 3}, std::pair{"Times New Roman", 0}}) {
    std::string row(68, '\0');
    for (size_t i = 0; face[i]; ++i) row[2 * i] = face[i];
    row[64] = char(font);
    rows += row;
  }
  want.push_back({10100, Hex(rows)});
  want.push_back({11045, "-"});  // ENDPAGE asks for the watermark settings
  want.push_back({11045, "-"});  // the second page sends nothing more
  EXPECT_EQ(got, want);

  std::string text = Unhex(lines);
  EXPECT_EQ(text.rfind("@PJL QELAUXJOBINFO DATA=\"", 0), 0u) << text;
  EXPECT_NE(text.find("UserName=alice\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DocumentName=Report\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MultiPage=1\"\r\n"), std::string::npos) << text;
  // A RAW job keeps the application's name for its job information.
  EXPECT_NE(text.find("ApplicationName=core_tests"), std::string::npos) << text;
}

TEST_F(DocumentEventsTest, PageEndsDrawTheWatermarkBetweenTheBracketsAndTheStampOnEveryPage) {
  SetWmk("Protected", 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxjiwmk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const WCHAR secret[] = TEXT("Secret");
  RegSetValueExW(key, TEXT("StampText"), 0, REG_SZ, reinterpret_cast<const BYTE *>(secret), sizeof secret);
  RegCloseKey(key);
  cfg.stampWord = 3;  // the renderer's settings: a watermark on the first page only
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  PlatRecordDC(dc, TRUE);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
  }
  std::string text(PlatGetDCRecord(dc, nullptr, 0), '\0');
  PlatGetDCRecord(dc, text.data(), DWORD(text.size()));
  std::vector<Escape> got = Escapes();
  EndDoc(dc);
  DeleteDC(dc);
  std::vector<int> marks;
  for (const Escape &e : got)
    if (e.code == 11045 || (e.code >= 10000 && e.code <= 10001) || e.code == 11046 || e.code == 11047)
      marks.push_back(e.code);
  EXPECT_EQ(marks, (std::vector<int>{11045, 10000, 11046, 11047, 10001, 11045}));
  // The stamp is filled after the watermark on both pages, outside the brackets.
  std::string stamps;
  for (size_t at = 0; (at = text.find("FillPath", at)) != std::string::npos; ++at) stamps += "F";
  EXPECT_EQ(stamps, "FF") << text;
  EXPECT_LT(text.find("ExtEscape(10001"), text.find("FillPath")) << text;
}

TEST_F(DocumentEventsTest, StampOffMarksTheSpooledNameAndGivesTheCallerItsOwn) {
  SetWmk("StampOn", 0);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  const WCHAR *own = TEXT("Report");
  DOCINFOW di{sizeof(DOCINFOW), own, nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  EXPECT_EQ(di.lpszDocName, own);
  std::vector<BYTE> buffer;
  JOB_INFO_2W *info = Job(DWORD(job), buffer);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::basic_string<WCHAR>(info->pDocument), std::basic_string<WCHAR>(TEXT("WMオフ/Report")));
  // A RAW job gets no parameters from the driver.
  EXPECT_TRUE(!info->pParameters || !*info->pParameters);
  std::vector<Escape> got = Escapes();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], (Escape{11055, "00000000"}));
  EXPECT_NE(got[1].code, 11055);
  EXPECT_GT(EndDoc(dc), 0);

  // A StartDoc that fails after the rename still gives the caller its name.
  PlatFailSpoolCall("StartDocPrinterW", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(StartDocW(dc, &di), SP_ERROR);
  EXPECT_EQ(di.lpszDocName, own);
  DeleteDC(dc);
}

TEST_F(DocumentEventsTest, EmfJobsGetTheApplicationNameAsOneParameterOrFailWithoutMemory) {
  // A program whose file name tries to add a parameter of its own.
  PlatSetProgramPath(TEXT("C:\\Apps\\Evil;JOBINFOWMK=1.exe"));
  SetWmk("Protected", 0);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Plan"), nullptr, TEXT("NT EMF 1.008"), 0};
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  std::vector<BYTE> buffer;
  JOB_INFO_2W *info = Job(DWORD(job), buffer);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->pParameters, nullptr);
  EXPECT_EQ(qxtest::Narrow(info->pParameters), "APPNAME=Evil JOBINFOWMK 1.exe;JOBINFOWMK=0;");
  AbortDoc(dc);

  SetWmk("Protected", 1);
  job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  info = Job(DWORD(job), buffer);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(qxtest::Narrow(info->pParameters), "APPNAME=Evil JOBINFOWMK 1.exe;JOBINFOWMK=1;");
  AbortDoc(dc);

  // The two parameters are stored with SetJob, the protection mark first: a
  // spooler out of memory fails StartDoc with nothing at the port; any other
  // refusal leaves the job without that piece, as before.
  struct Case {
    DWORD nth, error;
    const char *parameters;  // "" when StartDoc fails
  } cases[] = {
      {1, ERROR_NOT_ENOUGH_MEMORY, ""},
      {2, ERROR_NOT_ENOUGH_MEMORY, ""},
      {1, ERROR_ACCESS_DENIED, "APPNAME=Evil JOBINFOWMK 1.exe;"},
      {2, ERROR_ACCESS_DENIED, "JOBINFOWMK=1;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nth << " " << c.error);
    const DWORD port = PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0);
    PlatFailSpoolCall("SetJobW", c.nth, c.error);
    SetLastError(ERROR_SUCCESS);
    job = StartDocW(dc, &di);
    const DWORD error = GetLastError();
    PlatFailSpoolCall("SetJobW", 0, 0);
    if (!*c.parameters) {
      EXPECT_LE(job, 0);
      EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_EQ(PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0), port);
      continue;
    }
    ASSERT_GT(job, 0) << error;
    info = Job(DWORD(job), buffer);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(qxtest::Narrow(info->pParameters), c.parameters);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_GT(PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0), port);
  }
  DeleteDC(dc);
}

// Every allocation of a document failing in turn, with a renamed job (stamp
// off), a protection block, the application's name and a user-authentication
// packet: the document fails at the call that needed the memory, with
// ERROR_NOT_ENOUGH_MEMORY and nothing at the port, or reaches the renderer
// with the settings, the spooled name and every item of the unfailed run.
TEST_F(DocumentEventsTest, EveryAllocationFailingFailsTheDocumentOrKeepsWhatItCarries) {
  SetWmk("StampOn", 0);
  SetWmk("Protected", 1);
  PlatSetProgramPath(TEXT("C:\\Apps\\Editor.exe"));
  DriverDevMode dm = Default();
  dm.pub.dmCopies = 3;
  dm.pub.dmFields |= DM_COPIES;
  lstrcpyW(dm.priv.authUserName, TEXT("bob"));
  struct Run {
    std::string failed;  // the call that failed, or empty
    DWORD error = 0;
    std::basic_string<WCHAR> name;  // the job's name in the queue
    std::vector<Escape> escapes;
    std::string enabled;  // the DEVMODE the renderer was enabled with
    DWORD made = 0;
    DWORD port = 0;       // bytes at the port
  };
  auto print = [&](DWORD nth) {
    Run run;
    auto failed = [&run](const char *call) {
      run.failed = call;
      run.error = GetLastError();
    };
    PlatFailAllocation(nth);
    HDC dc = Open(kPrinter, &dm.pub);
    if (!dc) {
      failed("CreateDC");
    } else {
      DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
      const int job = StartDocW(dc, &di);
      if (job <= 0) {
        failed("StartDoc");
      } else {
        std::vector<BYTE> buffer;
        if (JOB_INFO_2W *info = Job(DWORD(job), buffer)) run.name = info->pDocument;
        if (StartPage(dc) <= 0) failed("StartPage");
        else if (EndPage(dc) <= 0) failed("EndPage");
        if (!run.failed.empty()) AbortDoc(dc);
        else if (EndDoc(dc) <= 0) failed("EndDoc");
      }
      run.escapes = Escapes();
      const DriverDevMode last = LastDevmode();
      run.enabled = Hex(&last, sizeof last);
      DeleteDC(dc);
    }
    run.made = PlatAllocationCount();
    PlatFailAllocation(0);
    run.port = PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0);
    return run;
  };
  const Run whole = print(0);
  ASSERT_EQ(whole.failed, "");
  EXPECT_TRUE(whole.name == TEXT("WMオフ/Report"));
  for (int code : {11050, 11052, 11024}) EXPECT_EQ(Payloads(whole.escapes, code).size(), 1u) << code;
  std::set<std::string> failedCalls;
  DWORD port = whole.port;
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const Run run = print(nth);
    if (run.failed.empty()) {
      EXPECT_TRUE(run.name == whole.name);
      EXPECT_EQ(run.escapes, whole.escapes);
      EXPECT_EQ(run.enabled, whole.enabled);
      EXPECT_GT(run.port, port);
    } else {
      EXPECT_EQ(run.error, DWORD(ERROR_NOT_ENOUGH_MEMORY)) << run.failed;
      EXPECT_EQ(run.port, port) << run.failed;
      failedCalls.insert(run.failed);
    }
    port = run.port;
    if (run.made < nth || HasFailure()) break;
  }
  // Memory runs out where the settings, the name and the job's items are made.
  for (const char *call : {"CreateDC", "StartDoc", "StartPage"}) EXPECT_EQ(failedCalls.count(call), 1u) << call;
}

TEST_F(DocumentEventsTest, ResetDuringAJobKeepsItsLayout) {
  DriverDevMode start = Default();
  start.pub.dmOrientation = DMORIENT_PORTRAIT;
  HDC dc = Open(kPrinter, &start.pub);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(LastDevmode().priv.pagesPerSheet, 1);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);

  DriverDevMode changed = start;
  changed.pub.dmOrientation = DMORIENT_LANDSCAPE;
  changed.priv.nupChoice = 1;  // two pages per sheet
  ClearLog();
  ASSERT_EQ(ResetDCW(dc, &changed.pub), dc);
  DriverDevMode during = LastDevmode();
  EXPECT_EQ(during.pub.dmOrientation, DMORIENT_LANDSCAPE);  // taken
  EXPECT_EQ(during.priv.pagesPerSheet, 1);                  // kept for the job
  EXPECT_EQ(during.priv.nupChoice, 0);
  EXPECT_EQ(Escapes().front(), (Escape{11037, "-"}));
  // After a reset the job information is not sent again, the substitution
  // table is.
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Varnoth QX-C3500 PCL,TrueType Substitutions"), TEXT("Arial"), TEXT("3"),
                                         g_iniPath));
  ClearLog();
  ASSERT_GT(StartPage(dc), 0);
  std::vector<Escape> got = Escapes();
  EXPECT_TRUE(Payloads(got, 11050).empty());
  EXPECT_EQ(Payloads(got, 10100).size(), 1u);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);

  // Between jobs the new layout is taken.
  ASSERT_EQ(ResetDCW(dc, &changed.pub), dc);
  EXPECT_EQ(LastDevmode().priv.pagesPerSheet, 2);
  DeleteDC(dc);
}

// Every allocation of CreateDC and StartDoc failing in turn: each call fails
// with ERROR_NOT_ENOUGH_MEMORY, or the job started keeps its layout through
// a ResetDC in its middle (settings CREATEDCPOST had no memory to file are
// filed at StartDoc).
TEST_F(DocumentEventsTest, ResetDuringAJobKeepsItsLayoutWhicheverAllocationFailed) {
  const DriverDevMode start = Default();
  DriverDevMode changed = start;
  changed.priv.nupChoice = 1;  // two pages per sheet
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    PlatFailAllocation(nth);
    HDC dc = Open(kPrinter, &start.pub);
    const int job = dc ? StartDocW(dc, &di) : 0;
    const DWORD error = GetLastError(), made = PlatAllocationCount();
    PlatFailAllocation(0);
    if (job <= 0) {
      EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
    } else {
      ASSERT_GT(StartPage(dc), 0);
      ASSERT_GT(EndPage(dc), 0);
      ASSERT_EQ(ResetDCW(dc, &changed.pub), dc);
      EXPECT_EQ(LastDevmode().priv.pagesPerSheet, 1);
      EndDoc(dc);
    }
    if (dc) DeleteDC(dc);
    if (made < nth || HasFailure()) break;
  }
}

TEST_F(DocumentEventsTest, StaleStoredDevmodeIsRepairedOncePerPrinter) {
  AddPrinter(TEXT("QX Other"), qxtest::kModelA, TEXT("TEST1:"));
  auto setStored = [&](const WCHAR *printer, SHORT version) {
    DriverDevMode dm = Default(printer);
    dm.priv.verDefaultFile = version;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &h, &all));
    PRINTER_INFO_9W level9{&dm.pub};
    PRINTER_INFO_8W level8{&dm.pub};
    ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&level8), 0));
    (void)level9;
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
    auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buffer.data());
    info->pDevMode = &dm.pub;
    ASSERT_TRUE(SetPrinterW(h, 2, buffer.data(), 0));
    ClosePrinter(h);
  };
  auto stored = [&](const WCHAR *printer) -> SHORT {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
    ClosePrinter(h);
    auto *dm = reinterpret_cast<PRINTER_INFO_2W *>(buffer.data())->pDevMode;
    if (!dm || dm->dmSize + dm->dmDriverExtra != 4052) return -1;
    return reinterpret_cast<DriverDevMode *>(dm)->priv.verDefaultFile;
  };
  const SHORT current = Default().priv.verDefaultFile;
  setStored(kPrinter, SHORT(current + 7));
  ASSERT_EQ(stored(kPrinter), current + 7);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DeleteDC(dc);
  EXPECT_EQ(stored(kPrinter), current);

  // Stale again: the same printer is not rewritten a second time.
  setStored(kPrinter, SHORT(current + 7));
  dc = Open();
  DeleteDC(dc);
  EXPECT_EQ(stored(kPrinter), current + 7);

  // A failed write on another printer is not retried either.
  setStored(TEXT("QX Other"), SHORT(current + 3));
  PlatFailSpoolCall("SetPrinterW", 1, ERROR_ACCESS_DENIED);
  dc = Open(TEXT("QX Other"));
  ASSERT_NE(dc, nullptr);
  DeleteDC(dc);
  EXPECT_EQ(stored(TEXT("QX Other")), current + 3);
  dc = Open(TEXT("QX Other"));
  DeleteDC(dc);
  EXPECT_EQ(stored(TEXT("QX Other")), current + 3);
}

TEST_F(DocumentEventsTest, JapaneseModelSendsCodePage932JobStrings) {
  PlatSetAnsiCodePage(932);
  AddPrinter(kJapanese, qxtest::kModelC, TEXT("USB001"));
  HDC dc = Open(kJapanese);
  ASSERT_NE(dc, nullptr);
  const WCHAR name[] = {0x5831, 0x544A, 0x66F8, '"', 0};  // 報告書 and a quote
  DOCINFOW di{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  std::vector<Escape> got = Escapes();
  auto payload = [&](int code) {
    for (const Escape &e : got)
      if (e.code == code) return e.hex;
    return std::string("missing");
  };
  EXPECT_EQ(payload(11024), Hex("\x95\xf1\x8d\x90\x8f\x91 "));
  EXPECT_EQ(payload(11030), Hex("USB001"));
  EXPECT_EQ(payload(11040), Hex("USB001"));  // a local port sends its name as the host
  AbortDoc(dc);
  DeleteDC(dc);
  PlatSetAnsiCodePage(1252);
}

TEST_F(DocumentEventsTest, FaultInsideTheEventsIsReportedAndFails) {
  SetWmk("Fault", EXCEPTION_ACCESS_VIOLATION);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(dc, &di), SP_ERROR);
  auto events = qxtest::ReadEventLog(root());
  ASSERT_EQ(events.size(), 1u);
  const qxtest::EventRecord &e = events[0];
  EXPECT_EQ(e.source + " " + e.type + " " + std::to_string(e.category) + " " + std::to_string(e.eventId),
            "QXPT_UI Error 1006 " + std::to_string(EXCEPTION_ACCESS_VIOLATION));
  ASSERT_EQ(e.strings.size(), 1u);
  const std::string &text = e.strings[0];
  EXPECT_EQ(text.rfind("CODE 0xC0000005 / DLL ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 5), "/ID 1") << text;
  // The DC goes on: the next document prints.
  SetWmk("Fault", 0);
  EXPECT_GT(StartDocW(dc, &di), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

TEST_F(DocumentEventsTest, PrintTimeJobPromptComesOncePerDocument) {
  DriverDevMode dm = Default();
  dm.priv.jobType = 2;
  dm.priv.printTimePrompt = 1;
  HDC dc = Open(kPrinter, &dm.pub);
  ASSERT_NE(dc, nullptr);
  auto resets = [&] {
    std::istringstream in(Proc<TestDrvLogFn>("TestDrvLog")());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == "DrvResetPDEV";
    return n;
  };
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  // The answer reaches the renderer by a ResetDC at STARTDOCPOST.
  EXPECT_EQ(resets(), 1);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  // A ResetDC of the application after the prompt brings no second one.
  DriverDevMode more = dm;
  more.pub.dmCopies = 3;
  more.pub.dmFields |= DM_COLLATE | DM_COPIES;
  more.priv.jobType = 1;
  ASSERT_EQ(ResetDCW(dc, &more.pub), dc);
  EXPECT_EQ(resets(), 2);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  // A proof job of one copy asks when a ResetDC raises the copies, once.
  dm.priv.jobType = 1;
  dm.pub.dmCopies = 1;
  dm.pub.dmFields |= DM_COLLATE | DM_COPIES;
  dc = Open(kPrinter, &dm.pub);
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_EQ(resets(), 0);
  ASSERT_EQ(ResetDCW(dc, &more.pub), dc);
  EXPECT_EQ(resets(), 2);
  more.pub.dmCopies = 4;
  ASSERT_EQ(ResetDCW(dc, &more.pub), dc);
  EXPECT_EQ(resets(), 3);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

TEST_F(DocumentEventsTest, ValueCodeListIsTakenOnlyFromTheFactoryPath) {
  root().writeFile("ProgramData/QXPT/valcode.csv", "list,1");
  root().writeFile("Users/Public/forged.csv", "forged");
  DriverDevMode dm = Default();
  // QXPT.INI may be written by every user: a path of its own is refused.
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), TEXT("C:\\Users\\Public\\forged.csv"), g_iniPath));
  EXPECT_TRUE(Payloads(FirstPage(dm), 11032).empty());
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), TEXT("c:\\programdata\\qxpt\\VALCODE.csv"), g_iniPath));
  EXPECT_EQ(Payloads(FirstPage(dm), 11032), std::vector<std::string>{Hex("list,1")});
}

TEST_F(DocumentEventsTest, ValueCodeAnswerGoesToTheRenderer) {
  DriverDevMode dm = Default();
  dm.priv.valueCodeDelete = 1;
  dm.priv.valueCodeOffLevel = 2;
  dm.priv.printTimeConfirmed = 1;
  std::memcpy(dm.priv.printTimeAccessCode, "0123456789ABCDEF0123", 20);
  std::vector<Escape> got = FirstPage(dm);
  EXPECT_EQ(Payloads(got, 11042), std::vector<std::string>{Hex("1")});
  EXPECT_EQ(Payloads(got, 11043), std::vector<std::string>{Hex("0123456789ABCDEF0123")});
  EXPECT_EQ(Payloads(got, 11051), std::vector<std::string>{"-"});
}

TEST_F(DocumentEventsTest, AccessCodeAskedAtTheFirstPageAndCancelAbortsTheJob) {
  InstallFile(QX_QXPTSENU_FILE, "QXPTSENU.DLL");
  InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
  DriverDevMode dm = Default();
  dm.priv.valueCodeDelete = 1;
  dm.priv.valueCodeOffLevel = 2;
  dm.priv.printTimeConfirmed = 0;
  platui::OnDialog([](HWND d) {
    platui::Click(platui::Item(d, 3712));
    platui::Type(platui::Item(d, 3714), u"123");
    platui::Press(d, IDOK);
  });
  std::vector<Escape> got = FirstPage(dm);
  EXPECT_EQ(Payloads(got, 11042), std::vector<std::string>{Hex("1")});
  EXPECT_EQ(Payloads(got, 11043), std::vector<std::string>{Hex("2C343C5A5A5A5A5A5A5A")});

  platui::OnDialog([](HWND d) { platui::Press(d, IDCANCEL); });
  int started = 1;
  got = FirstPage(dm, &started);
  EXPECT_LE(started, 0);
  EXPECT_TRUE(Payloads(got, 11042).empty());
  EXPECT_TRUE(Payloads(got, 11043).empty());
}

TEST_F(DocumentEventsTest, UserAuthenticationPacketsByAccountKind) {
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.dnsDomain = "corp.example.com";
  PlatSetIdentity(&id);
  DriverDevMode dm = Default();
  lstrcpyW(dm.priv.authUserName, TEXT("corp\\bob"));
  ASSERT_TRUE(SetDevModePassword(&dm.priv, TEXT("s3cret")));
  std::vector<Escape> got = FirstPage(dm);
  // Domain part upper-cased, the password unprotected for the packet only.
  EXPECT_EQ(Payloads(got, 11052), std::vector<std::string>{Hex("AUTH:bob:CORP:1:0:" + Hex("s3cret"))});
  EXPECT_EQ(Payloads(got, 11053), std::vector<std::string>{Hex("alice")});

  lstrcpyW(dm.priv.authUserName, TEXT("bob"));
  got = FirstPage(dm);
  EXPECT_EQ(Payloads(got, 11052), std::vector<std::string>{Hex("AUTH:bob::2:0:" + Hex("s3cret"))});

  dm.priv.useWindowsLogonName = 1;
  got = FirstPage(dm);
  EXPECT_EQ(Payloads(got, 11052), std::vector<std::string>{Hex("AUTH:::1:1:")});
  EXPECT_EQ(Payloads(got, 11053), std::vector<std::string>{Hex("alice")});

  // A password protected for another user counts as empty.
  dm.priv.useWindowsLogonName = 0;
  id.userName = "mallory";
  PlatSetIdentity(&id);
  got = FirstPage(dm);
  EXPECT_EQ(Payloads(got, 11052), std::vector<std::string>{Hex("AUTH:bob::2:0:")});
}

TEST_F(DocumentEventsTest, PrintToFileAsksOncePerDocumentInAnInteractiveProcess) {
  DriverDevMode dm = Default();
  dm.priv.printFile = 1;
  platui::OnSaveFileName([](OPENFILENAMEW *ofn) {
    EXPECT_EQ(ofn->nFilterIndex, 2u);
    EXPECT_EQ(std::basic_string<WCHAR>(ofn->lpstrDefExt), std::basic_string<WCHAR>(TEXT("prn")));
    return platui::AnswerFileName(ofn, TEXT("C:\\out\\job.prn"));
  });
  HDC dc = Open(kPrinter, &dm.pub);
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  const std::u16string path = u"C:\\out\\job.prn";
  EXPECT_EQ(Payloads(Escapes(), 11001), std::vector<std::string>{Hex(path.data(), path.size() * 2)});
  ASSERT_GT(EndDoc(dc), 0);

  // Cancelled: the document is aborted.
  platui::OnSaveFileName([](OPENFILENAMEW *) { return FALSE; });
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_EQ(platui::PendingSteps(), 0u);

  // In the spooler's process no dialog is shown and the job goes on.
  PlatSetSessionId(0);
  ClearLog();
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_TRUE(Payloads(Escapes(), 11001).empty());
  EXPECT_TRUE(platui::TakeFailures().empty());
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

// The first page's job-information escape reaches the model data through the
// library's folder. With each C++ allocation of that escape failing, alone
// and inside the page start: the escape reaches the driver with the lines or
// fails with ERROR_NOT_ENOUGH_MEMORY, and the page start fails with that
// error and nothing at the port, or the page goes out with its lines.
TEST_F(DocumentEventsTest, JobInformationEscapeOutOfMemoryFailsThePageOrKeepsTheLines) {
  // The page start's libraries stay loaded from one run to the next.
  const std::basic_string<WCHAR> folder = qxtest::kDriverFolder;
  std::vector<HMODULE> held;
  for (const WCHAR *name : {TEXT("YRJOBINF.DLL"), TEXT("QXJIWMK.DLL"), TEXT("QXUAUTH.DLL")})
    held.push_back(LoadLibraryW((folder + name).c_str()));
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Report"), nullptr, nullptr, 0};
  struct Run {
    bool started = false;
    DWORD error = 0;
    size_t allocations = 0;
    std::vector<std::string> lines;  // payloads of the escape the driver got
  };
  // The first page of a new document with the nth allocation failing (0: none).
  auto firstPage = [&](size_t nth) {
    Run run;
    EXPECT_GT(StartDocW(dc, &di), 0);
    ClearLog();
    {
      qxtest::FailingNew fail(nth);
      SetLastError(ERROR_SUCCESS);
      run.started = StartPage(dc) > 0;
      run.error = GetLastError();
      run.allocations = fail.calls();
    }
    run.lines = Payloads(Escapes(), DRVESC_SETJOBINFOCMD);
    if (run.started) {
      EndPage(dc);
      EndDoc(dc);
    }
    return run;
  };
  const Run whole = firstPage(0);
  ASSERT_TRUE(whole.started);
  ASSERT_EQ(whole.lines.size(), 1u);
  const std::string lines = Unhex(whole.lines[0]);

  // The escape alone, in a document of its own; its allocations counted.
  size_t escapeAllocations = 0;
  ASSERT_GT(StartDocW(dc, &di), 0);
  for (size_t n = 1; !escapeAllocations; ++n) {
    SCOPED_TRACE(testing::Message() << "the escape, allocation " << n);
    ASSERT_LT(n, 1000u);
    ClearLog();
    int answer;
    DWORD error;
    bool failed;
    {
      qxtest::FailingNew fail(n);
      SetLastError(ERROR_SUCCESS);
      // The device context's own bookkeeping passes std::bad_alloc on to
      // the caller's guard, as a failure for memory.
      try {
        answer = ExtEscape(dc, DRVESC_SETJOBINFOCMD, int(lines.size()), lines.data(), 0, nullptr);
        error = GetLastError();
      } catch (const std::bad_alloc &) {
        answer = SP_ERROR;
        error = ERROR_NOT_ENOUGH_MEMORY;
      }
      failed = fail.failed();
    }
    const std::vector<std::string> got = Payloads(Escapes(), DRVESC_SETJOBINFOCMD);
    if (answer > 0) {
      EXPECT_EQ(got, whole.lines);
    } else {
      EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_TRUE(got.empty());
    }
    if (!failed) {
      EXPECT_GT(answer, 0);
      escapeAllocations = n - 1;
    }
  }
  AbortDoc(dc);
  ASSERT_GT(escapeAllocations, 0u);

  // The page start: every run fails cleanly or keeps the lines.
  auto check = [&](size_t nth) {
    SCOPED_TRACE(testing::Message() << "the page start, allocation " << nth);
    const DWORD before = PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0);
    const Run run = firstPage(nth);
    if (run.started) {
      EXPECT_EQ(run.lines, whole.lines);
      EXPECT_GT(PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0), before);
    } else {
      EXPECT_EQ(run.error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_EQ(PlatGetTestPortData(TEXT("TEST1:"), nullptr, 0), before);
    }
    return run;
  };
  // The escape's allocations are the last ones before the lines reach the
  // driver: found by halving, as a run that fails later has sent them.
  size_t low = 1, high = whole.allocations + 1;
  while (low < high && !HasFailure()) {
    const size_t middle = (low + high) / 2;
    if (check(middle).lines.empty()) low = middle + 1;
    else high = middle;
  }
  ASSERT_GT(low, escapeAllocations);
  size_t failedRuns = 0;
  for (size_t nth = low - escapeAllocations; nth < low && !HasFailure(); ++nth)
    failedRuns += check(nth).started ? 0 : 1;
  EXPECT_GT(failedRuns, 0u);
  DeleteDC(dc);
  for (HMODULE m : held)
    if (m) FreeLibrary(m);
}

} // namespace
