// Fuzz target of the language monitor's WritePort road: an input's first
// byte picks the size of the chunks the spooler offers, the rest is the job
// (PJL header, resource writes, body, deflated when the header asks for it)
// played through the monitor into a test port.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "fuzz_support.h"
#include "monitor.h"
#include "test_printer.h"

namespace fs = std::filesystem;

namespace {

const char16_t kPort[] = u"FUZZ1:";
const char16_t kPrinter[] = u"QX Fuzz Printer";

// A paused printer on a test port, zlib and the job libraries in place.
HANDLE Printer() {
  static HANDLE printer = [] {
    qxtest::MachineRoot &root = qxfuzz::Root();
    qxtest::BecomeAdministrator();
    const BOOL port = PlatAddTestPort(kPort, nullptr);
    qxtest::TestPrinter t;
    t.printerName = kPrinter;
    t.driverName = u"QX Fuzz Driver";
    t.port = kPort;
    t.printProcessor = u"winprint";
    t.datatype = u"RAW";
    HANDLE h = qxtest::AddTestPrinter(root, t);
    if (!port || !h || !SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE)) {
      std::fprintf(stderr, "fuzz set-up: no paused printer on the test port (error %u)\n", unsigned(GetLastError()));
      std::abort();
    }
    fs::copy_file(QXLMON_ZLIB_FILE, root.host("Windows/System32/qxzlib.dll"), fs::copy_options::overwrite_existing);
    for (const char *name : {"qxjobinf.dll", "qxlogext.dll"})
      qxfuzz::PlaceSystemFile(QXLMON_TESTLIBS_FILE, std::string("Windows/System32/spool/drivers/x64/3/") + name);
    qxfuzz::KeepModulesLoaded();
    return h;
  }();
  return printer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 18) return 0;
  HANDLE printer = Printer();
  qxfuzz::Reader in(data, size);
  const DWORD chunk = in.Byte() * 37u + 1;
  const std::string job = in.Rest();

  std::u16string doc = u"Fuzz.txt", type = u"RAW";
  DOC_INFO_1W info{doc.data(), nullptr, type.data()};
  DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
  EndDocPrinter(printer);
  MONITOR table{};
  PlatGetPortMonitorTable(kPort, &table, sizeof table);
  std::u16string port = kPort, name = kPrinter;
  HANDLE h = nullptr;
  if (qxlmon::OpenPortEx(port.data(), name.data(), &h, &table)) {
    if (qxlmon::StartDocPort(h, name.data(), id, 1, reinterpret_cast<LPBYTE>(&info))) {
      size_t offset = 0;
      int idle = 0;
      while (offset < job.size() && idle < 3) {
        DWORD offer = DWORD(std::min<size_t>(chunk, job.size() - offset)), taken = 0;
        BOOL ok = qxlmon::WritePort(h, reinterpret_cast<LPBYTE>(const_cast<char *>(job.data() + offset)), offer, &taken);
        if (taken > offer) std::abort();
        offset += taken;
        idle = ok && taken ? 0 : idle + 1;
      }
      qxlmon::EndDocPort(h);
    }
    qxlmon::ClosePort(h);
  }
  SetJobW(printer, id, 0, nullptr, JOB_CONTROL_DELETE);
  PlatAddTestPort(kPort, nullptr); // the port starts empty again
  return 0;
}
