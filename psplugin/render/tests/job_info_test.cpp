// The job strings gathered at a job's first DrvStartDoc: the document name
// made safe for the PJL job line in the system code page, the printer, the
// capability file and the job-information library.
#include "driver_files.h"
#include "failing_new.h"
#include "fake_driver.h"
#include "job_info.h"
#include "render_fixture.h"
#include <gtest/gtest.h>

namespace psrendertest {
namespace {

TEST(PsRenderJobStrings, MakePjlSafeQuotesControlsAndDoubleBytes) {
  struct Case {
    UINT codePage;
    std::string in, out;
  } cases[] = {
      {1252, "a\"bc", "a bc"},
      {1252, "0123456789\nrest", "0123456789"},
      {1252, "tab\there\r\n@PJL", "tab\there"},
      {1252, "caf\xe9 \x7f" "del", "caf\xe9 "},
      {932, "\x95\xb6\x8f\x91\"x", "\x95\xb6\x8f\x91 x"},
      {932, "ab\x95", "ab"},               // a lead byte without its trail byte
      {932, "\x95\"", "\x95\""},            // a quote as trail byte belongs to its character
      {932, "\x95\n", "\x95\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    PlatSetAnsiCodePage(c.codePage);
    std::string s = c.in;
    psrender::MakePjlSafe(s);
    EXPECT_EQ(s, c.out);
  }
  PlatSetAnsiCodePage(1252);
}

TEST(PsRenderJobStrings, PagesPerSheetByNupCode) {
  const INT expected[] = {1, 2, 4, 6, 9, 16, 2, 1, 1};
  for (BYTE code = 0; code < 9; ++code) EXPECT_EQ(psrender::MultiPageFor(code == 8 ? 255 : code), expected[code]) << int(code);
}

class PsRenderGather : public RenderHostTest {
protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all));
    ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  void TearDown() override {
    ClosePrinter(printer);
    RenderHostTest::TearDown();
  }
  DWORD StartJob(const WCHAR *document) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(document), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
    DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(id, 0u);
    return id;
  }
  HANDLE printer = nullptr;
};

TEST_F(PsRenderGather, TheDocumentNameIsCutAndMadeSafe) {
  const std::u16string kanji(50, u'\u6587');  // two bytes each in code page 932
  struct Case {
    UINT codePage;
    std::u16string document;
    std::string expected;
  } cases[] = {
      {1252, u"a\"bc", "a bc"},
      {1252, u"0123456789\nafter the line feed", "0123456789"},
      {1252, std::u16string(100, u'x'), std::string(80, 'x')},
      {932, kanji, [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\x95\xb6";
         return s;
       }()},
      {932, u"a" + kanji, [] {
         std::string s = "a";
         for (int i = 0; i < 39; ++i) s += "\x95\xb6";
         return s;
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    PlatSetAnsiCodePage(c.codePage);
    DWORD job = StartJob(c.document.c_str());
    psrender::RenderDevice d;
    DEVOBJ dev{};
    dev.hPrinter = printer;
    psrender::GatherJob(&dev, d, job);
    EXPECT_EQ(d.job.documentName, c.expected);
    EXPECT_LE(d.job.documentName.size(), 80u);
    EXPECT_EQ(d.job.jobId, job);
    EndDocPrinter(printer);
  }
  PlatSetAnsiCodePage(1252);
}

TEST_F(PsRenderGather, PrinterCapabilityAndLibraryAndAnUnreadableJob) {
  DWORD job = StartJob(TEXT("Minutes"));
  psrender::RenderDevice d;
  DEVOBJ dev{};
  dev.hPrinter = printer;
  psrender::GatherJob(&dev, d, job);
  EXPECT_EQ(d.job.printerName, "Varnoth QX-C3500 PS");
  EXPECT_EQ(d.job.capabilityPath, "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP");
  EXPECT_EQ(d.job.jobInfoLibrary, std::u16string(TEXT("yrjobinf.dll")));
  EXPECT_EQ(d.pluginIni, std::u16string(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPS3500.INI")));
  EXPECT_EQ(d.job.documentName, "Minutes");
  // The next job's record cannot be read: no name, not the last job's.
  psrender::GatherJob(&dev, d, job + 100);
  EXPECT_EQ(d.job.documentName, "");
  EXPECT_EQ(d.job.jobId, job + 100);
  EXPECT_EQ(d.job.printerName, "Varnoth QX-C3500 PS");
  EndDocPrinter(printer);
}

// The job-information lines with each C++ allocation of the library's path
// failing (the step's first work): the job fails for memory (FALSE with
// ERROR_NOT_ENOUGH_MEMORY, or std::bad_alloc for the host's entry) or gets
// its lines, never goes on without them.
TEST_F(PsRenderGather, MemoryRunningOutForTheLibraryPathFailsTheJob) {
  const DWORD job = StartJob(TEXT("Minutes"));
  FakeDevice device(printer);
  psrender::GatherJob(&device.dev, device.data, job);
  FakeDriver whole;
  ASSERT_TRUE(psrender::WriteJobInformation(&device.dev, &whole));
  ASSERT_NE(whole.written.find(InfoLine("DocumentName=Minutes")), std::string::npos) << whole.written;
  size_t pathAllocations = 0;
  {
    WCHAR path[MAX_PATH];
    DWORD size = sizeof path;
    qxtest::FailingNew count(0);
    ASSERT_TRUE(psfiles::BuildDriverFilePath(path, &size, device.data.job.jobInfoLibrary.c_str()));
    pathAllocations = count.calls();
  }
  ASSERT_GT(pathAllocations, 0u);
  for (size_t n = 1; n <= pathAllocations; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    FakeDriver driver;
    device.data.writeFailed = FALSE;
    device.data.writeError = 0;
    BOOL ok = FALSE;
    bool thrown = false;
    DWORD error = 0;
    {
      qxtest::FailingNew fail(n);
      SetLastError(ERROR_SUCCESS);
      try {
        ok = psrender::WriteJobInformation(&device.dev, &driver);
        error = GetLastError();
      } catch (const std::bad_alloc &) {
        thrown = true;
      }
      EXPECT_TRUE(fail.failed());
    }
    if (ok) {
      EXPECT_EQ(driver.written, whole.written);
    } else {
      EXPECT_EQ(driver.written, "");
      if (!thrown) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_TRUE(device.data.writeFailed);
        EXPECT_EQ(device.data.writeError, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
    }
  }
  EndDocPrinter(printer);
}

} // namespace
} // namespace psrendertest
