// A whole PCL job played by the spooler through the language monitor: when
// the DEVMODE asks for compression the monitor announces the filter in place
// of the renderer's compression comment and deflates the rest of the job;
// without it the body reaches the port as the driver wrote it. The job as the
// driver wrote it is the spool file, read while the printer is paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "block_decoder.h"
#include "driver_devmode.h"
#include "installed_root.h"
#include "stream_decoder.h"
#include "test_printer.h"

namespace {

namespace fs = std::filesystem;
using qxdecode::Item;

// The fixture model whose capability file gives job compression class 1, so
// the DEVMODE's second compression value decides the compression comment.
constexpr char16_t kPrinter[] = u"Varnoth QX-J5100 PCL";
const std::string kComment = "@PJL COMMENT COMPRESSION:FLATE LEVEL:";
const std::string kFilter = "@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n";
const std::string kEnter = "@PJL ENTER LANGUAGE=PCL";
const std::string kUel = "\x1b%-12345X";

struct Printed {
  std::string spooled; // the job as the driver wrote it
  std::string port;    // what the monitor handed the port
};

class CompressedJobTest : public qxe2e::InstalledRootTest {
protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    if (HasFatalFailure()) return;
    qxtest::BecomeAdministrator();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all)) << GetLastError();
    // The printer's driver names the language monitor.
    DWORD need = 0;
    GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &need);
    std::vector<BYTE> info(need ? need : 1);
    ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 3, info.data(), need, &need)) << GetLastError();
    auto *driver = reinterpret_cast<DRIVER_INFO_3W *>(info.data());
    ASSERT_NE(driver->pMonitorName, nullptr);
    EXPECT_EQ(std::u16string(driver->pMonitorName), qxinstall::kMonitorName);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    InstalledRootTest::TearDown();
  }

  // Prints two pages with the DEVMODE's second compression value set to
  // level while the printer is paused, keeps the spool file, then resumes
  // the printer and lets the spooler play the job to the file port.
  Printed Print(SHORT level) {
    Printed out;
    EXPECT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
    std::string log;
    HDC dc = qxtestpage::CreatePrinterDC(kPrinter, log, [level](std::vector<BYTE> &dm) {
      ASSERT_GE(dm.size(), sizeof(qxpt::DriverDevMode));
      reinterpret_cast<qxpt::DriverDevMode *>(dm.data())->priv.secondCompressionValue = level;
    });
    EXPECT_NE(dc, nullptr) << log;
    if (!dc) return out;
    DOCINFOW doc{sizeof(DOCINFOW), u"Deflated", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &doc), 0);
    for (int page = 0; page < 2; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);

    const std::string output = "PrinterOutput/" + std::string(std::begin(kPrinter), std::end(kPrinter) - 1) + ".prn";
    EXPECT_FALSE(fs::exists(root().host(output))) << "the paused printer played the job";
    int spoolFiles = 0;
    for (auto &entry : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS"))) {
      if (entry.path().extension() != ".SPL") continue;
      ++spoolFiles;
      out.spooled = root().readFile("Windows/System32/spool/PRINTERS/" + entry.path().filename().string());
    }
    EXPECT_EQ(spoolFiles, 1);

    EXPECT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_RESUME)) << GetLastError();
    PlatRunSpooler();
    DWORD need = 0, count = 9;
    EnumJobsW(printer_, 0, 10, 1, nullptr, 0, &need, &count);
    EXPECT_EQ(count, 0u) << "the job is still queued";
    out.port = root().readFile(output);
    return out;
  }

  // The offset just past the line that begins at the first match of text.
  static size_t PastLine(const std::string &bytes, const std::string &text) {
    size_t at = bytes.find(text);
    if (at == std::string::npos) return at;
    size_t end = bytes.find('\n', at);
    return end == std::string::npos ? end : end + 1;
  }

  HANDLE printer_ = nullptr;
};

TEST_F(CompressedJobTest, CompressionAskedForDeflatesTheBodyAfterTheFilterLine) {
  Printed job = Print(6);
  // The renderer asked for compression at level 6; the body it compresses is
  // everything after that line.
  const size_t bodyAt = PastLine(job.spooled, kComment + "6");
  ASSERT_NE(bodyAt, std::string::npos) << job.spooled.substr(0, 4096);
  const std::string body = job.spooled.substr(bodyAt);
  ASSERT_NE(body.find(kEnter), std::string::npos);

  // At the port: the header starts with the UEL and ends with the filter
  // announcement; the comment is gone.
  EXPECT_EQ(job.port.rfind(kUel, 0), 0u);
  EXPECT_EQ(job.port.find("COMPRESSION:"), std::string::npos);
  const size_t filter = job.port.find(kFilter);
  ASSERT_NE(filter, std::string::npos) << job.port.substr(0, 4096);
  EXPECT_EQ(job.port.find(kEnter), std::string::npos) << "the language switch left uncompressed";
  // Every header line before the comment passes as the driver wrote it.
  EXPECT_EQ(job.port.substr(0, filter), job.spooled.substr(0, job.spooled.find(kComment)));

  qxlmontest::DecodedBody decoded = qxlmontest::DecodeBody(job.port.substr(filter + kFilter.size()));
  ASSERT_TRUE(decoded.error.empty()) << decoded.error;
  EXPECT_TRUE(decoded.endBlock);
  ASSERT_FALSE(decoded.blocks.empty());
  EXPECT_EQ(decoded.blocks.front().type, 0x0001) << "blank pages deflate";
  EXPECT_LT(decoded.blocks.front().payload.size(), decoded.blocks.front().input.size());
  EXPECT_EQ(decoded.body, body);

  // The inflated body is the PCL part of the job: the language switch, the
  // printer reset, two sheets, then the trailer ending with the UEL.
  ASSERT_EQ(decoded.body.rfind(kEnter + "\n", 0), 0u);
  std::vector<Item> items = qxdecode::Decode(decoded.body.substr(kEnter.size() + 1));
  const std::string dump = qxdecode::Describe(items);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().kind, Item::Pcl) << dump;
  EXPECT_EQ(items.front().pcl.letter, 'E') << dump;
  EXPECT_EQ(items.front().pcl.parameterized, 0) << dump;
  int feeds = 0;
  for (const Item &item : items)
    if (item.kind == Item::Text) feeds += int(std::count(item.text.begin(), item.text.end(), 0x0C));
  EXPECT_EQ(feeds, 2) << dump;
  EXPECT_EQ(items.back().kind, Item::Uel) << dump;
}

TEST_F(CompressedJobTest, WithoutCompressionTheBodyPassesUnchanged) {
  Printed job = Print(0);
  EXPECT_EQ(job.spooled.find(kComment), std::string::npos);
  EXPECT_EQ(job.port.find("QELSETFILTER"), std::string::npos);
  EXPECT_EQ(job.port.rfind(kUel, 0), 0u);
  const size_t spooledBody = job.spooled.find(kEnter);
  const size_t portBody = job.port.find(kEnter);
  ASSERT_NE(spooledBody, std::string::npos) << job.spooled.substr(0, 4096);
  ASSERT_NE(portBody, std::string::npos) << job.port.substr(0, 4096);
  EXPECT_EQ(job.port.substr(portBody), job.spooled.substr(spooledBody));
}

} // namespace
