// Entry points and port state: the table, port and job life cycle, handles
// checked against the port list, job libraries, the end of a job, and the
// spooler's own road through the built monitor.
#include "monitor_fixture.h"
#include <filesystem>

namespace fs = std::filesystem;
using namespace qxlmontest;

namespace {

TEST_F(MonitorTest, ExportedTableHoldsTheSevenEntries) {
  // The copy goes below the fixture's root, and the load then names the same file by its Windows
  // path, so it is the built library that is tested here and not the code linked into the test.
  fs::path dst = fs::path(root().path()) / "Windows/System32/qxlmon64.dll";
  fs::copy_file(QXLMON_FILE, dst);
  HMODULE module = LoadLibraryW(u"C:\\Windows\\System32\\qxlmon64.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(
      reinterpret_cast<void *>(GetProcAddress(module, "InitializePrintMonitor")));
  ASSERT_NE(init, nullptr);
  std::u16string empty;
  // Clearing the error first keeps a value left by an earlier call from passing for the one
  // expected here.
  SetLastError(0);
  EXPECT_EQ(init(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(init(empty.data()), nullptr);
  std::u16string rootKey = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\QX";
  LPMONITOREX table = init(rootKey.data());
  ASSERT_NE(table, nullptr);
  // The size is that of 17 entry pointers of 8 bytes each, 136 in all: the seven that must be set
  // and the ten that must be null.
  EXPECT_EQ(table->dwMonitorSize, 136u);
  const MONITOR &m = table->Monitor;
  EXPECT_TRUE(m.pfnOpenPortEx && m.pfnStartDocPort && m.pfnWritePort && m.pfnReadPort && m.pfnEndDocPort &&
              m.pfnClosePort && m.pfnGetPrinterDataFromPort);
  // pfnOpenPort stays null because a language monitor is opened through OpenPortEx, which also
  // hands it the table of the port monitor below.
  EXPECT_FALSE(m.pfnEnumPorts || m.pfnOpenPort || m.pfnAddPort || m.pfnAddPortEx || m.pfnConfigurePort ||
               m.pfnDeletePort || m.pfnSetPortTimeOuts || m.pfnXcvOpenPort || m.pfnXcvDataPort || m.pfnXcvClosePort);
  FreeLibrary(module);
}

TEST_F(MonitorTest, OpenPortExNeedsTheFivePortEntriesAndOneOpenPerName) {
  AddPrinter(u"TEST1:");
  MONITOR full{};
  ASSERT_TRUE(PlatGetPortMonitorTable(u"TEST1:", &full, sizeof full));
  std::u16string name = u"TEST1:", printer = kPrinter;
  // Each round starts from a fresh copy of the full table, so exactly one entry is missing and the
  // refusal can be put down to that entry.
  for (int missing = 0; missing < 5; ++missing) {
    MONITOR m = full;
    switch (missing) {
    case 0: m.pfnOpenPort = nullptr; break;
    case 1: m.pfnStartDocPort = nullptr; break;
    case 2: m.pfnWritePort = nullptr; break;
    case 3: m.pfnReadPort = nullptr; break;
    case 4: m.pfnClosePort = nullptr; break;
    }
    HANDLE h = nullptr;
    EXPECT_FALSE(qxlmon::OpenPortEx(name.data(), printer.data(), &h, &m)) << missing;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINT_MONITOR)) << missing;
  }
  HANDLE first = OpenPort(u"TEST1:");
  ASSERT_NE(first, nullptr);
  std::u16string other = u"test1:";
  HANDLE second = nullptr;
  // The name differs from the open port only in case and still counts as the same port, so the
  // table being complete does not help. Once the first handle is closed, the name is free again in
  // either spelling.
  EXPECT_FALSE(qxlmon::OpenPortEx(other.data(), printer.data(), &second, &full));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
  EXPECT_TRUE(qxlmon::ClosePort(first));
  second = OpenPort(u"test1:");
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(qxlmon::ClosePort(second));
}

TEST_F(MonitorTest, FailedPortMonitorOpenLeavesNoTrace) {
  PlatTestPort broken{};
  broken.failOpen = TRUE;
  broken.failError = ERROR_FILE_NOT_FOUND;
  AddPrinter(u"TEST1:", &broken);
  MONITOR table{};
  ASSERT_TRUE(PlatGetPortMonitorTable(u"TEST1:", &table, sizeof table));
  std::u16string name = u"TEST1:", printer = kPrinter;
  HANDLE h = nullptr;
  EXPECT_FALSE(qxlmon::OpenPortEx(name.data(), printer.data(), &h, &table));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // Adding the port again without settings takes the failure away. The open that follows would end
  // in ERROR_BUSY if the failed one had left its name in the port list.
  ASSERT_TRUE(PlatAddTestPort(u"TEST1:", nullptr));
  h = OpenPort(u"TEST1:");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

TEST_F(MonitorTest, HandlesAreCheckedAgainstThePortList) {
  AddPrinter(u"TEST1:");
  HANDLE h = OpenPort(u"TEST1:");
  ASSERT_TRUE(qxlmon::ClosePort(h));
  // A closed port, and memory that merely starts with the magic.
  DWORD fake[64] = {0x4F4A};
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  BYTE data[4] = {1, 2, 3, 4}, out[8];
  // The value of h belongs to a port that is gone, so an entry has to look the handle up in the
  // list before it reads anything behind it. The same holds for a second ClosePort, which must
  // report the error and not release the port twice.
  for (HANDLE bad : {h, static_cast<HANDLE>(fake), static_cast<HANDLE>(nullptr)}) {
    DWORD n = 99;
    SetLastError(0);
    EXPECT_FALSE(qxlmon::StartDocPort(bad, printer.data(), 1, 1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(qxlmon::WritePort(bad, data, 4, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(qxlmon::ReadPort(bad, out, 8, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(qxlmon::EndDocPort(bad));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(qxlmon::GetPrinterDataFromPort(bad, IOCTL_PAR_GET_DEVICE_CAPS, nullptr, nullptr, 0,
                                                reinterpret_cast<LPWSTR>(out), 8, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(qxlmon::ClosePort(bad));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(MonitorTest, EntriesRefuseBadArgumentsAndCallsWithoutAJob) {
  AddPrinter(u"TEST1:");
  DWORD id = QueueJob();
  HANDLE h = OpenPort(u"TEST1:");
  std::u16string printer = kPrinter, empty, unknown = u"No Such Printer", doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  auto docInfo = reinterpret_cast<LPBYTE>(&info);
  BYTE data[4] = {1, 2, 3, 4};
  DWORD n = 99;

  // No job yet: writing and ending have nothing to work on.
  EXPECT_FALSE(qxlmon::WritePort(h, data, 4, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The count was 99 before the call, so the zero shows that a refused write still resets it.
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(qxlmon::EndDocPort(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  struct Case {
    LPWSTR printer;
    DWORD level;
    LPBYTE doc;
    DWORD error;
  } cases[] = {
      {printer.data(), 1, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, 1, docInfo, ERROR_INVALID_PARAMETER},
      {empty.data(), 1, docInfo, ERROR_INVALID_PARAMETER},
      {printer.data(), 3, docInfo, ERROR_INVALID_LEVEL},
      {unknown.data(), 1, docInfo, ERROR_INVALID_PRINTER_NAME},
  };
  // Each row spoils one argument and leaves the others good, so the error belongs to that
  // argument. Level 3 gets an error code of its own, since only the level is wrong there.
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(qxlmon::StartDocPort(h, c.printer, id, c.level, c.doc));
    EXPECT_EQ(GetLastError(), c.error) << c.level;
  }
  // This start also shows that the refused ones left no job on the port. Level 2 can take the same
  // structure here because its first three members are those of level 1.
  ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 2, docInfo)) << GetLastError();
  // A port holds one job at a time, so even the same job is refused until EndDocPort has run.
  EXPECT_FALSE(qxlmon::StartDocPort(h, printer.data(), id, 1, docInfo));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
  EXPECT_FALSE(qxlmon::WritePort(h, nullptr, 4, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(qxlmon::WritePort(h, data, 4, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // ReadPort goes to the port monitor unchanged; control 0 does not.
  BYTE in[16];
  EXPECT_TRUE(qxlmon::ReadPort(h, in, sizeof in, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(qxlmon::ReadPort(h, nullptr, sizeof in, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(qxlmon::GetPrinterDataFromPort(h, 0, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(in), 16, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  // Closing the port also ends a job still listed on it.
  ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, docInfo));
  EXPECT_TRUE(qxlmon::ClosePort(h));
  std::string log = PortLog(u"TEST1:");
  // The 16 is the caller's buffer size, which shows that the request reached the port monitor as
  // it was made.
  EXPECT_NE(log.find("ReadPort 16\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ClosePort\n"), std::string::npos) << log;
}

TEST_F(MonitorTest, JobLibrariesAreBoundPerJobAndTheLastPageIsEjected) {
  PlaceJobLibraries();
  AddPrinter(u"TEST1:");
  // The status is read after the job has ended, so the printed job has to stay in the queue for
  // JobStatus to find it.
  KeepPrintedJobs();
  DWORD id = QueueJob();
  HANDLE h = OpenPort(u"TEST1:");
  std::u16string printer = kPrinter, doc = u"d";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  std::u16string jobinf = std::u16string(kDriverFolder) + u"qxjobinf.dll";
  std::u16string logext = std::u16string(kDriverFolder) + u"qxlogext.dll";
  // The libraries must be absent before the job, or finding them loaded after StartDocPort would
  // prove nothing. Their absence after EndDocPort shows that the monitor gives back every
  // reference it took.
  EXPECT_EQ(GetModuleHandleW(jobinf.c_str()), nullptr);
  ASSERT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_NE(GetModuleHandleW(jobinf.c_str()), nullptr);
  EXPECT_NE(GetModuleHandleW(logext.c_str()), nullptr);
  EXPECT_EQ(JobStatus(id) & JOB_STATUS_PRINTED, 0u);
  ASSERT_TRUE(Feed(h, "job bytes", Whole()));
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  EXPECT_EQ(GetModuleHandleW(jobinf.c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleW(logext.c_str()), nullptr);
  // The flag was clear after StartDocPort, so it is set while the job is written and ended, not
  // when it starts.
  EXPECT_NE(JobStatus(id) & JOB_STATUS_PRINTED, 0u);
  EXPECT_TRUE(qxlmon::ClosePort(h));
  EXPECT_EQ(PortData(u"TEST1:"), "job bytes");
}

TEST(DriverFolderFile, OnlyAFullDriverPathNamesAFolder) {
  // The driver's folder is 254 characters long with its last backslash, and the 12 of qxjobinf.dll
  // make 266, more than the 260 of MAX_PATH.
  const std::u16string longDriver = u"C:\\" + std::u16string(250, u'd') + u"\\QXPT_UM.DLL";
  struct Case {
    const char16_t *driverPath;
    const char16_t *path;  // null: refused
  } cases[] = {
      {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UM.DLL",
       u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qxjobinf.dll"},
      {u"d:\\QXPT_UM.DLL", u"d:\\qxjobinf.dll"},
      {u"\\\\server\\drivers\\QXPT_UM.DLL", u"\\\\server\\drivers\\qxjobinf.dll"},
      // Looked for in the current folder or on its drive: refused.
      {u"QXPT_UM.DLL", nullptr},
      {u"drivers\\QXPT_UM.DLL", nullptr},
      {u"C:QXPT_UM.DLL", nullptr},
      {u"\\QXPT_UM.DLL", nullptr},
      {u"", nullptr},
      {nullptr, nullptr},
      // The library's path would pass MAX_PATH.
      {longDriver.c_str(), nullptr},
  };
  for (const Case &c : cases) {
    // The path is narrowed character by character for the trace, which is enough for these ASCII
    // paths. The null row needs its own text, since its length cannot be taken.
    SCOPED_TRACE(c.driverPath ? std::string(c.driverPath, c.driverPath + std::char_traits<char16_t>::length(c.driverPath))
                              : "null");
    std::u16string path;
    EXPECT_EQ(qxlmon::DriverFolderFile(c.driverPath, u"qxjobinf.dll", path), c.path != nullptr);
    if (c.path) {
      EXPECT_EQ(path, c.path);
    }
  }
}

TEST_F(MonitorTest, ChunkingsGiveThePortTheSameBytes) {
  std::string job = Pattern(30000);
  // A leading @ makes the monitor wait for more bytes before it can rule out a PJL line, and with
  // one-byte calls it has to hold that byte over to the next call.
  job[0] = '@'; // not a header: still passes whole
  EXPECT_EQ(Play(job, Whole()), job);
  EXPECT_EQ(Play(job, Fixed(4096)), job);
  EXPECT_EQ(Play(job, Fixed(1)), job);
  EXPECT_EQ(Play(job, SeededRandom(7, 5000)), job);
  EXPECT_EQ(Play(std::string(), Whole()), "");
}

// The empty class gives the test a suite name of its own, by which it can be picked out or left
// out.
class SpoolerRoadTest : public MonitorTest {};

TEST_F(SpoolerRoadTest, SpoolerPlaysJobsThroughTheBuiltMonitor) {
  // The library has to be in the system folder before the monitor is registered under its file
  // name, and the monitor has to be registered before a printer's port can refer to it.
  fs::copy_file(QXLMON_FILE, fs::path(root().path()) / "Windows/System32/qxlmon64.dll");
  ASSERT_TRUE(PlatAddMonitor(u"QX Language Monitor", u"qxlmon64.dll"));
  PlatTestPort slow{};
  // At 700 bytes a call the 20000 bytes need at least 29 writes, as 28 carry only 19600. The
  // monitor therefore has to go on from where the port stopped, without losing or repeating bytes.
  slow.bytesPerCall = 700;
  AddPrinter(u"TEST9:", &slow, u"QX Language Monitor");
  KeepPrintedJobs();
  std::string job = Pattern(20000, 3);
  std::u16string doc = u"Spooled", type = u"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, type.data()};
  DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(id, 0u);
  DWORD w = 0;
  ASSERT_TRUE(WritePrinter(printer_, job.data(), DWORD(job.size()), &w));
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_EQ(PortData(u"TEST9:"), job);
  EXPECT_NE(JobStatus(id) & JOB_STATUS_PRINTED, 0u);
  std::string log = PortLog(u"TEST9:");
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix: the port is opened first and the job started next, under the id the spooler gave it.
  EXPECT_EQ(log.rfind("OpenPort TEST9:\nStartDocPort QX Monitor Printer " + std::to_string(id) + " 1\n", 0), 0u) << log;
  EXPECT_NE(log.find("SetPortTimeOuts 4294967295 0 200 0 1000\n"), std::string::npos) << log;
}

} // namespace
