// Deflated job body: block framing read back by an independent decoder and
// zlib's inflate, block sizes, stored blocks, the options, byte equality
// with zlib's own compress, missing, incomplete and failing zlib, a stalled
// port, jobs cut off, and the spooler's road through the built monitor with
// dead ports and ports that drop out.
#include "block_decoder.h"
#include "monitor_fixture.h"
#include "planted.h"
#include "usb_fake.h"
#include <filesystem>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace qxlmontest;

namespace {

const std::string kUel = "\x1B%-12345X";
const std::string kFilter = "@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n";
const std::string kHeader = kUel + "@PJL SET RESOLUTION=600\r\n";

std::string Compressible(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 977) + " of the page\n";
  s.resize(n);
  return s;
}

std::string ZlibCompress(const std::string &in, int level) {
  uLongf n = compressBound(uLong(in.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(in.data()),
                      uLong(in.size()), level),
            Z_OK);
  out.resize(n);
  return out;
}

// The body behind the filter line, decoded; checks the header before it.
DecodedBody Decode(const std::string &out, const std::string &head = kHeader + kFilter) {
  EXPECT_EQ(out.substr(0, head.size()), head);
  DecodedBody d = DecodeBody(out.substr(std::min(head.size(), out.size())));
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(d.endBlock);
  return d;
}

// Every block holds a full input block but the last; each deflated one is
// what zlib's compress makes of its input at the level.
void ExpectBlocks(const DecodedBody &d, size_t input, int level, const std::string &body) {
  EXPECT_EQ(d.body, body);
  EXPECT_EQ(d.blocks.size(), (body.size() + input - 1) / input);
  for (size_t i = 0; i < d.blocks.size(); ++i) {
    const Block &b = d.blocks[i];
    EXPECT_EQ(b.input.size(), i + 1 < d.blocks.size() ? input : body.size() - i * input) << i;
    EXPECT_LE(b.payload.size(), input) << i;
    if (b.type == 1) {
      EXPECT_EQ(b.payload, ZlibCompress(b.input, level)) << i;
    }
  }
}

// The rendering plug-in's header form: job name and job information.
const std::string kPsHead = kUel + "@PJL JOB NAME=\"Spooled\"\r\n@PJL QELAUXJOBINFO DATA=\"UserName=alice\"\r\n";
const std::string kFlate = "@PJL COMMENT COMPRESSION:FLATE LEVEL:1\r\n";

std::string PostScriptBody(size_t size) {
  return "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%Pages: 1\n" + Compressible(size) + "showpage\n%%EOF\n" +
         kUel + "@PJL EOJ\r\n";
}

class DeflateTest : public MonitorTest {
protected:
  void SetUp() override {
    MonitorTest::SetUp();
    AddPrinter(u"TEST1:");
  }
};

TEST_F(DeflateTest, BodySizesAroundTheBlockSize) {
  PlaceZlib();
  for (size_t n : {size_t(0), size_t(1), size_t(65527), size_t(65528), size_t(65529), size_t(3 * 65528 + 5)}) {
    SCOPED_TRACE(n);
    std::string body = Compressible(n);
    std::string out = Play(kHeader + "@PJL COMMENT COMPRESSION:FLATE LEVEL:6\r\n" + body, SeededRandom(unsigned(n), 9000));
    DecodedBody d = Decode(out);
    ExpectBlocks(d, 65528, 6, body);
    for (const Block &b : d.blocks)
      if (b.input.size() >= 100) {
        EXPECT_EQ(b.type, 1); // text deflates
      }
  }
  // The last full block leaves only the end block and the UEL for the end.
  std::string out = Play(kHeader + "@PJL COMMENT COMPRESSION:FLATE\r\n" + Compressible(65528), Whole());
  std::string end = std::string("\x00\x08\x00\x01\x00\x00\x00\x00", 8) + kUel;
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST_F(DeflateTest, IncompressibleDataGoesOutStored) {
  PlaceZlib();
  std::string body = Pattern(2 * 65528 + 100, 21);
  DecodedBody d = Decode(Play(kHeader + "@PJL COMMENT COMPRESSION:FLATE LEVEL:9\r\n" + body, Fixed(5000)));
  ExpectBlocks(d, 65528, 9, body);
  ASSERT_EQ(d.blocks.size(), 3u);
  for (const Block &b : d.blocks) EXPECT_EQ(b.type, 0);
  EXPECT_EQ(d.blocks[0].payload.size(), 65528u);
}

TEST_F(DeflateTest, OptionsSetLevelAndBlockSize) {
  PlaceZlib();
  struct Case {
    const char *options;
    int level;
    size_t input;
  } cases[] = {
      {"", 6, 65528},
      {" LEVEL:0", 6, 65528},
      {" LEVEL:12", 6, 65528},
      {" LEVEL:1", 1, 65528},
      {" BLOCKSIZE:0", 6, 65528},
      {" BLOCKSIZE:16", 6, 16376},
      {" LEVEL:9 BLOCKSIZE:32", 9, 32760},
      {"\tBLOCKSIZE:32\tLEVEL:9", 9, 32760},
      {" BLOCKSIZE:65", 6, 65528},
      {" BLOCKSIZE:4294967300", 6, 65528},
      {" LEVEL:99999999999999999999999 BLOCKSIZE:2", 6, 2040},
  };
  std::string body = Compressible(70000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    DecodedBody d = Decode(Play(kHeader + "@PJL COMMENT COMPRESSION:FLATE" + c.options + "\r\n" + body, Whole()));
    ExpectBlocks(d, c.input, c.level, body);
  }
}

TEST_F(DeflateTest, WithoutAWorkingZlibTheJobGoesOutUncompressedOrStored) {
  std::string job = kHeader + "@PJL COMMENT COMPRESSION:FLATE LEVEL:9\r\n@PJL ENTER LANGUAGE=PCL\r\n" + Compressible(1000);
  EXPECT_EQ(Play(job, Whole()), job); // no library
  PlaceZlib(QXLMON_ZLIB_PARTIAL_FILE);
  EXPECT_EQ(Play(job, Fixed(7)), job); // no deflate entry
  PlaceZlib(QXLMON_ZLIB_FAILING_FILE);
  DecodedBody d = Decode(Play(job, Whole()));
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_EQ(d.blocks[0].type, 0);
  EXPECT_EQ(d.body, job.substr(job.find("@PJL ENTER")));
}

TEST_F(DeflateTest, ZlibIsTakenFromTheSystemFolderOnly) {
  qxtest::UseUserSearchFolders(root());
  const std::string body = Compressible(1000);
  const std::string job = kHeader + "@PJL COMMENT COMPRESSION:FLATE\r\n" + body;
  // A module of that name where a user can write is never loaded: without
  // the system's library the job goes out as it came.
  for (const char *folder : {qxtest::kUserCurrentFolder, qxtest::kUserPathFolder}) {
    qxtest::PlantModule(root(), std::string(folder) + "/qxzlib.dll");
    EXPECT_EQ(Play(job, Whole()), job) << folder;
  }
  // The system folder's library deflates the body.
  PlaceZlib();
  EXPECT_EQ(Decode(Play(job, Whole())).body, body);
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
}

TEST_F(DeflateTest, StalledPortKeepsTheBlockUntilItIsTaken) {
  PlaceZlib();
  PlatTestPort stalled{};
  stalled.stallUntilTick = GetTickCount64() + 25000;
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &stalled));
  std::string body = Compressible(3 * 65528);
  DWORD id = QueueJob();
  HANDLE h = OpenPort(u"TEST1:");
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_TRUE(Feed(h, kHeader + "@PJL COMMENT COMPRESSION:FLATE\r\n" + body, Fixed(20000), 10));
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  EXPECT_TRUE(qxlmon::ClosePort(h));
  ExpectBlocks(Decode(PortData(u"TEST1:")), 65528, 6, body);
}

// A job deleted while it plays sends nothing more: what went out is closed
// with a UEL, so that the printer resets, plain or deflated.
TEST_F(DeflateTest, DeletedJobEndsWithAUelBehindWhatWentOut) {
  PlaceZlib();
  const std::string part = Compressible(5000);
  struct Case {
    const char *name;
    std::string job;
    std::string sent; // what the port has when the job is deleted
  } cases[] = {
      {"plain", kHeader + "@PJL ENTER LANGUAGE=PCL\r\n" + part, kHeader + "@PJL ENTER LANGUAGE=PCL\r\n" + part},
      {"deflated", kHeader + "@PJL COMMENT COMPRESSION:FLATE\r\n" + part, kHeader + kFilter},
  };
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD id = QueueJob();
    HANDLE h = OpenPort(u"TEST1:");
    ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)));
    ASSERT_TRUE(Feed(h, c.job, Fixed(1000)));
    EXPECT_EQ(PortData(u"TEST1:"), c.sent);
    ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_TRUE(qxlmon::EndDocPort(h));
    EXPECT_TRUE(qxlmon::ClosePort(h));
    EXPECT_EQ(PortData(u"TEST1:"), c.sent + kUel);
    PlatAddTestPort(u"TEST1:", nullptr); // empty for the next case
  }
}

// A port whose writes fail for 15 s: the job shows an error while its bytes
// are offered again and no longer once the port takes them; the monitor
// goes on offering a job in error, through the body and at its end, and
// the job reaches the port whole.
TEST_F(DeflateTest, AJobInErrorIsOfferedAgainAndArrivesWhole) {
  PlaceZlib();
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const std::string body = Compressible(30000);
  struct Case {
    const char *name;
    std::u16string port;
    std::string job;
  } cases[] = {
      {"plain, failing in the body", u"TEST2:", kHeader + "@PJL ENTER LANGUAGE=PCL\r\n" + body},
      {"deflated, failing at the end", u"TEST3:", kHeader + "@PJL COMMENT COMPRESSION:FLATE\r\n" + body},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlatTestPort failing{};
    failing.failFrom = 2; // the header goes first
    failing.failCount = 150;
    failing.failError = ERROR_DEVICE_NOT_CONNECTED;
    ASSERT_TRUE(PlatAddTestPort(c.port.c_str(), &failing));
    const DWORD id = QueueJob();
    HANDLE h = OpenPort(c.port);
    ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)));
    DWORD taken = 0;
    const BOOL first = qxlmon::WritePort(h, reinterpret_cast<LPBYTE>(const_cast<char *>(c.job.data())),
                                         DWORD(c.job.size()), &taken);
    if (taken < c.job.size()) {
      // The body's write failed for 10 s: the job shows the error while the
      // rest is offered again.
      EXPECT_FALSE(first);
      EXPECT_NE(JobStatus(id) & JOB_STATUS_ERROR, 0u);
      ASSERT_TRUE(Feed(h, c.job.substr(taken), Whole()));
    }
    EXPECT_EQ(JobStatus(id) & JOB_STATUS_ERROR, 0u);
    EXPECT_TRUE(qxlmon::EndDocPort(h));
    EXPECT_TRUE(qxlmon::ClosePort(h));
    EXPECT_NE(PortLog(c.port).find("failed 1167"), std::string::npos);
    EXPECT_EQ(JobStatus(id) & JOB_STATUS_ERROR, 0u);
    const std::string out = PortData(c.port);
    if (c.job.find("FLATE") != std::string::npos) {
      EXPECT_EQ(taken, c.job.size()); // the body waited in the input block
      ExpectBlocks(Decode(out), 65528, 6, body);
    } else {
      EXPECT_LT(taken, c.job.size());
      EXPECT_EQ(out, c.job);
    }
  }
}

// Every allocation of a deflated job failed in turn: no crash, and a job
// whose calls all succeeded reached the port whole, deflated or plain.
TEST_F(DeflateTest, EachFailedAllocationIsReportedOrTheJobIsWhole) {
  PlaceZlib();
  const std::string body = Compressible(70000);
  const std::string job = kHeader + "@PJL COMMENT COMPRESSION:FLATE LEVEL:1\r\n" + body;
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  size_t seen = 0;
  int failedRuns = 0;
  for (DWORD nth = 1; nth < 400; ++nth) {
    SCOPED_TRACE(nth);
    DWORD id = QueueJob();
    HANDLE h = OpenPort(u"TEST1:");
    ASSERT_NE(h, nullptr);
    PlatFailAllocation(nth);
    bool ok = qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)) != FALSE;
    if (ok) {
      ok = Feed(h, job, Fixed(20000), 2);
      ok = qxlmon::EndDocPort(h) && ok;
    }
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    EXPECT_TRUE(qxlmon::ClosePort(h));
    const std::string all = PortData(u"TEST1:");
    const std::string out = all.substr(seen);
    seen = all.size();
    if (ok) {
      const size_t filter = out.find(kFilter);
      const bool deflated = filter != std::string::npos &&
                            DecodeBody(out.substr(filter + kFilter.size())).body == body;
      EXPECT_TRUE(deflated || out.find(body) != std::string::npos) << "a job reported whole is not";
    } else {
      ++failedRuns;
    }
    if (made < nth) break;  // every allocation of the job has failed once
  }
  EXPECT_GT(failedRuns, 0);
}

// The spooler's road: zlib and the built monitor installed; printers name
// the monitor, and the spooler plays their jobs through it.
class SpoolerCompressionTest : public MonitorTest {
protected:
  void SetUp() override {
    MonitorTest::SetUp();
    PlaceZlib();
    fs::copy_file(QXLMON_FILE, fs::path(root().path()) / "Windows/System32/qxlmon64.dll");
    ASSERT_TRUE(PlatAddMonitor(u"QX Language Monitor", u"qxlmon64.dll"));
  }
  // Spools a job on the printer; the spooler plays it at its end.
  DWORD Spool(const std::string &job) {
    std::u16string doc = u"Spooled", type = u"RAW";
    DOC_INFO_1W info{doc.data(), nullptr, type.data()};
    const DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(id, 0u);
    DWORD w = 0;
    EXPECT_TRUE(WritePrinter(printer_, const_cast<char *>(job.data()), DWORD(job.size()), &w));
    EXPECT_TRUE(EndDocPrinter(printer_));
    return id;
  }
  void RemovePrinter(DWORD id) {
    ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
    ASSERT_TRUE(DeletePrinter(printer_));
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
  const std::string body_ = "\x1B" "E" + Compressible(150000) + "\x1B" "E" + kUel;
  const std::string plain_ = kHeader + "@PJL ENTER LANGUAGE=PCL\r\n" + body_;
  const std::string deflated_ = kHeader + "@PJL COMMENT COMPRESSION:FLATE LEVEL:1\r\n@PJL ENTER LANGUAGE=PCL\r\n" + body_;
};

TEST_F(SpoolerCompressionTest, SpoolerPlaysACompressedJobThroughTheBuiltMonitor) {
  PlatTestPort slow{};
  slow.bytesPerCall = 3000;
  AddPrinter(u"TEST9:", &slow, u"QX Language Monitor");
  Spool(deflated_);
  DecodedBody d = Decode(PortData(u"TEST9:"));
  ExpectBlocks(d, 65528, 1, "@PJL ENTER LANGUAGE=PCL\r\n" + body_);
}

// Ports that go away for good at different points of a plain and a deflated
// job: the spooler's play-out ends (no hang), the job is in error and never
// marked printed; the same jobs on a good port print whole.
TEST_F(SpoolerCompressionTest, DeadPortsEndTheJobInErrorWithoutHanging) {
  struct Case {
    const char *name;
    bool deflate;
    DWORD failFrom;      // first WritePort that fails for good (0: none)
    DWORD stallMs;       // the port takes nothing this long from the start
  } cases[] = {
      {"plain, dead from the first write", false, 1, 0},
      {"plain, dead after the header", false, 2, 0},
      {"deflated, dead from the third write", true, 3, 0},
      {"deflated, dead at the end block", true, 4, 0},
      {"plain, stalled past every time-out", false, 0, 10u * 60 * 1000},
      {"plain, good port", false, 0, 0},
      {"deflated, good port", true, 0, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string port = u"TEST" + std::u16string(1, char16_t(u'A' + n++)) + u":";
    PlatTestPort behaviour{};
    behaviour.bytesPerCall = 30000;
    if (c.failFrom) {
      behaviour.failFrom = c.failFrom;
      behaviour.failCount = 1000000;
      behaviour.failError = ERROR_DEVICE_NOT_CONNECTED;
    }
    if (c.stallMs) behaviour.stallUntilTick = GetTickCount64() + c.stallMs;
    AddPrinter(port, &behaviour, u"QX Language Monitor");
    KeepPrintedJobs();
    const std::string &job = c.deflate ? deflated_ : plain_;
    const ULONGLONG before = GetTickCount64();
    const DWORD id = Spool(job);
    const DWORD status = JobStatus(id);
    const std::string out = PortData(port);
    if (c.failFrom || c.stallMs) {
      EXPECT_NE(status & JOB_STATUS_ERROR, 0u);
      EXPECT_EQ(status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE), 0u);
      if (c.deflate) {
        const size_t head = (kHeader + kFilter).size();
        EXPECT_FALSE(out.size() > head && DecodeBody(out.substr(head)).endBlock);
      } else {
        EXPECT_LT(out.size(), job.size());
      }
      // Bounded by the spooler's retry time-out and the port's write time-out.
      EXPECT_LT(GetTickCount64() - before, 5u * 60 * 1000);
    } else {
      EXPECT_NE(status & JOB_STATUS_PRINTED, 0u);
      EXPECT_EQ(status & JOB_STATUS_ERROR, 0u);
      if (c.deflate) {
        ExpectBlocks(Decode(out), 65528, 1, "@PJL ENTER LANGUAGE=PCL\r\n" + body_);
      } else {
        EXPECT_EQ(out, job);
      }
    }
    RemovePrinter(id);
  }
}

// A USB printer that drops out at a point of the job and comes back after an
// outage. The limit is the printer's transmission-retry time (90 s when it
// has none) counted from the outage's first refused write, for every kind of job
// wherever the outage falls: an outage a second shorter is ridden out and
// the job prints whole; one a second longer ends the job in error. Whoever
// gives up (the spooler, which marks the job as being deleted, or the
// monitor at the job's end), the printer gets nothing more of the job but a
// UEL once it is back.
TEST_F(SpoolerCompressionTest, OutagesWithinTheRetryTimeAreRiddenOutAndLongerOnesCutTheJob) {
  const std::string small = "\x1B" "E" + Compressible(20000) + "\x1B" "E" + kUel;
  const std::string &flate = kFlate;
  const std::string &psHead = kPsHead;
  const std::string plainSmall = kHeader + "@PJL ENTER LANGUAGE=PCL\r\n" + small;
  const std::string deflatedSmall = kHeader + flate + "@PJL ENTER LANGUAGE=PCL\r\n" + small;
  const std::string psBody = PostScriptBody(40000);
  const std::string postscript = psHead + flate + psBody;
  const std::string psPlain = psHead + psBody;
  struct Kind {
    const char *name;
    const std::string &job;
    std::string head;   // the header before the filter line; empty for a job sent as it came
    DWORD dropAfter;    // the printer drops out once it has this many bytes
    DWORD retrySeconds; // 0: the printer's default
  } kinds[] = {
      {"plain, out after the header", plainSmall, "", 1, 0},
      {"plain, out amid the body", plain_, "", 60000, 0},
      {"deflated, out after the header (the body waits for the end)", deflatedSmall, kHeader, 1, 0},
      {"deflated, out after the first block", deflated_, kHeader, DWORD((kHeader + kFilter).size() + 1), 0},
      {"PostScript deflated, out after the header", postscript, psHead, 1, 0},
      {"PostScript uncompressed, out amid the body", psPlain, "", 20000, 0},
      {"plain, out amid the body, 20 s retry time", plain_, "", 60000, 20},
      {"deflated, out after the header, 20 s retry time", deflatedSmall, kHeader, 1, 20},
  };
  DWORD n = 0;
  for (const Kind &k : kinds) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (whole ? ", outage a second short of the retry time"
                                                 : ", outage a second past the retry time"));
      ++n;
      const DWORD retryMs = (k.retrySeconds ? k.retrySeconds : 90) * 1000;
      std::u16string port = u"USB0";
      port += char16_t(u'0' + n / 10);
      port += char16_t(u'0' + n % 10);
      ASSERT_TRUE(PlatAddDevicePort(port.c_str(), u""));
      const DWORD usb = qxtest::AddUsbClassPrinter(u"USB", n);
      ASSERT_NE(usb, 0u);
      PlatUsbFaults drop{};
      drop.disconnectAfterBytes = k.dropAfter;
      drop.reconnectAfterMs = whole ? retryMs - 1000 : retryMs + 1000;
      ASSERT_TRUE(PlatUsbSetFaults(usb, &drop));
      AddPrinter(port, nullptr, u"QX Language Monitor");
      if (k.retrySeconds) SetRetryTimeout(k.retrySeconds); // its attributes first
      KeepPrintedJobs();
      const DWORD id = Spool(k.job);
      const DWORD status = JobStatus(id);
      const std::string out = qxtest::UsbReceived(usb);
      const std::string log = qxtest::UsbLog(usb);
      const size_t back = log.find("reconnect");
      ASSERT_NE(log.find("disconnect"), std::string::npos);
      ASSERT_NE(back, std::string::npos);
      if (whole) {
        EXPECT_NE(status & JOB_STATUS_PRINTED, 0u);
        EXPECT_EQ(status & JOB_STATUS_ERROR, 0u);
        if (!k.head.empty()) {
          ExpectBlocks(Decode(out, k.head + kFilter), 65528, 1, k.job.substr(k.job.find(flate) + flate.size()));
        } else {
          EXPECT_EQ(out, k.job);
        }
      } else {
        EXPECT_NE(status & JOB_STATUS_ERROR, 0u);
        EXPECT_EQ(status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETING), 0u);
        // Once the printer is back it gets the UEL and nothing else.
        EXPECT_EQ(log.substr(back), "reconnect\nport write 9\n");
        ASSERT_GT(out.size(), kUel.size());
        const std::string sent = out.substr(0, out.size() - kUel.size());
        EXPECT_EQ(out.substr(sent.size()), kUel);
        EXPECT_GE(sent.size(), k.dropAfter);
        if (!k.head.empty()) {
          const std::string head = k.head + kFilter;
          ASSERT_GE(sent.size(), head.size());
          EXPECT_EQ(sent.substr(0, head.size()), head);
          EXPECT_FALSE(DecodeBody(sent.substr(head.size())).endBlock);
        } else {
          EXPECT_EQ(sent, k.job.substr(0, sent.size()));
          EXPECT_LT(sent.size(), k.job.size());
        }
      }
      RemovePrinter(id);
    }
  }
}

// A job with nothing to send for longer than the printer's retry time, as
// when the application is slow while its job is despooled, that then finds
// the printer refusing for a few seconds (waking from sleep), in the middle
// of the job or at its end: the wait counts from the first refused write,
// so the refusal is ridden out and the job prints whole, plain or deflated.
TEST_F(SpoolerCompressionTest, APauseWithNothingToSendIsNotCountedAsAnOutage) {
  const std::string postscript = kPsHead + kFlate + PostScriptBody(150000);
  struct Kind {
    const char *name;
    const std::string &job;
    std::string head; // the header before the filter line; empty for a job sent as it came
  } kinds[] = {
      {"plain", plain_, ""},
      {"deflated", deflated_, kHeader},
      {"PostScript deflated", postscript, kPsHead},
  };
  struct Wait {
    DWORD retrySeconds; // 0: the printer's default, 90 s
    DWORD pauseMs;
  } waits[] = {{0, 100000}, {20, 25000}};
  std::u16string printer = kPrinter, doc = u"Spooled";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  DWORD n = 0;
  for (const Kind &k : kinds) {
    for (const bool atEnd : {false, true}) {
      for (const Wait &w : waits) {
        SCOPED_TRACE(std::string(k.name) + (atEnd ? ", at the end" : ", mid-job") + ", pause of " +
                     std::to_string(w.pauseMs / 1000) + " s");
        ++n;
        std::u16string port = u"USB1";
        port += char16_t(u'0' + n / 10);
        port += char16_t(u'0' + n % 10);
        ASSERT_TRUE(PlatAddDevicePort(port.c_str(), u""));
        const DWORD usb = qxtest::AddUsbClassPrinter(u"USB", 100 + n);
        ASSERT_NE(usb, 0u);
        PlatUsbFaults waking{};
        waking.reconnectAfterMs = 5000;
        ASSERT_TRUE(PlatUsbSetFaults(usb, &waking));
        AddPrinter(port);
        if (w.retrySeconds) SetRetryTimeout(w.retrySeconds);
        const DWORD id = QueueJob(u"Spooled");
        HANDLE h = OpenPort(port);
        ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)));
        // Mid-job the next block of a deflated body fills in the second write.
        const size_t split = atEnd ? k.job.size() - 100 : k.job.size() / 2;
        ASSERT_TRUE(Feed(h, k.job.substr(0, split), Fixed(20000)));
        PlatAdvanceClock(w.pauseMs);
        ASSERT_TRUE(PlatUsbDisconnect(usb, 0));
        EXPECT_TRUE(Feed(h, k.job.substr(split), Fixed(20000)));
        EXPECT_TRUE(qxlmon::EndDocPort(h));
        EXPECT_TRUE(qxlmon::ClosePort(h));
        const std::string out = qxtest::UsbReceived(usb);
        const std::string log = qxtest::UsbLog(usb);
        // The port refused writes until it was back, then took the rest.
        const size_t back = log.find("reconnect");
        EXPECT_NE(back, std::string::npos);
        EXPECT_NE(log.find("port write", back == std::string::npos ? log.size() : back), std::string::npos);
        EXPECT_EQ(JobStatus(id) & JOB_STATUS_ERROR, 0u);
        if (!k.head.empty()) {
          ExpectBlocks(Decode(out, k.head + kFilter), 65528, 1, k.job.substr(k.job.find(kFlate) + kFlate.size()));
        } else {
          EXPECT_TRUE(out == k.job) << out.size() << " of " << k.job.size() << " bytes";
        }
        RemovePrinter(id);
      }
    }
  }
}

} // namespace
