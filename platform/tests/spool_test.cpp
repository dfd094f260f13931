// Spooler: printers, drivers, printer data, jobs and the two-call size
// protocol; play-out to file, TCP, parallel and test ports, through a
// language monitor; printer events and DocumentPropertiesW.
#include "machine_root.h"
#include "platform_ui.h"
#include "loopback_listener.h"
#include "child_processes.h"
#include "event_log.h"
#include "failing_new.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr char16_t kPrinter[] = u"QX Test Printer";
constexpr char16_t kDriver[] = u"QX Test Driver";

// The inode generation a file system keeps of a host file; 0 when it keeps
// none.
unsigned long InodeGeneration(const std::string &host) {
  long generation = 0;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) generation = 0;
  close(fd);
  return (unsigned long)generation;
}

std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

class SpoolTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    PlatIdentity id;
    PlatGetIdentity(&id);
    id.isAdministrator = TRUE;
    PlatSetIdentity(&id);
    Place(QX_SPOOLDRV_FILE, "Windows/System32/spool/drivers/x64/3/QXTESTUI.DLL");
    root().writeFile("Windows/System32/spool/drivers/x64/3/QXTESTUM.DLL", "renderer");
    root().writeFile("Windows/System32/spool/drivers/x64/3/QXTEST.DAT", "data");
    root().writeFile("Windows/System32/spool/drivers/x64/3/QXTEST.CAP", "cap");
    root().writeFile("Windows/System32/spool/drivers/x64/3/QXTEST.HLP", "help");
  }
  void Place(const char *built, const std::string &relative) {
    qxtest::PlaceSystemFile(built, root().host(relative));
  }
  void AddDriver(const char16_t *monitor = nullptr) {
    ASSERT_TRUE(PutDriver(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXTESTUI.DLL", u"QXTEST.HLP", monitor))
        << GetLastError();
  }
  // The test driver's record with a library and help file of the caller's.
  static BOOL PutDriver(const char16_t *config, const char16_t *help, const char16_t *monitor = nullptr) {
    // Allocates nothing of the test's own: a sweep fails the call's allocations only.
    static const char16_t deps[] = u"QXTEST.CAP\0C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXTEST.DAT\0";
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(kDriver);
    d.pDriverPath = const_cast<LPWSTR>(u"QXTESTUM.DLL");
    d.pDataFile = const_cast<LPWSTR>(u"QXTEST.DAT");
    d.pConfigFile = const_cast<LPWSTR>(config);
    d.pHelpFile = const_cast<LPWSTR>(help);
    d.pDependentFiles = const_cast<LPWSTR>(deps);
    d.pMonitorName = const_cast<LPWSTR>(monitor);
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d));
  }
  HANDLE AddPrinter(const char16_t *port, DWORD attributes = 0) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(kPrinter);
    p.pDriverName = const_cast<LPWSTR>(kDriver);
    p.pPortName = const_cast<LPWSTR>(port);
    p.pComment = const_cast<LPWSTR>(u"comment");
    p.pLocation = const_cast<LPWSTR>(u"room 1");
    p.Attributes = attributes;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    EXPECT_NE(h, nullptr) << GetLastError();
    return h;
  }
  // A printer on a file port, paused so that its jobs stay in the queue.
  HANDLE PausedPrinter() {
    AddDriver();
    EXPECT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
    HANDLE h = AddPrinter(u"FILE1:");
    EXPECT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    return h;
  }
  DWORD Submit(HANDLE h, const std::string &bytes, const char16_t *datatype = u"RAW", bool end = true) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.txt"), nullptr, const_cast<LPWSTR>(datatype)};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(id, 0u) << GetLastError();
    EXPECT_TRUE(StartPagePrinter(h));
    // Several writes, so that the spool file is built piece by piece.
    for (size_t at = 0; at < bytes.size(); at += 3000) {
      DWORD n = DWORD(std::min<size_t>(3000, bytes.size() - at)), w = 0;
      EXPECT_TRUE(WritePrinter(h, const_cast<char *>(bytes.data() + at), n, &w));
      EXPECT_EQ(w, n);
    }
    EXPECT_TRUE(EndPagePrinter(h));
    if (end) {
      EXPECT_TRUE(EndDocPrinter(h));
    }
    return id;
  }
  static std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
  }
  static std::string PortLog(const char16_t *port) {
    std::string s(PlatGetTestPortLog(port, nullptr, 0), '\0');
    PlatGetTestPortLog(port, s.data(), DWORD(s.size()));
    s.pop_back();
    return s;
  }
  static std::string PortData(const char16_t *port) {
    std::string s(PlatGetTestPortData(port, nullptr, 0), '\0');
    PlatGetTestPortData(port, reinterpret_cast<BYTE *>(s.data()), DWORD(s.size()));
    return s;
  }
  // A printer on a file port that keeps printed jobs, with one job
  // ("first\n") printed on it.
  HANDLE PrintedOnce() {
    AddDriver();
    EXPECT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
    HANDLE h = AddPrinter(u"FILE1:", PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
    Submit(h, "first\n");
    return h;
  }
  // Whether a file of the root holds these bytes, told by their sizes when
  // not (a job's bytes are too many to print).
  testing::AssertionResult Holds(const std::string &relative, const std::string &bytes) {
    const std::string now = root().readFile(relative);
    if (now == bytes) return testing::AssertionSuccess();
    return testing::AssertionFailure() << relative << " holds " << now.size() << " bytes, not " << bytes.size();
  }
  // The file a job printed to, "" when there is none.
  std::string OutputOf(const std::string &relative) {
    return fs::exists(root().host(relative)) ? root().readFile(relative) : "";
  }
  // A job's status; 0 (a failure added) when there is no such job.
  DWORD JobStatus(HANDLE h, DWORD id) {
    std::vector<BYTE> b = GetJobBuf(h, id, 1);
    return b.size() >= sizeof(JOB_INFO_1W) ? reinterpret_cast<JOB_INFO_1W *>(b.data())->Status : 0;
  }
  // The lock file of a port's turn (the one port a job was played on).
  std::string PortLockFile() {
    for (const auto &e : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS")))
      if (e.path().filename().string().rfind("port-", 0) == 0) return e.path();
    return "";
  }
  // A process submitting `job` on kPrinter, `arm` given the write end of a
  // pipe on which it says 'y' where it is to be held: killed there, or once
  // its EndDocPrinter returned ('e' said). What it said; 0 when nothing, or
  // when it was not killed.
  char SubmitKilled(const std::string &job, const std::function<void(int)> &arm) {
    int ready[2];
    if (pipe(ready) != 0) return 0;
    const pid_t player = fork();
    if (player < 0) return 0;
    if (player == 0) {
      close(ready[0]);
      arm(ready[1]);
      HANDLE p = nullptr;
      if (OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr)) Submit(p, job);
      if (write(ready[1], "e", 1) == 1) pause(); // held there until killed
      _exit(1);
    }
    close(ready[1]);
    char signal = 0;
    if (read(ready[0], &signal, 1) != 1) signal = 0;
    close(ready[0]);
    kill(player, SIGKILL);
    int status = 0;
    return waitpid(player, &status, 0) == player && WIFSIGNALED(status) ? signal : 0;
  }
  std::vector<BYTE> GetJobBuf(HANDLE h, DWORD id, DWORD level) {
    DWORD need = 0;
    EXPECT_FALSE(GetJobW(h, id, level, nullptr, 0, &need));
    std::vector<BYTE> buf(need);
    EXPECT_TRUE(GetJobW(h, id, level, buf.data(), need, &need)) << GetLastError();
    return buf;
  }
};

// Every pointer field of the records must point into the buffer, past the records.
void ExpectPointersInside(const std::vector<BYTE> &buf, size_t recordSize, DWORD count,
                          const std::vector<size_t> &offsets) {
  for (DWORD i = 0; i < count; ++i)
    for (size_t off : offsets) {
      uintptr_t v;
      std::memcpy(&v, buf.data() + i * recordSize + off, 8);
      if (!v) continue;
      EXPECT_GE(v, uintptr_t(buf.data() + count * recordSize)) << "record " << i << " offset " << off;
      EXPECT_LT(v, uintptr_t(buf.data() + buf.size())) << "record " << i << " offset " << off;
    }
}

TEST_F(SpoolTest, SizeProtocolOverEveryLevel) {
  HANDLE h = PausedPrinter();
  PlatAddListedPort(u"http://printer/ipp", u"Internet Port", u"Internet port");
  DWORD job = Submit(h, "hello");
  struct Case {
    const char *name;
    size_t recordSize;
    std::vector<size_t> pointers;
    std::function<BOOL(LPBYTE, DWORD, LPDWORD, LPDWORD)> call;
  };
  auto P = [&](DWORD level) {
    return [=](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
      *n = 1;
      return GetPrinterW(h, level, b, cb, need);
    };
  };
  auto D = [&](DWORD level) {
    return [=](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
      *n = 1;
      return GetPrinterDriverW(h, nullptr, level, b, cb, need);
    };
  };
  auto J = [&](DWORD level) {
    return [=](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
      *n = 1;
      return GetJobW(h, job, level, b, cb, need);
    };
  };
  std::vector<Case> cases = {
      {"printer 1", sizeof(PRINTER_INFO_1W), {8, 16, 24}, P(1)},
      {"printer 2", sizeof(PRINTER_INFO_2W), {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88}, P(2)},
      {"printer 5", sizeof(PRINTER_INFO_5W), {0, 8}, P(5)},
      {"printer 7", sizeof(PRINTER_INFO_7W), {0}, P(7)},
      {"printer 8", sizeof(PRINTER_INFO_8W), {0}, P(8)},
      {"printer 9", sizeof(PRINTER_INFO_9W), {0}, P(9)},
      {"printer 2 ansi", sizeof(PRINTER_INFO_2A), {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         *n = 1;
         return GetPrinterA(h, 2, b, cb, need);
       }},
      {"driver 1", sizeof(DRIVER_INFO_1W), {0}, D(1)},
      {"driver 2", sizeof(DRIVER_INFO_2W), {8, 16, 24, 32, 40}, D(2)},
      {"driver 3", sizeof(DRIVER_INFO_3W), {8, 16, 24, 32, 40, 48, 56, 64, 72}, D(3)},
      {"driver 3 ansi", sizeof(DRIVER_INFO_3A), {8, 16, 24, 32, 40, 48, 56, 64, 72},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         *n = 1;
         return GetPrinterDriverA(h, nullptr, 3, b, cb, need);
       }},
      {"job 1", sizeof(JOB_INFO_1W), {8, 16, 24, 32, 40, 48}, J(1)},
      {"job 2", sizeof(JOB_INFO_2W), {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88}, J(2)},
      {"job 2 ansi", sizeof(JOB_INFO_2A), {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         *n = 1;
         return GetJobA(h, job, 2, b, cb, need);
       }},
      {"enum jobs 1", sizeof(JOB_INFO_1W), {8, 16, 24, 32, 40},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) { return EnumJobsW(h, 0, 10, 1, b, cb, need, n); }},
      {"enum jobs 2", sizeof(JOB_INFO_2W), {8, 16, 24, 32, 40, 48, 56, 64, 72},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) { return EnumJobsW(h, 0, 10, 2, b, cb, need, n); }},
      {"enum printers 2", sizeof(PRINTER_INFO_2W), {8, 16, 24, 32, 40, 48, 64, 72, 80},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, need, n);
       }},
      {"enum printers 2 ansi", sizeof(PRINTER_INFO_2A), {8, 16, 24, 32, 40, 48, 64, 72, 80},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, need, n);
       }},
      {"enum ports 2", sizeof(PORT_INFO_2W), {0, 8, 16},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) { return EnumPortsW(nullptr, 2, b, cb, need, n); }},
      {"print processors", sizeof(PRINTPROCESSOR_INFO_1W), {0},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         return EnumPrintProcessorsW(nullptr, nullptr, 1, b, cb, need, n);
       }},
      {"driver directory", 0, {},
       [&](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD n) {
         *n = 1;
         return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, cb, need);
       }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    DWORD need = 0, n = 0;
    SetLastError(0);
    EXPECT_FALSE(c.call(nullptr, 0, &need, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(need, 0u);
    ASSERT_GE(need, c.recordSize);
    std::vector<BYTE> buf(need);
    DWORD need2 = 0;
    EXPECT_FALSE(c.call(buf.data(), need - 1, &need2, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(need2, need);
    ASSERT_TRUE(c.call(buf.data(), need, &need2, &n)) << GetLastError();
    EXPECT_GE(n, 1u);
    ExpectPointersInside(buf, c.recordSize, n, c.pointers);
  }
  // A missing job: FALSE, ERROR_INVALID_PARAMETER and nothing needed.
  DWORD need = 77;
  BYTE small[8];
  EXPECT_FALSE(GetJobW(h, job + 100, 1, small, sizeof small, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(need, 0u);
  // An injected failure hits exactly the chosen use.
  PlatFailSpoolCall("GetJobW", 2, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(GetJobW(h, job, 1, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(need);
  EXPECT_FALSE(GetJobW(h, job, 1, buf.data(), need, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(GetJobW(h, job, 1, nullptr, 0, &need));
  EXPECT_TRUE(GetJobW(h, job, 1, buf.data(), DWORD(buf.size()), &need));
  PlatFailSpoolCall("GetPrinterDataW", 1, ERROR_OUTOFMEMORY);
  DWORD type, v;
  SetLastError(0);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"X"), &type, reinterpret_cast<LPBYTE>(&v), 4, &need),
            DWORD(ERROR_OUTOFMEMORY));
  EXPECT_EQ(GetLastError(), 0u); // a call answering an error code leaves the last error alone
  ClosePrinter(h);
}

TEST_F(SpoolTest, PrinterAndDriverRecords) {
  HANDLE h = PausedPrinter();
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  EXPECT_EQ(std::u16string(p2->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(p2->pDriverName), kDriver);
  EXPECT_EQ(std::u16string(p2->pPortName), u"FILE1:");
  EXPECT_EQ(std::u16string(p2->pLocation), u"room 1");
  EXPECT_EQ(std::u16string(p2->pPrintProcessor), u"winprint");
  EXPECT_EQ(std::u16string(p2->pDatatype), u"RAW");
  EXPECT_TRUE(p2->Status & PRINTER_STATUS_PAUSED);
  EXPECT_EQ(p2->pServerName, nullptr);
  EXPECT_EQ(p2->pDevMode, nullptr);

  GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterDriverW(h, const_cast<LPWSTR>(u"Windows x64"), 3, buf.data(), need, &need));
  auto *d3 = reinterpret_cast<DRIVER_INFO_3W *>(buf.data());
  const std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
  EXPECT_EQ(d3->cVersion, 3u);
  EXPECT_EQ(std::u16string(d3->pDriverPath), dir + u"QXTESTUM.DLL");
  EXPECT_EQ(std::u16string(d3->pDataFile), dir + u"QXTEST.DAT");
  EXPECT_EQ(std::u16string(d3->pConfigFile), dir + u"QXTESTUI.DLL");
  EXPECT_EQ(std::u16string(d3->pHelpFile), dir + u"QXTEST.HLP");
  std::u16string deps = dir + u"QXTEST.CAP" + u'\0' + dir + u"QXTEST.DAT" + u'\0' + u'\0';
  EXPECT_EQ(std::u16string(d3->pDependentFiles, deps.size()), deps);
  EXPECT_EQ(d3->pMonitorName, nullptr);
  EXPECT_FALSE(GetPrinterDriverW(h, const_cast<LPWSTR>(u"Windows NT x86"), 3, buf.data(), need, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));

  GetPrinterDriverA(h, nullptr, 2, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterDriverA(h, nullptr, 2, buf.data(), need, &need));
  EXPECT_STREQ(reinterpret_cast<DRIVER_INFO_2A *>(buf.data())->pName, "QX Test Driver");
  EXPECT_STREQ(reinterpret_cast<DRIVER_INFO_2A *>(buf.data())->pEnvironment, "Windows x64");

  WCHAR dirBuf[MAX_PATH];
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dirBuf), sizeof dirBuf, &need));
  EXPECT_EQ(std::u16string(dirBuf), u"C:\\Windows\\System32\\spool\\drivers\\x64");
  EXPECT_EQ(need, DWORD((std::u16string(dirBuf).size() + 1) * 2));

  // Level 5 carries the time-outs; a global DEVMODE set with level 8 shows
  // in level 2 until the user has one of their own (level 9).
  PRINTER_INFO_5W *p5;
  GetPrinterW(h, 5, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterW(h, 5, buf.data(), need, &need));
  p5 = reinterpret_cast<PRINTER_INFO_5W *>(buf.data());
  EXPECT_EQ(p5->TransmissionRetryTimeout, 90u);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_COPIES;
  dm.dmCopies = 4;
  PRINTER_INFO_8W p8{&dm};
  ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&p8), 0));
  dm.dmCopies = 9;
  PRINTER_INFO_9W p9{&dm};
  GetPrinterW(h, 2, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  ASSERT_NE(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pDevMode, nullptr);
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pDevMode->dmCopies, 4);
  ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&p9), 0));
  GetPrinterW(h, 2, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pDevMode->dmCopies, 9);
  GetPrinterA(h, 8, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterA(h, 8, buf.data(), need, &need));
  auto *dmA = reinterpret_cast<PRINTER_INFO_8A *>(buf.data())->pDevMode;
  EXPECT_EQ(dmA->dmSize, sizeof(DEVMODEA));
  EXPECT_EQ(dmA->dmCopies, 4);

  // Level 7 keeps the directory action.
  PRINTER_INFO_7W p7{nullptr, DSPRINT_UPDATE};
  ASSERT_TRUE(SetPrinterW(h, 7, reinterpret_cast<LPBYTE>(&p7), 0));
  BYTE b7[64];
  ASSERT_TRUE(GetPrinterW(h, 7, b7, sizeof b7, &need));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_7W *>(b7)->dwAction, DWORD(DSPRINT_UPDATE));
  ClosePrinter(h);

  // The printer can be found again by name, also as \\COMPUTER\name.
  WCHAR comp[64];
  DWORD n = 64;
  GetComputerNameW(comp, &n);
  std::u16string full = u"\\\\" + std::u16string(comp) + u"\\" + kPrinter;
  ASSERT_TRUE(OpenPrinterW(full.data(), &h, nullptr)) << GetLastError();
  ClosePrinter(h);
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"No Such Printer"), &h, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolTest, APrinterBehindAPrintServerAndItsClientSideRenderingName) {
  HANDLE h = PausedPrinter();
  EXPECT_FALSE(PlatSetPrinterServer(u"No such printer", u"\\\\HOST", nullptr));
  ASSERT_TRUE(PlatSetPrinterServer(kPrinter, u"\\\\PrintHost", u"Front Desk"));
  auto info2 = [](HANDLE printer) {
    DWORD need = 0;
    GetPrinterW(printer, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    EXPECT_TRUE(GetPrinterW(printer, 2, buf.data(), need, &need));
    return buf;
  };
  std::vector<BYTE> buf = info2(h);
  auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  EXPECT_EQ(std::u16string(p2->pServerName), u"\\\\PrintHost");
  EXPECT_EQ(std::u16string(p2->pPrinterName), u"\\\\PrintHost\\" + std::u16string(kPrinter));
  EXPECT_EQ(std::u16string(p2->pShareName), u"Front Desk");
  EXPECT_EQ(p2->Attributes & (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED),
            DWORD(PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED));
  // The server's name and the client-side rendering name (any case) open it;
  // the latter is the name its record gives.
  for (std::u16string name : {u"\\\\printhost\\" + std::u16string(kPrinter), u"\\\\csr|PRINTHOST\\" + std::u16string(kPrinter)}) {
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &other, nullptr));
    std::vector<BYTE> b = info2(other);
    auto *o = reinterpret_cast<PRINTER_INFO_2W *>(b.data());
    EXPECT_EQ(std::u16string(o->pPrinterName), name[2] == u'c' ? name : u"\\\\PrintHost\\" + std::u16string(kPrinter));
    ClosePrinter(other);
  }
  HANDLE none = nullptr;
  std::u16string elsewhere = u"\\\\OtherHost\\" + std::u16string(kPrinter);
  EXPECT_FALSE(OpenPrinterW(elsewhere.data(), &none, nullptr));
  // Its pipes are this machine's; an undeclared server's are out of reach.
  HANDLE s = CreateNamedPipeW(u"\\\\.\\pipe\\Front Desk\\AppInfo", PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE, 1, 0, 0, 0,
                              nullptr);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  HANDLE c = CreateFileW(u"\\\\PRINTHOST\\pipe\\front desk\\AppInfo", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(c, INVALID_HANDLE_VALUE);
  CloseHandle(c);
  EXPECT_EQ(CreateFileW(u"\\\\OtherHost\\pipe\\Front Desk\\AppInfo", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_NETPATH));
  CloseHandle(s);
  // Ended, the printer is local again.
  ASSERT_TRUE(PlatSetPrinterServer(kPrinter, nullptr, nullptr));
  buf = info2(h);
  p2 = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  EXPECT_EQ(p2->pServerName, nullptr);
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  ClosePrinter(h);
}

TEST_F(SpoolTest, AnsiFormsEnumerateAndSetPrinters) {
  HANDLE h = PausedPrinter();
  DWORD need = 0, n = 0;
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &n));
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &n));
  ASSERT_EQ(n, 1u);
  auto *p2 = reinterpret_cast<PRINTER_INFO_2A *>(buf.data());
  EXPECT_STREQ(p2->pPrinterName, "QX Test Printer");
  EXPECT_STREQ(p2->pPortName, "FILE1:");
  EXPECT_TRUE(p2->Status & PRINTER_STATUS_PAUSED);

  auto status = [&] {
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> b(need);
    EXPECT_TRUE(GetPrinterW(h, 2, b.data(), need, &need));
    return reinterpret_cast<PRINTER_INFO_2W *>(b.data())->Status;
  };
  ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_FALSE(status() & PRINTER_STATUS_PAUSED);
  ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  EXPECT_TRUE(status() & PRINTER_STATUS_PAUSED);
  PRINTER_INFO_2A change{};
  change.pComment = const_cast<LPSTR>("caf\xE9 floor");
  change.Priority = 1;
  ASSERT_TRUE(SetPrinterA(h, 2, reinterpret_cast<LPBYTE>(&change), 0));
  GetPrinterW(h, 2, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pComment), u"caf\u00E9 floor");
  EXPECT_FALSE(SetPrinterA(h, 0, nullptr, 99));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_COMMAND));
  ClosePrinter(h);
}

TEST_F(SpoolTest, PrinterDataLivesInTheRegistryAndNeedsAdministration) {
  HANDLE h = PausedPrinter();
  DWORD v = 0x1234;
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"TransferMode"), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4),
            DWORD(ERROR_SUCCESS));
  // The language monitor reads it straight from the registry.
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"System\\CurrentControlSet\\Control\\Print\\Printers\\QX Test Printer\\PrinterDriverData", 0,
                          KEY_READ, &k),
            ERROR_SUCCESS);
  DWORD got = 0, cb = 4, type = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"TransferMode", nullptr, &type, reinterpret_cast<LPBYTE>(&got), &cb), ERROR_SUCCESS);
  EXPECT_EQ(got, v);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print\\Printers", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  WCHAR spool[MAX_PATH];
  cb = sizeof spool;
  EXPECT_EQ(RegQueryValueExW(k, u"DefaultSpoolDirectory", nullptr, &type, reinterpret_cast<LPBYTE>(spool), &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(spool), u"C:\\Windows\\System32\\spool\\PRINTERS");
  RegCloseKey(k);

  const std::u16string text = u"PCL";
  SetPrinterDataW(h, const_cast<LPWSTR>(u"Lang"), REG_SZ, (LPBYTE)text.c_str(), DWORD((text.size() + 1) * 2));
  DWORD need = 0;
  BYTE small[2];
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Lang"), &type, small, sizeof small, &need), DWORD(ERROR_MORE_DATA));
  EXPECT_EQ(need, 8u);
  char ansi[8];
  EXPECT_EQ(GetPrinterDataA(h, const_cast<LPSTR>("Lang"), &type, (LPBYTE)ansi, sizeof ansi, &need), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_STREQ(ansi, "PCL");
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"TransferMode", &type, (LPBYTE)&got, 4, &need),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Missing"), &type, (LPBYTE)&got, 4, &need),
            DWORD(ERROR_FILE_NOT_FOUND));
  ClosePrinter(h);

  // A user without administration may read, not write, and not open for all access.
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.isAdministrator = FALSE;
  PlatSetIdentity(&id);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &all));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"TransferMode"), &type, (LPBYTE)&got, 4, &need), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"TransferMode"), REG_DWORD, (LPBYTE)&v, 4), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ClosePrinter(h);
  // The spooler itself has full access whoever the user is.
  PlatSetSpoolerCaller(TRUE);
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &all));
  ClosePrinter(h);
}

// Records and data read once are not kept past a change another process makes.
TEST_F(SpoolTest, ChangesFromAnotherProcessReachPrinterRecordsAndData) {
  HANDLE h = PausedPrinter();
  DWORD v = 1, type = 0, need = 0, got = 0;
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Mode"), REG_DWORD, (LPBYTE)&v, 4), DWORD(ERROR_SUCCESS));
  auto comment = [&] {
    DWORD cb = 0;
    GetPrinterW(h, 2, nullptr, 0, &cb);
    std::vector<BYTE> buf(cb);
    EXPECT_TRUE(GetPrinterW(h, 2, buf.data(), cb, &cb));
    return std::u16string(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pComment);
  };
  EXPECT_EQ(comment(), u"comment");
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Mode"), &type, (LPBYTE)&got, 4, &need), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Later"), &type, (LPBYTE)&got, 4, &need),
            DWORD(ERROR_FILE_NOT_FOUND));
  qxtest::RunInChildren(1, [&](int) {
    HANDLE c = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &c, &all)) return false;
    DWORD two = 2;
    PRINTER_INFO_2W p{};
    p.pComment = const_cast<LPWSTR>(u"changed elsewhere");
    bool ok = SetPrinterDataW(c, const_cast<LPWSTR>(u"Mode"), REG_DWORD, (LPBYTE)&two, 4) == ERROR_SUCCESS &&
              SetPrinterDataW(c, const_cast<LPWSTR>(u"Later"), REG_DWORD, (LPBYTE)&two, 4) == ERROR_SUCCESS &&
              SetPrinterW(c, 2, reinterpret_cast<LPBYTE>(&p), 0);
    ClosePrinter(c);
    return ok;
  });
  EXPECT_EQ(comment(), u"changed elsewhere");
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Mode"), &type, (LPBYTE)&got, 4, &need), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Later"), &type, (LPBYTE)&got, 4, &need), DWORD(ERROR_SUCCESS));
  ClosePrinter(h);
}

TEST_F(SpoolTest, JobRecordsFollowTheDocumentAndSetJob) {
  HANDLE h = PausedPrinter();
  DWORD first = Submit(h, "0123456789", u"NT EMF 1.008");
  DWORD second = Submit(h, std::string(5000, 'x'), u"RAW", false);

  auto b1 = GetJobBuf(h, first, 2);
  auto *j2 = reinterpret_cast<JOB_INFO_2W *>(b1.data());
  WCHAR comp[64], user[64];
  DWORD n = 64;
  GetComputerNameW(comp, &n);
  n = 64;
  GetUserNameW(user, &n);
  EXPECT_EQ(j2->JobId, first);
  EXPECT_EQ(std::u16string(j2->pMachineName), u"\\\\" + std::u16string(comp));
  EXPECT_EQ(std::u16string(j2->pUserName), std::u16string(user));
  EXPECT_EQ(std::u16string(j2->pDocument), u"Report.txt");
  EXPECT_EQ(std::u16string(j2->pDatatype), u"NT EMF 1.008");
  EXPECT_EQ(std::u16string(j2->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(j2->pDriverName), kDriver);
  EXPECT_EQ(j2->Size, 10u);
  EXPECT_EQ(j2->TotalPages, 1u);
  EXPECT_EQ(j2->Position, 1u);
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(j2->Submitted.wYear, now.wYear);
  EXPECT_EQ(j2->Submitted.wDay, now.wDay);

  // The spool file holds what was written.
  EXPECT_EQ(root().readFile("Windows/System32/spool/PRINTERS/00001.SPL"), "0123456789");

  // Parameters written with SetJobW level 2 are the job's; NULL strings keep the old ones.
  JOB_INFO_2W set = *j2;
  set.pParameters = const_cast<LPWSTR>(u"APPNAME=Writer;");
  set.pDocument = nullptr;
  set.Position = JOB_POSITION_UNSPECIFIED;
  ASSERT_TRUE(SetJobW(h, first, 2, reinterpret_cast<LPBYTE>(&set), 0));
  b1 = GetJobBuf(h, first, 2);
  j2 = reinterpret_cast<JOB_INFO_2W *>(b1.data());
  EXPECT_EQ(std::u16string(j2->pParameters), u"APPNAME=Writer;");
  EXPECT_EQ(std::u16string(j2->pDocument), u"Report.txt");

  // The ANSI record of the job carries the same strings.
  DWORD need;
  GetJobA(h, first, 2, nullptr, 0, &need);
  std::vector<BYTE> ba(need);
  ASSERT_TRUE(GetJobA(h, first, 2, ba.data(), need, &need));
  EXPECT_STREQ(reinterpret_cast<JOB_INFO_2A *>(ba.data())->pParameters, "APPNAME=Writer;");
  EXPECT_EQ(std::string(reinterpret_cast<JOB_INFO_2A *>(ba.data())->pMachineName), "\\\\" + Narrow(comp));

  // A job being written and deleted shows DELETING and takes no more data.
  ASSERT_TRUE(SetJobW(h, second, 0, nullptr, JOB_CONTROL_DELETE));
  auto b2 = GetJobBuf(h, second, 1);
  auto *j1 = reinterpret_cast<JOB_INFO_1W *>(b2.data());
  EXPECT_TRUE(j1->Status & JOB_STATUS_DELETING);
  EXPECT_TRUE(j1->Status & JOB_STATUS_SPOOLING);
  DWORD w;
  EXPECT_FALSE(WritePrinter(h, const_cast<char *>("more"), 4, &w));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
  EXPECT_TRUE(EndDocPrinter(h));
  EXPECT_FALSE(GetJobW(h, second, 1, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // EnumJobs walks the queue from FirstJob, at most NoJobs.
  DWORD third = Submit(h, "c"), fourth = Submit(h, "d");
  DWORD count = 0;
  EnumJobsW(h, 1, 2, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> be(need);
  ASSERT_TRUE(EnumJobsW(h, 1, 2, 1, be.data(), need, &need, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W *>(be.data())[0].JobId, third);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W *>(be.data())[1].JobId, fourth);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W *>(be.data())[1].Position, 3u);

  // Bad calls.
  DOC_INFO_1W bad{const_cast<LPWSTR>(u"x"), nullptr, const_cast<LPWSTR>(u"PDF")};
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&bad)), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATATYPE));
  EXPECT_FALSE(WritePrinter(h, const_cast<char *>("x"), 1, &w));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(SetJobW(h, 999, 0, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GetJobW(h, third, 3, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
  ClosePrinter(h);
}

TEST_F(SpoolTest, FilePortGetsTheJobByteForByte) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:", PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  std::string bytes = Pattern(20000);
  DWORD id = Submit(h, bytes);
  EXPECT_EQ(root().readFile("out/file1.prn"), bytes);
  auto b = GetJobBuf(h, id, 1);
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W *>(b.data())->Status & JOB_STATUS_PRINTED);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W *>(b.data())->PagesPrinted, 1u);
  // Without the keep attribute a printed job leaves the queue with its spool file.
  PRINTER_INFO_2W p{};
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&p), 0));
  DWORD id2 = Submit(h, "tail");
  DWORD need;
  EXPECT_FALSE(GetJobW(h, id2, 1, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(root().readFile("out/file1.prn"), bytes + "tail");
  EXPECT_FALSE(fs::exists(root().host("Windows/System32/spool/PRINTERS/00002.SPL")));
  ClosePrinter(h);
}

// A job waits for its port as long as another process of the root's owner
// holds the port's turn, past the bound kept for files others could open
// (the port's lock file left readable by all, as an earlier version made
// it): in a root only she can reach it then prints after the holder's bytes.
TEST_F(SpoolTest, AJobWaitsForItsPortAsLongAsAnotherOfTheOwnersProcessesHoldsIt) {
  HANDLE h = PrintedOnce();
  const std::string lock = PortLockFile();
  ASSERT_FALSE(lock.empty());
  ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
  PlatSetLockWaitLimit(50);
  constexpr int kHoldMs = 400;
  const std::string out = root().host("out/file1.prn");
  qxtest::LockHolder holder(lock, kHoldMs, geteuid(), [&] {
    const int fd = open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, "held\n", 5) == 5;
    if (fd >= 0) close(fd);
    return written;
  });
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  const DWORD id = Submit(h, "waited\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHoldMs / 2));
  EXPECT_EQ(root().readFile("out/file1.prn"), "first\nheld\nwaited\n");
  const DWORD status = JobStatus(h, id);
  EXPECT_TRUE(status & JOB_STATUS_PRINTED) << status;
  EXPECT_FALSE(status & JOB_STATUS_ERROR) << status;
  ClosePrinter(h);
}

// A port whose turn cannot be taken (its lock file cannot be opened) plays
// nothing: the job goes into error as one that waited past the bound does.
TEST_F(SpoolTest, AJobWhosePortTurnCannotBeTakenIsNotPlayed) {
  HANDLE h = PrintedOnce();
  const std::string lock = PortLockFile();
  ASSERT_FALSE(lock.empty());
  ASSERT_EQ(unlink(lock.c_str()), 0);
  ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
  const DWORD id = Submit(h, "second\n");
  EXPECT_EQ(root().readFile("out/file1.prn"), "first\n");
  const DWORD status = JobStatus(h, id);
  EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
  EXPECT_FALSE(status & JOB_STATUS_PRINTED) << status;
  ClosePrinter(h);
}

// Folders and stores made under umask 002.
class Umask002SpoolTest : public SpoolTest {
protected:
  void SetUp() override {
    before_ = umask(002);
    SpoolTest::SetUp();
  }
  void TearDown() override {
    SpoolTest::TearDown();
    umask(before_);
  }
  mode_t RootMode() {
    struct stat st{};
    stat(root().path().c_str(), &st);
    return st.st_mode & 07777;
  }
  mode_t before_ = 0;
};

// A root and every store in it are its owner's alone whatever the umask:
// with system folders placed and the registry, the event log, a profile and
// a spooled job written, the root folder is 0700 and no one else opens a
// store. A root opened to others by hand is closed by its owner's next
// process.
TEST_F(Umask002SpoolTest, TheRootAndItsStoresAreItsOwnersAlone) {
  HANDLE h = PausedPrinter();
  Submit(h, "kept\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Lists", u"A", u"1", u"QXPT.INI"));
  HANDLE source = RegisterEventSourceW(nullptr, u"QXPT_UI");
  LPCWSTR strings[] = {u"logged"};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  DeregisterEventSource(source);
  EXPECT_EQ(RootMode(), 0700u);
  std::vector<std::string> stores = {root().host("Windows/System32/config/registry.db"),
                                     root().host("Windows/System32/winevt/Logs/Application.log"),
                                     root().host("Windows/QXPT.INI")};
  for (const auto &e : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS")))
    if (e.path().extension() == ".SPL") stores.push_back(e.path());
  ASSERT_EQ(stores.size(), 4u);
  if (geteuid() == 0) {
    qxtest::RunInChildren(1, [&](int) {
      if (!qxtest::BecomeNobody()) return false;
      bool reached = false;
      for (const std::string &store : stores) {
        const int fd = open(store.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) std::fprintf(stderr, "%s opened\n", store.c_str()), close(fd), reached = true;
      }
      return !reached;
    });
  }
  ASSERT_EQ(chmod(root().path().c_str(), 0775), 0);
  qxtest::RunInChildren(1, [&](int) { return GetFileAttributesW(u"C:\\Windows") != INVALID_FILE_ATTRIBUTES; });
  EXPECT_EQ(RootMode(), 0700u);
  ClosePrinter(h);
}

// Two applications printing at once to one printer, from two threads and
// from two processes: each job reaches the port whole, one after the other,
// with ids no other job of the machine has.
struct ConcurrentJob {
  std::string bytes;
  DWORD id = 0;
  bool ok = false;
};

std::string PagedJob(char tag, int run) {
  std::string s;
  for (int page = 1; page <= 4; ++page) {
    s += "job " + std::string(1, tag) + " run " + std::to_string(run) + " page " + std::to_string(page) + "\n";
    s += std::string(6000 + 97 * page, tag);
  }
  return s;
}

// Prints one job on its own printer handle, one page per write.
bool PrintConcurrentJob(ConcurrentJob *job) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) return false;
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Concurrent"), nullptr, const_cast<LPWSTR>(u"RAW")};
  job->id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  bool ok = job->id != 0;
  for (size_t at = 0; ok && at < job->bytes.size(); at += 6100) {
    DWORD n = DWORD(std::min<size_t>(6100, job->bytes.size() - at)), w = 0;
    ok = StartPagePrinter(h) && WritePrinter(h, job->bytes.data() + at, n, &w) && w == n && EndPagePrinter(h);
  }
  ok = ok && EndDocPrinter(h);
  ClosePrinter(h);
  return job->ok = ok;
}

DWORD WINAPI ConcurrentJobThread(LPVOID param) { return PrintConcurrentJob(static_cast<ConcurrentJob *>(param)); }

class ConcurrentSpoolTest : public SpoolTest {
protected:
  void SetUp() override {
    SpoolTest::SetUp();
    AddDriver();
    ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
    admin_ = AddPrinter(u"FILE1:");
  }
  void TearDown() override {
    if (admin_) ClosePrinter(admin_);
    // Nothing is left in the spool folder but its lock and counter files.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS"), ec))
      EXPECT_NE(entry.path().extension(), ".SPL") << entry.path();
    SpoolTest::TearDown();
  }
  // What the port got since the last call is a then b, or b then a.
  void ExpectBothWhole(const std::string &a, const std::string &b) {
    const std::string now = testPort_ ? PortData(u"TEST1:") : root().readFile("out/file1.prn");
    ASSERT_EQ(now.substr(0, seen_.size()), seen_);
    const std::string added = now.substr(seen_.size());
    EXPECT_TRUE(added == a + b || added == b + a) << "run output of " << added.size() << " bytes is interleaved";
    seen_ = now;
  }
  std::string seen_;
  bool testPort_ = false;
  HANDLE admin_ = nullptr;
};

TEST_F(ConcurrentSpoolTest, TwoThreadsGetTheirWholeJobsOneAfterTheOther) {
  // A port taking little per call keeps each play-out long.
  PlatTestPort slow{};
  slow.bytesPerCall = 512;
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &slow));
  PRINTER_INFO_2W p{};
  p.pPortName = const_cast<LPWSTR>(u"TEST1:");
  ASSERT_TRUE(SetPrinterW(admin_, 2, reinterpret_cast<LPBYTE>(&p), 0));
  testPort_ = true;
  for (int run = 0; run < 20; ++run) {
    ConcurrentJob jobs[2];
    jobs[0].bytes = PagedJob('a', run);
    jobs[1].bytes = PagedJob('b', run);
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, ConcurrentJobThread, &jobs[i], 0, nullptr);
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_TRUE(jobs[0].ok && jobs[1].ok);
    EXPECT_NE(jobs[0].id, jobs[1].id);
    ExpectBothWhole(jobs[0].bytes, jobs[1].bytes);
  }
}

TEST_F(ConcurrentSpoolTest, TwoProcessesGetTheirWholeJobsOneAfterTheOther) {
  for (int run = 0; run < 3; ++run) {
    qxtest::RunInChildren(2, [&](int i) {
      ConcurrentJob job;
      job.bytes = PagedJob(i ? 'd' : 'c', run);
      return PrintConcurrentJob(&job);
    });
    ExpectBothWhole(PagedJob('c', run), PagedJob('d', run));
  }
  // Job ids are the machine's: the parent's next job follows the children's.
  ConcurrentJob last;
  last.bytes = "last";
  ASSERT_TRUE(PrintConcurrentJob(&last));
  EXPECT_EQ(last.id, 7u);
}

// A job far larger than what the spooler holds in memory at once arrives
// whole, offered a chunk at a time.
TEST_F(SpoolTest, LargeJobIsPlayedInChunks) {
  AddDriver();
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", nullptr));
  HANDLE h = AddPrinter(u"TEST1:");
  std::string bytes = Pattern(300000);
  Submit(h, bytes);
  EXPECT_EQ(PortData(u"TEST1:"), bytes);
  std::string log = PortLog(u"TEST1:");
  size_t writes = 0;
  for (size_t at = 0; (at = log.find("WritePort 4096 -> 4096\n", at)) != std::string::npos; ++at) ++writes;
  EXPECT_EQ(writes, bytes.size() / 4096) << log;
  EXPECT_NE(log.find("WritePort " + std::to_string(bytes.size() % 4096) + " -> "), std::string::npos);

  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\big.prn"));
  PRINTER_INFO_2W p{};
  p.pPortName = const_cast<LPWSTR>(u"FILE1:");
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&p), 0));
  Submit(h, bytes);
  EXPECT_EQ(root().readFile("out/big.prn"), bytes);
  ClosePrinter(h);
}

// A test port added again starts afresh: its data and its log are empty,
// another port's stay.
TEST_F(SpoolTest, TestPortAddedAgainStartsEmpty) {
  AddDriver();
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", nullptr));
  ASSERT_TRUE(PlatAddTestPort(u"TEST2:", nullptr));
  HANDLE h = AddPrinter(u"TEST1:");
  Submit(h, "job");
  PRINTER_INFO_2W p{};
  p.pPortName = const_cast<LPWSTR>(u"TEST2:");
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&p), 0));
  Submit(h, "job");
  ClosePrinter(h);
  const std::string other = PortLog(u"TEST2:");
  ASSERT_NE(PortLog(u"TEST1:").find("WritePort 3 -> 3"), std::string::npos);
  ASSERT_NE(other.find("WritePort 3 -> 3"), std::string::npos);
  ASSERT_TRUE(PlatAddTestPort(u"test1:", nullptr));
  EXPECT_EQ(PortLog(u"TEST1:"), "");
  EXPECT_EQ(PortData(u"TEST1:"), "");
  EXPECT_EQ(PortLog(u"TEST2:"), other);
  EXPECT_EQ(PortData(u"TEST2:"), "job");
}

// A spool folder that stays full: the writes before the nth go through, the
// nth and every later one fail with the error given, or take nothing while
// answering TRUE; ending it lets writes through again.
TEST_F(SpoolTest, WritesStopFromTheNthOn) {
  HANDLE h = PausedPrinter();
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.txt"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  auto write = [h](DWORD *taken) { return WritePrinter(h, const_cast<char *>("abc"), 3, taken); };
  DWORD taken = 0;
  PlatStopWritePrinter(2, ERROR_DISK_FULL);
  EXPECT_TRUE(write(&taken));
  EXPECT_EQ(taken, 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(write(&taken));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  }
  PlatStopWritePrinter(1, 0);
  for (int i = 0; i < 2; ++i) {
    taken = 7;
    EXPECT_TRUE(write(&taken));
    EXPECT_EQ(taken, 0u);
  }
  PlatStopWritePrinter(0, 0);
  EXPECT_TRUE(write(&taken));
  EXPECT_EQ(taken, 3u);
  EXPECT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
}

TEST_F(SpoolTest, PausedPrinterHoldsJobsUntilResumed) {
  HANDLE h = PausedPrinter();
  Submit(h, "abc");
  EXPECT_FALSE(fs::exists(root().host("out/file1.prn")));
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_EQ(root().readFile("out/file1.prn"), "abc");
  ClosePrinter(h);
}

TEST_F(SpoolTest, RawTcpPortDeliversToALoopbackListener) {
  qxtest::LoopbackListener listener;
  ASSERT_NE(listener.port(), 0);
  AddDriver();
  ASSERT_TRUE(PlatAddTcpPort(u"IP_127.0.0.1", "127.0.0.1", listener.port()));
  HANDLE h = AddPrinter(u"IP_127.0.0.1");
  std::string bytes = Pattern(50000);
  Submit(h, bytes);
  EXPECT_EQ(listener.Received(), bytes);
  EXPECT_FALSE(PlatAddTcpPort(u"IP_bad", "printer.example", 9100));
  ClosePrinter(h);
}

TEST_F(SpoolTest, TestPortIsOfferedTheRestUntilItTakesEverything) {
  AddDriver();
  PlatTestPort slow{};
  slow.bytesPerCall = 1000;
  slow.failFrom = 2;
  slow.failCount = 2;
  slow.failError = ERROR_WRITE_FAULT;
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &slow));
  HANDLE h = AddPrinter(u"TEST1:");
  std::string bytes = Pattern(9000);
  Submit(h, bytes);
  EXPECT_EQ(PortData(u"TEST1:"), bytes);
  std::string log = PortLog(u"TEST1:");
  EXPECT_EQ(log.rfind("OpenPort TEST1:\nStartDocPort QX Test Printer 1 1\nWritePort 4096 -> 1000\n"
                      "WritePort 4096 -> 0 failed 29\nWritePort 4096 -> 0 failed 29\nWritePort 4096 -> 1000\n",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find("EndDocPort\nClosePort\n"), std::string::npos);

  // A port stalled until a virtual time gets the job once that time has come.
  PlatTestPort stalled{};
  stalled.stallUntilTick = GetTickCount64() + 30000;
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &stalled));
  ULONGLONG before = GetTickCount64();
  Submit(h, "late");
  EXPECT_EQ(PortData(u"TEST1:"), "late");
  EXPECT_GE(GetTickCount64() - before, 30000u);

  // A port that never takes anything leaves the job in error after the
  // transmission-retry time-out, and the job can be restarted.
  PlatTestPort dead{};
  dead.failFrom = 1;
  dead.failCount = 0xFFFFFFFF;
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &dead));
  PRINTER_INFO_2W keep{};
  keep.Attributes = PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&keep), 0));
  DWORD id = Submit(h, "never");
  auto b = GetJobBuf(h, id, 1);
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W *>(b.data())->Status & JOB_STATUS_ERROR);
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", nullptr));
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
  EXPECT_EQ(PortData(u"TEST1:"), "never");
  ClosePrinter(h);
}

class LanguageMonitorTest : public SpoolTest {
protected:
  using Configure = void (*)(DWORD, DWORD);
  using GetLog = DWORD (*)(char *, DWORD);
  using BeforeWrite = void (*)(DWORD, void (*)(void *), void *);
  void SetUp() override {
    SpoolTest::SetUp();
    Place(QX_SPOOLLMON_FILE, "Windows/System32/qxtestlm.dll");
    ASSERT_TRUE(PlatAddMonitor(u"QX Test Language Monitor", u"qxtestlm.dll"));
    module_ = LoadLibraryW(u"C:\\Windows\\System32\\qxtestlm.dll");
    ASSERT_NE(module_, nullptr);
    configure_ = reinterpret_cast<Configure>(reinterpret_cast<void *>(GetProcAddress(module_, "TestLmonConfigure")));
    log_ = reinterpret_cast<GetLog>(reinterpret_cast<void *>(GetProcAddress(module_, "TestLmonLog")));
    beforeWrite_ =
        reinterpret_cast<BeforeWrite>(reinterpret_cast<void *>(GetProcAddress(module_, "TestLmonBeforeWrite")));
    ASSERT_NE(beforeWrite_, nullptr);
    AddDriver(u"QX Test Language Monitor");
  }
  void TearDown() override {
    FreeLibrary(module_);
    SpoolTest::TearDown();
  }
  // A printer on file port FILE1: (out/file1.prn) whose monitor passes
  // 1000 bytes a write on to the port.
  HANDLE FilePortPrinter(DWORD attributes = 0) {
    EXPECT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
    configure_(1000, 0);
    return AddPrinter(u"FILE1:", attributes);
  }
  std::string MonitorLog() {
    std::string s(log_(nullptr, 0), '\0');
    log_(s.data(), DWORD(s.size()));
    s.pop_back();
    return s;
  }
  // A process playing `job` on kPrinter, killed while the monitor holds the
  // job's third write; false when it was not held there.
  bool PlayKilledAtThirdWrite(const std::string &job) {
    int fd = -1;
    return SubmitKilled(job, [&](int ready) {
             fd = ready;
             beforeWrite_(3, [](void *context) {
               if (write(*static_cast<int *>(context), "y", 1) == 1) pause(); // held there until killed
             }, &fd);
           }) == 'y';
  }
  // A process playing `job` on kPrinter, the monitor passing on all it is
  // offered (kPortWrite bytes a write), killed in the job's third port write
  // once `in` bytes of it reached the port's file, which held `start` bytes
  // before the job: with none, after the write's length was noted and
  // before its first byte; with some, the disk taking no more, before the
  // write's bytes are taken back. False when it was not held there.
  static constexpr size_t kPortWrite = 4096; // what the spooler offers a port a write
  bool PlayKilledInThirdPortWrite(const std::string &job, size_t start, size_t in) {
    struct Stop {
      std::string port;
      off_t at;  // the port's file's length where the play is held
      int nth;   // at the nth write-like step at that length
      int seen;
      int fd;
    } stop{root().host("out/file1.prn"), off_t(start + 2 * kPortWrite + in), in ? 1 : 2, 0, -1};
    return SubmitKilled(job, [&](int ready) {
             stop.fd = ready;
             configure_(0, 0);
             if (in) PlatLimitPortFileRoom(2 * kPortWrite + in, ENOSPC);
             PlatOnSpoolWrite([](void *context) {
               auto *s = static_cast<Stop *>(context);
               struct stat st{};
               if (stat(s->port.c_str(), &st) == 0 && st.st_size == s->at && ++s->seen == s->nth &&
                   write(s->fd, "y", 1) == 1)
                 pause(); // held there until killed
             }, &stop);
           }) == 'y';
  }
  HMODULE module_ = nullptr;
  Configure configure_ = nullptr;
  GetLog log_ = nullptr;
  BeforeWrite beforeWrite_ = nullptr; // a step of the test's own before the job's nth write
};

// A file marked read-only is neither replaced by a job printed to a file nor
// written through a file port, whoever runs the spooler: the job fails, the
// file keeps its bytes, and the port refuses with ERROR_ACCESS_DENIED.
TEST_F(LanguageMonitorTest, AReadOnlyFileIsNotWrittenByAJob) {
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  root().writeFile("out/file1.prn", "kept");
  root().writeFile("out/doc.prn", "kept");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\file1.prn", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\doc.prn", FILE_ATTRIBUTE_READONLY));
  HANDLE h = AddPrinter(u"FILE1:", PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  const DWORD toPort = Submit(h, "job bytes");
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.txt"), const_cast<LPWSTR>(u"C:\\out\\doc.prn"),
                  const_cast<LPWSTR>(u"RAW")};
  const DWORD toFile = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(toFile, 0u) << GetLastError();
  DWORD w = 0;
  EXPECT_TRUE(WritePrinter(h, const_cast<char *>("job bytes"), 9, &w));
  EXPECT_TRUE(EndDocPrinter(h));
  for (DWORD id : {toPort, toFile}) {
    auto b = GetJobBuf(h, id, 1);
    EXPECT_NE(reinterpret_cast<JOB_INFO_1W *>(b.data())->Status & JOB_STATUS_ERROR, 0u) << "job " << id;
  }
  EXPECT_EQ(root().readFile("out/file1.prn"), "kept");
  EXPECT_EQ(root().readFile("out/doc.prn"), "kept");
  EXPECT_NE(MonitorLog().find("StartDocPort failed 5\n"), std::string::npos) << MonitorLog();
  // Cleared, the attribute no longer stands in the way.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\file1.prn", FILE_ATTRIBUTE_NORMAL));
  Submit(h, "more");
  EXPECT_EQ(root().readFile("out/file1.prn"), "keptmore");
  ClosePrinter(h);
}

TEST_F(LanguageMonitorTest, MonitorSeesChunksAndIsOfferedWhatItDidNotTake) {
  configure_(1500, 0);
  ASSERT_TRUE(PlatAddTestPort(u"TEST2:", nullptr));
  HANDLE h = AddPrinter(u"TEST2:");
  std::string bytes = Pattern(5000);
  DWORD id = Submit(h, bytes);
  EXPECT_EQ(PortData(u"TEST2:"), bytes);
  std::string expect = "Init System\\CurrentControlSet\\Control\\Print\\Monitors\\QX Test Language Monitor\n"
                       "OpenPortEx TEST2: QX Test Printer\n"
                       "StartDocPort " + std::to_string(id) + "\n"
                       "WritePort 4096 took 1500\nWritePort 3500 took 1500\nWritePort 2000 took 1500\n"
                       "WritePort 500 took 500\n"
                       "EndDocPort status " + std::to_string(JOB_STATUS_PRINTING) + "\n";
  EXPECT_EQ(MonitorLog(), expect);
  // The monitor opened the port through the port monitor's table it was given.
  EXPECT_EQ(PortLog(u"TEST2:").rfind("OpenPort TEST2:\nStartDocPort QX Test Printer", 0), 0u);

  // The port stays open in the monitor for the next job: no second OpenPortEx.
  configure_(0, 0);
  Submit(h, "second");
  EXPECT_EQ(MonitorLog(), "StartDocPort " + std::to_string(id + 1) + "\nWritePort 6 took 6\nEndDocPort status " +
                              std::to_string(JOB_STATUS_PRINTING) + "\n");
  ClosePrinter(h);
}

TEST_F(LanguageMonitorTest, DeletingTheJobStopsThePlayOut) {
  configure_(1000, 2);
  ASSERT_TRUE(PlatAddTestPort(u"TEST2:", nullptr));
  HANDLE h = AddPrinter(u"TEST2:", PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  DWORD id = Submit(h, Pattern(8000));
  EXPECT_EQ(PortData(u"TEST2:"), Pattern(2000));
  std::string log = MonitorLog();
  EXPECT_NE(log.find("StartDocPort " + std::to_string(id) + "\nWritePort 4096 took 1000\nWritePort 4096 took 1000\nEndDocPort status " +
                     std::to_string(JOB_STATUS_PRINTING | JOB_STATUS_DELETING) + "\n"),
            std::string::npos)
      << log;
  DWORD need;
  EXPECT_FALSE(GetJobW(h, id, 1, nullptr, 0, &need));
  ClosePrinter(h);
}

// A monitor that has nothing to send for longer than the printer's retry
// time (90 s) and then finds the port refusing: the spooler counts the wait
// from the first refused write, so a short refusal is ridden out and only
// one past the retry time ends the job in error.
TEST_F(LanguageMonitorTest, APauseBeforeARefusalDoesNotCountTowardsTheRetryTime) {
  using Pause = void (*)(DWORD, DWORD);
  auto pause = reinterpret_cast<Pause>(reinterpret_cast<void *>(GetProcAddress(module_, "TestLmonPause")));
  ASSERT_NE(pause, nullptr);
  const std::string bytes = Pattern(5 * 4096);
  struct Case {
    const char *name;
    DWORD refusedMs; // how long the port refuses once the pause is over
    bool whole;
  } cases[] = {
      {"refusing for 4 s", 4000, true},
      {"refusing a second short of the retry time", 89000, true},
      {"refusing a second past the retry time", 91000, false},
  };
  DWORD n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string port = u"TESTP" + std::u16string(1, char16_t(u'0' + ++n)) + u":";
    PlatTestPort refusing{};
    refusing.failFrom = 3; // the monitor's third write, after its pause
    refusing.failCount = c.refusedMs / 100; // offered again every 100 ms
    refusing.failError = ERROR_DEVICE_NOT_CONNECTED;
    ASSERT_TRUE(PlatAddTestPort(port.c_str(), &refusing));
    configure_(0, 0);
    pause(3, 100000);
    HANDLE h = AddPrinter(port.c_str(), PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
    const DWORD id = Submit(h, bytes);
    BYTE buf[1024];
    DWORD need = 0;
    ASSERT_TRUE(GetJobW(h, id, 1, buf, sizeof buf, &need));
    const DWORD status = reinterpret_cast<JOB_INFO_1W *>(buf)->Status;
    const std::string out = PortData(port.c_str());
    if (c.whole) {
      EXPECT_TRUE(out == bytes) << out.size() << " of " << bytes.size() << " bytes";
      EXPECT_NE(status & JOB_STATUS_PRINTED, 0u);
      EXPECT_EQ(status & JOB_STATUS_ERROR, 0u);
    } else {
      EXPECT_TRUE(out == bytes.substr(0, 2 * 4096)) << out.size() << " bytes";
      EXPECT_NE(status & JOB_STATUS_ERROR, 0u);
      EXPECT_EQ(status & JOB_STATUS_PRINTED, 0u);
    }
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
  }
}

// A file port whose disk fills during a play, the job handed to the port in
// many writes (through the monitor, 1000 bytes a write, or by the spooler
// itself, 4096): the job ends in error and the file holds the earlier jobs,
// nothing of the failed one; restarted once there is room, the job is in
// the file once, whole. A job deleted during its play leaves nothing either.
TEST_F(LanguageMonitorTest, AJobThatFailsOnAFilePortLeavesNothingOfItInTheFile) {
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:", PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  std::string expected = "earlier job\n";
  Submit(h, expected);
  auto file = [&] { return root().readFile("out/file1.prn"); };
  ASSERT_EQ(file(), expected);
  const std::string bytes = Pattern(40000);
  struct Case {
    bool monitor;
    ULONGLONG room; // for bytes of the job
  } cases[] = {{true, 0}, {true, 999}, {true, 16374}, {true, 39999}, {false, 100}, {false, 8192}, {false, 39999}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.monitor ? "through the monitor" : "without a monitor") << ", room for "
                                    << c.room << " bytes");
    AddDriver(c.monitor ? u"QX Test Language Monitor" : nullptr);
    configure_(1000, 0);
    PlatLimitPortFileRoom(c.room, ENOSPC);
    const DWORD id = Submit(h, bytes);
    const DWORD status = JobStatus(h, id);
    EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
    EXPECT_FALSE(status & JOB_STATUS_PRINTED) << status;
    EXPECT_TRUE(Holds("out/file1.prn", expected));
    PlatLimitPortFileRoom(0, 0);
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
    EXPECT_TRUE(JobStatus(h, id) & JOB_STATUS_PRINTED);
    expected += bytes;
    EXPECT_TRUE(Holds("out/file1.prn", expected));
  }
  AddDriver(u"QX Test Language Monitor");
  configure_(1000, 3); // the job is deleted once the port took 3000 bytes of it
  Submit(h, bytes);
  EXPECT_NE(MonitorLog().find("WritePort 4096 took 1000\nWritePort 4096 took 1000\nWritePort 4096 took 1000\n"),
            std::string::npos)
      << MonitorLog();
  EXPECT_TRUE(Holds("out/file1.prn", expected));
  ClosePrinter(h);
}

// A play to a file port killed part-way (its process killed while the
// monitor holds the job's third write, the file holding the job's first
// 2000 bytes): once the next process takes the job up, the file holds the
// earlier jobs and the job once, whole. A job of a process alive all along,
// played on the port before the take-up, stays whole too: the killed play's
// bytes are cut back by whichever play takes the port's turn next. While
// they cannot be (the port's file marked read-only, by root as by a user)
// nothing is written after them: the job fails with an event-log entry
// naming the port, its file and the port's lock file, and each way out it
// gives settles the port (the file made writable: cut back; removed: a new
// file; the lock file removed: the file kept as it stands).
TEST_F(LanguageMonitorTest, AJobWhosePlayWasKilledIsInAFilePortsFileOnceWhole) {
  HANDLE h = FilePortPrinter();
  std::string expected = "earlier job\n";
  Submit(h, expected); // this process's queue is taken up before the player dies
  const std::string job = Pattern(8000);
  const std::string port = root().host("out/file1.prn");
  enum Remedy { kNone, kWritable, kRemoveFile, kRemoveLock };
  struct Case {
    const char *name;
    bool between;  // a job of this process is played on the port before the take-up
    Remedy remedy; // other than kNone: which first fails, the port's file marked read-only, and is restarted
  } cases[] = {{"the job taken up next", false, kNone},
               {"a job of another process played first", true, kNone},
               {"a job failing first, the file then made writable", true, kWritable},
               {"a job failing first, the file then removed", true, kRemoveFile},
               {"a job failing first, the port's lock file then removed", true, kRemoveLock}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PlayKilledAtThirdWrite(job)) << "the play was not held part-way";
    ASSERT_TRUE(Holds("out/file1.prn", expected + job.substr(0, 2000)));
    if (c.between) {
      const std::string other = "this process's job\n";
      if (c.remedy != kNone) {
        ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\file1.prn", FILE_ATTRIBUTE_READONLY));
        const size_t logged = qxtest::ReadEventLog(root()).size();
        const DWORD id = Submit(h, other);
        EXPECT_TRUE(JobStatus(h, id) & JOB_STATUS_ERROR);
        EXPECT_TRUE(Holds("out/file1.prn", expected + job.substr(0, 2000)));
        const auto log = qxtest::ReadEventLog(root());
        ASSERT_EQ(log.size(), logged + 1);
        const qxtest::EventRecord &refused = log.back();
        EXPECT_EQ(refused.source, "Print");
        EXPECT_EQ(refused.type, "Error");
        ASSERT_EQ(refused.strings.size(), 3u);
        EXPECT_EQ(refused.strings[0], "FILE1:");
        EXPECT_EQ(refused.strings[1], "C:\\out\\file1.prn");
        const std::string lock = "C:\\Windows\\System32\\spool\\PRINTERS\\" + fs::path(PortLockFile()).filename().string();
        EXPECT_NE(refused.strings[2].find(lock), std::string::npos) << refused.strings[2];
        if (c.remedy == kWritable) {
          ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\file1.prn", FILE_ATTRIBUTE_NORMAL));
        } else if (c.remedy == kRemoveFile) {
          ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\file1.prn", FILE_ATTRIBUTE_NORMAL));
          ASSERT_TRUE(fs::remove(port));
          expected.clear();
        } else {
          ASSERT_TRUE(SetFileAttributesW(u"C:\\out\\file1.prn", FILE_ATTRIBUTE_NORMAL));
          ASSERT_TRUE(fs::remove(PortLockFile()));
          expected += job.substr(0, 2000); // kept as it stands
        }
        ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
        EXPECT_EQ(qxtest::ReadEventLog(root()).size(), logged + 1);
      } else {
        Submit(h, other);
      }
      expected += other;
      EXPECT_TRUE(Holds("out/file1.prn", expected));
    }
    qxtest::RunInChildren(1, [](int) {
      PlatRunSpooler();
      return true;
    });
    expected += job;
    EXPECT_TRUE(Holds("out/file1.prn", expected));
  }
  ClosePrinter(h);
}

// A play killed part-way, after which the user removes the port's file and
// makes a longer one at its name that the file system gives the freed inode,
// holding the same bytes as the old one up to where the killed job began
// (or all the old one's bytes, a copy of it, and more after them): the job
// played again is added to that file, which is not cut back to the killed
// job's start, whatever tells the file (its birth time, its inode
// generation, its bytes), the killed job the file's first or not.
TEST_F(LanguageMonitorTest, AKilledPlaysNoteNeverCutsAFileMadeAnewAtThePortsName) {
  HANDLE h = FilePortPrinter();
  Submit(h, "earlier job\n"); // this process's queue is taken up before the player dies
  const std::string job = Pattern(8000);
  std::string users; // longer than the job's first bytes the killed play left
  while (users.size() < 5000) users += "the user's own lines\n";
  const std::string port = root().host("out/file1.prn");
  auto playAgain = [] {
    qxtest::RunInChildren(1, [](int) {
      PlatRunSpooler();
      return true;
    });
  };
  // The file system gives a new file the first free inode it finds, one
  // freed in an earlier second not at once, and other processes take
  // inodes too: files made at the port's name that did not get the freed
  // one are kept aside (so that the next is given another) for a few
  // tries, and the killed play is tried again a few times. False when no
  // new file got the freed inode.
  auto killedThenMadeAnew = [&](const std::string &start, const std::string &made) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      fs::remove(port);
      if (!start.empty()) root().writeFile("out/file1.prn", start);
      if (!PlayKilledAtThirdWrite(job)) {
        ADD_FAILURE() << "the play was not held part-way";
        return false;
      }
      struct stat old{};
      if (stat(port.c_str(), &old) != 0 || unlink(port.c_str()) != 0) return false;
      std::vector<std::string> aside;
      bool reused = false;
      for (int tries = 0; tries < 16 && !reused; ++tries) {
        const int fd = open(port.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        struct stat now{};
        if (fd < 0 || fstat(fd, &now) != 0) return false;
        close(fd);
        reused = now.st_ino == old.st_ino && now.st_dev == old.st_dev;
        if (!reused) {
          aside.push_back(port + "." + std::to_string(tries));
          if (rename(port.c_str(), aside.back().c_str()) != 0) return false;
        }
      }
      for (const std::string &file : aside) unlink(file.c_str());
      if (reused) {
        root().writeFile("out/file1.prn", made);
        return true;
      }
      playAgain(); // the killed job, into a new file
    }
    return false;
  };
  struct Case {
    const char *name;
    DWORD tells; // PlatLimitPortFileTells
    const char *start;
    bool copy; // the new file holds the killed play's bytes before the user's
  } cases[] = {{"all the file system offers", 0, "earlier job\n", false},
               {"no birth time", 1, "earlier job\n", false},
               {"no birth time, the killed job the file's first", 1, "", false},
               {"neither birth time nor inode generation", 2, "earlier job\n", false},
               {"neither birth time nor inode generation, the killed job the file's first", 2, "", false},
               {"neither birth time nor inode generation, a copy of the killed play's file", 2, "earlier job\n", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlatLimitPortFileTells(c.tells);
    const std::string made = c.start + (c.copy ? job.substr(0, 2000) : "") + users;
    if (!killedThenMadeAnew(c.start, made)) {
      ClosePrinter(h);
      if (HasFailure()) return;
      GTEST_SKIP() << "the file system gave the port's file's inode to no new file at its name in 8 tries";
    }
    playAgain();
    EXPECT_TRUE(Holds("out/file1.prn", made + job));
  }
  ClosePrinter(h);
}

// A note of an earlier format naming the port's file from its start, by
// device and inode (the first format), with its birth time too (the
// second), or with the tell the file system offers (the third, whose bytes
// tell noted no end of the job's writes, and the fourth, whose birth-time
// and generation tells noted none), left by a play that did not end: it is
// cleared and cuts nothing.
TEST_F(LanguageMonitorTest, AKilledPlaysNoteOfAnEarlierFormatIsClearedAndCutsNothing) {
  HANDLE h = FilePortPrinter();
  std::string expected = "earlier job\n";
  Submit(h, expected); // the port's lock file is made
  const std::string port = root().host("out/file1.prn"), lock = PortLockFile();
  struct stat st{};
  struct statx sx{};
  ASSERT_EQ(stat(port.c_str(), &st), 0);
  ASSERT_EQ(statx(AT_FDCWD, port.c_str(), 0, STATX_BTIME, &sx), 0);
  const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino),
                    path = std::to_string(port.size()) + "\n" + port + "\nEnd\n";
  const std::string born = (sx.stx_mask & STATX_BTIME) ? "1 " + std::to_string(sx.stx_btime.tv_sec) + " " +
                                                             std::to_string(sx.stx_btime.tv_nsec)
                                                       : "0 0 0";
  const unsigned long generation = InodeGeneration(port);
  const std::string tell = (sx.stx_mask & STATX_BTIME) ? "B " + std::to_string(sx.stx_btime.tv_sec) + " " +
                                                               std::to_string(sx.stx_btime.tv_nsec)
                           : generation ? "G " + std::to_string(generation)
                                        : "N";
  auto told = [&](char format) {
    return std::string("QX port file job ") + format + "\nP\n999 " + dev + " " + ino + " 0 " +
           std::to_string(port.size()) + "\n" + tell + "\n" + port + "\nEnd\n";
  };
  const std::string notes[] = {"QX port file job 1\n" + dev + " " + ino + " 0 " + path,
                               "QX port file job 2\nP\n999 " + dev + " " + ino + " " + born + " 0 " + path, told('3'),
                               told('4')};
  for (const std::string &note : notes) {
    SCOPED_TRACE(note.substr(0, 18));
    {
      std::FILE *f = std::fopen(lock.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(note.data(), 1, note.size(), f);
      std::fclose(f);
    }
    Submit(h, "next\n");
    expected += "next\n";
    EXPECT_TRUE(Holds("out/file1.prn", expected));
    EXPECT_EQ(fs::file_size(lock), 0u);
  }
  ClosePrinter(h);
}

// While it lives, the process and the children it starts meet files' modes
// as their owner does, root too: the capabilities that override them are
// lowered from its effective set (and raised again after).
class OwnersRightsOnly {
public:
  OwnersRightsOnly() { Override(false); }
  ~OwnersRightsOnly() { Override(true); }
  OwnersRightsOnly(const OwnersRightsOnly &) = delete;
  OwnersRightsOnly &operator=(const OwnersRightsOnly &) = delete;

private:
  static void Override(bool on) {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    ASSERT_EQ(syscall(SYS_capget, &head, caps), 0);
    for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      const uint32_t bit = 1u << (cap % 32);
      if (on) caps[cap / 32].effective |= caps[cap / 32].permitted & bit;
      else caps[cap / 32].effective &= ~bit;
    }
    ASSERT_EQ(syscall(SYS_capset, &head, caps), 0);
  }
};

// A killed play's bytes are cut back from the file told by its birth time,
// or, where the file system keeps none (and no inode generation), by its
// inode generation or by its own bytes: the job is then in the file once,
// whole, after what came before it (nothing, a line, more than the bytes
// digested). A file its owner cannot read (0200) is told by its inode
// generation too; by its bytes it cannot be told, and stays as the killed
// play left it. Told by its bytes, a file whose bytes before the job's start
// or whose job's first bytes changed since (as one made anew at the port's
// name would have) is not cut. Whatever tells it, a file holding more than
// the killed play's writes could have made it (bytes added after the kill:
// many, or one more than the write it was killed in had still to write) is
// not cut; bytes added that fit in that write are cut with the job (all of
// a write killed after its length was noted, before its first byte; none
// of a play killed after a write ended, before the next one was noted).
TEST_F(LanguageMonitorTest, AKilledPlayIsCutBackFromAFileToldByWhatTheFileSystemOffers) {
  HANDLE h = FilePortPrinter();
  Submit(h, "earlier job\n"); // this process's queue is taken up before the player dies
  const std::string job = Pattern(13000), none, line = "earlier job\n", longer = Pattern(70001);
  const std::string port = root().host("out/file1.prn");
  const bool generations = InodeGeneration(port) != 0; // the file system offers them
  enum Stop {
    kBetween,     // after its 2nd write, before its 3rd is noted (the monitor's writes, 1000 bytes each)
    kBeforeBytes, // in its 3rd port write, after its length was noted, before its first byte
    kInWrite      // in its 3rd port write, after 1000 of its 4096 bytes
  };
  struct Case {
    const char *name;
    DWORD tells; // PlatLimitPortFileTells
    const std::string &start;
    long changed;     // offset of a byte changed after the kill (-1: none)
    size_t added;     // bytes added at the file's end after the kill
    bool unreadable;  // the port's file is 0200 through the plays
    Stop stop = kBetween;
  } cases[] = {{"by its birth time, killed in its 3rd write", 0, line, -1, 0, false, kInWrite},
               {"by its birth time, killed in its 3rd write, 50,000 bytes added", 0, line, -1, 50000, false, kInWrite},
               {"by its birth time, killed in its 3rd write, a byte more added than the write had still to write", 0,
                line, -1, 3097, false, kInWrite},
               {"by its birth time, killed in its 3rd write, what the write had still to write added", 0, line, -1,
                3096, false, kInWrite},
               {"by its birth time, killed before its 3rd write's first byte, a write's bytes added", 0, line, -1,
                4096, false, kBeforeBytes},
               {"by its birth time, a byte added after the kill", 0, line, -1, 1, false},
               {"no birth time", 1, line, -1, 0, false},
               {"no birth time, killed in its 3rd write", 1, line, -1, 0, false, kInWrite},
               {"no birth time, killed in its 3rd write, 50,000 bytes added", 1, line, -1, 50000, false, kInWrite},
               {"no birth time, killed in its 3rd write, a byte more added than the write had still to write", 1, line,
                -1, 3097, false, kInWrite},
               {"no birth time, the killed job the file's first", 1, none, -1, 0, false},
               {"no birth time, a file its owner cannot read", 1, line, -1, 0, true},
               {"by its bytes", 2, line, -1, 0, false},
               {"by its bytes, the killed job the file's first", 2, none, -1, 0, false},
               {"by its bytes, a long file", 2, longer, -1, 0, false},
               {"by its bytes, a byte before the job's start changed", 2, line, 3, 0, false},
               {"by its bytes, a byte at the end of a long file changed", 2, longer, long(longer.size()) - 1, 0, false},
               {"by its bytes, the killed job's first byte changed", 2, none, 0, 0, false},
               {"by its bytes, a byte added after the kill", 2, line, -1, 1, false},
               {"by its bytes, a file its owner cannot read", 2, line, -1, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlatLimitPortFileTells(c.tells);
    fs::remove(port);
    if (!c.start.empty()) root().writeFile("out/file1.prn", c.start);
    std::optional<OwnersRightsOnly> owners;
    if (c.unreadable) {
      ASSERT_EQ(chmod(port.c_str(), 0200), 0);
      owners.emplace();
    }
    // Whether the file holds these bytes, read while it is made readable.
    auto holds = [&](const std::string &bytes) {
      if (c.unreadable && chmod(port.c_str(), 0600) != 0) return testing::AssertionFailure() << "not made readable";
      const testing::AssertionResult held = Holds("out/file1.prn", bytes);
      if (c.unreadable && chmod(port.c_str(), 0200) != 0) return testing::AssertionFailure() << "not made 0200 again";
      return held;
    };
    // The job's bytes the killed play left, and those the write it was
    // killed in had still to write.
    const size_t written = c.stop == kBetween ? 2000 : 2 * kPortWrite + (c.stop == kInWrite ? 1000 : 0);
    const size_t unwritten = c.stop == kBetween ? 0 : 3 * kPortWrite - written;
    if (c.stop == kBetween) {
      ASSERT_TRUE(PlayKilledAtThirdWrite(job)) << "the play was not held part-way";
    } else {
      ASSERT_TRUE(PlayKilledInThirdPortWrite(job, c.start.size(), written - 2 * kPortWrite))
          << "the play was not held part-way";
    }
    std::string left = c.start + job.substr(0, written);
    ASSERT_TRUE(holds(left));
    if (c.changed >= 0) {
      left[c.changed] = char(~left[c.changed]);
      const int fd = open(port.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(pwrite(fd, &left[c.changed], 1, c.changed), 1);
      close(fd);
    }
    if (c.added) {
      left += std::string(c.added, 'u');
      const int fd = open(port.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, left.data() + left.size() - c.added, c.added), ssize_t(c.added));
      close(fd);
    }
    qxtest::RunInChildren(1, [](int) {
      PlatRunSpooler();
      return true;
    });
    const bool told = !c.unreadable || (c.tells < 2 && generations);
    const bool cut = told && c.changed < 0 && c.added <= unwritten;
    EXPECT_TRUE(holds((cut ? c.start : left) + job));
  }
  ClosePrinter(h);
}

// A port's file replaced once a job's play has begun (by a link to a file
// outside the port's folder, or by a file of the user's), a later write of
// the job failing: the job's own file, now under another name, is cut back
// to the earlier job, and what stands at the port's name stays as it was.
TEST_F(LanguageMonitorTest, AFailedPlayCutsBackItsOwnFileNotOneReplacingItAtThePortsName) {
  HANDLE h = FilePortPrinter();
  const std::string earlier = "earlier\n\n\n";
  const std::string elsewhere = Pattern(20000), users = "the user's file\n";
  struct Replacement {
    std::string port, moved, target; // target "": a file of the user's
    std::string users;
  };
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link to a file elsewhere" : "a file of the user's");
    root().writeFile("out/file1.prn", earlier);
    root().writeFile("keep/elsewhere.bin", elsewhere);
    Replacement r{root().host("out/file1.prn"), root().host("out/moved.prn"),
                  link ? root().host("keep/elsewhere.bin") : "", users};
    beforeWrite_(2, [](void *context) {
      auto *r = static_cast<Replacement *>(context);
      if (rename(r->port.c_str(), r->moved.c_str()) != 0) return;
      if (!r->target.empty()) {
        (void)symlink(r->target.c_str(), r->port.c_str());
      } else if (FILE *f = std::fopen(r->port.c_str(), "wb")) {
        std::fwrite(r->users.data(), 1, r->users.size(), f);
        std::fclose(f);
      }
    }, &r);
    PlatLimitPortFileRoom(1500, ENOSPC); // the monitor's second write of 1000 bytes fails
    const DWORD id = Submit(h, Pattern(4000));
    PlatLimitPortFileRoom(0, 0);
    const DWORD status = JobStatus(h, id);
    EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
    ASSERT_EQ(fs::is_symlink(r.port), link);
    EXPECT_EQ(root().readFile("out/moved.prn"), earlier);
    EXPECT_TRUE(Holds("keep/elsewhere.bin", elsewhere));
    if (!link) {
      EXPECT_EQ(root().readFile("out/file1.prn"), users);
    }
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
    fs::remove(r.port);
    fs::remove(r.moved);
  }
  ClosePrinter(h);
}

// A play whose write to a file port failed (its second write: through the
// monitor, 1000 bytes a write, or by the spooler itself, 4096) ends in error
// at once, with the printer's retry time at 30 s: the port is offered
// nothing after the failed write and no time passes waiting. Restarted with
// room, the job is in the file once, whole. A job whose start cannot be
// noted in its port's turn is not written at all.
TEST_F(LanguageMonitorTest, AFailedWriteToAFilePortEndsThePlayAtOnce) {
  HANDLE h = FilePortPrinter(PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  PRINTER_INFO_5W retry{};
  retry.Attributes = PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
  retry.DeviceNotSelectedTimeout = 15000;
  retry.TransmissionRetryTimeout = 30;
  ASSERT_TRUE(SetPrinterW(h, 5, reinterpret_cast<LPBYTE>(&retry), 0));
  std::string expected = "earlier job\n";
  Submit(h, expected);
  const std::string bytes = Pattern(10000);
  struct Case {
    bool monitor;
    ULONGLONG room;    // for the job's first write
    const char *ended; // the port's log from the job's first write on
  } cases[] = {{true, 1000, "WritePort 1000 -> 1000\nWritePort 1000 -> 0 failed 29\nEndDocPort\n"},
               {false, 4096, "WritePort 4096 -> 4096\nWritePort 4096 -> 0 failed 29\nEndDocPort\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.monitor ? "through the monitor" : "without a monitor");
    AddDriver(c.monitor ? u"QX Test Language Monitor" : nullptr);
    configure_(1000, 0);
    const size_t logged = PortLog(u"FILE1:").size();
    PlatLimitPortFileRoom(c.room, ENOSPC);
    const ULONGLONG before = GetTickCount64();
    const DWORD id = Submit(h, bytes);
    const ULONGLONG waited = GetTickCount64() - before;
    PlatLimitPortFileRoom(0, 0);
    const DWORD status = JobStatus(h, id);
    EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
    EXPECT_LT(waited, 1000u);
    const std::string log = PortLog(u"FILE1:").substr(logged);
    EXPECT_NE(log.find(c.ended), std::string::npos) << log;
    EXPECT_TRUE(Holds("out/file1.prn", expected));
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
    EXPECT_TRUE(JobStatus(h, id) & JOB_STATUS_PRINTED);
    expected += bytes;
    EXPECT_TRUE(Holds("out/file1.prn", expected));
  }
  PlatFailSpoolCall("PortFileNote", 1, ERROR_DISK_FULL);
  const DWORD id = Submit(h, "not noted\n");
  EXPECT_TRUE(JobStatus(h, id) & JOB_STATUS_ERROR);
  EXPECT_TRUE(Holds("out/file1.prn", expected));
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
  expected += "not noted\n";
  EXPECT_TRUE(Holds("out/file1.prn", expected));
  ClosePrinter(h);
}

TEST_F(LanguageMonitorTest, ParallelPortAnswersIeee1284ControlsAndTakesTimeOuts) {
  configure_(0, 0);
  PlatParallelPort lpt{u"C:\\out\\lpt1.prn", "MFG:QX;MDL:Test;", ECP_HW_IRQ | ECP_HW_NOIRQ, NIBBLE, CENTRONICS, 0, 0};
  ASSERT_TRUE(PlatAddParallelPort(u"LPT1:", &lpt));
  HANDLE h = AddPrinter(u"LPT1:");
  Submit(h, "parallel");
  EXPECT_EQ(root().readFile("out/lpt1.prn"), "parallel");
  EXPECT_NE(MonitorLog().find("caps 768\n"), std::string::npos);
  std::string log = PortLog(u"LPT1:");
  EXPECT_NE(log.find("GetPrinterDataFromPort 0x160024\nGetPrinterDataFromPort 0x160018 0200/0200\n"
                     "SetPortTimeOuts 4294967295 0 200 0 1000\n"),
            std::string::npos)
      << log;
  ClosePrinter(h);
}

TEST_F(SpoolTest, AddingAPrinterSendsTheInitialiseEventAsTheSpooler) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:");
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.isAdministrator = FALSE; // the event still opens the printer for all access
  PlatSetIdentity(&id);
  ClosePrinter(h);
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  DWORD event = 0, flags = 0, type, need;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"TestEvent"), &type, (LPBYTE)&event, 4, &need), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(event, DWORD(PRINTER_EVENT_INITIALIZE));
  GetPrinterDataW(h, const_cast<LPWSTR>(u"TestEventFlags"), &type, (LPBYTE)&flags, 4, &need);
  EXPECT_EQ(flags, DWORD(PRINTER_EVENT_FLAG_NO_UI));
  EXPECT_FALSE(PlatIsSpoolerCaller());
  ClosePrinter(h);

  // Adding the same name again, or with an unknown driver or port, fails.
  PlatSetIdentity(&id);
  id.isAdministrator = TRUE;
  PlatSetIdentity(&id);
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(kPrinter);
  p.pDriverName = const_cast<LPWSTR>(kDriver);
  p.pPortName = const_cast<LPWSTR>(u"FILE1:");
  EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_ALREADY_EXISTS));
  p.pPrinterName = const_cast<LPWSTR>(u"Other");
  p.pPortName = const_cast<LPWSTR>(u"NOPORT:");
  EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PORT));
  p.pPortName = const_cast<LPWSTR>(u"FILE1:");
  p.pDriverName = const_cast<LPWSTR>(u"No Driver");
  EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
  p.pPrinterName = const_cast<LPWSTR>(u"Bad\\Name");
  EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolTest, DocumentPropertiesWithPromptShowsTheDriversSheet) {
  HANDLE h = PausedPrinter();
  LONG size = DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0);
  std::vector<BYTE> out(static_cast<size_t>(size));
  auto *dm = reinterpret_cast<DEVMODEW *>(out.data());
  // A window to hear that the printer's settings changed.
  static std::vector<std::u16string> heard;
  heard.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DEVMODECHANGE) heard.push_back((LPCWSTR)lp);
    return DefWindowProcW(w, m, wp, lp);
  };
  wc.lpszClassName = TEXT("QxListener");
  RegisterClassW(&wc);
  HWND app = CreateWindowExW(0, TEXT("QxListener"), TEXT("app"), WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  platui::OnDialog([&](HWND sheet) {
    EXPECT_EQ(platui::Text(sheet), std::u16string(kPrinter) + u" Properties");
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    SetDlgItemTextW(page, 100, TEXT(""));
    platui::Type(GetDlgItem(page, 100), u"4");
    platui::Press(sheet, IDOK);
  });
  EXPECT_EQ(DocumentPropertiesW(app, h, nullptr, dm, nullptr, DM_OUT_BUFFER | DM_PROMPT | DM_UPDATE), IDOK);
  EXPECT_EQ(dm->dmCopies, 4);
  EXPECT_EQ(heard, (std::vector<std::u16string>{kPrinter}));
  platui::OnDialog([&](HWND sheet) { platui::Press(sheet, IDCANCEL); });
  EXPECT_EQ(DocumentPropertiesW(app, h, nullptr, dm, nullptr, DM_OUT_BUFFER | DM_PROMPT | DM_UPDATE), IDCANCEL);
  EXPECT_EQ(heard.size(), 1u);
  ClosePrinter(h);
}

TEST_F(SpoolTest, DocumentPropertiesAsksTheDriverWithoutUi) {
  HANDLE h = PausedPrinter();
  LONG size = DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(size, LONG(sizeof(DEVMODEW) + 16));
  std::vector<BYTE> out(size), in(size);
  auto *dmOut = reinterpret_cast<DEVMODEW *>(out.data());
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, dmOut, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(std::u16string(dmOut->dmDeviceName), kPrinter);
  EXPECT_EQ(dmOut->dmDriverExtra, 16);
  EXPECT_EQ(std::memcmp(out.data() + sizeof(DEVMODEW), "QXTESTDRVPRIVATE", 16), 0);
  auto *dmIn = reinterpret_cast<DEVMODEW *>(in.data());
  *dmIn = *dmOut;
  dmIn->dmCopies = 3;
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), dmOut, dmIn, DM_IN_BUFFER | DM_OUT_BUFFER),
            1);
  EXPECT_EQ(dmOut->dmCopies, 3);
  EXPECT_LT(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(u"Nobody"), dmOut, nullptr, DM_OUT_BUFFER), 0);

  // An update the registry does not store fails the call; one stored is the user's.
  auto userCopies = [&]() -> int {
    DWORD need = 0;
    GetPrinterW(h, 9, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    EXPECT_TRUE(GetPrinterW(h, 9, buf.data(), need, &need)) << GetLastError();
    const DEVMODEW *dm = reinterpret_cast<PRINTER_INFO_9W *>(buf.data())->pDevMode;
    return dm ? dm->dmCopies : 0;
  };
  dmIn->dmCopies = 5;
  PlatFailSpoolCall("PerUserDevMode", 1, ERROR_DISK_FULL);
  EXPECT_LT(DocumentPropertiesW(nullptr, h, nullptr, dmOut, dmIn, DM_IN_BUFFER | DM_OUT_BUFFER | DM_UPDATE), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  EXPECT_EQ(userCopies(), 0);
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, dmOut, dmIn, DM_IN_BUFFER | DM_OUT_BUFFER | DM_UPDATE), IDOK);
  EXPECT_EQ(userCopies(), 5);
  ClosePrinter(h);
}

TEST_F(SpoolTest, PortsListTheirMonitorsAndImpersonationIsFoundInSpoolss) {
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  ASSERT_TRUE(PlatAddTcpPort(u"IP_10", "127.0.0.1", 9100));
  ASSERT_TRUE(PlatAddListedPort(u"http://host/ipp", u"Internet Port", u"Internet port"));
  ASSERT_TRUE(PlatAddDevicePort(u"USB001", u"\\\\?\\usb#vid_0001"));
  DWORD need = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buf.data(), need, &need, &count));
  std::map<std::u16string, std::u16string> monitors;
  for (DWORD i = 0; i < count; ++i) {
    auto &p = reinterpret_cast<PORT_INFO_2W *>(buf.data())[i];
    monitors[p.pPortName] = p.pMonitorName;
  }
  EXPECT_EQ(monitors[u"FILE1:"], u"Local Port");
  EXPECT_EQ(monitors[u"IP_10"], u"Standard TCP/IP Port");
  EXPECT_EQ(monitors[u"http://host/ipp"], u"Internet Port");
  EXPECT_EQ(monitors[u"USB001"], u"USB Monitor");

  HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
  ASSERT_NE(spoolss, nullptr);
  auto revert = reinterpret_cast<HANDLE (*)()>(reinterpret_cast<void *>(GetProcAddress(spoolss, "RevertToPrinterSelf")));
  auto impersonate =
      reinterpret_cast<BOOL (*)(HANDLE)>(reinterpret_cast<void *>(GetProcAddress(spoolss, "ImpersonatePrinterClient")));
  ASSERT_NE(revert, nullptr);
  ASSERT_NE(impersonate, nullptr);
  HANDLE token = revert();
  ASSERT_NE(token, nullptr);
  EXPECT_TRUE(impersonate(token));
  FreeLibrary(spoolss);
}

TEST_F(SpoolTest, UsbMonitorPortDeliversJobsToTheUsbPrinterNamedLikeIt) {
  AddDriver();
  ASSERT_TRUE(PlatAddDevicePort(u"USB001", u""));
  PlatUsbPrinter usb{};
  usb.personality = PLAT_USB_CLASS;
  usb.baseName = u"USB";
  usb.portNumber = 1;
  usb.port = 1;
  DWORD id = PlatAddUsbPrinter(&usb);
  ASSERT_NE(id, 0u);
  HANDLE h = AddPrinter(u"USB001");
  std::string job = Pattern(5000);
  Submit(h, job);
  std::string got(PlatUsbGetReceived(id, nullptr, 0), '\0');
  PlatUsbGetReceived(id, reinterpret_cast<BYTE *>(got.data()), DWORD(got.size()));
  EXPECT_EQ(got, job);
  ClosePrinter(h);
}

// A spooler that starts on the machine root takes up the jobs of one that
// died: each job's description lies beside its spool file.
class SpoolRestartTest : public SpoolTest {
protected:
  std::string SpoolFile(const std::string &name) { return root().host("Windows/System32/spool/PRINTERS/" + name); }
  // A spooler starting in a new process, playing what waits.
  static void StartSpoolerAgain() {
    qxtest::RunInChildren(1, [](int) {
      PlatRunSpooler();
      return true;
    });
  }
  // Neither a spool file nor a description is left in the spool folder.
  void ExpectNoJobFiles() {
    for (auto &entry : fs::directory_iterator(SpoolFile("")))
      EXPECT_TRUE(entry.path().extension() != ".SPL" && entry.path().extension() != ".SHD") << entry.path();
  }
  // Whether a printer keeps its printed jobs.
  static bool KeepPrintedJobs(HANDLE h, bool keep) {
    PRINTER_INFO_5W info{};
    info.Attributes = keep ? PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS : 0;
    info.DeviceNotSelectedTimeout = 15000;
    info.TransmissionRetryTimeout = 90;
    return SetPrinterW(h, 5, reinterpret_cast<LPBYTE>(&info), 0);
  }
  // The file port's file and every job's files go, for a case of its own.
  void RemoveOutputAndJobFiles() {
    fs::remove(root().host("out/file1.prn"));
    for (auto &entry : fs::directory_iterator(SpoolFile("")))
      if (entry.path().extension() == ".SHD" || entry.path().extension() == ".SPL") fs::remove(entry.path());
  }
  // A spooler starting in a new process that resumes the paused printer.
  static void ResumeInNewProcess() {
    qxtest::RunInChildren(1, [](int) {
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE p = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, &all)) return false;
      const bool resumed = SetPrinterW(p, 0, nullptr, PRINTER_CONTROL_RESUME);
      ClosePrinter(p);
      return resumed;
    });
  }
};

TEST_F(SpoolRestartTest, JobOfADespoolerKilledMidPlayArrivesWholeOnceAfterARestart) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  ClosePrinter(AddPrinter(u"FILE1:"));
  PlatRunSpooler(); // this process's spooler has started before the other one dies
  const std::string job = Pattern(300000);
  // The port's file is a pipe while the first process plays the job, so
  // that it is held up once the pipe is full.
  const std::string port = root().host("out/file1.prn");
  fs::create_directories(root().host("out"));
  ASSERT_EQ(mkfifo(port.c_str(), 0600), 0);
  const int pipe = open(port.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const pid_t player = fork();
  ASSERT_GE(player, 0);
  if (player == 0) {
    close(pipe);
    HANDLE h = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) Submit(h, job);
    _exit(0);
  }
  size_t played = 0;
  char buf[4096];
  while (played < 10000) {
    pollfd ready{pipe, POLLIN, 0};
    if (poll(&ready, 1, 60000) != 1) break;
    ssize_t n = read(pipe, buf, sizeof buf);
    if (n > 0) played += size_t(n);
  }
  kill(player, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(player, &status, 0), player);
  close(pipe);
  fs::remove(port);
  ASSERT_GE(played, 10000u) << "the first process played too little";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the first process finished the job";
  EXPECT_TRUE(fs::exists(SpoolFile("00001.SPL")));
  EXPECT_TRUE(fs::exists(SpoolFile("00001.SHD")));

  StartSpoolerAgain();
  EXPECT_EQ(root().readFile("out/file1.prn"), job);
  EXPECT_FALSE(fs::exists(SpoolFile("00001.SPL")));
  EXPECT_FALSE(fs::exists(SpoolFile("00001.SHD")));
  StartSpoolerAgain();
  EXPECT_EQ(root().readFile("out/file1.prn").size(), job.size()) << "played more than once";
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
}

// A process killed before each write-like call of the spooler's from its
// StartDocPrinter on (the job-id counter, the spool file and description,
// the port's note, written again before each write to the port, the port's
// file, the record of the job printed or its removal) and after its
// EndDocPrinter, on a printer that keeps printed jobs and on one that does
// not, and with the port's file told by its own bytes: the next
// process prints the job once, whole, when it was spooled whole (its
// description said so), and never otherwise; a process after that prints
// nothing more.
TEST_F(SpoolRestartTest, AJobKilledAtAnyStepPrintsOnceWholeOrNotAtAll) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:");
  const std::string job = Pattern(6000); // two writes to the spool file, two to the port
  struct Stop {
    int at, count, fd;
  };
  struct Run {
    const char *name;
    bool keep;
    DWORD tells; // PlatLimitPortFileTells
  } runs[] = {{"printed jobs kept", true, 0},
              {"printed jobs not kept", false, 0},
              {"printed jobs kept, the port's file told by its bytes", true, 2}};
  for (const Run &run : runs) {
    SCOPED_TRACE(run.name);
    const bool keep = run.keep;
    PlatLimitPortFileTells(run.tells);
    ASSERT_TRUE(KeepPrintedJobs(h, keep));
    bool spooled = false, ended = false;
    for (int at = 1; !ended && at < 100; ++at) {
      SCOPED_TRACE(testing::Message() << "killed before write-like call " << at);
      Stop stop{at, 0, -1};
      const char signal = SubmitKilled(job, [&](int ready) {
        stop.fd = ready;
        PlatOnSpoolWrite([](void *context) {
          auto *s = static_cast<Stop *>(context);
          if (++s->count == s->at && write(s->fd, "y", 1) == 1) pause(); // held there until killed
        }, &stop);
      });
      ASSERT_NE(signal, 0) << "the process was not held at the step";
      ended = signal == 'e';
      // Once a description said the job was spooled whole, it is to print.
      for (auto &entry : fs::directory_iterator(SpoolFile("")))
        if (entry.path().extension() == ".SHD")
          spooled = spooled || root().readFile(fs::relative(entry.path(), root().host("")).string()).find(
                                   "\nSpooled=1\n") != std::string::npos;
      StartSpoolerAgain();
      // Nothing is left to print again: no job files, or a job kept as printed.
      for (auto &entry : fs::directory_iterator(SpoolFile(""))) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".SPL" && ext != ".SHD") continue;
        EXPECT_TRUE(keep) << entry.path();
        if (ext == ".SHD") {
          const std::string text = root().readFile("Windows/System32/spool/PRINTERS/" + entry.path().filename().string());
          const size_t at = text.find("\nStatus=");
          EXPECT_TRUE(at != std::string::npos && (std::strtoul(text.c_str() + at + 8, nullptr, 10) & JOB_STATUS_PRINTED))
              << text;
        }
      }
      const std::string out = OutputOf("out/file1.prn");
      EXPECT_TRUE(out == (spooled ? job : ""))
          << out.size() << " bytes printed, the job " << (spooled ? "spooled whole" : "not spooled whole");
      RemoveOutputAndJobFiles();
    }
    EXPECT_TRUE(ended && spooled);
  }
  ClosePrinter(h);
}

// A process killed once its job's play ended whole, before the job's record
// said printed; another process takes the job up while its printer is
// paused, and a third settles the port's note, playing a job of another
// printer on the same port: the record is made to say printed (or the job
// removed, when printed jobs are not kept), and the process holding the
// job does not play it again once the printer is resumed.
TEST_F(SpoolRestartTest, AJobPlayedWholeIsNotPlayedAgainByTheProcessHoldingIt) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:");
  PRINTER_INFO_2W second{};
  second.pPrinterName = const_cast<LPWSTR>(u"QX Test Printer 2");
  second.pDriverName = const_cast<LPWSTR>(kDriver);
  second.pPortName = const_cast<LPWSTR>(u"FILE1:");
  HANDLE h2 = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&second));
  ASSERT_NE(h2, nullptr) << GetLastError();
  const std::string job = Pattern(6000), other = "a job of the other printer\n";
  Submit(h2, "first\n"); // the port's lock file is made
  fs::remove(root().host("out/file1.prn"));
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "printed jobs kept" : "printed jobs not kept");
    ASSERT_TRUE(KeepPrintedJobs(h, keep));
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    // Held at the first write-like call after its note says its play ended whole.
    struct Held {
      std::string lock;
      int fd;
    } held{PortLockFile(), -1};
    ASSERT_EQ(SubmitKilled(job, [&](int ready) {
                held.fd = ready;
                PlatOnSpoolWrite([](void *context) {
                  auto *held = static_cast<Held *>(context);
                  char note[32] = {};
                  const int fd = open(held->lock.c_str(), O_RDONLY | O_CLOEXEC);
                  const bool whole = fd >= 0 && read(fd, note, sizeof note - 1) > 0 &&
                                     std::strncmp(note, "QX port file job 5\nW", 20) == 0;
                  if (fd >= 0) close(fd);
                  if (whole && write(held->fd, "y", 1) == 1) pause(); // held there until killed
                }, &held);
              }),
              'y');
    ASSERT_TRUE(Holds("out/file1.prn", job));
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    // The process that takes the job up waits, its printer paused, until
    // the port's note is settled, then resumes the printer.
    int taken[2], settled[2];
    ASSERT_EQ(pipe(taken), 0);
    ASSERT_EQ(pipe(settled), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      PlatRunSpooler();
      char go = 0;
      if (write(taken[1], "t", 1) != 1 || read(settled[0], &go, 1) != 1) _exit(1);
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE p = nullptr;
      _exit(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, &all) &&
                    SetPrinterW(p, 0, nullptr, PRINTER_CONTROL_RESUME)
                ? 0
                : 1);
    }
    char signal = 0;
    ASSERT_EQ(read(taken[0], &signal, 1), 1);
    qxtest::RunInChildren(1, [&](int) {
      HANDLE p = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(u"QX Test Printer 2"), &p, nullptr)) return false;
      Submit(p, other);
      return true;
    });
    ASSERT_EQ(write(settled[1], "s", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {taken[0], taken[1], settled[0], settled[1]}) close(fd);
    EXPECT_TRUE(Holds("out/file1.prn", job + other));
    if (!keep) ExpectNoJobFiles();
    RemoveOutputAndJobFiles();
  }
  ClosePrinter(h2);
  ClosePrinter(h);
}

// A waiting job whose description is removed from outside (with its spool
// file, or without): once its printer is resumed the job is neither played
// nor reported printed but goes in error, its description written anew;
// restarted, it prints once when its spool file is there.
TEST_F(SpoolRestartTest, AJobWhoseDescriptionWasRemovedFromOutsideIsNotReportedPrinted) {
  HANDLE h = PausedPrinter();
  for (const bool spoolFileToo : {false, true}) {
    SCOPED_TRACE(spoolFileToo ? "its spool file removed too" : "its spool file kept");
    const DWORD id = Submit(h, "the job\n");
    char name[16];
    std::snprintf(name, sizeof name, "%05u", id);
    ASSERT_TRUE(fs::remove(SpoolFile(name + std::string(".SHD"))));
    if (spoolFileToo) {
      ASSERT_TRUE(fs::remove(SpoolFile(name + std::string(".SPL"))));
    }
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    const DWORD status = JobStatus(h, id);
    EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
    EXPECT_FALSE(status & JOB_STATUS_PRINTED) << status;
    EXPECT_EQ(OutputOf("out/file1.prn"), "");
    EXPECT_TRUE(fs::exists(SpoolFile(name + std::string(".SHD"))));
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
    if (spoolFileToo) {
      EXPECT_TRUE(JobStatus(h, id) & JOB_STATUS_ERROR);
      EXPECT_EQ(OutputOf("out/file1.prn"), "");
      ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
    } else {
      EXPECT_EQ(OutputOf("out/file1.prn"), "the job\n");
      fs::remove(root().host("out/file1.prn"));
    }
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  ExpectNoJobFiles();
  ClosePrinter(h);
}

TEST_F(SpoolRestartTest, WhatCannotBePlayedWholeIsRemovedWithAnEventLogEntry) {
  HANDLE h = PausedPrinter();
  PlatRunSpooler(); // this process's spooler has started before the others end
  const std::u16string document = u"Q3 100% \u00fcber\nplan";
  // Jobs of processes that end: 1 spooled whole, 2 spooled in part, 3 to 5
  // whole.
  for (DWORD n = 1; n <= 5; ++n) {
    qxtest::RunInChildren(1, [&](int) {
      HANDLE p = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr)) return false;
      DOC_INFO_1W doc{const_cast<LPWSTR>(document.c_str()), nullptr, const_cast<LPWSTR>(u"RAW")};
      DWORD w = 0;
      bool ok = StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&doc)) == n &&
                WritePrinter(p, const_cast<char *>("job bytes"), 9, &w) && (n == 2 || EndDocPrinter(p));
      return ok;
    });
  }
  fs::remove(SpoolFile("00003.SPL"));
  fs::resize_file(SpoolFile("00004.SHD"), 30);
  root().writeFile("Windows/System32/spool/PRINTERS/00009.SPL", "stray");
  // Job 5 said printed (as a settling of its killed play leaves a job a
  // live process held), on a printer that keeps no printed jobs: it goes
  // with no entry.
  {
    std::string text = root().readFile("Windows/System32/spool/PRINTERS/00005.SHD");
    const size_t at = text.find("\nStatus=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at + 1);
    const DWORD status = DWORD(std::strtoul(text.c_str() + at + 8, nullptr, 10)) | JOB_STATUS_PRINTED;
    text.replace(at + 8, end - at - 8, std::to_string(status));
    root().writeFile("Windows/System32/spool/PRINTERS/00005.SHD", text);
  }
  ASSERT_EQ(Submit(h, "this process's job"), 6u);

  // The next spooler takes up job 1 as it was and leaves job 6, whose process lives.
  qxtest::RunInChildren(1, [&](int) {
    HANDLE p = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr)) return false;
    DWORD need = 0, count = 0;
    EnumJobsW(p, 0, 10, 1, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need ? need : 1);
    if (!EnumJobsW(p, 0, 10, 1, buf.data(), need, &need, &count) || count != 1) return false;
    const auto &job = *reinterpret_cast<JOB_INFO_1W *>(buf.data());
    return job.JobId == 1 && job.pDocument == document && job.pMachineName && !(job.Status & JOB_STATUS_ERROR);
  });
  for (const char *kept : {"00001.SPL", "00001.SHD", "00006.SPL", "00006.SHD"})
    EXPECT_TRUE(fs::exists(SpoolFile(kept))) << kept;
  for (const char *gone :
       {"00002.SPL", "00002.SHD", "00003.SHD", "00004.SPL", "00004.SHD", "00005.SPL", "00005.SHD", "00009.SPL"})
    EXPECT_FALSE(fs::exists(SpoolFile(gone))) << gone;
  std::set<std::string> reported;
  for (const qxtest::EventRecord &r : qxtest::ReadEventLog(root())) {
    EXPECT_EQ(r.source, "Print");
    EXPECT_EQ(r.type, "Warning");
    ASSERT_EQ(r.strings.size(), 2u);
    reported.insert(r.strings[0]);
  }
  EXPECT_EQ(reported, (std::set<std::string>{"00002.SPL 00002.SHD", "00003.SHD", "00004.SPL 00004.SHD", "00009.SPL"}));

  // This process's own job plays on.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_EQ(root().readFile("out/file1.prn"), "this process's job");
  ClosePrinter(h);
}

// A process taking up a dead spooler's job while the queue's lock cannot be
// had, or while the job's new description cannot be written, leaves the job
// alone (another process could take it up too and play it again) and takes
// it up at its next play-out: the job is played once.
TEST_F(SpoolRestartTest, AJobIsTakenUpOnlyOnceItsDescriptionNamesTheNewSpooler) {
  HANDLE h = PausedPrinter();
  PlatRunSpooler(); // this process's spooler has started before the others end
  for (const char *step : {"QueueLock", "SaveJobDescription"}) {
    SCOPED_TRACE(step);
    const std::string job = std::string("left by a spooler that died, ") + step;
    qxtest::RunInChildren(1, [&](int) {
      HANDLE p = nullptr;
      return OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr) && Submit(p, job) != 0;
    });
    qxtest::RunInChildren(1, [&](int) {
      PlatFailSpoolCall(step, 1, ERROR_DISK_FULL);
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE p = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, &all)) return false;
      DWORD need = 0, count = 0;
      EnumJobsW(p, 0, 10, 1, nullptr, 0, &need, &count);
      std::vector<BYTE> buf(need ? need : 1);
      if (!EnumJobsW(p, 0, 10, 1, buf.data(), DWORD(buf.size()), &need, &count) || count != 0) return false;
      // Resumed, the printer plays it: the play-out takes the job up first.
      const bool resumed = SetPrinterW(p, 0, nullptr, PRINTER_CONTROL_RESUME);
      ClosePrinter(p);
      return resumed;
    });
    EXPECT_EQ(root().readFile("out/file1.prn"), job);
    for (auto &entry : fs::directory_iterator(SpoolFile("")))
      EXPECT_NE(entry.path().extension(), ".SPL") << entry.path();
    fs::remove(root().host("out/file1.prn"));
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
  ClosePrinter(h);
}

// A job's description that cannot be written fails the call that changes the
// job, with the store's error, and changes nothing: EndDocPrinter leaves the
// document open, for the application to abort it or to end it again; a
// ClosePrinter that cannot end it either takes the job away. Its process
// then ends before the paused printer plays; the process that resumes the
// printer prints what the application was told was queued, once, and finds
// nothing else left.
TEST_F(SpoolRestartTest, ADescriptionNotWrittenFailsTheChangeAndLeavesTheDocumentOpen) {
  HANDLE h = PausedPrinter();
  PlatRunSpooler(); // this process's spooler has started before the others end
  const std::string job = "a job whose description could not be written at first";
  struct Reaction {
    const char *name;
    BOOL(WINAPI *call)(HANDLE);
    bool failsAgain;
    std::string printed;
  } reactions[] = {{"AbortPrinter", AbortPrinter, false, ""},
                   {"EndDocPrinter again", EndDocPrinter, false, job},
                   {"ClosePrinter, failing to end it too", ClosePrinter, true, ""}};
  for (const Reaction &reaction : reactions) {
    SCOPED_TRACE(reaction.name);
    qxtest::RunInChildren(1, [&](int) {
      HANDLE p = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr)) return false;
      const DWORD id = Submit(p, job, u"RAW", false);
      char shd[16];
      std::snprintf(shd, sizeof shd, "%05u.SHD", id);
      const std::string described = root().readFile("Windows/System32/spool/PRINTERS/" + std::string(shd));
      auto status = [&] { return reinterpret_cast<JOB_INFO_1W *>(GetJobBuf(p, id, 1).data())->Status; };
      PlatFailSpoolCall("SaveJobDescription", 1, ERROR_DISK_FULL);
      EXPECT_FALSE(SetJobW(p, id, 0, nullptr, JOB_CONTROL_PAUSE));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
      EXPECT_EQ(status(), DWORD(JOB_STATUS_SPOOLING));
      PlatFailSpoolCall("SaveJobDescription", 1, ERROR_DISK_FULL);
      EXPECT_FALSE(EndDocPrinter(p));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
      EXPECT_EQ(status(), DWORD(JOB_STATUS_SPOOLING));
      EXPECT_EQ(root().readFile("Windows/System32/spool/PRINTERS/" + std::string(shd)), described);
      if (reaction.failsAgain) PlatFailSpoolCall("SaveJobDescription", 1, ERROR_DISK_FULL);
      EXPECT_TRUE(reaction.call(p)) << GetLastError();
      if (reaction.call != ClosePrinter) ClosePrinter(p);
      return !testing::Test::HasFailure();
    });
    ResumeInNewProcess();
    EXPECT_EQ(OutputOf("out/file1.prn"), reaction.printed);
    ExpectNoJobFiles();
    fs::remove(root().host("out/file1.prn"));
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
  ClosePrinter(h);
}

// A disk that fills up under the spool file, from a byte inside a piece, at
// its end or before the job: a WritePrinter whose piece did not reach the
// file whole fails with the host's error (ERROR_DISK_FULL for a full disk)
// and the spool file keeps exactly the pieces answered TRUE. An application
// that writes on and ends the document gets those pieces printed, once,
// whether its own process plays the job or the spooler that takes it up
// after the process ended.
TEST_F(SpoolRestartTest, APieceThatDidNotReachTheSpoolFileWholeFailsAndIsNotKept) {
  HANDLE h = PausedPrinter();
  PlatRunSpooler(); // this process's spooler has started before the others end
  const std::vector<size_t> pieces{300, 5000, 40, 9000, 200};
  const std::string bytes = Pattern(14540);
  struct Case {
    ULONGLONG room;
    int hostError;
    DWORD error;
    bool playedByWriter;
  } cases[] = {{0, ENOSPC, ERROR_DISK_FULL, false},     {150, ENOSPC, ERROR_DISK_FULL, false},
               {300, ENOSPC, ERROR_DISK_FULL, false},   {2000, ENOSPC, ERROR_DISK_FULL, false},
               {5320, ENOSPC, ERROR_DISK_FULL, false},  {5340, ENOSPC, ERROR_DISK_FULL, false},
               {14539, ENOSPC, ERROR_DISK_FULL, false}, {14540, ENOSPC, ERROR_DISK_FULL, false},
               {150, EIO, ERROR_GEN_FAILURE, false},    {150, ENOSPC, ERROR_DISK_FULL, true},
               {5320, ENOSPC, ERROR_DISK_FULL, true},   {14540, ENOSPC, ERROR_DISK_FULL, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "room " << c.room << ", errno " << c.hostError << ", played by its writer "
                                    << c.playedByWriter);
    // The disk stays full once a piece did not fit: what is kept is the
    // pieces before it.
    std::string kept;
    for (size_t at = 0; size_t n : pieces) {
      if (at + n > c.room) break;
      kept += bytes.substr(at, n);
      at += n;
    }
    qxtest::RunInChildren(1, [&](int) {
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE p = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, &all)) return false;
      DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.txt"), nullptr, const_cast<LPWSTR>(u"RAW")};
      EXPECT_NE(StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
      PlatLimitJobFileRoom(c.room, c.hostError);
      size_t at = 0;
      for (size_t n : pieces) {
        DWORD w = 7;
        SetLastError(ERROR_SUCCESS);
        const BOOL wrote = WritePrinter(p, const_cast<char *>(bytes.data() + at), DWORD(n), &w);
        if (at + n <= c.room) {
          EXPECT_TRUE(wrote) << "piece at " << at << ": " << GetLastError();
          EXPECT_EQ(w, n);
        } else {
          EXPECT_FALSE(wrote) << "piece at " << at;
          EXPECT_EQ(GetLastError(), c.error) << "piece at " << at;
          EXPECT_EQ(w, 0u);
        }
        at += n;
      }
      if (c.playedByWriter) {
        EXPECT_TRUE(SetPrinterW(p, 0, nullptr, PRINTER_CONTROL_RESUME));
      }
      EXPECT_TRUE(EndDocPrinter(p)) << GetLastError();
      ClosePrinter(p);
      return !testing::Test::HasFailure();
    });
    if (!c.playedByWriter) {
      // The spool file the process left holds what the job counts, no more.
      size_t spoolFiles = 0;
      for (auto &entry : fs::directory_iterator(SpoolFile("")))
        if (entry.path().extension() == ".SPL") {
          ++spoolFiles;
          EXPECT_EQ(root().readFile("Windows/System32/spool/PRINTERS/" + entry.path().filename().string()), kept);
        }
      EXPECT_EQ(spoolFiles, 1u);
    }
    ResumeInNewProcess();
    EXPECT_EQ(OutputOf("out/file1.prn"), kept);
    ResumeInNewProcess();
    EXPECT_EQ(OutputOf("out/file1.prn"), kept) << "played more than once";
    ExpectNoJobFiles();
    fs::remove(root().host("out/file1.prn"));
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
  ClosePrinter(h);
}

// A printed job the printer keeps, whose description cannot be rewritten to
// say it was printed, goes as a job that is not kept does, so that the
// spooler taking up the jobs of its process does not print it again. The
// same for a job deleted with its printer's queue while it plays whose
// description cannot keep the deletion, when its process ends during the
// play: nothing of it is left to play.
TEST_F(SpoolRestartTest, AJobWhoseDescriptionCannotKeepItsEndIsNotPlayedAgain) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:", PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS);
  PlatRunSpooler(); // this process's spooler has started before the others end
  qxtest::RunInChildren(1, [&](int) {
    HANDLE p = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr)) return false;
    const DWORD id = Submit(p, "printed once\n", u"RAW", false);
    // The document's end keeps its description; the play's end cannot.
    PlatFailSpoolCall("SaveJobDescription", 2, ERROR_DISK_FULL);
    EXPECT_TRUE(EndDocPrinter(p)) << GetLastError();
    EXPECT_EQ(root().readFile("out/file1.prn"), "printed once\n");
    DWORD need = 0;
    EXPECT_FALSE(GetJobW(p, id, 1, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)); // no such job left
    ClosePrinter(p);
    return !testing::Test::HasFailure();
  });
  StartSpoolerAgain();
  EXPECT_EQ(root().readFile("out/file1.prn"), "printed once\n");

  // This process holds the port's turn, so that the next job's play waits
  // for it; meanwhile its process purges the queue and ends.
  const std::string lockFile = PortLockFile();
  ASSERT_FALSE(lockFile.empty());
  const int lock = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  qxtest::RunInChildren(1, [&](int) {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE p = nullptr, player = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, &all) || !OpenPrinterW(const_cast<LPWSTR>(kPrinter), &player, nullptr))
      return false;
    const DWORD id = Submit(player, "purged\n", u"RAW", false);
    std::thread([player] { EndDocPrinter(player); }).detach();
    bool playing = false;
    for (int i = 0; i < 10000 && !playing; ++i) {
      DWORD need = 0;
      BYTE buf[1024];
      playing = GetJobW(p, id, 1, buf, sizeof buf, &need) &&
                (reinterpret_cast<JOB_INFO_1W *>(buf)->Status & JOB_STATUS_PRINTING);
      if (!playing) usleep(1000);
    }
    EXPECT_TRUE(playing);
    PlatFailSpoolCall("SaveJobDescription", 1, ERROR_DISK_FULL);
    EXPECT_TRUE(SetPrinterW(p, 0, nullptr, PRINTER_CONTROL_PURGE)) << GetLastError();
    return playing && !testing::Test::HasFailure(); // the process ends while its job waits to play
  });
  close(lock);
  StartSpoolerAgain();
  EXPECT_EQ(root().readFile("out/file1.prn"), "printed once\n");
  ExpectNoJobFiles();
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
  ClosePrinter(h);
}

// A play sends the bytes the job spooled or nothing: a spool file that holds
// fewer than were spooled puts the job in error with nothing sent, and a job
// printed to a file that fills up is in error, not printed.
TEST_F(SpoolTest, APlayNeverSendsLessThanWasSpooled) {
  HANDLE h = PausedPrinter();
  const std::string bytes = Pattern(9000);
  const DWORD shortened = Submit(h, bytes);
  char spl[16];
  std::snprintf(spl, sizeof spl, "%05u.SPL", shortened);
  fs::resize_file(root().host("Windows/System32/spool/PRINTERS/" + std::string(spl)), 8999);
  PRINTER_INFO_2W keep{};
  keep.Attributes = PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&keep), 0));
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_EQ(OutputOf("out/file1.prn"), "");
  DWORD status = JobStatus(h, shortened);
  EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
  EXPECT_FALSE(status & JOB_STATUS_PRINTED) << status;

  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report.txt"), const_cast<LPWSTR>(u"C:\\out\\doc.prn"),
                  const_cast<LPWSTR>(u"RAW")};
  for (ULONGLONG room : {0ull, 100ull, 4096ull, 8999ull}) {
    SCOPED_TRACE(testing::Message() << "room for " << room << " bytes of the output");
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(id, 0u) << GetLastError();
    PlatLimitJobFileRoom(bytes.size() + room, ENOSPC);
    DWORD w = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char *>(bytes.data()), DWORD(bytes.size()), &w));
    EXPECT_TRUE(EndDocPrinter(h));
    PlatLimitJobFileRoom(0, 0);
    status = JobStatus(h, id);
    EXPECT_TRUE(status & JOB_STATUS_ERROR) << status;
    EXPECT_FALSE(status & JOB_STATUS_PRINTED) << status;
    // Restarted with room enough, it prints whole.
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_RESTART));
    EXPECT_EQ(OutputOf("out/doc.prn"), bytes);
    fs::remove(root().host("out/doc.prn"));
  }
  ClosePrinter(h);
}

// What a caller can see of the spooler's records: the registry below the
// print key and the user's printer settings (less the values the test
// driver's printer events write), printer and driver records, and ports.
void DumpKey(HKEY root, const std::u16string &path, std::string &out) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
    out += "no key " + Narrow(path) + "\n";
    return;
  }
  out += "[" + Narrow(path) + "]\n";
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    BYTE data[4096];
    DWORD cch = 256, type = 0, cb = sizeof data;
    if (RegEnumValueW(k, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
    if (std::u16string_view(name, cch).substr(0, 9) == u"TestEvent") continue;
    out += Narrow(std::u16string(name, cch)) + "=" + std::to_string(type) + ":";
    for (DWORD b = 0; b < cb; ++b) {
      out += "0123456789abcdef"[data[b] >> 4];
      out += "0123456789abcdef"[data[b] & 15];
    }
    out += "\n";
  }
  std::vector<std::u16string> subs;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD cch = 256;
    if (RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subs.emplace_back(name, cch);
  }
  RegCloseKey(k);
  for (const auto &sub : subs) DumpKey(root, path + u"\\" + sub, out);
}

std::string Text(LPCWSTR s) { return s ? Narrow(s) : "(null)"; }

// The registry part alone: the stored records, read through the registry's caches.
std::string SpoolerRegistry() {
  std::string out;
  DumpKey(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print", out);
  DumpKey(HKEY_CURRENT_USER, u"Printers", out);
  return out;
}

// The registry part (unless left out), the printers named and the ports, as
// the spooler's calls read them.
std::string SpoolerRecords(std::initializer_list<const char16_t *> printers, bool registry = true) {
  std::string out = registry ? SpoolerRegistry() : std::string();
  for (const char16_t *name : printers) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) {
      out += "no printer " + Narrow(name) + ": " + std::to_string(GetLastError()) + "\n";
      continue;
    }
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    if (GetPrinterW(h, 2, buf.data(), need, &need)) {
      auto *p = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
      for (LPWSTR s : {p->pPrinterName, p->pShareName, p->pPortName, p->pDriverName, p->pComment, p->pLocation,
                       p->pSepFile, p->pPrintProcessor, p->pDatatype, p->pParameters})
        out += Text(s) + "|";
      out += std::to_string(p->Attributes) + "|" + std::to_string(p->Priority) + "|" + std::to_string(p->Status) + "\n";
    } else {
      out += "GetPrinterW " + std::to_string(GetLastError()) + "\n";
    }
    need = 0;
    GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &need);
    buf.assign(need, 0);
    if (GetPrinterDriverW(h, nullptr, 3, buf.data(), need, &need)) {
      auto *d = reinterpret_cast<DRIVER_INFO_3W *>(buf.data());
      for (LPWSTR s : {d->pName, d->pDriverPath, d->pDataFile, d->pConfigFile, d->pHelpFile, d->pMonitorName,
                       d->pDefaultDataType})
        out += Text(s) + "|";
      for (LPWSTR s = d->pDependentFiles; s && *s; s += std::char_traits<char16_t>::length(s) + 1) out += Text(s) + ";";
      out += "\n";
    } else {
      out += "GetPrinterDriverW " + std::to_string(GetLastError()) + "\n";
    }
    ClosePrinter(h);
  }
  DWORD need = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need);
  if (EnumPortsW(nullptr, 2, buf.data(), need, &need, &count)) {
    auto *ports = reinterpret_cast<PORT_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      out += Text(ports[i].pPortName) + "|" + Text(ports[i].pMonitorName) + "|" + Text(ports[i].pDescription) + "\n";
  } else {
    out += "EnumPortsW " + std::to_string(GetLastError()) + "\n";
  }
  return out;
}

TEST_F(SpoolTest, WritingCallsOutOfMemoryChangeAllOrNothing) {
  constexpr char16_t kSecond[] = u"QX Second";
  // A small fixture: the driver's library is no module (no printer events).
  auto addDriver = [](const char16_t *help) { return PutDriver(u"QXTEST.CAP", help); };
  ASSERT_TRUE(addDriver(u"QXTEST.HLP"));
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  ASSERT_TRUE(PlatAddTcpPort(u"NET1:", "127.0.0.1", 9100));
  HKEY perUser = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &perUser, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(perUser);
  auto setTray = [](HANDLE h, const char16_t *tray) {
    return SetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), REG_SZ,
                           reinterpret_cast<LPBYTE>(const_cast<char16_t *>(tray)),
                           DWORD((std::char_traits<char16_t>::length(tray) + 1) * 2));
  };
  auto makePrinter = [&] {
    HANDLE h = AddPrinter(u"FILE1:");
    EXPECT_EQ(setTray(h, u"upper tray"), DWORD(ERROR_SUCCESS));
    ClosePrinter(h);
  };
  makePrinter();
  // The platform's PostScript host as another driver's library: its first
  // printer event writes the printer's data and DEVMODE.
  constexpr char16_t kPsDriver[] = u"QX PostScript Host";
  Place(QX_PSHOSTUI_FILE, "Windows/System32/spool/drivers/x64/3/PSHOSTUI.DLL");
  {
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(kPsDriver);
    d.pDriverPath = const_cast<LPWSTR>(u"QXTESTUM.DLL");
    d.pDataFile = const_cast<LPWSTR>(u"QXTEST.DAT");
    d.pConfigFile = const_cast<LPWSTR>(u"PSHOSTUI.DLL");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  }
  // Kept loaded, as a spooler keeps its drivers: each call's own load is a reference.
  HMODULE psHost = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSHOSTUI.DLL");
  ASSERT_NE(psHost, nullptr) << GetLastError();
  auto setPrinter = [](HANDLE h, const char16_t *port, const char16_t *comment, const char16_t *location) {
    PRINTER_INFO_2W p{};
    p.pPortName = const_cast<LPWSTR>(port);
    p.pComment = const_cast<LPWSTR>(comment);
    p.pLocation = const_cast<LPWSTR>(location);
    return SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&p), 0);
  };

  // Each call runs on an administering handle of the printer (made before)
  // and answers whether it succeeded; a handle it hands out is left in
  // `made`. `undo` puts back what the unfailed call changed. A success
  // keeps what `kept` reads as the unfailed call left it (all the records
  // when there is none): a driver's event after the record is kept may have
  // run out of memory on its own.
  HANDLE admin = nullptr, made = nullptr;
  auto addSecond = [&](const char16_t *driver, DWORD &error) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(kSecond);
    p.pDriverName = const_cast<LPWSTR>(driver);
    p.pPortName = const_cast<LPWSTR>(u"NET1:");
    p.pComment = const_cast<LPWSTR>(u"a comment long enough to leave the string's own buffer");
    p.pLocation = const_cast<LPWSTR>(u"the second room down the corridor");
    made = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    error = GetLastError();
    return made != nullptr;
  };
  auto deleteSecond = [&] {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kSecond), &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
  };
  struct Case {
    const char *name;
    std::function<bool(DWORD &error)> call;
    std::function<void()> undo;
    std::function<std::string()> kept = nullptr;
  } cases[] = {
      {"AddPrinterW", [&](DWORD &error) { return addSecond(kDriver, error); }, deleteSecond},
      {"AddPrinterW with the PostScript host's first printer event",
       [&](DWORD &error) { return addSecond(kPsDriver, error); }, deleteSecond,
       [&] { return SpoolerRecords({kSecond}, false); }},
      {"SetPrinterW",
       [&](DWORD &error) {
         const bool ok = setPrinter(admin, u"NET1:", u"another comment, longer than the inline buffer",
                                    u"another room, further along the corridor");
         error = GetLastError();
         return ok;
       },
       [&] { EXPECT_TRUE(setPrinter(admin, u"FILE1:", u"comment", u"room 1")); }},
      {"AddPrinterDriverW",
       [&](DWORD &error) {
         const bool ok = addDriver(nullptr);
         error = GetLastError();
         return ok;
       },
       [&] { EXPECT_TRUE(addDriver(u"QXTEST.HLP")); }},
      {"DeletePrinter",
       [&](DWORD &error) {
         const bool ok = DeletePrinter(admin);
         error = GetLastError();
         return ok;
       },
       makePrinter},
      {"PlatAddFilePort over a TCP port",
       [&](DWORD &error) {
         const bool ok = PlatAddFilePort(u"NET1:", u"C:\\out\\a file port's output with a long name.prn");
         error = GetLastError();
         return ok;
       },
       [&] { EXPECT_TRUE(PlatAddTcpPort(u"NET1:", "127.0.0.1", 9100)); }},
      {"SetPrinterDataW",
       [&](DWORD &error) {
         error = setTray(admin, u"the lower tray, a name longer than the inline buffer");
         return error == ERROR_SUCCESS;
       },
       [&] { EXPECT_EQ(setTray(admin, u"upper tray"), DWORD(ERROR_SUCCESS)); }},
      {"OpenPrinterW (a read)",
       [&](DWORD &error) {
         const bool ok = OpenPrinterW(const_cast<LPWSTR>(kPrinter), &made, nullptr);
         error = GetLastError();
         return ok;
       },
       nullptr},
  };
  // Runs a call; for the read, a change to an unrelated key first makes
  // every cache built on the registry read afresh.
  auto run = [&](const Case &c, size_t failAt, bool &failed, DWORD &error) {
    if (!c.undo) {
      HKEY touch = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\QX Touch", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &touch,
                      nullptr);
      DWORD v = DWORD(failAt);
      RegSetValueExW(touch, u"n", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4);
      RegCloseKey(touch);
    }
    bool ok;
    {
      qxtest::FailingNew fail(failAt);
      ok = c.call(error);
      failed = fail.failed();
    }
    // A handle handed out is whole.
    if (made) {
      DWORD need = 0;
      EXPECT_FALSE(GetPrinterW(made, 2, nullptr, 0, &need));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
      EXPECT_TRUE(ClosePrinter(made));
      made = nullptr;
    }
    return ok;
  };
  // The handle stays the printer's when the printer is deleted and added again.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &admin, &all));
  const auto records = [&] { return SpoolerRecords({kPrinter, kSecond}); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = records();
    bool failed;
    DWORD error = 0;
    std::function<std::string()> kept = records;
    if (c.kept) kept = c.kept;
    ASSERT_TRUE(run(c, 0, failed, error)) << error;
    const std::string after = kept(), afterStored = SpoolerRegistry();
    if (c.undo) c.undo();
    ASSERT_EQ(records(), before);
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 3000u);
      const bool ok = run(c, n, failed, error);
      // Success left the whole change, failure answered 8 and left none.
      if (ok) {
        EXPECT_EQ(kept(), after);
        if (c.undo) c.undo();
        ASSERT_EQ(records(), before);
      } else {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
        ASSERT_EQ(records(), before);
        // The next call in the process goes as if nothing had happened; what
        // it stores shows whether it did (the full reads above showed the
        // caches as they were).
        bool unfailed;
        DWORD unfailedError = 0;
        ASSERT_TRUE(run(c, 0, unfailed, unfailedError)) << unfailedError;
        EXPECT_EQ(SpoolerRegistry(), afterStored);
        if (c.undo) c.undo();
      }
      if (!failed) {
        EXPECT_TRUE(ok) << error;
        EXPECT_GT(n, 1u);
        break;
      }
    }
    // Read afresh in another process, the records agree.
    qxtest::RunInChildren(1, [&](int) { return records() == before; });
  }
  ClosePrinter(admin);
  FreeLibrary(psHost);
}

TEST_F(SpoolTest, APlayOutOfMemoryFailsItsJobAndNotTheCallThatWokeIt) {
  AddDriver();
  ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  HANDLE h = AddPrinter(u"FILE1:");
  // Two chunks each, of sizes that tell the jobs apart: a chunk offered
  // twice shows in the output.
  const std::string first = Pattern(6000), second(5000, 'b');
  // The queue as (size, status) of each job.
  auto queue = [&] {
    std::vector<std::pair<DWORD, DWORD>> jobs;
    DWORD need = 0, count = 0;
    EnumJobsW(h, 0, 10, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need ? need : 1);
    EXPECT_TRUE(EnumJobsW(h, 0, 10, 2, buf.data(), need, &need, &count)) << GetLastError();
    for (DWORD i = 0; i < count; ++i) {
      const auto &j = reinterpret_cast<JOB_INFO_2W *>(buf.data())[i];
      jobs.emplace_back(j.Size, j.Status);
    }
    return jobs;
  };
  auto paused = [&] {
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    EXPECT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
    return (reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->Status & PRINTER_STATUS_PAUSED) != 0;
  };
  auto descriptors = [] {
    size_t n = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
    return n;
  };
  auto output = [&] { return fs::exists(root().host("out/file1.prn")) ? root().readFile("out/file1.prn") : ""; };
  // Each call wakes the play of what `prepare` left; on failure the
  // application reacts as `recover` does. The port gets `jobs` in order.
  struct Case {
    const char *name;
    std::function<void()> prepare;
    std::function<BOOL()> call, recover;
    std::vector<const std::string *> jobs;
  } cases[] = {
      {"SetPrinterW resuming two jobs",
       [&] {
         ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
         Submit(h, first);
         Submit(h, second);
       },
       [&] { return SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME); },
       [&] {
         // Nothing was done: the printer is still paused and played nothing.
         EXPECT_TRUE(paused());
         EXPECT_EQ(output(), "");
         return SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME);
       },
       {&first, &second}},
      {"EndDocPrinter, aborted and printed again when it fails",
       [&] { Submit(h, second, u"RAW", false); },
       [&] { return EndDocPrinter(h); },
       [&] {
         // The document is still open: it is aborted and goes.
         EXPECT_EQ(queue().size(), 1u);
         EXPECT_TRUE(AbortPrinter(h)) << GetLastError();
         EXPECT_TRUE(queue().empty());
         EXPECT_EQ(output(), "");
         Submit(h, second);
         return TRUE;
       },
       {&second}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 3000u);
      fs::remove(root().host("out/file1.prn"));
      c.prepare();
      const size_t open = descriptors();
      BOOL ok;
      DWORD error;
      bool failed;
      {
        qxtest::FailingNew fail(n);
        ok = c.call();
        error = GetLastError();
        failed = fail.failed();
      }
      // The port and documents begun are ended however the play ended.
      EXPECT_EQ(descriptors(), open);
      if (!ok) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_TRUE(c.recover());
      }
      // No wake follows: every job was played, whole or (its play out of
      // memory) in error with what went out of it sent once.
      const std::string out = output();
      const auto left = queue();
      EXPECT_LE(left.size(), 1u);
      size_t whole = 0;
      for (const std::string *job : c.jobs) whole += job->size();
      std::string expected;
      for (const std::string *job : c.jobs) {
        const bool inError = std::any_of(left.begin(), left.end(), [&](auto j) { return j.first == job->size(); });
        const size_t sent = out.size() + job->size() >= whole ? out.size() + job->size() - whole : 0;
        expected += inError ? job->substr(0, std::min(sent, job->size())) : *job;
      }
      EXPECT_EQ(out, expected);
      for (const auto &j : left) {
        EXPECT_EQ(j.second & (JOB_STATUS_ERROR | JOB_STATUS_PRINTING), DWORD(JOB_STATUS_ERROR)) << j.first;
        EXPECT_TRUE(std::any_of(c.jobs.begin(), c.jobs.end(), [&](auto job) { return job->size() == j.first; }));
      }
      DWORD need = 0, count = 0;
      EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count);
      std::vector<BYTE> buf(need ? need : 1);
      ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, buf.data(), need, &need, &count));
      for (DWORD i = 0; i < count; ++i)
        EXPECT_TRUE(SetJobW(h, reinterpret_cast<JOB_INFO_1W *>(buf.data())[i].JobId, 0, nullptr, JOB_CONTROL_DELETE));
      if (!failed) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(left.empty());
        EXPECT_GT(n, 1u);
        break;
      }
    }
  }
  ClosePrinter(h);
}

} // namespace
