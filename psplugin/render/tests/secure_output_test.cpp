// Encrypted secure jobs: whole jobs on the fixture PostScript printer with
// the job type "Secure_Chip" reach the port as a clear header and framed
// resource writes, whose payloads an independent OpenSSL reader decrypts
// back to exactly what the driver's core handed to the plug-in.
#include "fake_driver.h"
#include "ghostscript.h"
#include "ps_gr_switches.h"
#include "ps_watermark.h"
#include "qxsecdat.h"
#include "render_fixture.h"
#include "secure_output.h"
#include "stream_verifier.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace psrendertest {
namespace {

using qxsectest::Bytes;

const std::string kStart = "@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:";
const std::string kClosing = "@PJL EOJ NAME = \"END\"\n" + kUel;

TEST(PsRenderSecure, HorspoolFindsTheFirstOccurrence) {
  struct Case {
    const char *pattern, *text;
    size_t at;
  } cases[] = {{"@PJL EOJ", "@PJL EOJ", 0},          {"@PJL EOJ", "xx@PJL EO@PJL EOJ\r\n", 9},
               {"@PJL EOJ", "@PJL EO", std::string::npos}, {"aab", "aaaab", 2},
               {"abcab", "abcabcab", 0},             {"EOJ", "EOEOJEOJ", 2},
               {"x", "", std::string::npos}};
  for (const Case &c : cases) {
    psrender::SearchPattern p(c.pattern);
    EXPECT_EQ(psrender::HorspoolSearch(p, reinterpret_cast<const BYTE *>(c.text), strlen(c.text)), c.at)
        << c.pattern << " in " << c.text;
  }
  psrender::SearchPattern p("@PJL JOB NAME");
  EXPECT_EQ(p.shift[BYTE('M')], 1u);
  EXPECT_EQ(p.shift[BYTE('E')], 13u);  // only the last character
  EXPECT_EQ(p.shift[BYTE('@')], 12u);
  EXPECT_EQ(p.shift[BYTE('z')], 13u);
}

// What reached the port: the clear part, the resource writes and what follows them.
struct SecureOutput {
  std::string clear;
  std::vector<std::pair<std::string, std::string>> writes;  // location, payload
  std::string tail;
  std::string error;
  Bytes Stream() const {
    Bytes s;
    for (auto &w : writes) s.insert(s.end(), w.second.begin(), w.second.end());
    return s;
  }
  size_t Count(const std::string &location) const {
    size_t n = 0;
    for (auto &w : writes) n += w.first == location;
    return n;
  }
};

SecureOutput Split(const std::string &out) {
  SecureOutput r;
  size_t at = out.find(kStart);
  r.clear = out.substr(0, at);
  while (at != std::string::npos && out.compare(at, kStart.size(), kStart) == 0) {
    size_t quote = out.find('"', at + kStart.size()), nl = out.find('\n', at);
    if (quote == std::string::npos || nl == std::string::npos || out.compare(quote, 7, "\" SIZE=") != 0) {
      r.error = "bad line at " + std::to_string(at);
      return r;
    }
    std::string location = out.substr(at + kStart.size(), quote - at - kStart.size());
    size_t size = std::stoul(out.substr(quote + 7, nl - quote - 7));
    if (nl + 1 + size + kUel.size() > out.size() || out.compare(nl + 1 + size, kUel.size(), kUel) != 0) {
      r.error = "SIZE=" + std::to_string(size) + " not followed by the UEL at " + std::to_string(at);
      return r;
    }
    r.writes.push_back({location, out.substr(nl + 1, size)});
    at = nl + 1 + size + kUel.size();
  }
  r.tail = at == std::string::npos ? std::string() : out.substr(at);
  return r;
}

class PsRenderSecureJob : public RenderHostTest {
protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    DriverFile("QXSECDAT.DLL", ReadHost(QXSECDAT_FILE));
    DriverFile("qxsecres.dll", ReadHost(QX_QXSECRES_FILE));
    gr = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSHOSTGR.DLL"));
    ASSERT_NE(gr, nullptr);
    secdat = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXSECDAT.DLL"));
    ASSERT_NE(secdat, nullptr);
  }
  void TearDown() override {
    Configure(4096, FALSE);
    FreeLibrary(secdat);
    FreeLibrary(gr);
    RenderHostTest::TearDown();
  }
  static std::string ReadHost(const char *path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Configure(DWORD flush, BOOL record) {
    reinterpret_cast<PsHostGrConfigureFn>(reinterpret_cast<void *>(GetProcAddress(gr, "PsHostGrConfigure")))(flush,
                                                                                                             record);
  }
  std::string Recorded() {
    DWORD n = 0;
    auto fn = reinterpret_cast<PsHostGrPluginBytesFn>(reinterpret_cast<void *>(GetProcAddress(gr, "PsHostGrPluginBytes")));
    const BYTE *b = fn(&n);
    return std::string(reinterpret_cast<const char *>(b), n);
  }
  void ClearRecord() {
    reinterpret_cast<PsHostGrClearFn>(reinterpret_cast<void *>(GetProcAddress(gr, "PsHostGrClear")))();
  }
  // A secure job's DEVMODE with the password stored as the Job Options page stores it.
  std::vector<BYTE> SecureDevMode(const char *password, DWORD algorithm = 2, DWORD mode = 1,
                                  const WCHAR *printer = kPrinter) {
    std::vector<BYTE> dm = DevMode(printer);
    Set(dm, "QEJob_Type", "Secure_Chip");
    OemPrivateDevMode &s = Section(dm);
    s.CryptoAlgorithm = algorithm;
    s.CryptoMode = mode;
    s.KeepingTime = 0x20000;
    s.AskPassword = 0;
    auto encrypt = reinterpret_cast<PFN_EncryptPassword>(reinterpret_cast<void *>(GetProcAddress(secdat, "EncryptPassword")));
    DWORD length = sizeof s.PasswordBlob;
    EXPECT_TRUE(encrypt(reinterpret_cast<const BYTE *>(password), DWORD(strlen(password)), s.PasswordBlob, &length));
    s.PasswordBlobLength = length;
    return dm;
  }
  static void Draw(HDC dc) {
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
    RECT rc{600, 600, 1800, 1200};
    FillRect(dc, &rc, b);
    DeleteObject(b);
  }
  // Decrypts the port's stream; the plaintext after the check block.
  static std::string Decrypt(const SecureOutput &o, const char *password, int algorithm, int mode = -1) {
    qxsectest::DecodedStream d = qxsectest::VerifyStream(o.Stream(), qxsectest::Text(password), algorithm);
    if (!d.ok || d.plaintext.size() < 17) return "<no stream>";
    if (mode >= 0) {
      EXPECT_EQ(d.plaintext[0], mode);
    }
    return std::string(d.plaintext.begin() + 17, d.plaintext.end());
  }
  static std::string PostScriptOf(const std::string &job) {
    const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\n", end = kUel + "@PJL EOJ\r\n";
    size_t at = job.find(enter);
    if (at == std::string::npos || job.size() < at + enter.size() + end.size()) return {};
    return job.substr(at + enter.size(), job.size() - at - enter.size() - end.size());
  }
  HMODULE gr = nullptr, secdat = nullptr;
};

TEST_F(PsRenderSecureJob, JobsDecryptToWhatTheCoreWroteInEveryAlgorithmAndFlushMode) {
  struct Case {
    DWORD algorithm, flush, mode;
  } cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 7, 3}, {2, 4096, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " flush " << c.flush);
    Configure(c.flush, TRUE);
    ClearRecord();
    size_t before = Port().size();
    std::vector<BYTE> dm = SecureDevMode("pass1234", c.algorithm, c.mode);
    ASSERT_TRUE(Print(dm, TEXT("Payroll"), 1, Draw));
    SecureOutput o = Split(Port().substr(before));
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.clear, kUel + "@PJL JOB NAME=\"Payroll\"\r\n" + InfoLine("ComputerName=PC01") +
                           InfoLine("UserName=alice") + InfoLine("ReceptionTime=09:00:00 2026/01/05") +
                           InfoLine("KeepingTime=02:00"));
    EXPECT_EQ(o.Count("write_start"), 1u);
    EXPECT_EQ(o.Count("write_end"), 1u);
    ASSERT_FALSE(o.writes.empty());
    EXPECT_EQ(o.writes.front().first, "write_start");
    EXPECT_EQ(o.writes.back().first, "write_end");
    EXPECT_EQ(o.tail, kClosing);
    std::string plain = Decrypt(o, "pass1234", int(c.algorithm), int(c.mode));
    EXPECT_EQ(plain, Recorded());
    EXPECT_EQ(plain.rfind(kUel + "@PJL JOB NAME=\"Payroll\"\r\n", 0), 0u);
    qxtest::GhostscriptRun gs = qxtest::RunGhostscript(PostScriptOf(plain));
    EXPECT_EQ(gs.status, 0) << gs.error;
    EXPECT_EQ(gs.stackDepth, 0);
  }
}

TEST_F(PsRenderSecureJob, WhileGatheringNothingIsWrittenAndAHeaderWithoutJobInformationHasNoClearPart) {
  // The collector takes the bytes and reports none written.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  FakeDevice device(printer);
  const std::string start = kUel + "@PJL JOB NAME=\"x\"\r\n";
  DWORD written = 99;
  EXPECT_TRUE(psrender::WriteSecure(&device.dev, reinterpret_cast<const BYTE *>(start.data()), DWORD(start.size()),
                                    &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Port(), "");
  EXPECT_TRUE(psrender::EndSecureDocument(&device.dev, true));  // dropped without a word
  EXPECT_EQ(Port(), "");
  ClosePrinter(printer);
  // Without a job-information library the stream starts at the language
  // switch, with no clear header; 1-byte writes split every marker.
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("QXC3500PS"), TEXT("JobInfoDll"), nullptr,
                                         TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP")));
  Configure(1, TRUE);
  ClearRecord();
  ASSERT_TRUE(Print(SecureDevMode("abcd9876"), TEXT("Quiet"), 1, Draw));
  SecureOutput o = Split(Port());
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.clear, "");
  EXPECT_EQ(o.tail, kClosing);
  std::string plain = Decrypt(o, "abcd9876", 2);
  EXPECT_EQ(plain, Recorded());
  EXPECT_EQ(plain.find("QELAUXJOBINFO"), std::string::npos);
}

TEST_F(PsRenderSecureJob, TheStreamEndsWithTheDocument) {
  // The end marker inside the document's name does not end the stream.
  ASSERT_TRUE(Print(SecureDevMode("pass1234"), TEXT("Report @PJL EOJ draft"), 2, Draw));
  SecureOutput o = Split(Port());
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.Count("write_start"), 1u);
  EXPECT_EQ(o.Count("write_end"), 1u);
  EXPECT_EQ(o.tail, kClosing);
  std::string plain = Decrypt(o, "pass1234", 2);
  EXPECT_NE(plain.find("%%Pages: 2"), std::string::npos);
  EXPECT_EQ(plain.substr(plain.size() - 19), kUel + "@PJL EOJ\r\n");
  // An EPS job carries no PJL: it is gathered to its end, then sent.
  size_t before = Port().size();
  std::vector<BYTE> eps = SecureDevMode("pass1234");
  DWORD dialect = 2;
  std::memcpy(eps.data() + 220 + 124, &dialect, 4);
  ASSERT_TRUE(Print(eps, TEXT("Figure"), 1, Draw));
  SecureOutput e = Split(Port().substr(before));
  ASSERT_EQ(e.error, "");
  EXPECT_EQ(e.clear, "");
  EXPECT_EQ(e.tail, kClosing);
  std::string figure = Decrypt(e, "pass1234", 2);
  EXPECT_EQ(figure.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
  EXPECT_EQ(qxtest::RunGhostscript(figure).status, 0);
  // An aborted job ends no stream.
  before = Port().size();
  std::vector<BYTE> dm = SecureDevMode("pass1234");
  HDC dc = CreateDCW(TEXT("WINSPOOL"), kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), TEXT("Dropped"), nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  StartPage(dc);
  Draw(dc);
  EndPage(dc);
  AbortDoc(dc);
  DeleteDC(dc);
  EXPECT_EQ(Port().substr(before).find("write_end"), std::string::npos);
}

TEST_F(PsRenderSecureJob, TwoSecureJobsAtOnceKeepTheirOwnStreams) {
  AddPrinter(TEXT("Varnoth QX-C3500 PS 2"), TEXT("PSQ:"));
  std::vector<BYTE> dm1 = SecureDevMode("alpha111"), dm2 = SecureDevMode("beta2222", 3, 1, TEXT("Varnoth QX-C3500 PS 2"));
  bool ok1 = false, ok2 = false;
  std::thread a([&] { ok1 = Print(dm1, TEXT("Alpha plan"), 2, Draw); });
  std::thread b([&] { ok2 = Print(dm2, TEXT("Beta budget"), 2, Draw, TEXT("Varnoth QX-C3500 PS 2")); });
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  SecureOutput o1 = Split(Port(TEXT("PSR:"))), o2 = Split(Port(TEXT("PSQ:")));
  std::string p1 = Decrypt(o1, "alpha111", 2), p2 = Decrypt(o2, "beta2222", 3);
  EXPECT_NE(p1.find("%%Title: Alpha plan"), std::string::npos);
  EXPECT_EQ(p1.find("Beta"), std::string::npos);
  EXPECT_NE(p2.find("%%Title: Beta budget"), std::string::npos);
  EXPECT_EQ(p2.find("Alpha"), std::string::npos);
}

TEST_F(PsRenderSecureJob, WithoutAWholeLibraryOnlyTheClearHeaderLeaves) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all));
  ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  const std::string clear = kUel + "@PJL JOB NAME=\"Secret\"\r\n" + InfoLine("ComputerName=PC01") +
                            InfoLine("UserName=alice") + InfoLine("ReceptionTime=09:00:00 2026/01/05");
  for (const WCHAR *library : {TEXT("qxnothere.dll"), TEXT("yrjobinf.dll")}) {
    SCOPED_TRACE(testing::Message() << (library[0] == 'q' ? "missing" : "lacking entries"));
    ASSERT_TRUE(WritePrivateProfileStringW(TEXT("QXC3500PS"), TEXT("CryptoDll"), library,
                                           TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP")));
    // The job's writes as the core makes them, into a held job's spool file.
    DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("Secret")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    FakeDevice device(printer);
    device.section.KeepingTime = 0x0001001E;
    const std::string first = clear + "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n", more = "showpage\n";
    DWORD written = 0;
    EXPECT_FALSE(psrender::WriteSecure(&device.dev, reinterpret_cast<const BYTE *>(first.data()), DWORD(first.size()),
                                       &written));
    const std::string header = clear + InfoLine("KeepingTime=01:30");
    EXPECT_EQ(written, header.size());
    EXPECT_FALSE(psrender::WriteSecure(&device.dev, reinterpret_cast<const BYTE *>(more.data()), DWORD(more.size()),
                                       &written));
    EXPECT_FALSE(psrender::EndSecureDocument(&device.dev, false));
    std::string spooled;
    for (auto &e : std::filesystem::directory_iterator(root().host("Windows/System32/spool/PRINTERS")))
      if (e.path().extension() == ".SPL") spooled = root().readFile("Windows/System32/spool/PRINTERS/" + e.path().filename().string());
    EXPECT_EQ(spooled, header);
    EndDocPrinter(printer);
    SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE);
  }
  ClosePrinter(printer);
  // Through the driver the job fails.
  EXPECT_FALSE(Print(SecureDevMode("pass1234"), TEXT("Secret"), 1, Draw));
}

// A 64 x 64 colour image: its data alone makes writes within the page.
void DrawImage(HDC dc) {
  std::vector<BYTE> bits(64 * 64 * 3);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = BYTE(i * 7);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 64;
  bi.bmiHeader.biHeight = -64;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  StretchDIBits(dc, 600, 600, 640, 640, 0, 0, 64, 64, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

// Bytes the spooler has taken for the job.
DWORD JobSize(HANDLE printer, DWORD job) {
  DWORD needed = 0;
  GetJobW(printer, job, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetJobW(printer, job, 2, info.data(), needed, &needed)) return 0;
  return reinterpret_cast<JOB_INFO_2W *>(info.data())->Size;
}

// A write the spooler loses, failing or taking nothing, at the start, in the
// middle or at the end of a plain or a secure job, and an application that
// goes on regardless: the call that made the write fails with its error, no
// later call of the job succeeds or writes, the document end fails and the
// job is not printed.
TEST_F(PsRenderSecureJob, ALostWriteFailsTheJobAndNothingOfItIsPrinted) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  enum When { kStart, kMiddle, kEnd };
  for (bool secure : {false, true})
    for (When when : {kStart, kMiddle, kEnd})
      for (bool takesNothing : {false, true}) {
        SCOPED_TRACE(testing::Message() << (secure ? "secure" : "plain") << ", lost at " << when
                                        << (takesNothing ? ", taking nothing" : ", failing"));
        auto lose = [&] {
          if (takesNothing) PlatLimitWritePrinter(TRUE, 0);
          else PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
        };
        const size_t printed = Port().size();
        std::vector<BYTE> dm = secure ? SecureDevMode("pass1234") : DevMode();
        HDC dc = CreateDCW(TEXT("WINSPOOL"), kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        ASSERT_NE(dc, nullptr);
        DOCINFOW di{sizeof(DOCINFOW), TEXT("Lost"), nullptr, nullptr, 0};
        const int job = StartDocW(dc, &di);
        ASSERT_GT(job, 0);
        std::vector<int> results;
        DWORD error = 0, sizeAtLoss = 0;
        auto call = [&](int result) {
          if (result <= 0 && !error) {
            error = GetLastError();
            sizeAtLoss = JobSize(printer, DWORD(job));
          }
          results.push_back(result);
        };
        for (int page = 1; page <= 3; ++page) {
          if (when == kStart && page == 1) lose();
          call(StartPage(dc));
          DrawImage(dc);
          if (when == kMiddle && page == 2) lose();
          call(EndPage(dc));
        }
        if (when == kEnd) lose();
        else EXPECT_EQ(JobSize(printer, DWORD(job)), sizeAtLoss) << "written after the loss";
        call(EndDoc(dc));
        DeleteDC(dc);
        PlatLimitWritePrinter(FALSE, 0);
        PlatFailSpoolCall("WritePrinter", 0, 0);
        EXPECT_EQ(error, DWORD(takesNothing ? ERROR_WRITE_FAULT : ERROR_DISK_FULL));
        auto failed = std::find_if(results.begin(), results.end(), [](int r) { return r <= 0; });
        ASSERT_NE(failed, results.end());
        // The encrypted stream may hold bytes back: its loss can surface a call later.
        EXPECT_GE(failed - results.begin(), when == kEnd ? 6 : when == kMiddle ? 3 : 0) << "failed before the loss";
        EXPECT_TRUE(std::all_of(failed, results.end(), [](int r) { return r <= 0; }));
        EXPECT_EQ(Port().size(), printed);
        DWORD needed = 0;
        EXPECT_FALSE(GetJobW(printer, DWORD(job), 1, nullptr, 0, &needed));
        EXPECT_NE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER)) << "the job is still queued";
      }
  ClosePrinter(printer);
}

// A spooler that takes a few bytes at a time is offered the rest again: the
// job arrives as it does when every write is taken whole.
TEST_F(PsRenderSecureJob, ShortWritesAreOfferedAgainUntilTaken) {
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "plain");
    std::vector<BYTE> dm = secure ? SecureDevMode("pass1234") : DevMode();
    size_t before = Port().size();
    ASSERT_TRUE(Print(dm, TEXT("Short"), 2, DrawImage));
    const std::string whole = Port().substr(before);
    PlatLimitWritePrinter(TRUE, 1000);
    before = Port().size();
    EXPECT_TRUE(Print(dm, TEXT("Short"), 2, DrawImage));
    PlatLimitWritePrinter(FALSE, 0);
    const std::string cut = Port().substr(before);
    if (secure) {
      EXPECT_NE(Decrypt(Split(cut), "pass1234", 2), "<no stream>");
      EXPECT_EQ(Decrypt(Split(cut), "pass1234", 2), Decrypt(Split(whole), "pass1234", 2));
    } else {
      EXPECT_EQ(cut, whole);
    }
  }
}

// A secure job with a watermark over every page and an overlay: the
// printer's procedure files, the form list and the watermark calls travel
// only inside the encrypted stream, and the decrypted job, run by
// Ghostscript, draws the watermark on both pages and hands the printer's
// overlay procedures their list.
TEST_F(PsRenderSecureJob, AJobWithWatermarkAndOverlayTravelsEncryptedAndPrints) {
  IniKey(TEXT("OverlaySetting"), TEXT("Overlay_Num"), TEXT("1"));
  IniKey(TEXT("Overlay_Info 0"), TEXT("Overlay_Name"), TEXT("Letterhead"));
  IniKey(TEXT("Overlay_Info 0"), TEXT("Form_Num"), TEXT("1"));
  IniKey(TEXT("Overlay_Info 0"), TEXT("Form_Name 0"), TEXT("LOGO"));
  IniKey(TEXT("Overlay_Info 0"), TEXT("PageMode"), TEXT("0"));
  std::vector<BYTE> dm = SecureDevMode("pass1234");
  Set(dm, "QEOverlay", "Use");
  Section(dm).OverlayIds[0] = 0;
  qxtest::SetCentreWatermark(Section(dm));
  ASSERT_TRUE(Print(dm, TEXT("Board minutes"), 2, Draw));
  SecureOutput o = Split(Port());
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.tail, kClosing);
  for (const char *secret : {"IIIIIIII", "LOGO", "DriverOps", "@QEFormDict", "%!PS"})
    EXPECT_EQ(Port().find(secret), std::string::npos) << secret;
  std::string plain = Decrypt(o, "pass1234", 2);
  EXPECT_NE(plain.find(DataFile("QXPROCJP.PS")), std::string::npos);
  EXPECT_NE(plain.find(DataFile("QXOVLYJP.PS")), std::string::npos);
  EXPECT_NE(plain.find("\t\t\t/FormList [ /LOGO]\r\n"), std::string::npos);
  EXPECT_NE(plain.find("(IIIIIIII) 200 /Helvetica 1.00 0.00 0.00 0 3 "), std::string::npos);
  // The overlay list is looked at once the job is done.
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(
      PostScriptOf(plain) + "\nuserdict /@QEFormDict get begin FormNames length 1 ne {QEcheckfailed} if end\n", 20);
  ASSERT_EQ(gs.status, 0) << gs.error;
  EXPECT_EQ(gs.stackDepth, 0);
  ASSERT_EQ(gs.pages.size(), 2u);
  for (const auto &p : gs.pages) {
    size_t red = 0, blue = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        red += p.At(x, y) == 0xFF0000u;
        blue += p.At(x, y) == 0x0000FFu;
      }
    EXPECT_GT(red, 50u);   // the watermark, in the middle of the page
    EXPECT_GT(blue, 50u);  // the page's own drawing
    EXPECT_EQ(p.At(p.width / 2, p.height / 2 + p.height / 4), 0xFFFFFFu);
  }
}

TEST_F(PsRenderSecureJob, PasswordsFromTheDialogAndOverlongBlobs) {
  // The password asked at print time goes into the stream; the dialog shows
  // the stored one.
  struct Case {
    std::string stored, shown;
  } cases[] = {{"pass1234", "pass1234"}, {std::string(33, '7'), ""}};  // 33 bytes do not fit: none stored
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    size_t before = Port().size();
    std::vector<BYTE> dm = SecureDevMode(c.stored.c_str());
    Section(dm).AskPassword = 1;
    std::u16string shown;
    platui::OnDialog([&](HWND d) {
      HWND edit = platui::Item(d, 1001);
      shown = platui::Text(edit);
      SetWindowTextW(edit, TEXT(""));
      platui::Type(edit, u"typed777");
      platui::Press(d, IDOK);
    });
    ASSERT_TRUE(Print(dm, TEXT("Asked"), 1, Draw));
    EXPECT_EQ(shown, std::u16string(c.shown.begin(), c.shown.end()));
    EXPECT_NE(Decrypt(Split(Port().substr(before)), "typed777", 2).find("%%Title: Asked"), std::string::npos);
  }
  // Without a password the library starts no stream: the job fails and no
  // PostScript leaves.
  size_t before = Port().size();
  EXPECT_FALSE(Print(SecureDevMode(std::string(33, '7').c_str()), TEXT("Long"), 1, Draw));
  EXPECT_EQ(Port().substr(before).find("%!PS"), std::string::npos);
}

} // namespace
} // namespace psrendertest
