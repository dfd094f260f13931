// Fixture of the language-monitor tests: a machine root with a printer on a
// test port whose jobs stay queued, and a host that plays a job's bytes
// through the monitor's table into the port monitor, as the spooler does,
// in chunks of a chosen size.
#pragma once
#include "machine_root.h"
#include "monitor.h"
#include <functional>
#include <string>
#include <vector>

namespace qxlmontest {

inline constexpr char16_t kPrinter[] = u"QX Monitor Printer";
inline constexpr char16_t kDriver[] = u"QX Monitor Driver";
inline constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// Sizes offered per WritePort call; the host re-offers what was not taken.
using Chunker = std::function<DWORD(size_t offset, size_t remaining)>;
Chunker Whole();
Chunker Fixed(DWORD n);
Chunker SeededRandom(unsigned seed, DWORD maxChunk);

class MonitorTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Adds the driver and a printer on the port (a test port unless it
  // exists). Without a language monitor the printer is paused, so that its
  // jobs stay queued for the tests to play; with one the spooler plays them.
  void AddPrinter(const std::u16string &port, const PlatTestPort *behaviour = nullptr,
                  const char16_t *languageMonitor = nullptr);
  void KeepPrintedJobs();
  // Places the stand-in job libraries in the driver folder.
  void PlaceJobLibraries();
  // A queued job of the printer (the printer is paused) with a document name.
  DWORD QueueJob(const std::u16string &document = u"Report.txt");
  void SetPrinterValue(const std::u16string &name, DWORD value);
  void SetRetryTimeout(DWORD seconds);

  // Opens the port through the monitor with the port monitor's table.
  HANDLE OpenPort(const std::u16string &port);
  // Plays a job through an open port; returns false when the monitor made
  // no progress for `patience` offers in a row.
  bool Feed(HANDLE port, const std::string &bytes, const Chunker &chunks, int patience = 3);
  // The whole road: open, start, feed, end, close; the bytes the port got.
  std::string Play(const std::string &bytes, const Chunker &chunks, const std::u16string &port = u"TEST1:");

  static std::string PortData(const std::u16string &port);
  static std::string PortLog(const std::u16string &port);
  static std::string Pattern(size_t n, unsigned seed = 1);
  DWORD JobStatus(DWORD jobId);
  std::string Recorded(const char16_t *name);
  void SetTestValue(const char16_t *name, const std::string &bytes);
  void SetTestDword(const char16_t *name, DWORD value);

  // Places a zlib build as "qxzlib.dll" in the system folder.
  void PlaceZlib(const char *built = QXLMON_ZLIB_FILE);
  // Identity of the jobs' owner: user "alice" on computer "PC7".
  void SetOwner();

  HANDLE printer_ = nullptr;
  std::u16string document_ = u"Report.txt";
  DWORD lastJob_ = 0;
  std::u16string port_;
};

} // namespace qxlmontest
