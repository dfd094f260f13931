// Whole jobs on the fixture PostScript printer: the application prints
// through the driver host with both plug-ins, and the port gets the PJL job
// header with the job-information lines, the core's PostScript and the PJL end.
#include "ghostscript.h"
#include "handoff.h"
#include "ps_gr_switches.h"
#include "render_fixture.h"
#include <gtest/gtest.h>
#include <thread>

namespace psrendertest {
namespace {

const std::string kEnter = "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
const std::string kEnd = kUel + "@PJL EOJ\r\n";

class PsRenderJob : public RenderHostTest {
protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    PlatSetProgramPath(TEXT("C:\\Apps\\Editor.exe"));
  }
  void TearDown() override {
    PlatSetProgramPath(nullptr);
    RenderHostTest::TearDown();
  }
  // The PostScript between the header and the PJL end.
  static std::string Body(const std::string &out) {
    size_t at = out.find(kEnter);
    if (at == std::string::npos || out.size() < at + kEnter.size() + kEnd.size()) return {};
    return out.substr(at + kEnter.size(), out.size() - at - kEnter.size() - kEnd.size());
  }
};

void Draw(HDC dc) {
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 128, 0));
  RECT rc{600, 600, 1800, 1200};
  FillRect(dc, &rc, hatch);
  DeleteObject(hatch);
  Rectangle(dc, 2000, 2000, 3000, 2600);
}

TEST_F(PsRenderJob, ANormalJobCarriesTheWholeHeaderAndRunsClean) {
  std::vector<BYTE> dm = DevMode();
  Set(dm, "QEJob_Type", "Normal");
  Set(dm, "QEHDDSpool", "True");
  Section(dm).CompressionLevel = 2;
  HMODULE gr = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSHOSTGR.DLL"));
  ASSERT_NE(gr, nullptr);
  reinterpret_cast<PsHostGrClearFn>(reinterpret_cast<void *>(GetProcAddress(gr, "PsHostGrClear")))();
  ASSERT_TRUE(Print(dm, TEXT("Quarterly \"Report\""), 2, Draw));
  // The hooked entries reached the core, the hatch brush's realisation too.
  std::string core = reinterpret_cast<PsHostGrCoreLogFn>(reinterpret_cast<void *>(GetProcAddress(gr, "PsHostGrCoreLog")))();
  FreeLibrary(gr);
  for (const char *entry : {"DrvStartDoc\n", "DrvStartPage\n", "DrvRealizeBrush\n", "DrvSendPage\n", "DrvEndDoc\n"})
    EXPECT_NE(core.find(entry), std::string::npos) << entry << core;
  std::string out = Port();
  const std::string header = kUel + "@PJL QELSPOOL MODE=ALL\r\n@PJL JOB NAME=\"Quarterly  Report \"\r\n" +
                             JobInfoLines("Quarterly  Report ", 1, "Editor.exe") +
                             "@PJL SET QELDRUMCLEANINGMODE = OFF\r\n@PJL COMMENT COMPRESSION:FLATE LEVEL:6\r\n" + kEnter;
  ASSERT_EQ(out.substr(0, header.size()), header);
  ASSERT_EQ(out.compare(header.size(), 15, "%!PS-Adobe-3.0\n"), 0);
  EXPECT_EQ(out.substr(out.size() - 19), kEnd);
  EXPECT_EQ(out.find(kUel, header.size()), out.size() - 19) << "no PJL inside the PostScript";
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(Body(out));
  EXPECT_EQ(gs.status, 0) << gs.error;
  EXPECT_EQ(gs.stackDepth, 0);
}

TEST_F(PsRenderJob, PagesPerSheetReachTheJobInformation) {
  for (auto [code, pages] : {std::pair{5, 16}, {6, 2}, {9, 1}}) {
    SCOPED_TRACE(code);
    size_t before = Port().size();
    std::vector<BYTE> dm = DevMode();
    Section(dm).NupCode = BYTE(code);
    ASSERT_TRUE(Print(dm, TEXT("Sheets")));
    std::string out = Port().substr(before);
    EXPECT_NE(out.find(InfoLine("MultiPage=" + std::to_string(pages))), std::string::npos) << out.substr(0, 600);
  }
}

// Without the job-information library the job goes out without its lines
// (a library that memory ran out for loading fails the job instead: the
// allocation sweep of the end-to-end tests).
TEST_F(PsRenderJob, WithoutTheJobInformationLibraryTheJobGoesOutWithoutItsLines) {
  PlatSetModuleMissing(TEXT("yrjobinf.dll"), TRUE);
  ASSERT_TRUE(Print(DevMode(), TEXT("Sheets")));
  PlatSetModuleMissing(TEXT("yrjobinf.dll"), FALSE);
  const std::string out = Port();
  EXPECT_NE(out.find("@PJL JOB NAME=\"Sheets\"\r\n@PJL SET QELDRUMCLEANINGMODE"), std::string::npos)
      << out.substr(0, 600);
  EXPECT_EQ(out.find("QELAUXJOBINFO"), std::string::npos) << out.substr(0, 600);
}

TEST_F(PsRenderJob, AnEpsJobCarriesNoPjl) {
  std::vector<BYTE> dm = DevMode();
  DWORD eps = 2;
  std::memcpy(dm.data() + 220 + 124, &eps, 4);
  ASSERT_TRUE(Print(dm, TEXT("Figure"), 1, Draw));
  std::string out = Port();
  ASSERT_EQ(out.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u) << out.substr(0, 200);
  EXPECT_EQ(out.find("@PJL"), std::string::npos);
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(out);
  EXPECT_EQ(gs.status, 0) << gs.error;
}

TEST_F(PsRenderJob, AnEncryptedSecureJobSendsNothingInClear) {
  std::vector<BYTE> dm = DevMode();
  Set(dm, "QEJob_Type", "Secure_Chip");
  EXPECT_FALSE(Print(dm, TEXT("Salaries"), 1, Draw));
  EXPECT_EQ(Port(), "");
}

TEST_F(PsRenderJob, TwoJobsAtOnceEachKeepTheirOwnStrings) {
  AddPrinter(TEXT("Varnoth QX-C3500 PS 2"), TEXT("PSQ:"));
  std::vector<BYTE> dm1 = DevMode(), dm2 = DevMode(TEXT("Varnoth QX-C3500 PS 2"));
  bool ok1 = false, ok2 = false;
  std::thread a([&] {
    for (int i = 0; i < 3; ++i) ok1 = Print(dm1, TEXT("Alpha plan"), 2, Draw);
  });
  std::thread b([&] {
    for (int i = 0; i < 3; ++i) ok2 = Print(dm2, TEXT("Beta budget"), 2, Draw, TEXT("Varnoth QX-C3500 PS 2"));
  });
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  for (auto [port, mine, other] : {std::tuple{TEXT("PSR:"), "Alpha plan", "Beta budget"},
                                   std::tuple{TEXT("PSQ:"), "Beta budget", "Alpha plan"}}) {
    std::string out = Port(port);
    size_t jobs = 0;
    for (size_t at = out.find("@PJL JOB NAME="); at != std::string::npos; at = out.find("@PJL JOB NAME=", at + 1)) ++jobs;
    EXPECT_EQ(jobs, 3u) << mine;
    EXPECT_EQ(out.find(other), std::string::npos) << mine;
    EXPECT_NE(out.find(std::string("@PJL JOB NAME=\"") + mine + "\"\r\n" + InfoLine("ComputerName=PC01")),
              std::string::npos);
    EXPECT_NE(out.find(InfoLine(std::string("DocumentName=") + mine)), std::string::npos);
  }
}

// A process that prints all day: the objects that hand each job's
// application name to the rendering side are let go once the job is
// printed, so the handles the process holds do not grow with its documents,
// and every job still carries the name.
TEST_F(PsRenderJob, AProcessPrintingAHundredDocumentsHoldsBoundedHandlesAndEachJobItsName) {
  std::vector<BYTE> dm = DevMode();
  DWORD afterTen = 0, afterHundred = 0;
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(Print(dm, TEXT("Daily")));
    if (i == 10) {
      ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &afterTen));
    }
  }
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &afterHundred));
  EXPECT_LE(afterHundred, afterTen);
  const std::string out = Port(), line = InfoLine("ApplicationName=Editor.exe");
  size_t named = 0;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++named;
  EXPECT_EQ(named, 100u);
}

// Jobs that wait in the queue keep their objects: a job rendered after the
// application has printed the next one still finds its own name.
TEST_F(PsRenderJob, AWaitingJobKeepsItsNameWhileTheNextIsPrinted) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all));
  ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  std::vector<BYTE> dm = DevMode();
  ASSERT_TRUE(Print(dm, TEXT("First")));
  PlatSetProgramPath(TEXT("C:\\Apps\\Ledger.exe"));
  ASSERT_TRUE(Print(dm, TEXT("Second")));
  DWORD needed = 0, count = 0;
  EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> jobs(needed);
  ASSERT_TRUE(EnumJobsW(printer, 0, 10, 1, jobs.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  const auto *info = reinterpret_cast<const JOB_INFO_1W *>(jobs.data());
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, info[0].JobId) == TEXT("Editor.exe"));
  EXPECT_TRUE(psappinfo::ReceiveApplicationName(printer, info[1].JobId) == TEXT("Ledger.exe"));
  ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_RESUME));
  ClosePrinter(printer);
}

} // namespace
} // namespace psrendertest
