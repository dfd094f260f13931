/*
 * Drives the language monitor's port functions directly and reads back what reached the test port.
 * AddPrinter opens printer_, the handle that queuing a job, changing settings and reading job
 * status rely on, so it comes before them; Play calls it when no printer is open yet. A play
 * queues a job for its id, opens the port with the port monitor's table, then starts, feeds, ends
 * and closes. Port data and the call log are fetched by port name.
 */
#include "monitor_fixture.h"
#include "test_printer.h"
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace qxlmontest {

Chunker Whole() {
  return [](size_t, size_t remaining) { return DWORD(remaining); };
}

Chunker Fixed(DWORD n) {
  return [n](size_t, size_t remaining) { return DWORD(std::min<size_t>(n, remaining)); };
}

Chunker SeededRandom(unsigned seed, DWORD maxChunk) {
  // The generator sits behind a shared pointer because the lambda's call operator is const and
  // could not advance a captured copy. Copies of the chunker draw from the same sequence.
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, maxChunk](size_t, size_t remaining) {
    // Both bounds are inclusive, so maxChunk must be at least 1 and no offer is empty while bytes
    // remain.
    DWORD n = std::uniform_int_distribution<DWORD>(1, maxChunk)(*rng);
    return DWORD(std::min<size_t>(n, remaining));
  };
}

void MonitorTest::SetUp() {
  MachineRootTest::SetUp();
  qxtest::BecomeAdministrator();
}

void MonitorTest::TearDown() {
  if (printer_) ClosePrinter(printer_);
  MachineRootTest::TearDown();
}

void MonitorTest::AddPrinter(const std::u16string &port, const PlatTestPort *behaviour, const char16_t *languageMonitor) {
  port_ = port;
  DWORD need = 0, count = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> ports(need ? need : 1);
  ASSERT_TRUE(EnumPortsW(nullptr, 1, ports.data(), need, &need, &count));
  bool exists = false;
  for (DWORD i = 0; i < count; ++i)
    exists |= reinterpret_cast<PORT_INFO_1W *>(ports.data())[i].pName == port;
  // A port that already exists keeps its setup; behaviour is not applied to it.
  if (!exists) {
    ASSERT_TRUE(PlatAddTestPort(port.c_str(), behaviour));
  }
  qxtest::TestPrinter t;
  t.printerName = kPrinter;
  t.driverName = kDriver;
  t.monitor = languageMonitor;
  t.port = port.c_str();
  t.printProcessor = u"winprint";
  t.datatype = u"RAW";
  printer_ = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(printer_, nullptr);
  if (!languageMonitor) {
    ASSERT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
}

void MonitorTest::KeepPrintedJobs() {
  PRINTER_INFO_2W keep{};
  keep.Attributes = PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&keep), 0));
}

void MonitorTest::PlaceJobLibraries() {
  for (const char *name : {"qxjobinf.dll", "qxlogext.dll"})
    qxtest::PlaceSystemFile(QXLMON_TESTLIBS_FILE, root().host(std::string("Windows/System32/spool/drivers/x64/3/") + name));
}

DWORD MonitorTest::QueueJob(const std::u16string &document) {
  std::u16string doc = document, type = u"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, type.data()};
  DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
  EXPECT_NE(id, 0u) << GetLastError();
  // Ending at once leaves a job without data, since Feed sends the bytes to the port separately.
  EXPECT_TRUE(EndDocPrinter(printer_));
  lastJob_ = id;
  return id;
}

void MonitorTest::SetPrinterValue(const std::u16string &name, DWORD value) {
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name.c_str()), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                            sizeof value),
            DWORD(ERROR_SUCCESS));
}

void MonitorTest::SetRetryTimeout(DWORD seconds) {
  PRINTER_INFO_5W info{};
  info.Attributes = 0;
  info.DeviceNotSelectedTimeout = 15000;
  // Passed on unscaled: 45000 here is expected as 45000 in the port's time-outs.
  info.TransmissionRetryTimeout = seconds;
  ASSERT_TRUE(SetPrinterW(printer_, 5, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
}

HANDLE MonitorTest::OpenPort(const std::u16string &port) {
  MONITOR table{};
  EXPECT_TRUE(PlatGetPortMonitorTable(port.c_str(), &table, sizeof table)) << GetLastError();
  HANDLE h = nullptr;
  std::u16string name = port, printer = kPrinter;
  EXPECT_TRUE(qxlmon::OpenPortEx(name.data(), printer.data(), &h, &table)) << GetLastError();
  return h;
}

// The offset moves by what was taken, even when the call fails, and the chunker is asked anew each
// round. With Fixed(4) and 10 bytes the offers are 4, 4 and 2; if the second takes only 1, the
// next offer is 4 bytes from offset 5. A failed call counts as idle even if it took bytes. Empty
// input succeeds without a call.
bool MonitorTest::Feed(HANDLE port, const std::string &bytes, const Chunker &chunks, int patience) {
  size_t offset = 0;
  int idle = 0;
  while (offset < bytes.size()) {
    DWORD offer = chunks(offset, bytes.size() - offset), taken = 0;
    BOOL ok = qxlmon::WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char *>(bytes.data() + offset)), offer, &taken);
    EXPECT_LE(taken, offer);
    offset += taken;
    if (!ok || !taken) {
      if (++idle >= patience) return false;
      Sleep(100);
    } else {
      idle = 0;
    }
  }
  return true;
}

std::string MonitorTest::Play(const std::string &bytes, const Chunker &chunks, const std::u16string &port) {
  // The port goes to the printer only on the first play; a later play on another port still queues
  // its job on this printer.
  if (!printer_) AddPrinter(port);
  // The clock restarts at 12:10:20 on 1 March 2026 for each play; the third field is the day of
  // the week.
  SYSTEMTIME start{2026, 3, 0, 1, 12, 10, 20, 0};
  PlatSetSystemTime(&start);
  DWORD id = QueueJob(document_);
  HANDLE h = OpenPort(port);
  std::u16string printer = kPrinter, doc = u"Report.txt", type = u"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, type.data()};
  EXPECT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  EXPECT_TRUE(Feed(h, bytes, chunks));
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  EXPECT_TRUE(qxlmon::ClosePort(h));
  // Must be read before the port is added again, which empties it.
  std::string data = PortData(port);
  PlatAddTestPort(port.c_str(), nullptr); // empty for the next play
  return data;
}

void MonitorTest::PlaceZlib(const char *built) {
  fs::path dst = fs::path(root().path()) / "Windows/System32/qxzlib.dll";
  fs::create_directories(dst.parent_path());
  fs::copy_file(built, dst, fs::copy_options::overwrite_existing);
}

void MonitorTest::SetOwner() {
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.userName = "alice";
  id.computerName = "PC7";
  PlatSetIdentity(&id);
}

std::string MonitorTest::PortData(const std::u16string &port) {
  std::string s(PlatGetTestPortData(port.c_str(), nullptr, 0), '\0');
  PlatGetTestPortData(port.c_str(), reinterpret_cast<BYTE *>(s.data()), DWORD(s.size()));
  return s;
}

std::string MonitorTest::PortLog(const std::u16string &port) {
  std::string s(PlatGetTestPortLog(port.c_str(), nullptr, 0), '\0');
  PlatGetTestPortLog(port.c_str(), s.data(), DWORD(s.size()));
  // The log's size includes a closing character that is no part of the text; the port data has
  // none.
  s.pop_back();
  return s;
}

std::string MonitorTest::Pattern(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto &c : s) c = char(rng() & 0xFF);
  return s;
}

DWORD MonitorTest::JobStatus(DWORD jobId) {
  DWORD need = 0;
  GetJobW(printer_, jobId, 1, nullptr, 0, &need);
  std::vector<BYTE> buf(need ? need : 1);
  // All bits set marks a job that cannot be read, apart from a queued job whose status is 0.
  if (!GetJobW(printer_, jobId, 1, buf.data(), need, &need)) return 0xFFFFFFFF;
  return reinterpret_cast<JOB_INFO_1W *>(buf.data())->Status;
}

std::string MonitorTest::Recorded(const char16_t *name) {
  HKEY key = nullptr;
  std::string value;
  // A missing key and a missing value both give an empty string.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QXTest\\LangMon", 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    value.resize(size);
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size);
  }
  RegCloseKey(key);
  return value;
}

void MonitorTest::SetTestValue(const char16_t *name, const std::string &bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QXTest\\LangMon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()));
  RegCloseKey(key);
}

void MonitorTest::SetTestDword(const char16_t *name, DWORD value) {
  // Stored as four binary bytes, not as REG_DWORD: 1 becomes 01 00 00 00.
  SetTestValue(name, std::string(reinterpret_cast<const char *>(&value), 4));
}

} // namespace qxlmontest
