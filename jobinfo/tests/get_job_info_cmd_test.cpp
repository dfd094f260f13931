// GetJobInfoCmd through the library as callers load it: the size protocol,
// result codes, capability-file set-up, flags, items and accounting.
#include "jobinfo_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace qxjitest;

namespace {

constexpr char kUtf8Cap[] = "JobAccDLL=qxlogext.dll\r\nJobInfoEnc=UTF8\r\n";

std::string Line(const std::string &item) { return "@PJL QELAUXJOBINFO DATA=\"" + item + "\"\r\n"; }

const std::string kReportLines = Line("ComputerName=PC01") + Line("UserName=alice") + Line("PortName=FILE1:") +
                                 Line("ReceptionTime=09:00:00 2026/01/05") + Line("DocumentName=Report.txt") +
                                 Line("MultiPage=2") + Line("ApplicationName=Editor");

class GetJobInfoCmdTest : public JobInfoTest {};

TEST_F(GetJobInfoCmdTest, GoldenType2Lines) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  JobInfoParam p = Type2(job);
  std::string text;
  DWORD first = 0;
  ASSERT_EQ(Call(2, &p, text, &first), JIR_OK);
  EXPECT_EQ(text, kReportLines + "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"Report.txt\"\r\n");
  // Exact item lines plus the longest accounting line, plus one.
  EXPECT_EQ(first, kReportLines.size() + 229 + 1);
}

TEST_F(GetJobInfoCmdTest, GoldenPostScriptBlock) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  DWORD job = StartJob(u"Q(3) report");
  JobInfoParam p = Type2(job, JIF_POSTSCRIPT);
  std::string text;
  DWORD first = 0;
  ASSERT_EQ(Call(2, &p, text, &first), JIR_OK);
  const std::string tail = "statusdict /setjobaccountextend known{\r\n"
                           " statusdict /setjobaccountextend get exec\r\n"
                           "}{\r\n"
                           " statusdict /setjobaccount known{\r\n"
                           "  pop statusdict /setjobaccount get exec pop pop pop pop\r\n"
                           " }if\r\n"
                           "}ifelse\r\n"
                           "%%EndNonPPDFeature\r\n";
  EXPECT_EQ(text, "%%BeginNonPPDFeature: JobAccounting 0\r\n(FILE1:) (PC01) 2 (Q\\(3\\) report) 0 (alice) 6\r\n" + tail);
  std::string sized = "%%BeginNonPPDFeature: JobAccounting 0\r\n(FILE1:) (PC01) 2 () 0 () 6\r\n" + tail;
  EXPECT_EQ(first, sized.size() + 330 + 1);

  // No job accounting: nothing written, the same size answered.
  WriteCap("JobInfoEnc=UTF8\r\n");
  ASSERT_EQ(Call(2, &p, text, &first), JIR_OK);
  EXPECT_EQ(text, "");
  EXPECT_EQ(first, sized.size() + 330 + 1);
}

TEST_F(GetJobInfoCmdTest, SizeProtocol) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"Report.txt"));
  DWORD size = 0;
  ASSERT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_MORE_DATA);
  EXPECT_EQ(GetLastError(), 0u);
  const DWORD needed = size;
  std::vector<char> buf(needed + 8, '#');
  struct Case {
    char *buffer;
    DWORD capacity;
    DWORD result;
  } cases[] = {
      {nullptr, 100000, JIR_MORE_DATA},
      {buf.data(), needed - 1, JIR_MORE_DATA},  // room for the text but not the NUL
      {buf.data(), 0, JIR_MORE_DATA},
      {buf.data(), needed, JIR_OK},
      {buf.data(), needed + 1, JIR_OK},
  };
  for (const Case &c : cases) {
    std::fill(buf.begin(), buf.end(), '#');
    size = c.capacity;
    EXPECT_EQ(getJobInfoCmd(2, &p, c.buffer, &size), c.result) << c.capacity;
    if (c.result == JIR_MORE_DATA) {
      EXPECT_EQ(size, needed);
      EXPECT_EQ(buf[0], '#');
    } else {
      EXPECT_EQ(size, std::strlen(buf.data()));
      EXPECT_EQ(buf[needed + 1], '#');
    }
  }

  // An empty text: no items, no accounting.
  WriteCap("JobInfoEnc=NONE\r\n");
  size = 0;
  ASSERT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_MORE_DATA);
  EXPECT_EQ(size, 1u);
  buf[0] = '#';
  ASSERT_EQ(getJobInfoCmd(2, &p, buf.data(), &size), JIR_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buf[0], '\0');
}

TEST_F(GetJobInfoCmdTest, ResultCodes) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"Report.txt"));
  DWORD size = 77;
  SetLastError(1234);
  EXPECT_EQ(getJobInfoCmd(2, nullptr, nullptr, &size), JIR_NULL_ARGUMENT);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, nullptr), JIR_NULL_ARGUMENT);
  EXPECT_EQ(getJobInfoCmd(4, &p, nullptr, &size), JIR_BAD_TYPE);
  EXPECT_EQ(getJobInfoCmd(-1, &p, nullptr, &size), JIR_BAD_TYPE);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(GetLastError(), 1234u);

  JobInfoParam unknown = Type2(1);
  unknown.Type2.PrinterName = "No Such Printer";
  EXPECT_EQ(getJobInfoCmd(2, &unknown, nullptr, &size), JIR_SYSTEM_CALL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(size, 77u);

  // A spooler call that fails keeps its error; one that ran out of memory
  // answers that.
  PlatFailSpoolCall("GetPrinterDriverA", 1, ERROR_INVALID_HANDLE);
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_SYSTEM_CALL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  PlatFailSpoolCall("GetPrinterDriverA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_NO_MEMORY);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(size, 77u);

  PlatFailSpoolCall("GetPrinterDriverDirectoryA", 1, ERROR_ACCESS_DENIED);
  SetLastError(1234);
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_NO_DRIVER_PATH);
  EXPECT_EQ(GetLastError(), 0u);

  // A library name that is not a bare file name makes no driver-folder path.
  WriteCap("JobAccDLL=..\\..\\evil.dll\r\nJobInfoEnc=UTF8\r\n");
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_NO_DRIVER_PATH);
  EXPECT_EQ(size, 77u);
}

TEST_F(GetJobInfoCmdTest, CapabilityFileChoice) {
  WriteCap(kUtf8Cap, "QXJI.cap");
  AddPrinter(u"QXJI.cap");
  JobInfoParam p = Type2(StartJob(u"Report.txt"), 0, "Editor");
  std::string explicitPath = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\OTHER.INI";
  p.Type2.CapabilityFilePath = explicitPath.c_str();
  std::string text;

  // The caller's file serves when it names the driver.
  root().writeFile(std::string(kDriverDir) + "OTHER.INI",
                   "[Capability]\r\nQX Job Driver=M2\r\n[M2]\r\nJobInfoEnc=UTF8\r\nJICFlags=638\r\nJICFlagsSet=638\r\n");
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, "");

  // Without the driver's entry it falls back to the dependent ".cap".
  root().writeFile(std::string(kDriverDir) + "OTHER.INI", "[Capability]\r\nSomething Else=M2\r\n");
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_NE(text.find("QELJOBACCOUNTJOB"), std::string::npos);

  // Neither has it: 7, last error 0.
  root().writeFile(std::string(kDriverDir) + "QXJI.cap", "[Capability]\r\nSomething Else=M\r\n");
  SetLastError(5);
  DWORD size = 0;
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_NO_CAPABILITY);
  EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(GetJobInfoCmdTest, OnlyDotCapOrDotCAPMatch) {
  WriteCap(kUtf8Cap, "QXJI.Cap");
  WriteCap(kUtf8Cap, "CAP");
  AddPrinter(std::u16string(u"QXJI.Cap\0CAP", 12));
  JobInfoParam p = Type2(StartJob(u"Report.txt"));
  DWORD size = 0;
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_NO_CAPABILITY);
}

TEST_F(GetJobInfoCmdTest, JicFlagsTable) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"Report.txt"));
  struct Case {
    const char *keys;
    DWORD callerFlags;
    bool multiPage;
    bool accounting;
  } cases[] = {
      {"", 0, true, true},
      {"JICFlags=64\r\n", 0, true, true},                    // JICFlags alone changes nothing
      {"JICFlags=64\r\nJICFlagsSet=64\r\n", 0, false, true},  // switched off
      {"JICFlagsSet=64\r\n", JIF_NO_MULTIPAGE, true, true},  // switched on again
      {"JICFlags=0\r\nJICFlagsSet=1024\r\n", 0, true, true},
      {"JICFlags=1024\r\nJICFlagsSet=1024\r\n", 0, true, false},
  };
  for (const Case &c : cases) {
    WriteCap(std::string(kUtf8Cap) + c.keys);
    p.Type2.Flags = c.callerFlags;
    std::string text;
    ASSERT_EQ(Call(2, &p, text), JIR_OK) << c.keys;
    EXPECT_EQ(text.find("MultiPage=") != std::string::npos, c.multiPage) << c.keys;
    EXPECT_EQ(text.find("QELJOBACCOUNTJOB") != std::string::npos, c.accounting) << c.keys;
  }
  // Without JobAccDLL no accounting line, whatever JICFlags says.
  WriteCap("JobInfoEnc=UTF8\r\nJICFlags=0\r\nJICFlagsSet=1024\r\n");
  std::string text;
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text.find("QELJOBACCOUNTJOB"), std::string::npos);
}

TEST_F(GetJobInfoCmdTest, ItemSwitchesAndSources) {
  WriteCap("JobAccDLL=qxlogext.dll\r\nJobInfoEnc=UTF8\r\nJICDocname=NONAME\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  std::string text;

  // Type 0: no ApplicationName line; each flag removes its line.
  JobInfoParam p0{};
  p0.Type0.PrinterName = kPrinterA;
  p0.Type0.JobId = job;
  p0.Type0.Flags = JIF_NO_COMPUTERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME | JIF_NO_MULTIPAGE | JIF_NO_JOBACCOUNT;
  ASSERT_EQ(Call(0, &p0, text), JIR_OK);
  EXPECT_EQ(text, Line("UserName=alice") + Line("DocumentName=Report.txt"));

  // Type 2 with an empty application name still writes the line.
  JobInfoParam p2 = Type2(job, JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                                   JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_JOBACCOUNT,
                          "");
  ASSERT_EQ(Call(2, &p2, text), JIR_OK);
  EXPECT_EQ(text, Line("ApplicationName="));

  // Job found by enumeration: the first spooling job.
  SetJobTexts(job, u"Enumerated.doc", u"bob");
  JobInfoParam e = Type2(0, JIF_ENUMERATE_JOBS | JIF_NO_COMPUTERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                                JIF_NO_MULTIPAGE | JIF_NO_APPLICATIONNAME | JIF_NO_JOBACCOUNT);
  ASSERT_EQ(Call(2, &e, text), JIR_OK);
  EXPECT_EQ(text, Line("UserName=bob") + Line("DocumentName=Enumerated.doc"));

  ASSERT_TRUE(EndDocPrinter(printer));
  // No spooling job (the document ended on a paused printer) and no job
  // of that id: the system's user, the default document name; with bit 8
  // the document stays empty.
  JobInfoParam none = Type2(999, JIF_NO_COMPUTERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME | JIF_NO_MULTIPAGE |
                                     JIF_NO_APPLICATIONNAME);
  ASSERT_EQ(Call(2, &none, text), JIR_OK);
  EXPECT_EQ(text, Line("UserName=alice") + Line("DocumentName=NONAME") +
                      "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"NONAME\"\r\n");
  none.Type2.Flags |= JIF_NO_DEFAULT_DOCNAME;
  ASSERT_EQ(Call(2, &none, text), JIR_OK);
  EXPECT_EQ(text, Line("UserName=alice") + Line("DocumentName=") +
                      "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"\"\r\n");

  // Type 3 takes the record's texts where SourceFlags says so; the job's
  // machine is absent, so the record's computer name serves.
  JobInfoParam p3{};
  p3.Type3.PrinterName = kPrinterA;
  p3.Type3.DocumentName = "given.doc";
  p3.Type3.ComputerName = "\\\\GIVENPC";
  p3.Type3.UserName = "carol";
  p3.Type3.PortName = "GIVENPORT";
  p3.Type3.ApplicationName = "App";
  p3.Type3.MultiPage = 4;
  p3.Type3.Flags = JIF_NO_RECEPTIONTIME | JIF_NO_JOBACCOUNT;
  p3.Type3.SourceFlags = JIS_DOCUMENTNAME | JIS_COMPUTERNAME | JIS_USERNAME | JIS_PORTNAME;
  ASSERT_EQ(Call(3, &p3, text), JIR_OK);
  EXPECT_EQ(text, Line("ComputerName=\\\\\\\\GIVENPC") + Line("UserName=carol") + Line("PortName=GIVENPORT") +
                      Line("DocumentName=given.doc") + Line("MultiPage=4") + Line("ApplicationName=App"));
  p3.Type3.SourceFlags = 0;
  ASSERT_EQ(Call(3, &p3, text), JIR_OK);
  EXPECT_EQ(text, Line("ComputerName=PC01") + Line("UserName=alice") + Line("PortName=FILE1:") +
                      Line("DocumentName=NONAME") + Line("MultiPage=4") + Line("ApplicationName=App"));

  // Type 1 names the capability file's PDF application.
  JobInfoParam p1{};
  p1.Type1.PrinterName = kPrinterA;
  p1.Type1.Flags = JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                   JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_JOBACCOUNT;
  WriteCap("JobInfoEnc=UTF8\r\nPDFAppName=PDF Tool\r\n");
  ASSERT_EQ(Call(1, &p1, text), JIR_OK);
  EXPECT_EQ(text, Line("ApplicationName=PDF Tool"));
}

TEST_F(GetJobInfoCmdTest, EscapingAndCutsInTheText) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  std::u16string longName;
  for (int i = 0; i < 100; ++i) longName += char16_t('a' + i % 26);
  DWORD job = StartJob(longName.c_str());
  const DWORD only = JIF_NO_COMPUTERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME | JIF_NO_MULTIPAGE |
                     JIF_NO_APPLICATIONNAME;
  JobInfoParam p = Type2(job, only);
  std::string text;
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  std::string narrow(longName.begin(), longName.end());
  EXPECT_EQ(text, Line("UserName=alice") + Line("DocumentName=" + narrow.substr(0, 60)) +
                      "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"" + narrow.substr(0, 80) +
                      "\"\r\n");

  // A path: doubled in the item, single in JOBNAME; a quote in the user name
  // becomes a space; a line feed ends the text.
  SetJobTexts(job, u"C:\\work\\plan.txt\nEVIL", u"ev\"il");
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, Line("UserName=ev il") + Line("DocumentName=C:\\\\work\\\\plan.txt") +
                      "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"ev il\" JOBNAME=\"C:\\work\\plan.txt\"\r\n");

  // An empty document name gives an empty item.
  SetJobTexts(job, u"", nullptr);
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_NE(text.find(Line("DocumentName=")), std::string::npos);
}

TEST_F(GetJobInfoCmdTest, CodePagesOfTheItems) {
  PlatSetAnsiCodePage(932);
  WriteCap("JobInfoEnc=SJIS\r\n");
  AddPrinter();
  DWORD job = StartJob(u"\u6587\u66f8.txt");  // 文書.txt
  JobInfoParam p = Type2(job, JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                                  JIF_NO_MULTIPAGE | JIF_NO_JOBACCOUNT,
                         "\x95\xb6");  // 文 in CP932
  std::string text;
  WriteCap("JobInfoEnc=SJIS\r\n");
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, Line("DocumentName=\x95\xb6\x8f\x91.txt") + Line("ApplicationName=\xe6\x96\x87"));
  WriteCap("JobInfoEnc=UTF8\r\n");
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, Line("DocumentName=\xe6\x96\x87\xe6\x9b\xb8.txt") + Line("ApplicationName=\xe6\x96\x87"));
  // Any other character set: no items at all, the accounting line only.
  WriteCap("JobAccDLL=qxlogext.dll\r\nJobInfoEnc=EUC\r\n");
  p.Type2.Flags = 0;
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text.rfind("@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"\x95\xb6\x8f\x91.txt\"", 0),
            0u);
}

TEST_F(GetJobInfoCmdTest, PortNameFromTheLocalAddress) {
  WriteCap("JobInfoEnc=UTF8\r\nGetIPDLL=qxgetip.dll\r\n");
  ASSERT_TRUE(PlatAddTcpPort(u"IP_10.0.0.9", "10.0.0.9", 9100));
  AddPrinter(u"QXJI.CAP", u"IP_10.0.0.9");
  JobInfoParam p = Type2(StartJob(u"r"), JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_RECEPTIONTIME |
                                             JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_APPLICATIONNAME);
  std::string text;
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, Line("PortName=192.0.2.15"));

  // The host name doesn't resolve: the printer's port name.
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.hostAddress = "";
  PlatSetIdentity(&id);
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, Line("PortName=IP_10.0.0.9"));

  // No port library named: the port name.
  WriteCap("JobInfoEnc=UTF8\r\n");
  id.hostAddress = "192.0.2.15";
  PlatSetIdentity(&id);
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, Line("PortName=IP_10.0.0.9"));
}

TEST_F(GetJobInfoCmdTest, ReceptionTimeOfEachCall) {
  WriteCap("JobInfoEnc=UTF8\r\n");
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"r"), JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME |
                                             JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_APPLICATIONNAME);
  DWORD size = 0;
  ASSERT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_MORE_DATA);
  PlatAdvanceClock(10000);
  std::string text(size, '\0');
  ASSERT_EQ(getJobInfoCmd(2, &p, text.data(), &size), JIR_OK);
  text.resize(size);
  EXPECT_EQ(text, Line("ReceptionTime=09:00:10 2026/01/05"));
}

TEST_F(GetJobInfoCmdTest, AccountingFromTheLibrary) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  const DWORD only = JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                     JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_APPLICATIONNAME;
  JobInfoParam p = Type2(job, only);

  // A 255-byte id with a quote, a CR LF and a negative account id: cut to 80
  // bytes, the quote a space, ended at the CR; the text fits the size the
  // first call announced.
  std::string id = "acc\"ount\\x";
  id += std::string(80, 'k');
  id += "\r\n@PJL EVIL";
  id.resize(255, 'z');
  SetAccount(-2147483647 - 1, id.c_str());
  DWORD size = 0;
  ASSERT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_MORE_DATA);
  EXPECT_EQ(AccountReads(), 0u);  // the size query asks no library
  EXPECT_EQ(size, 229u + 1);
  std::string text(size, '\0');
  ASSERT_EQ(getJobInfoCmd(2, &p, text.data(), &size), JIR_OK);
  text.resize(size);
  std::string userId = ("acc ount\\x" + std::string(80, 'k')).substr(0, 80);
  EXPECT_EQ(text, "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=-2147483648 USERID=\"" + userId + "\" JOBNAME=\"Report.txt\"\r\n");
  EXPECT_EQ(AccountReads(), 1u);

  // The whole 256-byte field without a NUL is read within its bounds.
  SetAccount(7, std::string(300, 'u').c_str());
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=7 USERID=\"" + std::string(80, 'u') +
                      "\" JOBNAME=\"Report.txt\"\r\n");

  // Missing library: the system's user and id 0.
  WriteCap("JobAccDLL=nothere.dll\r\nJobInfoEnc=UTF8\r\n");
  ASSERT_EQ(Call(2, &p, text), JIR_OK);
  EXPECT_EQ(text, "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"Report.txt\"\r\n");
}

// Every allocation of a request failing in turn, loading the address and
// accounting libraries among them: each run gives the unfailed run's text or
// JIR_NO_MEMORY, never the port's name or the system's user of a library
// taken for missing (a missing one gives those, above).
TEST_F(GetJobInfoCmdTest, LibrariesWithoutMemoryFailTheRequest) {
  WriteCap("JobAccDLL=qxlogext.dll\r\nGetIPDLL=qxgetip.dll\r\nJobInfoEnc=UTF8\r\n");
  ASSERT_TRUE(PlatAddTcpPort(u"IP_10.0.0.9", "10.0.0.9", 9100));
  AddPrinter(u"QXJI.CAP", u"IP_10.0.0.9");
  SetAccount(7, "bob");
  JobInfoParam p = Type2(StartJob(u"r"), JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_RECEPTIONTIME |
                                             JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_APPLICATIONNAME);
  std::string whole;
  ASSERT_EQ(Call(2, &p, whole), JIR_OK);
  EXPECT_EQ(whole, Line("PortName=192.0.2.15") + "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=7 USERID=\"bob\" JOBNAME=\"r\"\r\n");
  int refused = 0;
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    std::string text;
    PlatFailAllocation(nth);
    const DWORD rc = Call(2, &p, text);
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    if (rc == JIR_NO_MEMORY) ++refused;
    else EXPECT_EQ(text, whole);
    if (made < nth || HasFailure()) break;
  }
  EXPECT_GT(refused, 0);
}

TEST_F(GetJobInfoCmdTest, TextsChangedBetweenTheCallsAnswerTooSmall) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  DWORD job = StartJob(u"a");
  JobInfoParam p = Type2(job);
  DWORD size = 0;
  ASSERT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_MORE_DATA);
  const DWORD first = size;
  SetJobTexts(job, u"a much longer document name than before", nullptr);
  std::vector<char> buf(first + 16, '#');
  ASSERT_EQ(getJobInfoCmd(2, &p, buf.data(), &size), JIR_MORE_DATA);
  EXPECT_GT(size, first);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(AccountReads(), 0u);
}

TEST_F(GetJobInfoCmdTest, SpoolerFailuresOfTheJob) {
  WriteCap(kUtf8Cap);
  AddPrinter();
  JobInfoParam p = Type2(StartJob(u"r"));
  DWORD size = 0;
  PlatFailSpoolCall("GetJobA", 2, ERROR_INVALID_HANDLE);  // the read after the size query
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_SYSTEM_CALL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  PlatFailSpoolCall("GetJobA", 0, 0);
  p.Type2.Flags = JIF_ENUMERATE_JOBS;
  PlatFailSpoolCall("EnumJobsA", 2, ERROR_INVALID_HANDLE);
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_SYSTEM_CALL);
  PlatFailSpoolCall("EnumJobsA", 0, 0);
  PlatSetMemoryLimit(64);
  EXPECT_EQ(getJobInfoCmd(2, &p, nullptr, &size), JIR_NO_MEMORY);
  PlatSetMemoryLimit(0);
}

TEST_F(GetJobInfoCmdTest, EightThreadsAtOnce) {
  WriteCap("JobAccDLL=qxlogext.dll\r\nJobInfoEnc=UTF8\r\nGetIPDLL=qxgetip.dll\r\n");
  AddPrinter();
  DWORD job = StartJob(u"Report.txt");
  JobInfoParam p = Type2(job);
  std::string expected;
  ASSERT_EQ(Call(2, &p, expected), JIR_OK);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        JobInfoParam q = Type2(job);
        DWORD size = 0;
        if (getJobInfoCmd(2, &q, nullptr, &size) != JIR_MORE_DATA) {
          ++failures;
          continue;
        }
        std::string text(size, '\0');
        if (getJobInfoCmd(2, &q, text.data(), &size) != JIR_OK || text.substr(0, size) != expected) ++failures;
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

} // namespace
