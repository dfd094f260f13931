// Every allocation of an export's call failing in turn: the C++ library's
// (failing_new.h: the library's, the platform's and the outside libraries'
// on the calling thread) and the Windows heaps', module loads' and nothrow
// new's (PlatFailAllocation). Each answer is the unfailed one or
// JIR_NO_MEMORY with nothing written: memory that ran out is never taken for
// an absent key, file, library or job, nor answered as another failure.
#include "jobinfo_fixture.h"
#include "failing_new.h"

#include <functional>

using namespace qxjitest;

namespace {

// The caller's buffers of one export call, filled with '#' before it.
struct Buffers {
  DWORD textCapacity = 0, commandCapacity = 0;  // 0: no buffer passed
  std::string text, command;
  DWORD textLength = 0, commandLength = 0;

  void Reset() {
    text.assign(textCapacity, '#');
    command.assign(commandCapacity, '#');
    textLength = textCapacity;
    commandLength = commandCapacity;
  }
  char *Text() { return textCapacity ? text.data() : nullptr; }
  char *Command() { return commandCapacity ? command.data() : nullptr; }
  // Everything the call gave its caller.
  std::string Seen() const {
    return std::to_string(textLength) + "/" + std::to_string(commandLength) + "|" + text + "|" + command;
  }
};

// One export call; it allocates nothing of the test's own, so that every
// allocation counted is the call's.
struct Point {
  std::string name;
  std::function<DWORD(Buffers &)> call;
  Buffers buffers;
  std::string shows;             // a part the unfailed answer must carry
  bool lastErrorCleared = true;  // JIR_NO_MEMORY sets the last error to 0
  bool refusalEmpties = false;   // JIR_NO_MEMORY leaves the buffer zeroed, else untouched
};

enum class Failing { CxxNew, WindowsHeaps };

// The call with the nth allocation of that kind failing; false when the
// call made fewer.
bool CallFailing(Failing kind, DWORD nth, Point &p, DWORD &rc) {
  if (kind == Failing::CxxNew) {
    qxtest::FailingNew failing(nth);
    rc = p.call(p.buffers);
    return failing.failed();
  }
  PlatFailAllocation(nth);
  rc = p.call(p.buffers);
  const DWORD made = PlatAllocationCount();
  PlatFailAllocation(0);
  return made >= nth;
}

class OutOfMemoryTest : public JobInfoTest {
protected:
  // Adds the two calls of the size protocol: the size query and the call
  // with the capacities the unfailed query answered.
  void AddSizeProtocol(const std::string &name, std::function<DWORD(Buffers &)> call, const std::string &shows) {
    Point query{name + ", size query", call, {}, ""};
    query.buffers.Reset();
    ASSERT_EQ(call(query.buffers), DWORD(JIR_MORE_DATA)) << name;
    Point write{name, call, {}, shows};
    write.buffers.textCapacity = query.buffers.textLength;
    write.buffers.commandCapacity = query.buffers.commandLength;
    points.push_back(std::move(query));
    points.push_back(std::move(write));
  }
  std::vector<Point> points;
};

TEST_F(OutOfMemoryTest, EveryExportAnswersTheWholeTextOrNoMemory) {
  // Job accounting and the port's address from outside libraries; for type
  // 4, through the capability file the request names, the access profile
  // and the id encryption (no items: their making is the same as above).
  WriteCap("JobAccDLL=qxlogext.dll\r\nGetIPDLL=qxgetip.dll\r\nJobInfoEnc=UTF8\r\n");
  WriteCap("JobAccDLL=qxlogext.dll\r\nCPT_DLL=qxidcrypt.dll\r\nAccProfile=QXPROF.DAT\r\n", "QXACC.CAP");
  InstallProfileDecryption();
  WriteProfile("[USER]\r\nOtherLoginNames=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n[DOCUMENT]\r\nOtherURLs=3\r\n"
               "*.doc=3\r\n*.txt=1\r\n[ID]\r\nNoPrinting=7\r\nMonoOnly=100\r\nUnrestricted=300\r\n");
  ASSERT_TRUE(PlatAddTcpPort(u"IP_10.0.0.9", "10.0.0.9", 9100));
  AddPrinter(u"QXJI.CAP", u"IP_10.0.0.9");
  SetAccount(7, "bob");
  PlatSetProgramPath(TEXT("C:\\Apps\\Editor.exe"));
  const DWORD job = StartJob(u"Report (1).txt");

  JobInfoParam pcl = Type2(job), postScript = Type2(job, JIF_POSTSCRIPT);
  const std::string accCap = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXACC.CAP";
  JobInfoParam access = Type4(job, 0);
  access.Type4.CapabilityFilePath = accCap.c_str();
  auto getJobInfo = [this](JobInfoParam &r) {
    return [this, &r](Buffers &b) { return getJobInfoCmd(JOBINFO_TYPE_JOB_APP, &r, b.Text(), &b.textLength); };
  };
  AddSizeProtocol("PCL lines", getJobInfo(pcl),
                  "PortName=192.0.2.15\"\r\n@PJL QELAUXJOBINFO DATA=\"ReceptionTime=09:00:00 2026/01/05\"\r\n"
                  "@PJL QELAUXJOBINFO DATA=\"DocumentName=Report (1).txt\"\r\n@PJL QELAUXJOBINFO DATA=\"MultiPage=2\"\r\n"
                  "@PJL QELAUXJOBINFO DATA=\"ApplicationName=Editor\"\r\n"
                  "@PJL QELJOBACCOUNTJOB JOBACCOUNTID=7 USERID=\"bob\" JOBNAME=\"Report (1).txt\"\r\n");
  AddSizeProtocol("PostScript block", getJobInfo(postScript), "(192.0.2.15) (PC01) 2 (Report \\(1\\).txt) 7 (bob) 6\r\n");
  // The id of MonoOnly (a text document), hex-coded by the encryption stand-in.
  AddSizeProtocol(
      "access-control header",
      [this, &access](Buffers &b) {
        return getJobInfoAccessCtrlCmd(JOBINFO_TYPE_ACCESS_CONTROL, &access, b.Text(), &b.textLength, b.Command(),
                                       &b.commandLength);
      },
      "@PJL QELACCESSCONTROL ID=\"313030\" TYPE=1\r\n");
  Point application{"printing application",
                    [this](Buffers &b) { return getPrintingApplication(0, b.Text(), &b.textLength); },
                    {},
                    "Editor for the letters",
                    false,
                    true};
  application.buffers.textCapacity = sizeof(PrintingApplicationInfo);
  points.push_back(std::move(application));
  ASSERT_FALSE(HasFailure());

  for (Point &p : points) {
    p.buffers.Reset();
    if (p.refusalEmpties) std::fill(p.buffers.text.begin(), p.buffers.text.end(), '\0');
    const std::string refused = p.buffers.Seen();
    p.buffers.Reset();
    const DWORD wholeRc = p.call(p.buffers);
    const std::string whole = p.buffers.Seen();
    EXPECT_NE(whole.find(p.shows), std::string::npos) << p.name << ": " << whole;
    for (Failing kind : {Failing::CxxNew, Failing::WindowsHeaps}) {
      const char *kindName = kind == Failing::CxxNew ? "C++ new" : "Windows heaps";
      int refusals = 0, wrong = 0;
      std::string firstWrong;
      // Each point follows a failed call, whose caches it may find warm: the
      // sweep fails every allocation of the call as it runs after a failure.
      for (DWORD nth = 1;; ++nth) {
        p.buffers.Reset();
        SetLastError(1234);
        DWORD rc = 0;
        const bool failed = CallFailing(kind, nth, p, rc);
        const DWORD error = GetLastError();
        const std::string seen = p.buffers.Seen();
        if (rc == JIR_NO_MEMORY && seen == refused && (!p.lastErrorCleared || error == 0)) {
          ++refusals;
        } else if (rc != wholeRc || seen != whole) {
          if (++wrong == 1) firstWrong = "allocation " + std::to_string(nth) + ": " + std::to_string(rc) + " " + seen;
        }
        if (!failed) break;
      }
      EXPECT_EQ(wrong, 0) << p.name << ", " << kindName << ", first: " << firstWrong;
      EXPECT_GT(refusals, 0) << p.name << ", " << kindName;
    }
  }
  EXPECT_EQ(TempProfiles(), 0);
}

} // namespace
