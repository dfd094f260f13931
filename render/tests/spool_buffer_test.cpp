// Spool buffer, escape combining, the language switch and the formatter,
// against the platform spooler: what WritePrinter received is read back as
// the job's size and spool file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "spool_buffer.h"
#include "spool_job.h"

namespace {

class SpoolBufferTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(qxtest::StartFilePortJob(root(), &printer_, &job_));

    buffer_.assign(kSpoolBufferSize, 0);
    pdev_ = PDEV{};
    pdev_.signature1 = pdev_.signature2 = kPdevSignature;
    pdev_.printer = printer_;
    pdev_.spool = {buffer_.data(), buffer_.data(), 0};
    pdev_.lastEscapeFinal = 1;
  }
  void TearDown() override {
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    MachineRootTest::TearDown();
  }

  // Bytes WritePrinter has received for the job.
  DWORD JobSize() {
    DWORD needed = 0;
    GetJobW(printer_, job_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    EXPECT_TRUE(GetJobW(printer_, job_, 2, info.data(), needed, &needed));
    return reinterpret_cast<JOB_INFO_2W *>(info.data())->Size;
  }
  // What the spool buffer holds now.
  std::string Buffered() const { return std::string(reinterpret_cast<const char *>(pdev_.spool.base), pdev_.spool.count); }
  void Write(const std::string &bytes) {
    DWORD written = 0;
    ASSERT_TRUE(SpoolWrite(&pdev_, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
    EXPECT_EQ(written, bytes.size());
  }

  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  std::vector<BYTE> buffer_;
  PDEV pdev_{};
};

TEST_F(SpoolBufferTest, FullBuffersGoOutAtOnce) {
  Write(std::string(4095, 'a'));
  EXPECT_EQ(JobSize(), 0u);
  Write("b");  // fills the buffer exactly
  EXPECT_EQ(JobSize(), 4096u);
  EXPECT_EQ(pdev_.spool.count, 0u);
  EXPECT_EQ(pdev_.spool.cursor, pdev_.spool.base);

  Write(std::string(10000, 'c'));
  EXPECT_EQ(JobSize(), 4096u + 8192u);
  EXPECT_EQ(pdev_.spool.count, 1808u);
  ASSERT_TRUE(SpoolFlush(&pdev_));
  EXPECT_EQ(JobSize(), 4096u + 10000u);
  EXPECT_TRUE(SpoolFlush(&pdev_));  // empty: nothing to write

  DWORD written = 7;
  EXPECT_TRUE(SpoolWrite(&pdev_, nullptr, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(SpoolWrite(&pdev_, nullptr, 1, &written));
  EXPECT_FALSE(SpoolWrite(&pdev_, "x", 1, nullptr));
  EXPECT_EQ(pdev_.flags & kPdevAbort, 0u);
}

TEST_F(SpoolBufferTest, FailedWritesSetTheAbortBit) {
  Write("keep");
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  DWORD written = 0;
  EXPECT_FALSE(SpoolWrite(&pdev_, std::string(5000, 'x').data(), 5000, &written));
  EXPECT_NE(pdev_.flags & kPdevAbort, 0u);
  EXPECT_EQ(Buffered(), "keep");  // cursor and count as before the write

  pdev_.flags = 0;
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  EXPECT_FALSE(SpoolFlush(&pdev_));
  EXPECT_NE(pdev_.flags & kPdevAbort, 0u);
  // PclEscape reports success even when its write fails.
  pdev_.spool.count = kSpoolBufferSize - 1;
  pdev_.spool.cursor = pdev_.spool.base + pdev_.spool.count;
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  pdev_.flags = 0;
  EXPECT_TRUE(PclEscape(&pdev_, "\x1b&l", 'a', "2", TRUE));
  EXPECT_NE(pdev_.flags & kPdevAbort, 0u);
}

// A spooler that takes part of what is offered gets the rest in further
// calls; one that takes nothing while answering TRUE fails the job.
TEST_F(SpoolBufferTest, ShortWritesSendTheRestOrFailTheJob) {
  struct Case {
    DWORD limit;
    bool whole;
  } cases[] = {{100, true}, {1, true}, {4095, true}, {0, false}};
  DWORD expected = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    pdev_.flags = 0;
    pdev_.spool.cursor = pdev_.spool.base;
    pdev_.spool.count = 0;
    PlatLimitWritePrinter(TRUE, c.limit);
    DWORD written = 0;
    const std::string bytes(5000, 'w');
    SetLastError(ERROR_SUCCESS);
    const BOOL wrote = SpoolWrite(&pdev_, bytes.data(), 5000, &written);
    const BOOL flushed = wrote && SpoolFlush(&pdev_);
    PlatLimitWritePrinter(FALSE, 0);
    if (c.whole) {
      expected += 5000;
      EXPECT_TRUE(wrote && flushed);
      EXPECT_EQ(pdev_.flags & kPdevAbort, 0u);
      EXPECT_EQ(JobSize(), expected);
    } else {
      EXPECT_FALSE(wrote);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
      EXPECT_NE(pdev_.flags & kPdevAbort, 0u);
    }
  }
  // A flush that the spooler takes only in part goes out whole too.
  pdev_.flags = 0;
  Write("tail");
  PlatLimitWritePrinter(TRUE, 3);
  EXPECT_TRUE(SpoolFlush(&pdev_));
  PlatLimitWritePrinter(FALSE, 0);
  EXPECT_EQ(JobSize(), expected + 4);
}

TEST_F(SpoolBufferTest, EscapesCombineWithinOneOpenEscape) {
  PclEscape(&pdev_, "\x1b*b", 'm', "5", FALSE);
  PclEscape(&pdev_, "\x1b*b", 'w', "100", TRUE);
  PclEscape(&pdev_, "\x1b*b", 'm', "2", TRUE);   // after a final escape: prefix again
  PclEscape(&pdev_, "\x1b*p", 'x', "10", FALSE);
  PclEscape(&pdev_, "\x1b&a", 'p', "90", TRUE);  // other prefix: written
  PclEscape(&pdev_, "\x1b*r", 0, nullptr, FALSE);
  PclEscape(&pdev_, "\x1b*r", 'c', nullptr, TRUE);
  EXPECT_EQ(Buffered(), "\x1b*b5m100W\x1b*b2M\x1b*p10x\x1b&a90P\x1b*rC");

  char out[16] = {};
  BufferRecord rec{reinterpret_cast<BYTE *>(out), reinterpret_cast<BYTE *>(out), 0};
  EXPECT_EQ(AppendShortEscape(&rec, "\x1b*c", 0, 'c', TRUE), 5);
  EXPECT_EQ(AppendShortEscape(&rec, nullptr, 65535, 'd', FALSE), 6);
  EXPECT_EQ(AppendShortEscape(&rec, nullptr, 1, 'A', FALSE), -1);
  EXPECT_EQ(std::string(out, rec.count), "\x1b*c0C65535d");
}

TEST_F(SpoolBufferTest, LanguageSwitchTakesBackAnUnusedSwitch) {
  Write("x");
  SetHpglMode(&pdev_, 1);
  EXPECT_EQ(Buffered(), "x\x1b%0B");
  SetHpglMode(&pdev_, 0);  // nothing followed: both gone
  EXPECT_EQ(Buffered(), "x");
  SetHpglMode(&pdev_, 0);  // already PCL
  EXPECT_EQ(Buffered(), "x");

  HpglPrintf(&pdev_, "PU%d,%d", 1, -2);
  SetHpglMode(&pdev_, 0);
  SetHpglMode(&pdev_, 1);  // the switch back to PCL is taken back
  HpglPrintf(&pdev_, "PD;");
  EXPECT_EQ(Buffered(), "x\x1b%0BPU1,-2PD;");

  // A switch already handed to the spooler stays.
  SetHpglMode(&pdev_, 0);
  ASSERT_TRUE(SpoolFlush(&pdev_));
  SetHpglMode(&pdev_, 1);
  EXPECT_EQ(Buffered(), "\x1b%0B");

  // Entering HP-GL/2 ends an open PCL escape: its prefix is written again.
  SetHpglMode(&pdev_, 0);
  PclEscape(&pdev_, "\x1b*b", 'm', "5", FALSE);
  HpglPrintf(&pdev_, "SP1");
  SetHpglMode(&pdev_, 0);
  PclEscape(&pdev_, "\x1b*b", 'w', "0", TRUE);
  ASSERT_TRUE(SpoolFlush(&pdev_));
  EndDocPrinter(printer_);
  ClosePrinter(printer_);
  printer_ = nullptr;
  EXPECT_EQ(root().readFile("out/file1.prn"),
            "x\x1b%0BPU1,-2PD;\x1b%0A\x1b*b5m\x1b%0BSP1\x1b%0A\x1b*b0W");
}

TEST_F(SpoolBufferTest, PjlStringsInTheirOrder) {
  WritePjlStrings(&pdev_, "1 ", "2 ", "3 ");
  WritePjlStrings(&pdev_, nullptr, "b", "a");
  EXPECT_EQ(Buffered(), "1 3 2 ab");
}

TEST(Formatter, Conversions) {
  struct Case {
    const char *format;
    long long value;
    const char *expected;
  } cases[] = {
      {"%f", 0x180, "1.5"},    {"%f", 0x101, "1.004"}, {"%f", -0x80, "-0.5"}, {"%f", 0x200, "2"},
      {"%f", 67, "0.262"},     {"%f", 2560, "10"},     {"%f", 64, "0.25"},    {"%f", 0xFF, "0.996"},
      {"%4d", 5, "0005"},      {"%12d", 5, "05"},      {"%d", -42, "-42"},    {"%3d", -4, "-04"},
      {"%l", -7, "-7"},        {"%u", -1, "4294967295"}, {"%x", 0, "00"},     {"%X", 5, "05"},
      {"%x", 0x123, "123"},    {"%b", 2, "true"},      {"%b", 0, "false"},    {"%c", 0x141, "A"},
      {"%%", 0, "%"},      {"a%", 0, "a"},        {"%q", 0, "q"},
  };
  for (const Case &c : cases) {
    char out[64];
    INT n = FormatText(out, sizeof out, c.format, static_cast<INT>(c.value));
    std::string got(out, n);
    EXPECT_EQ(got, c.expected) << c.format << " " << c.value;
    EXPECT_EQ(out[n], '\0');
  }
  char out[64];
  EXPECT_EQ(FormatText(out, sizeof out, "%s=%d%s", "a", 3, static_cast<const char *>(nullptr)), 3);
  EXPECT_STREQ(out, "a=3");
}

TEST(Formatter, NeverWritesPastItsOutput) {
  // An application text of any length reaches %s.
  std::string name(1000, 'n');
  char out[9];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(FormatText(out, 8, "@PJL %s", name.c_str()), 7);
  EXPECT_STREQ(out, "@PJL nn");
  EXPECT_EQ(out[8], '#');
  EXPECT_EQ(FormatText(out, 1, "%d", 12345), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(FormatText(out, 0, "%d", 1), 0);
  EXPECT_EQ(out[0], '\0');
}

} // namespace
