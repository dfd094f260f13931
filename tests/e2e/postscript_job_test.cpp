// The main job on the PostScript model: the installed package's PostScript
// printer (the driver host's modules with both plug-ins) prints the test
// page; the spooler plays it through the language monitor to the file port.
// The rendering plug-in's PJL job header reaches the port, the monitor
// deflates the body the header asks for, and Ghostscript renders the
// PostScript that arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "block_decoder.h"
#include "ghostscript.h"
#include "installed_root.h"
#include "ps_ppd.h"
#include "qxsecdat.h"
#include "stream_verifier.h"
#include "test_printer.h"

namespace {

namespace fs = std::filesystem;

const std::u16string kPs = u"Varnoth QX-C3500 PS";
const std::string kUel = "\x1b%-12345X";
const std::string kEnter = "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
const std::string kEnd = kUel + "@PJL EOJ\r\n";
const std::string kFilter = "@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n";
constexpr size_t kSection = 220 + 256;  // the plug-ins' section in the host's DEVMODE

struct Printed {
  std::string spooled;  // the job as the driver wrote it
  std::string port;     // what the monitor handed the port
};

class PostScriptJobTest : public qxe2e::InstalledRootTest {
protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    if (HasFatalFailure()) return;
    qxtest::BecomeAdministrator();
    PlatSetProgramPath(u"C:\\Apps\\Drawing Board.exe");
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = kPs;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all)) << GetLastError();
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    PlatSetProgramPath(nullptr);
    InstalledRootTest::TearDown();
  }

  // The test page printed while the printer is paused, the spool file kept,
  // then played to the file port.
  Printed Print(const qxtestpage::DevModeEdit &edit) {
    Printed out;
    std::error_code ec;
    fs::remove(root().host("PrinterOutput/Varnoth QX-C3500 PS.prn"), ec);  // the file port appends
    EXPECT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
    std::string log;
    HDC dc = qxtestpage::CreatePrinterDC(kPs, log, edit);
    EXPECT_NE(dc, nullptr) << log;
    if (!dc) return out;
    DOCINFOW doc{sizeof(DOCINFOW), u"Test page", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &doc), 0);
    EXPECT_GT(StartPage(dc), 0);
    qxtestpage::DrawTestPage(dc);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    for (auto &entry : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS")))
      if (entry.path().extension() == ".SPL")
        out.spooled = root().readFile("Windows/System32/spool/PRINTERS/" + entry.path().filename().string());
    EXPECT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_RESUME)) << GetLastError();
    PlatRunSpooler();
    out.port = root().readFile("PrinterOutput/Varnoth QX-C3500 PS.prn");
    return out;
  }

  static void ExpectPageRenders(const std::string &postscript) {
    ASSERT_EQ(postscript.rfind("%!PS-Adobe-3.0\n", 0), 0u) << postscript.substr(0, 200);
    EXPECT_NE(postscript.find("%%Pages: 1"), std::string::npos);
    qxtest::GhostscriptRun gs = qxtest::RunGhostscript(postscript, 20);
    ASSERT_EQ(gs.status, 0) << gs.output;
    EXPECT_EQ(gs.stackDepth, 0);
    ASSERT_EQ(gs.pages.size(), 1u);
    // The page carries the test page's ink: colour where its shapes are.
    size_t ink = 0, colour = 0;
    for (unsigned v : gs.pages[0].pixels) {
      ink += v != 0xFFFFFFu;
      unsigned r = v >> 16, g = v >> 8 & 0xFF, b = v & 0xFF;
      colour += (r > g + 60 || g > r + 60 || b > r + 60);
    }
    EXPECT_GT(ink, gs.pages[0].pixels.size() / 20);
    EXPECT_GT(colour, gs.pages[0].pixels.size() / 40);
  }

  // Selects a PPD option in the host part of the DEVMODE, which keeps one
  // option index per feature.
  static void Select(std::vector<BYTE> &dm, const char *feature, const char *option) {
    static const pshost::Ppd ppd = [] {
      pshost::Ppd p;
      std::ifstream f(qxtest::SourceDir() + "/data/QXPS3500.PPD", std::ios::binary);
      EXPECT_TRUE(pshost::ParsePpd(std::string(std::istreambuf_iterator<char>(f), {}), p));
      return p;
    }();
    int fi = ppd.Index(feature);
    ASSERT_GE(fi, 0);
    int oi = ppd.features[size_t(fi)].Find(option);
    ASSERT_GE(oi, 0);
    dm[220 + 160 + size_t(fi)] = BYTE(oi);
  }

  HANDLE printer_ = nullptr;
};

TEST_F(PostScriptJobTest, TheHeaderArrivesAndTheDeflatedBodyRendersInGhostscript) {
  // The model's default compression level is 2: the plug-in asks for level 6.
  Printed job = Print({});
  ASSERT_NE(job.spooled.find("@PJL COMMENT COMPRESSION:FLATE LEVEL:6\r\n" + kEnter), std::string::npos)
      << job.spooled.substr(0, 1000);
  ASSERT_EQ(job.port.rfind(kUel + "@PJL JOB NAME=\"Test page\"\r\n", 0), 0u) << job.port.substr(0, 1000);
  EXPECT_NE(job.port.find("@PJL QELAUXJOBINFO DATA=\"DocumentName=Test page\"\r\n"), std::string::npos);
  EXPECT_NE(job.port.find("@PJL QELAUXJOBINFO DATA=\"ApplicationName=Drawing Board.exe\"\r\n"), std::string::npos);
  // The monitor put its filter line in place of the comment and deflated the rest.
  const size_t filter = job.port.find(kFilter);
  ASSERT_NE(filter, std::string::npos) << job.port.substr(0, 1000);
  EXPECT_EQ(job.port.find("COMPRESSION:"), std::string::npos);
  EXPECT_EQ(job.port.substr(0, filter), job.spooled.substr(0, job.spooled.find("@PJL COMMENT")));
  qxlmontest::DecodedBody decoded = qxlmontest::DecodeBody(job.port.substr(filter + kFilter.size()));
  ASSERT_TRUE(decoded.error.empty()) << decoded.error;
  EXPECT_TRUE(decoded.endBlock);
  ASSERT_EQ(decoded.body.rfind(kEnter, 0), 0u);
  ASSERT_GE(decoded.body.size(), kEnter.size() + kEnd.size());
  EXPECT_EQ(decoded.body.substr(decoded.body.size() - kEnd.size()), kEnd);
  ExpectPageRenders(decoded.body.substr(kEnter.size(), decoded.body.size() - kEnter.size() - kEnd.size()));
}

TEST_F(PostScriptJobTest, StoredColourAppearanceDataArriveWholeAndUncompressed) {
  Printed job = Print([](std::vector<BYTE> &dm) {
    ASSERT_GE(dm.size(), kSection + 3880);
    Select(dm, "QEControl", "Office");  // appearance data go with Office colour only
    BYTE *s = dm.data() + kSection;
    DWORD colour = 0x10000;  // send the stored appearance data
    std::memcpy(s + 600, &colour, 4);
    WORD nt = 228, nv = 228;
    std::memcpy(s + 88, &nt, 2);
    std::memcpy(s + 343, &nv, 2);
    for (int i = 0; i < 228; ++i) s[90 + i] = BYTE(0x80 + i % 64), s[345 + i] = BYTE(0xC0 - i % 64);
  });
  ASSERT_NE(job.spooled.find("@PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4\r\n"), std::string::npos)
      << job.spooled.substr(0, 1000);
  ASSERT_NE(job.spooled.find("@PJL COMMENT COMPRESSION:FLATE LEVEL:6"), std::string::npos);
  // The binary data end the monitor's header: the comment stays where it was
  // and nothing is deflated.
  EXPECT_EQ(job.port, job.spooled);
  EXPECT_EQ(job.port.find("QELSETFILTER"), std::string::npos);
  const size_t enter = job.port.find(kEnter);
  ASSERT_NE(enter, std::string::npos);
  ASSERT_EQ(job.port.substr(job.port.size() - kEnd.size()), kEnd);
  ExpectPageRenders(job.port.substr(enter + kEnter.size(), job.port.size() - enter - kEnter.size() - kEnd.size()));
}

// An encrypted secure job passes the monitor as the plug-in wrote it: the
// clear header, then resource writes whose payloads decrypt to the job, with
// or without a compression request inside.
TEST_F(PostScriptJobTest, AnEncryptedJobPassesTheMonitorAndDecrypts) {
  HMODULE secdat = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXSECDAT.DLL");
  ASSERT_NE(secdat, nullptr);
  auto encrypt = reinterpret_cast<PFN_EncryptPassword>(reinterpret_cast<void *>(GetProcAddress(secdat, "EncryptPassword")));
  ASSERT_NE(encrypt, nullptr);
  for (WORD level : {WORD(2), WORD(0)}) {
    SCOPED_TRACE(level);
    Printed job = Print([&](std::vector<BYTE> &dm) {
      ASSERT_GE(dm.size(), kSection + 3880);
      Select(dm, "QEJob_Type", "Secure_Chip");
      BYTE *s = dm.data() + kSection;
      DWORD algorithm = 3, mode = 2, keeping = 0x00050007, blobLength = 256;
      std::memcpy(s + 3596, &algorithm, 4);
      std::memcpy(s + 3600, &mode, 4);
      std::memcpy(s + 3864, &keeping, 4);
      ASSERT_TRUE(encrypt(reinterpret_cast<const BYTE *>("e2e4pass"), 8, s + 3604, &blobLength));
      std::memcpy(s + 3860, &blobLength, 4);
      std::memcpy(s + 2558, &level, 2);
    });
    ASSERT_FALSE(job.spooled.empty());
    EXPECT_EQ(job.port, job.spooled);
    const std::string start = "@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:";
    size_t at = job.port.find(start);
    ASSERT_NE(at, std::string::npos) << job.port.substr(0, 600);
    EXPECT_EQ(job.port.substr(0, at).rfind(kUel + "@PJL JOB NAME=\"Test page\"\r\n", 0), 0u);
    EXPECT_NE(job.port.substr(0, at).find("DATA=\"KeepingTime=05:07\"\r\n"), std::string::npos);
    qxsectest::Bytes stream;
    while (at != std::string::npos && job.port.compare(at, start.size(), start) == 0) {
      size_t size_at = job.port.find(" SIZE=", at), nl = job.port.find('\n', at);
      ASSERT_NE(nl, std::string::npos);
      size_t size = std::stoul(job.port.substr(size_at + 6, nl - size_at - 6));
      ASSERT_EQ(job.port.compare(nl + 1 + size, kUel.size(), kUel), 0);
      stream.insert(stream.end(), job.port.begin() + long(nl + 1), job.port.begin() + long(nl + 1 + size));
      at = nl + 1 + size + kUel.size();
    }
    EXPECT_EQ(job.port.substr(at), "@PJL EOJ NAME = \"END\"\n" + kUel);
    qxsectest::DecodedStream d = qxsectest::VerifyStream(stream, qxsectest::Text("e2e4pass"), 3);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.plaintext[0], 2);
    std::string plain(d.plaintext.begin() + 17, d.plaintext.end());
    EXPECT_EQ(plain.find("@PJL COMMENT COMPRESSION:FLATE LEVEL:6") != std::string::npos, level == 2);
    const size_t enter = plain.find(kEnter);
    ASSERT_NE(enter, std::string::npos);
    ExpectPageRenders(plain.substr(enter + kEnter.size(), plain.size() - enter - kEnter.size() - kEnd.size()));
  }
  FreeLibrary(secdat);
}

} // namespace
