// The test page printed once for every allocation it makes, that allocation
// failing: the document either fails at the call that needed the memory
// (ERROR_NOT_ENOUGH_MEMORY) with nothing at the port, or prints a job whose
// PJL header and page set-up are those of the job printed with no failure.
// Settings, the job's name and its job-information lines are never dropped
// for lack of memory; drawing may fall back to another form of the same
// picture, which these checks leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "driver_devmode.h"
#include "installed_root.h"
#include "ps_ppd.h"
#include "qxsecdat.h"
#include "stream_decoder.h"
#include "stream_verifier.h"
#include "test_page.h"
#include "test_printer.h"

namespace {

namespace fs = std::filesystem;
using qxdecode::Item;

const SYSTEMTIME kStart{2026, 3, 2, 10, 8, 30, 0, 0};

// One print of the test page.
struct Printed {
  std::string failedCall;  // empty when the document printed
  DWORD error = 0;         // the failed call's last error
  std::string port;        // what reached the port
  DWORD allocations = 0;   // counted while printing
  size_t jobsLeft = 0;     // in the queue at the end
};

// The PJL lines of the items from `from` on, one a line. A body the monitor
// had no memory to deflate goes out as it is, its request line kept in
// place of the filter announcement: the same job, so both read alike here.
std::string PjlText(const std::vector<Item> &items, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < items.size(); ++i) {
    if (items[i].kind != Item::Pjl) continue;
    const std::string &line = items[i].pjl;
    const bool compression =
        line.rfind("@PJL COMMENT COMPRESSION:", 0) == 0 || line.rfind("@PJL QELSETFILTER FILTERTYPE=", 0) == 0;
    out += (compression ? std::string("(body compression)") : line) + "\n";
  }
  return out;
}

class AllocationSweepTest : public qxe2e::InstalledRootTest {
protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    if (HasFatalFailure()) return;
    PlatSetProgramPath(u"C:\\Apps\\Drawing Board.exe");
    // The package's modules stay loaded from one print to the next, as in
    // an application and a spooler that go on printing: a print costs its
    // own work, not the loading of every module again, and a failure that
    // spoiled what stays loaded shows in the prints after it.
    const std::u16string folder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
    for (const auto &entry : fs::directory_iterator(root().host("Windows/System32/spool/drivers/x64/3"))) {
      std::string name = entry.path().filename().string();
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0)
        held_.push_back(LoadLibraryW((folder + std::u16string(name.begin(), name.end())).c_str()));
    }
    held_.push_back(LoadLibraryW(u"C:\\Windows\\System32\\qxlmon64.dll"));
  }
  void TearDown() override {
    for (HMODULE m : held_)
      if (m) FreeLibrary(m);
    PlatSetProgramPath(nullptr);
    InstalledRootTest::TearDown();
  }

  std::vector<HMODULE> held_;
  // When set, the DEVMODE of a ResetDC between the job's two pages.
  std::vector<BYTE> midJobReset_;
  // Whether the pages carry the test page's drawing; without it a page is
  // its set-up alone, for sweeps that look at settings only.
  bool drawTestPage_ = true;
  // Whether the DC's settings come as an application makes them: the size
  // asked, the printer's settings taken, long-edge duplex asked for and the
  // settings merged by the driver.
  bool applicationSettings_ = false;

  // The application's way to its DC; null with the failed call named.
  HDC ApplicationDC(const std::u16string &printer, const qxtestpage::DevModeEdit &edit, std::string &failedCall) {
    std::u16string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) {
      failedCall = "OpenPrinter";
      return nullptr;
    }
    const LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
    std::vector<BYTE> dm(size > 0 ? size_t(size) : 0);
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    bool ok = size > 0 && DocumentPropertiesW(nullptr, h, name.data(), d, nullptr, DM_OUT_BUFFER) == IDOK;
    if (ok) {
      d->dmDuplex = DMDUP_VERTICAL;
      d->dmFields |= DM_DUPLEX;
      if (edit) edit(dm);
      ok = DocumentPropertiesW(nullptr, h, name.data(), d, d, DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK;
    }
    ClosePrinter(h);
    if (!ok) {
      failedCall = "DocumentProperties";
      return nullptr;
    }
    HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, d);
    if (!dc) failedCall = "CreateDC";
    return dc;
  }

  // Lets go of the modules SetUp keeps loaded: every print then loads the
  // package's modules afresh, and the allocations of their first load and
  // first use fail in turn too.
  void LoadFreshInEveryRun() {
    for (HMODULE m : held_)
      if (m) FreeLibrary(m);
    held_.clear();
    loadFresh_ = true;
  }
  bool loadFresh_ = false;

  // Each print as by an application that prints once, making its settings
  // itself: the modules load afresh and a page is its set-up.
  void PrintAsAnApplicationOnce() {
    LoadFreshInEveryRun();
    drawTestPage_ = false;
    applicationSettings_ = true;
  }

  // The application that printed once ends: the PostScript user-interface
  // plug-in's hold on itself for its job's hand-off objects (kept until a
  // later job finds this one printed) goes with the process.
  void EndApplication() {
    const char16_t plugin[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXU_U027.DLL";
    while (HMODULE m = GetModuleHandleW(plugin)) FreeLibrary(m);
  }

  // The printer's settings as DocumentProperties gives them to an application.
  std::vector<BYTE> PrinterSettings(const std::u16string &printer) {
    std::u16string name = printer;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    const LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
    std::vector<BYTE> dm(size > 0 ? size_t(size) : 0);
    if (size <= 0 || DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                                         DM_OUT_BUFFER) != IDOK)
      dm.clear();
    ClosePrinter(h);
    EXPECT_EQ(dm.size(), sizeof(qxpt::DriverDevMode));
    return dm;
  }

  // Stores dm as the printer's own settings, those DocumentProperties starts from.
  void StorePrinterSettings(const std::u16string &printer, std::vector<BYTE> &dm) {
    qxtest::BecomeAdministrator();
    std::u16string name = printer;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = reinterpret_cast<DEVMODEW *>(dm.data());
    EXPECT_TRUE(SetPrinterW(h, 2, info.data(), 0)) << GetLastError();
    ClosePrinter(h);
  }

  std::string OutputFile(const std::u16string &printer) {
    return "PrinterOutput/" + std::string(printer.begin(), printer.end()) + ".prn";
  }

  // The printer's jobs; those in error are restarted first when `restart`.
  size_t Jobs(const std::u16string &printer, bool restart) {
    std::u16string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return 0;
    DWORD need = 0, count = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need ? need : 1);
    if (!EnumJobsW(h, 0, 100, 1, buf.data(), DWORD(buf.size()), &need, &count)) count = 0;
    const auto *jobs = reinterpret_cast<const JOB_INFO_1W *>(buf.data());
    for (DWORD i = 0; restart && i < count; ++i)
      if (jobs[i].Status & JOB_STATUS_ERROR) SetJobW(h, jobs[i].JobId, 0, nullptr, JOB_CONTROL_RESTART);
    ClosePrinter(h);
    return count;
  }

  // Prints the test page as an application does, with the nth allocation
  // from the start failing (0: none).
  Printed Print(const std::u16string &printer, const qxtestpage::DevModeEdit &edit, DWORD nth) {
    Printed run;
    PlatSetSystemTime(&kStart);
    PlatFailAllocation(nth);
    auto failed = [&run](const char *call) {
      run.failedCall = call;
      run.error = GetLastError();
    };
    std::string log, call;
    HDC dc = applicationSettings_ ? ApplicationDC(printer, edit, call) : qxtestpage::CreatePrinterDC(printer, log, edit);
    if (!dc) {
      failed(applicationSettings_ ? call.c_str() : log.rfind("CreateDCW", 0) == 0 ? "CreateDC" : "DocumentProperties");
    } else {
      DOCINFOW doc{sizeof(DOCINFOW), u"Test page", nullptr, nullptr, 0};
      if (StartDocW(dc, &doc) <= 0) {
        failed("StartDoc");
      } else {
        auto page = [&] {
          if (StartPage(dc) <= 0) return failed("StartPage");
          if (drawTestPage_) qxtestpage::DrawTestPage(dc);
          if (EndPage(dc) <= 0) failed("EndPage");
        };
        page();
        if (run.failedCall.empty() && !midJobReset_.empty()) {
          if (!ResetDCW(dc, reinterpret_cast<const DEVMODEW *>(midJobReset_.data()))) failed("ResetDC");
          else page();
        }
        if (!run.failedCall.empty()) AbortDoc(dc);
        else if (EndDoc(dc) <= 0) failed("EndDoc");
      }
      DeleteDC(dc);
    }
    run.allocations = PlatAllocationCount();
    PlatFailAllocation(0);
    PlatRunSpooler();
    // A job the monitor could not start waits in error; the spooler's
    // retry must then print it whole.
    if (Jobs(printer, true)) PlatRunSpooler();
    run.jobsLeft = Jobs(printer, false);
    if (loadFresh_) EndApplication();
    const std::string file = OutputFile(printer);
    run.port = root().readFile(file);
    fs::remove(root().host(file));
    return run;
  }

  void SweepSecurePostScript(std::string &expected, std::set<std::string> &failed);

  // Sweeps every allocation of the print; settings(port) gives what each
  // printed job must share with the unfailed one. Returns the calls that
  // failed a document.
  template <class Settings>
  std::set<std::string> Sweep(const std::u16string &printer, const qxtestpage::DevModeEdit &edit, Settings settings,
                              std::string &expected) {
    const Printed whole = Print(printer, edit, 0);
    EXPECT_EQ(whole.failedCall, "") << whole.error;
    expected = settings(whole.port);
    std::set<std::string> failedCalls;
    DWORD nth = 1;
    for (;; ++nth) {
      SCOPED_TRACE(testing::Message() << "allocation " << nth);
      const Printed run = Print(printer, edit, nth);
      EXPECT_EQ(run.jobsLeft, 0u);
      if (run.failedCall.empty()) {
        // Compared line by line only when the bytes differ (a failure shows the lines' diff).
        if (run.port != whole.port) {
          EXPECT_EQ(settings(run.port), expected);
        }
      } else {
        EXPECT_EQ(run.port, "") << run.failedCall;
        EXPECT_EQ(run.error, DWORD(ERROR_NOT_ENOUGH_MEMORY)) << run.failedCall;
        failedCalls.insert(run.failedCall);
      }
      if (run.allocations < nth || HasFailure()) break;  // every allocation has failed once
    }
    std::cout << "[ sweep    ] " << nth << " allocations\n";
    return failedCalls;
  }
};

// A short-edge duplex job asking for the lower bin (which the model's rules
// turn into its optional bin for this paper), from a named application, on
// the PCL model: the PJL header and everything up to the end of the first
// page's set-up.
void PclEdit(std::vector<BYTE> &dm) {
  ASSERT_EQ(dm.size(), sizeof(qxpt::DriverDevMode));
  auto *d = reinterpret_cast<qxpt::DriverDevMode *>(dm.data());
  d->pub.dmDuplex = DMDUP_HORIZONTAL;
  d->pub.dmFields |= DM_DUPLEX;
  d->priv.outputBin = 1;
}

std::string PclSettings(const std::string &port) {
  std::vector<Item> items = qxdecode::Decode(port);
  // The first page's set-up ends with its picture frame's scaling points.
  std::string out;
  size_t i = 0;
  while (i < items.size()) {
    out += qxdecode::Describe(items[i]) + "\n";
    if (items[i++].kind == Item::Hpgl && items[i - 1].hpgl.mnemonic == "IP") break;
  }
  return out + "--\n" + PjlText(items, i);
}

const char *const kPclAsked[] = {"PCL Esc&l2S", "@PJL SET OUTBIN=OPTIONALOUTBIN1", "@PJL JOB NAME = \"Test page\"",
                                 "DATA=\"DocumentName=Test page\"", "DATA=\"ApplicationName=Drawing Board.exe\""};

// The test page on the PostScript model: the PJL header with its
// job-information lines and the PostScript up to the first page's set-up.
std::string PostScriptSettings(const std::string &port) {
  std::vector<Item> items = qxdecode::Decode(port);
  qxdecode::Bytes program = qxdecode::PostScriptProgram(items);
  std::string ps(program.begin(), program.end());
  return PjlText(items) + "--\n" + ps.substr(0, ps.find("%%EndPageSetup"));
}

const char16_t kPostScriptPrinter[] = u"Varnoth QX-C3500 PS";
const char *const kPostScriptAsked[] = {"@PJL JOB NAME=\"Test page\"", "DATA=\"DocumentName=Test page\"",
                                        "DATA=\"ApplicationName=Drawing Board.exe\"", "%%BeginSetup"};

TEST_F(AllocationSweepTest, PclTestPage) {
  std::string expected;
  const std::set<std::string> failed = Sweep(qxtestpage::kDefaultPrinter, PclEdit, PclSettings, expected);
  for (const char *asked : kPclAsked) EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
  // Memory runs out where the settings, the name and the job's lines are
  // made, and each of those calls fails.
  for (const char *call : {"CreateDC", "StartDoc", "StartPage"}) EXPECT_EQ(failed.count(call), 1u) << call;
}

TEST_F(AllocationSweepTest, PostScriptTestPage) {
  std::string expected;
  const std::set<std::string> failed = Sweep(kPostScriptPrinter, {}, PostScriptSettings, expected);
  for (const char *asked : kPostScriptAsked)
    EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
  // The application's name is taken at StartDoc, the job-information lines
  // are made at the first page.
  for (const char *call : {"StartDoc", "StartPage"}) EXPECT_EQ(failed.count(call), 1u) << call;
}

// The secure PostScript job: the clear header before its encrypted stream,
// and the job the stream carries, decrypted with the job's password, up to
// the first page's set-up; failed gets the calls that failed a document.
void AllocationSweepTest::SweepSecurePostScript(std::string &expected, std::set<std::string> &failed) {
  const char password[] = "sweep4pw";
  HMODULE library = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXSECDAT.DLL");
  ASSERT_NE(library, nullptr);
  auto encrypt = reinterpret_cast<PFN_EncryptPassword>(
      reinterpret_cast<void *>(GetProcAddress(library, "EncryptPassword")));
  BYTE blob[256];
  DWORD blobLength = sizeof blob;
  const bool encrypted =
      encrypt && encrypt(reinterpret_cast<const BYTE *>(password), DWORD(std::strlen(password)), blob, &blobLength);
  FreeLibrary(library);
  ASSERT_TRUE(encrypted);
  // The host's DEVMODE: the job type chosen by its PPD index, then the
  // plug-ins' section with the cipher, the keeping time and the stored password.
  static const pshost::Ppd ppd = [] {
    pshost::Ppd p;
    std::ifstream f(qxtest::SourceDir() + "/data/QXPS3500.PPD", std::ios::binary);
    EXPECT_TRUE(pshost::ParsePpd(std::string(std::istreambuf_iterator<char>(f), {}), p));
    return p;
  }();
  const int feature = ppd.Index("QEJob_Type");
  ASSERT_GE(feature, 0);
  const int secure = ppd.features[size_t(feature)].Find("Secure_Chip");
  ASSERT_GE(secure, 0);
  auto edit = [&](std::vector<BYTE> &dm) {
    constexpr size_t kSection = 220 + 256;
    ASSERT_GE(dm.size(), kSection + 3880);
    dm[220 + 160 + size_t(feature)] = BYTE(secure);
    // Offset and value: AES-256, job mode 2, kept 5:07, the blob's length.
    const DWORD fields[][2] = {{3596, 3}, {3600, 2}, {3864, 0x00050007}, {3860, blobLength}};
    for (const auto &f : fields) std::memcpy(dm.data() + kSection + f[0], &f[1], 4);
    std::memcpy(dm.data() + kSection + 3604, blob, blobLength);
  };
  auto settings = [&password](const std::string &port) {
    std::string clear, inside = "(no stream)\n";
    qxsectest::Bytes stream;
    for (const Item &item : qxdecode::Decode(port)) {
      if (item.kind != Item::Pjl) continue;
      if (item.pjl.rfind("@PJL QELRESOURCEWRITE", 0) == 0) stream.insert(stream.end(), item.data.begin(), item.data.end());
      else if (stream.empty()) clear += item.pjl + "\n";
    }
    const qxsectest::DecodedStream d = qxsectest::VerifyStream(stream, qxsectest::Text(password), 3);
    if (d.ok && d.plaintext.size() > 17) {
      const std::vector<Item> job = qxdecode::Decode(qxdecode::Bytes(d.plaintext.begin() + 17, d.plaintext.end()));
      const qxdecode::Bytes program = qxdecode::PostScriptProgram(job);
      const std::string ps(program.begin(), program.end());
      inside = PjlText(job) + ps.substr(0, ps.find("%%EndPageSetup"));
    }
    return clear + "--\n" + inside;
  };
  failed = Sweep(kPostScriptPrinter, edit, settings, expected);
  for (const char *asked : {"DATA=\"KeepingTime=05:07\"", "@PJL JOB NAME=\"Test page\"",
                            "DATA=\"DocumentName=Test page\"", "%%BeginSetup"})
    EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
}

TEST_F(AllocationSweepTest, SecurePostScriptTestPage) {
  std::string expected;
  std::set<std::string> failed;
  ASSERT_NO_FATAL_FAILURE(SweepSecurePostScript(expected, failed));
  for (const char *call : {"StartDoc", "StartPage"}) EXPECT_EQ(failed.count(call), 1u) << call;
}

// The same jobs with every module of the package loaded afresh for each
// print, as by an application that prints once: loading a module and the
// allocations of its start and of a model's first use fail in turn as well.
// The PCL printer's own settings are turned to landscape, so a print that
// lost them shows. The drawing's allocations are swept above; here a page
// is its set-up.
TEST_F(AllocationSweepTest, PclTestPageLoadedFresh) {
  std::vector<BYTE> own = PrinterSettings(qxtestpage::kDefaultPrinter);
  ASSERT_EQ(own.size(), sizeof(qxpt::DriverDevMode));
  reinterpret_cast<DEVMODEW *>(own.data())->dmOrientation = DMORIENT_LANDSCAPE;
  ASSERT_NO_FATAL_FAILURE(StorePrinterSettings(qxtestpage::kDefaultPrinter, own));
  LoadFreshInEveryRun();
  drawTestPage_ = false;
  std::string expected;
  const std::set<std::string> failed = Sweep(qxtestpage::kDefaultPrinter, PclEdit, PclSettings, expected);
  for (const char *asked : kPclAsked) EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
  EXPECT_NE(expected.find("PCL Esc&l1O"), std::string::npos) << expected;
  for (const char *call : {"DocumentProperties", "CreateDC", "StartDoc", "StartPage"})
    EXPECT_EQ(failed.count(call), 1u) << call;
}

TEST_F(AllocationSweepTest, PostScriptTestPageLoadedFresh) {
  LoadFreshInEveryRun();
  drawTestPage_ = false;
  std::string expected;
  const std::set<std::string> failed = Sweep(kPostScriptPrinter, {}, PostScriptSettings, expected);
  for (const char *asked : kPostScriptAsked)
    EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
  for (const char *call : {"CreateDC", "StartDoc", "StartPage"}) EXPECT_EQ(failed.count(call), 1u) << call;
}

// The PostScript jobs with their settings made as an application makes
// them, every module loaded afresh: the user-interface plug-in is loaded at
// each step (the size, the settings, the DC's events), and a load that fails
// for lack of memory fails its call instead of leaving the plug-in's part out.
TEST_F(AllocationSweepTest, PostScriptApplicationSettingsLoadedFresh) {
  PrintAsAnApplicationOnce();
  std::string expected;
  const std::set<std::string> failed = Sweep(kPostScriptPrinter, {}, PostScriptSettings, expected);
  for (const char *asked : kPostScriptAsked)
    EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
  EXPECT_NE(expected.find("(body compression)"), std::string::npos) << expected;
  EXPECT_NE(expected.find("DuplexNoTumble"), std::string::npos) << expected;
  for (const char *call : {"DocumentProperties", "CreateDC", "StartDoc", "StartPage"})
    EXPECT_EQ(failed.count(call), 1u) << call;
}

// The secure PostScript job with its settings made as an application makes
// them, every module loaded afresh: the stream of every job that prints
// verifies.
TEST_F(AllocationSweepTest, SecurePostScriptApplicationSettingsLoadedFresh) {
  PrintAsAnApplicationOnce();
  std::string expected;
  std::set<std::string> failed;
  ASSERT_NO_FATAL_FAILURE(SweepSecurePostScript(expected, failed));
  for (const char *call : {"DocumentProperties", "CreateDC", "StartDoc", "StartPage"})
    EXPECT_EQ(failed.count(call), 1u) << call;
}

// The PCL job of two pages with a ResetDC between them that asks for
// simplex, 300 dpi, two pages a sheet and landscape: the second page is
// turned and keeps what the job started with. Every job that prints has the
// page set-ups of the unfailed one.
TEST_F(AllocationSweepTest, PclTestPageResetInTheMiddle) {
  midJobReset_ = PrinterSettings(qxtestpage::kDefaultPrinter);
  ASSERT_EQ(midJobReset_.size(), sizeof(qxpt::DriverDevMode));
  auto *d = reinterpret_cast<qxpt::DriverDevMode *>(midJobReset_.data());
  d->pub.dmDuplex = DMDUP_SIMPLEX;
  d->pub.dmPrintQuality = 300;
  d->pub.dmOrientation = DMORIENT_LANDSCAPE;
  d->pub.dmFields |= DM_DUPLEX | DM_PRINTQUALITY | DM_ORIENTATION;
  d->priv.nupChoice = 1;
  drawTestPage_ = false;
  // The PJL header and the page set-up commands of both pages.
  auto setUps = [](const std::string &port) {
    std::string out;
    for (const Item &item : qxdecode::Decode(port)) {
      const std::string prefix = item.kind == Item::Pcl ? item.pcl.prefix() : std::string();
      if (item.kind == Item::Pjl || prefix == "&l" || prefix == "&u" || prefix == "*t" ||
          (item.kind == Item::Hpgl && (item.hpgl.mnemonic == "IP" || item.hpgl.mnemonic == "SC")))
        out += qxdecode::Describe(item) + "\n";
    }
    return out;
  };
  std::string expected;
  const std::set<std::string> failed = Sweep(qxtestpage::kDefaultPrinter, PclEdit, setUps, expected);
  // Short-edge duplex at 600 dpi for the job; the second page turned (two
  // pages a sheet would have turned it back).
  for (const char *asked : {"PCL Esc&l2S", "@PJL SET QELRESOLUTION=X600Y600", "PCL Esc*t600R", "PCL Esc&l0O"})
    EXPECT_NE(expected.find(asked), std::string::npos) << asked << "\n" << expected;
  EXPECT_EQ(expected.find("Esc*t300R"), std::string::npos) << expected;
  EXPECT_LT(expected.find("PCL Esc&l0O"), expected.find("PCL Esc&l1O")) << expected;
  for (const char *call : {"CreateDC", "StartDoc", "StartPage", "ResetDC"}) EXPECT_EQ(failed.count(call), 1u) << call;
}

} // namespace
