// A spool write that fails while the test page is printed: in its header,
// in a shape, an image or text, at the page's end or at the document's end.
// The document then fails at EndPage or EndDoc with that write's own error
// (a full disk, or ERROR_WRITE_FAULT from a spooler that took nothing),
// EndDoc reports it again, and nothing reaches the port; a print whose
// fault never comes prints the job whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "installed_root.h"
#include "stream_decoder.h"
#include "test_printer.h"

namespace {

namespace fs = std::filesystem;
using qxdecode::Item;

const SYSTEMTIME kStart{2026, 3, 2, 10, 8, 30, 0, 0};
const std::u16string kPcl = qxtestpage::kDefaultPrinter;
const std::u16string kPs = u"Varnoth QX-C3500 PS";
// Every spool write of a PCL page but its last hands the spooler this much.
constexpr size_t kSpoolWrite = 4096;

// How the spooler's WritePrinter fails from its nth call (1 = the first of
// the document).
struct Fault {
  enum Kind { Once, Lasting, TakesNothing } kind;
  DWORD nth;
};
const char *KindName(Fault::Kind kind) {
  return kind == Fault::Once ? "fails once" : kind == Fault::Lasting ? "fails from then on" : "takes nothing";
}
// The error the document must report.
DWORD ErrorOf(Fault::Kind kind) { return kind == Fault::TakesNothing ? DWORD(ERROR_WRITE_FAULT) : DWORD(ERROR_DISK_FULL); }

struct Printed {
  std::map<std::string, DWORD> failed;  // the document's calls that failed, with their last error
  std::string pageSpooled;              // the spool file as the page's end left it
  std::string port;
  size_t jobsLeft = 0;
};

class SpoolWriteErrorTest : public qxe2e::InstalledRootTest {
protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    if (HasFatalFailure()) return;
    PlatSetProgramPath(u"C:\\Apps\\Drawing Board.exe");
  }
  void TearDown() override {
    PlatFailSpoolCall("WritePrinter", 0, 0);
    PlatStopWritePrinter(0, 0);
    PlatSetProgramPath(nullptr);
    InstalledRootTest::TearDown();
  }

  size_t Jobs(const std::u16string &printer) {
    std::u16string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return 0;
    DWORD need = 0, count = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &need, &count);
    ClosePrinter(h);
    return count;
  }

  std::string SpoolFile() {
    std::string bytes;
    for (auto &entry : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS")))
      if (entry.path().extension() == ".SPL")
        bytes = root().readFile("Windows/System32/spool/PRINTERS/" + entry.path().filename().string());
    return bytes;
  }

  // The test page as an application prints it, WritePrinter failing as
  // fault says (none when absent); EndDoc is called whatever the page gave.
  Printed Print(const std::u16string &printer, const Fault *fault) {
    Printed run;
    PlatSetSystemTime(&kStart);
    std::string log;
    HDC dc = qxtestpage::CreatePrinterDC(printer, log);
    EXPECT_NE(dc, nullptr) << log;
    if (!dc) return run;
    if (fault && fault->kind == Fault::Once) PlatFailSpoolCall("WritePrinter", fault->nth, ERROR_DISK_FULL);
    if (fault && fault->kind != Fault::Once)
      PlatStopWritePrinter(fault->nth, fault->kind == Fault::Lasting ? ERROR_DISK_FULL : 0);
    auto check = [&run](const char *call, bool ok) {
      if (!ok) run.failed[call] = GetLastError();
      return ok;
    };
    DOCINFOW doc{sizeof(DOCINFOW), u"Test page", nullptr, nullptr, 0};
    if (check("StartDoc", StartDocW(dc, &doc) > 0)) {
      if (check("StartPage", StartPage(dc) > 0)) {
        qxtestpage::DrawTestPage(dc);
        check("EndPage", EndPage(dc) > 0);
        run.pageSpooled = SpoolFile();
      }
      check("EndDoc", EndDoc(dc) > 0);
    }
    DeleteDC(dc);
    PlatFailSpoolCall("WritePrinter", 0, 0);
    PlatStopWritePrinter(0, 0);
    PlatRunSpooler();
    run.jobsLeft = Jobs(printer);
    const std::string file = "PrinterOutput/" + std::string(printer.begin(), printer.end()) + ".prn";
    run.port = root().readFile(file);
    std::error_code ec;
    fs::remove(root().host(file), ec);
    return run;
  }

  // A print whose fault fired: the page's end or the document's end failed
  // with the fault's error, every call that failed reports it, and the job
  // went nowhere. False when the fault never came (the job printed).
  bool ExpectFailedWithItsError(const Printed &run, Fault::Kind kind) {
    if (run.failed.empty()) return false;
    for (const auto &[call, error] : run.failed) EXPECT_EQ(error, ErrorOf(kind)) << call;
    EXPECT_EQ(run.failed.count("EndDoc"), 1u);
    EXPECT_EQ(run.failed.count("StartDoc"), 0u);
    EXPECT_EQ(run.port, "");
    EXPECT_EQ(run.jobsLeft, 0u);
    return true;
  }
};

// Where in the unfailed PCL job the spool write numbered n (1 = first) goes
// wrong. The first write holds the job's header; a later full write leaves
// while the byte that fills the buffer is written, so the item holding that
// byte names the drawing.
class WritePlaces {
public:
  explicit WritePlaces(const std::string &page) : page_(page) {
    // The page's set-up ends with its picture frame's scaling points; the
    // test page draws its shapes, then its images, then its text.
    for (const Item &item : qxdecode::Decode(page)) {
      if (!setupEnd_ && item.kind == Item::Hpgl && item.hpgl.mnemonic == "IP") setupEnd_ = item.offset + 1;
      if (setupEnd_ && !imagesFrom_ && item.kind == Item::Pcl && item.pcl.prefix() == "*r" && item.pcl.letter == 'A')
        imagesFrom_ = item.offset;
      const bool label = item.kind == Item::Hpgl && item.hpgl.mnemonic == "LB";
      const bool softFont = item.kind == Item::Pcl && (item.pcl.prefix() == ")s" || item.pcl.prefix() == "(s");
      if (imagesFrom_ && !textFrom_ && (label || softFont)) textFrom_ = item.offset;
    }
  }
  // The writes of the page and the document: the full ones, the page's last
  // and the document's end.
  DWORD Writes() const { return DWORD((page_.size() + kSpoolWrite - 1) / kSpoolWrite) + 1; }
  std::string Place(DWORD n) const {
    if (n == Writes()) return "document end";
    if (n * kSpoolWrite > page_.size()) return "page end";
    if ((n - 1) * kSpoolWrite < setupEnd_) return "header";
    const size_t byte = n * kSpoolWrite - 1;
    if (byte < imagesFrom_) return "shape";
    if (byte < textFrom_) return "image";
    return "text";
  }
  bool Understood() const { return setupEnd_ && imagesFrom_ && textFrom_; }

private:
  std::string page_;
  size_t setupEnd_ = 0, imagesFrom_ = 0, textFrom_ = 0;
};

// The PCL test page with one of its spool writes failing: the first (it
// holds the job's header), the first to leave in a shape, in an image and in
// text, the page's last and the document's end; each once with a full disk,
// and from then on taking nothing; and a disk full from the 5th write on.
// The document reports that write's error every time. A fault after the
// last write never comes: the job prints as the unfailed one.
TEST_F(SpoolWriteErrorTest, AFailedPclWriteReportsItsOwnError) {
  const Printed whole = Print(kPcl, nullptr);
  ASSERT_TRUE(whole.failed.empty());
  ASSERT_FALSE(whole.port.empty());
  EXPECT_EQ(whole.jobsLeft, 0u);
  const WritePlaces places(whole.pageSpooled);
  ASSERT_TRUE(places.Understood()) << qxdecode::Describe(qxdecode::Decode(whole.pageSpooled));
  std::vector<Fault> faults;
  for (const char *place : {"header", "shape", "image", "text", "page end", "document end"}) {
    DWORD n = 1;
    while (n <= places.Writes() && places.Place(n) != place) ++n;
    ASSERT_LE(n, places.Writes()) << place;
    faults.push_back({Fault::Once, n});
    faults.push_back({Fault::TakesNothing, n});
  }
  faults.push_back({Fault::Lasting, 5});
  for (const Fault &fault : faults) {
    const std::string place = places.Place(fault.nth);
    SCOPED_TRACE(testing::Message() << "write " << fault.nth << " " << KindName(fault.kind) << ", " << place);
    const Printed run = Print(kPcl, &fault);
    ASSERT_TRUE(ExpectFailedWithItsError(run, fault.kind));
    // The page reports the loss unless it came with the document's end.
    EXPECT_EQ(run.failed.count("StartPage"), 0u);
    EXPECT_EQ(run.failed.count("EndPage"), place == "document end" ? 0u : 1u);
  }
  const Fault late{Fault::Once, places.Writes() + 1};
  const Printed run = Print(kPcl, &late);
  EXPECT_TRUE(run.failed.empty());
  EXPECT_EQ(run.port, whole.port);
  EXPECT_EQ(run.jobsLeft, 0u);
}

// The PostScript printer reports the error of its failed write as well: at
// StartPage for the page's first writes, at EndPage for a later one.
TEST_F(SpoolWriteErrorTest, AFailedPostScriptWriteReportsItsOwnError) {
  const Printed whole = Print(kPs, nullptr);
  ASSERT_TRUE(whole.failed.empty());
  ASSERT_FALSE(whole.port.empty());
  struct Case {
    Fault fault;
    const char *call;  // the first call to fail
  };
  for (const Case &c : {Case{{Fault::Once, 1}, "StartPage"}, Case{{Fault::Once, 2}, "StartPage"},
                        Case{{Fault::TakesNothing, 2}, "StartPage"}, Case{{Fault::Once, 8}, "EndPage"}}) {
    SCOPED_TRACE(testing::Message() << "write " << c.fault.nth << " " << KindName(c.fault.kind));
    const Printed run = Print(kPs, &c.fault);
    ASSERT_TRUE(ExpectFailedWithItsError(run, c.fault.kind));
    EXPECT_EQ(run.failed.count(c.call), 1u);
  }
  const Printed after = Print(kPs, nullptr);
  EXPECT_TRUE(after.failed.empty());
  EXPECT_EQ(after.port, whole.port);
}

} // namespace
