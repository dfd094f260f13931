// Job-header rewriting: the line rules, resource-write payloads across
// calls, the older marked header with the job-information and accounting
// lines, escaping of names, and the same port bytes for every chunking.
#include "monitor_fixture.h"

using namespace qxlmontest;

namespace {

const std::string kUel = "\x1B%-12345X";

class HeaderTest : public MonitorTest {
protected:
  void SetUp() override {
    MonitorTest::SetUp();
    SetOwner();
    AddPrinter(u"TEST1:");
  }
  // The port bytes for whole, 1-byte and random chunkings, which must agree.
  std::string PlayAll(const std::string &job) {
    std::string whole = Play(job, Whole());
    // One-byte calls put a call border inside every line and payload, so this run fails if the
    // monitor judges a line before all of it has come. The seeds are fixed so that a failing
    // random split can be repeated.
    EXPECT_EQ(Play(job, Fixed(1)), whole);
    EXPECT_EQ(Play(job, SeededRandom(11, 40)), whole);
    EXPECT_EQ(Play(job, SeededRandom(12, 3000)), whole);
    return whole;
  }
};

struct RuleCase {
  const char *name;
  std::string in, out;
};

TEST_F(HeaderTest, LineRules) {
  // The body opens with an ESC that starts no UEL and so ends the header. The @PJL line inside it
  // must survive, though the same bare line is dropped while the header lasts.
  const std::string body = "\x1B" "E\x1B&l0O page \n@PJL\r\n text";
  // In the resource payload row, SIZE=13 covers one line feed, the 6 bytes of a bare line and the
  // 6 of "@PJL J"; the bare line after them is a header line again and is dropped. A size beyond
  // 32 bits covers all that follows, so there the bare line stays, while a missing size means no
  // payload and the bare line goes. No zlib is placed in this test, so the compression comment is
  // copied and the body left as it is.
  const RuleCase cases[] = {
      {"bare lines dropped, set line and language copied",
       kUel + "@PJL\r\n@PJL\n@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=PCL\r\n" + body,
       kUel + "@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=PCL\r\n" + body},
      {"first byte neither ESC nor @", "%!PS\n@PJL\r\n", "%!PS\n@PJL\r\n"},
      {"ESC that is no UEL", body, body},
      {"@ that is no PJL", "@PJX\r\n@PJL\r\n", "@PJX\r\n@PJL\r\n"},
      {"accounting line copied", "@PJL QELJOBACCOUNTJOB USERID=\"x\"\r\n@PJL\r\n" + body,
       "@PJL QELJOBACCOUNTJOB USERID=\"x\"\r\n" + body},
      {"download message ends the header",
       "@PJL QELRESOURCEWRITE LOCATION=\"DownloadMessage:setMessage\" SIZE=3\r\n@PJL\r\nabc",
       "@PJL QELRESOURCEWRITE LOCATION=\"DownloadMessage:setMessage\" SIZE=3\r\n@PJL\r\nabc"},
      {"secure stream passes unread",
       "@PJL\r\n@PJL SET A=1\r\n@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write_start\" SIZE=4\r\n@PJL\r\n\x7F\x01",
       "@PJL SET A=1\r\n@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write_start\" SIZE=4\r\n@PJL\r\n\x7F\x01"},
      {"resource payload copied unread",
       "@PJL QELRESOURCEWRITE LOCATION=\"ValueCode:set\" SIZE=13\r\n\n@PJL\r\n@PJL J@PJL\r\n" + body,
       "@PJL QELRESOURCEWRITE LOCATION=\"ValueCode:set\" SIZE=13\r\n\n@PJL\r\n@PJL J" + body},
      {"resource write without size", "@PJL QELRESOURCEWRITE LOCATION=\"X\"\r\n@PJL\r\n" + body,
       "@PJL QELRESOURCEWRITE LOCATION=\"X\"\r\n" + body},
      {"size beyond 32 bits saturates", "@PJL QELRESOURCEWRITE SIZE=99999999999999999999\r\n@PJL\r\nrest",
       "@PJL QELRESOURCEWRITE SIZE=99999999999999999999\r\n@PJL\r\nrest"},
      {"other comments copied",
       "@PJL COMMENT COMPRESSION:NONE\r\n@PJL COMMENT COMPRESSION: FLATE\r\n@PJL COMMENT x\r\n" + body,
       "@PJL COMMENT COMPRESSION:NONE\r\n@PJL COMMENT COMPRESSION: FLATE\r\n@PJL COMMENT x\r\n" + body},
      {"compression without zlib", "@PJL COMMENT COMPRESSION:FLATE LEVEL:9\r\n@PJL\r\n" + body,
       "@PJL COMMENT COMPRESSION:FLATE LEVEL:9\r\n" + body},
      {"job line with a plain comment", "@PJL JOB NAME=\"x\"\r\n@PJL COMMENT hello\r\n@PJL\r\n" + body,
       "@PJL JOB NAME=\"x\"\r\n@PJL COMMENT hello\r\n" + body},
      {"job line before the body", "@PJL JOB\r\n" + body, "@PJL JOB\r\n" + body},
      {"job line before a short line", "@PJL JOB\r\n@PJL\n" + body, "@PJL JOB\r\n" + body},
      {"job line ending the job", "@PJL SET A=1\r\n@PJL JOB\r\n", "@PJL SET A=1\r\n@PJL JOB\r\n"},
      {"header that never ends", "@PJL SET A=1\r\n@PJL SET B=2", "@PJL SET A=1\r\n@PJL SET B=2"},
  };
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlayAll(c.in), c.out);
  }
}

TEST_F(HeaderTest, ResourcePayloadSpanningCallsIsCopiedWhole) {
  // Both ends of the payload look like header lines, a bare one and a language line. SIZE counts
  // them in, so neither may be treated as a line; the bare line after the payload must still go.
  std::string payload = "\n@PJL\r\n" + Pattern(5000, 4) + "@PJL ENTER LANGUAGE\r\n";
  std::string line = "@PJL QELRESOURCEWRITE LOCATION=\"Overlay:store\" SIZE=" + std::to_string(payload.size()) + "\r\n";
  std::string job = "@PJL SET A=1\r\n" + line + payload + "@PJL\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1B" "E";
  std::string expect = "@PJL SET A=1\r\n" + line + payload + "@PJL ENTER LANGUAGE=PCL\r\n\x1B" "E";
  // Three calls: the line with part of the payload, the middle, the rest.
  size_t cut1 = 14 + line.size() + 100, cut2 = cut1 + 3000;
  // The 14 in cut1 is the length of the SET line, so the first call ends 100 bytes into the
  // payload and the second 3000 bytes later. The lambda gets the position and the bytes left, and
  // returns the size of the next call.
  EXPECT_EQ(Play(job, [&](size_t at, size_t rest) {
              return DWORD(at < cut1 ? cut1 - at : at < cut2 ? cut2 - at : rest);
            }),
            expect);
  EXPECT_EQ(PlayAll(job), expect);
}

TEST_F(HeaderTest, MarkedNormalHeaderBecomesTheMonitorsOwnLines) {
  // The backslash tells two quoting rules apart: NAME and JOBNAME keep it single, while the DATA
  // item doubles it.
  document_ = u"Re\\port";
  std::string job = kUel + "@PJL JOB\r\n@PJL COMMENT  Win9xPSJ\tQELNORMAL\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n";
  std::string out = Play(job, Whole());
  // The reception time is the one part not known beforehand, so the lines before and after it are
  // compared exactly and the time is cut out from between them.
  std::string head = kUel + "@PJL JOB NAME=\"Re\\port\"\r\n"
                            "@PJL QELAUXJOBINFO DATA=\"ComputerName=PC7\"\r\n"
                            "@PJL QELAUXJOBINFO DATA=\"DocumentName=Re\\\\port\"\r\n"
                            "@PJL QELAUXJOBINFO DATA=\"UserName=alice\"\r\n"
                            "@PJL QELAUXJOBINFO DATA=\"PortName=TEST1:\"\r\n";
  std::string tail = "@PJL QELJOBACCOUNTJOB USERID=\"alice\" JOBNAME=\"Re\\port\"\r\n"
                     "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  // This is an ASSERT because the subtractions below are unsigned and would wrap round if the
  // output were shorter than head and tail together.
  ASSERT_GT(out.size(), head.size() + tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  std::string time = out.substr(head.size(), out.size() - head.size() - tail.size());
  // hh:mm:ss yyyy/mm/dd of the job's local time
  std::string shape = time;
  for (char &ch : shape)
    if (ch >= '0' && ch <= '9') ch = '9';
  EXPECT_EQ(shape, "@PJL QELAUXJOBINFO DATA=\"ReceptionTime=99:99:99 9999/99/99\"\r\n");
  EXPECT_NE(time.find(" 2026/"), std::string::npos) << time;
  // The reception time is part of these bytes, so it has to stay the same over repeated plays of
  // the job.
  EXPECT_EQ(PlayAll(job), out);
}

// A QELSECURE comment sends the rest of its line out as a PJL line ahead of JOB, and the job name
// becomes the user instead of the document. Everything from the QELSPOOL MODE=ALL line up to JOB
// is cut, here SET B=2 too, while SET A=1 before it stays.
TEST_F(HeaderTest, MarkedSecureHeaderDropsTheSpoolAllPart) {
  std::string job = "@PJL SET A=1\r\n@PJL QELSPOOL MODE=ALL\r\n@PJL SET B=2\r\n@PJL JOB NAME=\"x\"\r\n"
                    "@PJL COMMENT Windows9xPSE QELSECURE HOLDKEY=\"1234\"\r\n@PJL ENTER LANGUAGE=PCL\r\n";
  // With one-byte calls the QELSPOOL line is complete long before the comment that has it cut, so
  // the monitor must not have sent it to the port by then.
  std::string out = PlayAll(job);
  std::string head = "@PJL SET A=1\r\n@PJL QELSECURE HOLDKEY=\"1234\"\r\n@PJL JOB NAME=\"alice\"\r\n"
                     "@PJL QELAUXJOBINFO DATA=\"ComputerName=PC7\"\r\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.find("QELSPOOL"), std::string::npos);
  EXPECT_EQ(out.find("SET B=2"), std::string::npos);

  // Without the spool-all line nothing is cut.
  EXPECT_EQ(PlayAll("@PJL SET B=2\r\n@PJL JOB\r\n@PJL COMMENT Win9xPSE QELSECURE\r\n").rfind("@PJL SET B=2\r\n@PJL QELSECURE\r\n", 0),
            0u);
}

TEST_F(HeaderTest, UnknownJobKindKeepsBothLines) {
  // QELOTHER is neither QELNORMAL nor QELSECURE, so the two lines pass as ordinary ones, and the
  // bare line after them is dropped as usual.
  std::string job = "@PJL JOB\r\n@PJL COMMENT Win9xPSJ QELOTHER\r\n@PJL\r\n\x1B" "E";
  EXPECT_EQ(PlayAll(job), "@PJL JOB\r\n@PJL COMMENT Win9xPSJ QELOTHER\r\n\x1B" "E");
}

// A name ends at its first CR or LF, and quotes in it turn into blanks. The document item also
// doubles backslashes and holds at most 63 bytes: 62 letters and a doubled backslash would need
// 64, so the pair is left out whole, the x after it goes too, and 62 letters remain.
TEST_F(HeaderTest, NamesCannotStartPjlCommands) {
  struct Case {
    std::u16string document;
    std::string jobName, documentItem;
  } cases[] = {
      {u"Report\r\n@PJL SET EVIL=1", "Report", "Report"},
      {u"My \"doc\"\n", "My  doc ", "My  doc "},
      {u"a\\b\\c", "a\\b\\c", "a\\\\b\\\\c"},
      {std::u16string(70, u'd'), std::string(70, 'd'), std::string(63, 'd')},
      {std::u16string(62, u'd') + u"\\x", std::string(62, 'd') + "\\x", std::string(62, 'd')},
  };
  for (const Case &c : cases) {
    document_ = c.document;
    std::string out = Play("@PJL JOB\r\n@PJL COMMENT Win9xPSJ QELNORMAL\r\n@PJL ENTER LANGUAGE=PCL\r\n", Whole());
    SCOPED_TRACE(c.jobName);
    EXPECT_EQ(out.find("EVIL"), std::string::npos) << out;
    EXPECT_NE(out.find("@PJL JOB NAME=\"" + c.jobName + "\"\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DATA=\"DocumentName=" + c.documentItem + "\"\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("JOBNAME=\"" + c.jobName + "\"\r\n"), std::string::npos) << out;
    // Every line the monitor wrote is a PJL line.
    for (size_t at = 0; at < out.size();) {
      // The search for EVIL catches a line break followed by a command; this catches a break
      // followed by any other text.
      EXPECT_EQ(out.compare(at, 4, "@PJL"), 0) << out;
      size_t lf = out.find('\n', at);
      at = lf == std::string::npos ? out.size() : lf + 1;
    }
  }
  // A name longer than the line buffer is cut so that the line fits.
  document_ = std::u16string(3000, u'n');
  std::string out = Play("@PJL JOB\r\n@PJL COMMENT Win9xPSJ QELNORMAL\r\n@PJL ENTER LANGUAGE=PCL\r\n", Whole());
  std::string first = out.substr(0, out.find('\n') + 1);
  // The 1023 bytes are 15 up to and including the opening quote, 1005 of the name, and 3 for the
  // closing quote, CR and LF.
  EXPECT_EQ(first.size(), 1023u);
  EXPECT_EQ(first.substr(first.size() - 3), "\"\r\n");
}

TEST_F(HeaderTest, JobInformationLibraryAnswersInPlaceOfTheOwnLines) {
  PlaceJobLibraries();
  SetTestValue(u"JobInfoText", "@PJL QELAUXJOBINFO DATA=\"UserName=lib\"\r\n@PJL QELJOBACCOUNTJOB USERID=\"lib\"\r\n");
  std::string job = "@PJL JOB\r\n@PJL COMMENT Win9xPSJ QELNORMAL\r\n@PJL ENTER LANGUAGE=PCL\r\n";
  EXPECT_EQ(Play(job, Whole()), "@PJL JOB NAME=\"Report.txt\"\r\n@PJL QELAUXJOBINFO DATA=\"UserName=lib\"\r\n"
                                "@PJL QELJOBACCOUNTJOB USERID=\"lib\"\r\n@PJL ENTER LANGUAGE=PCL\r\n");
  std::string request = Recorded(u"LastJobInfoRequest");
  EXPECT_EQ(request, "type=0 printer=QX Monitor Printer cap=(null) job=" + std::to_string(lastJob_) +
                         " multipage=0 flags=0x40");
  // The count is a little-endian DWORD of 2: one play asks the library twice. The explicit length
  // keeps the zero bytes in the expected string.
  EXPECT_EQ(Recorded(u"JobInfoCalls"), std::string("\x02\0\0\0", 4));

  // Any other answer falls back to the monitor's own lines.
  for (auto [first, second] : {std::pair<DWORD, DWORD>{7, 0}, {1, 2}, {0, 0}}) {
    // The library stays in place and its text stays set, so the fallback can only come from these
    // two answers.
    SetTestDword(u"JobInfoFirst", first);
    SetTestDword(u"JobInfoSecond", second);
    std::string out = Play(job, Whole());
    EXPECT_EQ(out.find("UserName=lib"), std::string::npos) << first << " " << second;
    EXPECT_NE(out.find("DATA=\"UserName=alice\""), std::string::npos) << out;
  }
}

TEST_F(HeaderTest, AccountingLineTakesTheAccountRecord) {
  PlaceJobLibraries();
  SetTestDword(u"JobInfoFirst", 7); // no job-information text: the own lines follow
  std::string job = "@PJL JOB\r\n@PJL COMMENT Win9xPSJ QELNORMAL\r\n";
  // Builds a 260-byte record, a 4-byte id and a 256-byte user field. The buffer starts as zeros,
  // so a shorter user is terminated, and the min keeps a longer one inside the field.
  auto record = [](INT id, const std::string &user) {
    std::string r(260, '\0');
    std::memcpy(r.data(), &id, 4);
    std::memcpy(r.data() + 4, user.data(), std::min<size_t>(user.size(), 256));
    return r;
  };
  SetTestValue(u"AccountRecord", record(-42, "acct\"user"));
  std::string out = Play(job, Whole());
  EXPECT_NE(out.find("@PJL QELJOBACCOUNTJOB JOBACCOUNTID=-42 USERID=\"acct user\" JOBNAME=\"Report.txt\"\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Recorded(u"LastAccountRequest"), "QX Monitor Printer 0");

  // A user id filling the whole field without a terminating zero is read
  // within the field.
  SetTestValue(u"AccountRecord", record(7, std::string(256, 'u')));
  out = Play(job, Whole());
  // Of the 256 letters in the field 255 arrive; the last byte is not used.
  EXPECT_NE(out.find("JOBACCOUNTID=7 USERID=\"" + std::string(255, 'u') + "\" JOBNAME"), std::string::npos) << out;

  // An empty user id gives the line of the job's own user.
  SetTestValue(u"AccountRecord", record(9, ""));
  out = Play(job, Whole());
  // The id 9 is missing as well: without a user the whole record is passed over.
  EXPECT_NE(out.find("@PJL QELJOBACCOUNTJOB USERID=\"alice\" JOBNAME=\"Report.txt\"\r\n"), std::string::npos) << out;
}

TEST_F(HeaderTest, DeletedJobStopsTheEndOfAStuckJob) {
  PlatTestPort dead{};
  dead.failFrom = 1;
  dead.failCount = 0xFFFFFFFF;
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &dead));
  DWORD id = QueueJob();
  HANDLE h = OpenPort(u"TEST1:");
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)));
  std::string header = "@PJL SET A=1\r\n";
  DWORD n = 0;
  // The write succeeds although the port fails, because the monitor keeps a header that has not
  // ended. Its 14 bytes are left for EndDocPort, so the job has to be deleted before that call.
  EXPECT_TRUE(qxlmon::WritePort(h, reinterpret_cast<LPBYTE>(header.data()), DWORD(header.size()), &n));
  EXPECT_EQ(n, header.size());
  ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

TEST_F(HeaderTest, DriverHeadersGiveTheSameBytesForEveryChunking) {
  PlaceJobLibraries();
  SetTestDword(u"JobInfoFirst", 7);
  // With zlib in place the compression comment of the first job can take effect, so its output is
  // not spelled out; the chunkings are only compared with one another.
  PlaceZlib();
  std::string pclBody = "\x1B" "E\x1B&l26A" + std::string(70000, 'P') + "\x1B" "E" + kUel;
  // SIZE=20 in the first job is 2 control bytes, a line feed, 6 bytes of a bare line, 9 of a UEL
  // and the digits 12. Neither the line nor the UEL may be acted on there.
  std::string fixtures[] = {
      // PCL driver: value-code resource writes and the compression comment.
      kUel + "@PJL SET JOBNAME=\"a\"\r\n@PJL QELRESOURCEWRITE LOCATION=\"ValueCode:code\" SIZE=20\r\n" +
          std::string("\x01\x02\n@PJL\r\n\x1B%-12345X") + "12" + "@PJL COMMENT COMPRESSION:FLATE LEVEL:9\r\n" +
          "@PJL ENTER LANGUAGE=PCL\r\n" + pclBody,
      // PostScript plug-in.
      kUel + "@PJL JOB\r\n@PJL SET RESOLUTION=600\r\n@PJL QELAUXJOBINFO DATA=\"UserName=alice\"\r\n"
             "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS-Adobe-3.0\nshowpage\n" + kUel,
      // Secure job: the encrypted stream opens with its resource write.
      kUel + "@PJL SET QELJOBNAME=\"s\"\r\n@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write_start\" SIZE=16\r\n" +
          Pattern(16, 9) + "@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write\" SIZE=3000\r\n" + Pattern(3000, 8),
      // The older marked header.
      kUel + "@PJL QELSPOOL MODE=ALL\r\n@PJL JOB NAME=\"old\"\r\n@PJL COMMENT Win9xPSJ QELSECURE PIN=\"7\"\r\n"
             "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n" + kUel,
  };
  for (const std::string &job : fixtures) {
    std::string out = PlayAll(job);
    // Four empty results would agree too, so output lost altogether needs a check of its own.
    EXPECT_FALSE(out.empty());
  }
  // The secure job passes unchanged after its clear header.
  EXPECT_EQ(Play(fixtures[2], Whole()), fixtures[2]);
}

} // namespace
