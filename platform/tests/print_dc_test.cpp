// Printer device contexts: an application's document through the printer's
// user-interface library (document events) and graphics driver (DDI calls),
// in the order GDI makes them; resets, aborts and calls from inside events;
// escapes; the job's bytes at the printer's port; failures on the way.
#include "ddidriver.h"
#include "machine_root.h"
#include "test_printer.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The same folder as in kDrv and kUi, once as a host path below the root for placing the files and
// once as Windows paths for loading them.
constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
const WCHAR kDrv[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXDDIDRV.DLL";
const WCHAR kUi[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXDDIUI.DLL";
const WCHAR kPrinter[] = u"QX Print Test";

// Installs a printer whose graphics driver and user-interface library are test doubles that write
// down the calls they get. A test sets cfg and uiCfg, calls Open() to pass them on and create the
// DC, makes GDI calls and compares Log() and PortData(). A change to either structure after Open()
// has no effect until it is passed on again.
class PrintDcTest : public qxtest::MachineRootTest {
protected:
  HMODULE drv = nullptr, ui = nullptr;
  TestDrvConfig cfg;
  TestUiConfig uiCfg;

  void SetUp() override {
    MachineRootTest::SetUp();
    for (auto [from, to] : {std::pair{QX_DDIDRV_FILE, "QXDDIDRV.DLL"}, std::pair{QX_DDIUI_FILE, "QXDDIUI.DLL"}})
      qxtest::PlaceSystemFile(from, root().host(std::string(kFolder) + to));
    qxtest::BecomeAdministrator();
    PlatTestPort port{};
    ASSERT_TRUE(PlatAddTestPort(u"TEST1:", &port));
    Add(kPrinter, u"QX Print Test Driver", u"QXDDIDRV.DLL");
    drv = LoadLibraryW(kDrv);
    ui = LoadLibraryW(kUi);
    ASSERT_TRUE(drv && ui);
    // The user-interface library gets the driver's note function as its sink, so both write into
    // one log and the order of events between the two libraries can be compared.
    Proc<TestUiSinkFn>(ui, "TestUiSink")(Proc<TestDrvNoteFn>(drv, "TestDrvNote"));
    // The drawing calls the driver takes itself. Tests of the engine's own drawing replace this
    // set.
    cfg.hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_PAINT;
  }
  void TearDown() override {
    // The sink points into the driver library, so it is taken away before that library is freed.
    Proc<TestUiSinkFn>(ui, "TestUiSink")(nullptr);
    FreeLibrary(ui);
    FreeLibrary(drv);
    MachineRootTest::TearDown();
  }
  // Adds a printer with its own driver entry but the shared user-interface library and port. The
  // failure test uses it with a driver file that was not placed.
  void Add(const WCHAR *printer, const WCHAR *driver, const WCHAR *driverPath) {
    qxtest::TestPrinter t;
    t.printerName = printer;
    t.driverName = driver;
    t.driverPath = driverPath;
    t.configFile = u"QXDDIUI.DLL";
    t.port = u"TEST1:";
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  // F must match the export's real signature, since the casts check nothing.
  template <class F> F Proc(HMODULE m, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
  }
  // Configures both libraries and empties the log.
  HDC Open(const WCHAR *printer = kPrinter, bool ic = false) {
    Proc<TestDrvConfigureFn>(drv, "TestDrvConfigure")(&cfg);
    Proc<TestUiConfigureFn>(ui, "TestUiConfigure")(&uiCfg);
    // Emptied after both configure calls and before the DC is created, so the log begins with the
    // DC's first document event.
    Proc<TestDrvClearFn>(drv, "TestDrvClear")();
    return ic ? CreateICW(u"WINSPOOL", printer, nullptr, nullptr) : CreateDCW(u"WINSPOOL", printer, nullptr, nullptr);
  }
  // A DC with a document started (its job in *job) and its first page open.
  HDC OpenOnPage(const WCHAR *docName, int *job = nullptr) {
    HDC dc = Open();
    DOCINFOW di{sizeof(DOCINFOW), docName, nullptr, nullptr, 0};
    int id = dc ? StartDocW(dc, &di) : SP_ERROR;
    if (job) *job = id;
    // Records the failure without leaving the test, and still returns the DC; callers check it, or
    // the job number, themselves. StartPage is tried only when StartDocW gave a job.
    if (id <= 0 || StartPage(dc) <= 0) ADD_FAILURE() << "no page: " << GetLastError();
    return dc;
  }
  // One entry per line of the log, without the line ends; an empty log gives an empty list, which
  // equals Lines{}.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::istringstream in(Proc<TestDrvLogFn>(drv, "TestDrvLog")());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  void Clear() { Proc<TestDrvClearFn>(drv, "TestDrvClear")(); }
  std::string PortData() {
    // The call without a buffer returns the size, and the second one fills a string of that size.
    std::string s(PlatGetTestPortData(u"TEST1:", nullptr, 0), '\0');
    PlatGetTestPortData(u"TEST1:", reinterpret_cast<BYTE *>(s.data()), DWORD(s.size()));
    return s;
  }
};

using Lines = std::vector<std::string>;

// Follows one document from CreateDC to DeleteDC. Drawing calls are recorded while the page is
// open and reach the driver only in EndPage, after the ENDPAGE event, which is why every Drv
// drawing line stands between ENDPAGE and DrvSendPage.
TEST_F(PrintDcTest, TwoPageDocumentReachesTheLibrariesInGdiOrder) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 200);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 250);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 30);

  DOCINFOW di{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  std::string j = std::to_string(job);

  // Page 1: a line, a filled and outlined triangle, a stretched picture, text.
  ASSERT_GT(StartPage(dc), 0);
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, pen);
  SelectObject(dc, red);
  MoveToEx(dc, 10, 10, nullptr);
  EXPECT_TRUE(LineTo(dc, 60, 10));
  POINT tri[3] = {{10, 20}, {40, 20}, {25, 45}};
  EXPECT_TRUE(Polygon(dc, tri, 3));
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 4;
  // Negative height means the rows run from top to bottom. A row is 4 pixels of 3 bytes, 12 in
  // all, already a multiple of four and so without padding.
  bmi.bmiHeader.biHeight = -2;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  std::vector<BYTE> bits(12 * 2, 0x80);
  // The result counts source rows, 2, and not the 4 rows of the stretched picture.
  EXPECT_EQ(StretchDIBits(dc, 100, 20, 8, 4, 0, 0, 4, 2, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 2);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  std::u16string face = u"DejaVu Sans";
  // The structure was zeroed, so the name copied without its terminator still ends in one.
  face.copy(lf.lfFaceName, face.size());
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  EXPECT_TRUE(TextOutW(dc, 20, 60, u"Hi", 2));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  std::string textAt = "at=20," + std::to_string(60 + tm.tmAscent);  // top-aligned: the baseline below
  ASSERT_GT(EndPage(dc), 0);

  // Page 2: an outline only, and a picture copied from a memory DC.
  ASSERT_GT(StartPage(dc), 0);
  // Without a brush the rectangle is only outlined, so it arrives as DrvStrokePath and not as
  // DrvStrokeAndFillPath like the triangle.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Rectangle(dc, 10, 10, 50, 40));
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateBitmap(6, 3, 1, 32, nullptr);
  HGDIOBJ oldBm = SelectObject(mem, bm);
  // Source and target have the same size, so this becomes DrvCopyBits where the picture on page 1
  // became DrvStretchBlt. The right and bottom edges in the log are exclusive: 30 + 6 = 36 and 60
  // + 3 = 63.
  EXPECT_TRUE(BitBlt(dc, 30, 60, 6, 3, mem, 0, 0, SRCCOPY));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  // The old font goes back into the DC first, so that the created one is no longer selected when
  // it is deleted.
  SelectObject(dc, oldFont);
  EXPECT_TRUE(DeleteDC(dc));

  // Each path record shows its flags and point count: a figure starts with
  // PD_BEGINSUBPATH | PD_RESETSTYLE, closed ones end with PD_CLOSEFIGURE.
  Lines want{"DocumentEvent CREATEDCPRE device=QX Print Test dm=null ic=0",
             "DrvEnableDriver 196864",
             "DrvEnablePDEV dm=UI CREATED patterns=6 gdi=320 dev=312 printer=yes",
             "DrvCompletePDEV",
             "DrvEnableSurface",
             "DocumentEvent CREATEDCPOST dm=created",
             "DocumentEvent STARTDOC name=Report",
             "DrvStartDoc Report job=" + j,
             "DocumentEvent STARTDOCPOST job=" + j,
             "DocumentEvent STARTPAGE",
             "DrvStartPage",
             "DocumentEvent ENDPAGE",
             "DrvStrokePath mix=0D0D color=000000 [7:2]",
             "DrvStrokeAndFillPath [F:3]",
             "DrvStretchBlt (100,20,108,24) from (0,0,4,2) mode=1",
             "DrvTextOut glyphs=2 type=8004 face=0 " + textAt,
             "DrvSendPage",
             "DocumentEvent STARTPAGE",
             "DrvStartPage",
             "DocumentEvent ENDPAGE",
             "DrvStrokePath mix=0D0D color=000000 [F:4]",
             "DrvCopyBits (30,60,36,63)",
             "DrvSendPage",
             "DocumentEvent ENDDOC",
             "DrvEndDoc 0",
             "DocumentEvent ENDDOCPOST",
             "DocumentEvent DELETEDC",
             "DrvDisableSurface",
             "DrvDisablePDEV",
             "DrvDisableDriver"};
  // In the path records the line is [7:2]: begin, end and reset style (1 + 2 + 4) over two points.
  // The triangle is [F:3], with the closing flag 8 added, and the rectangle [F:4].
  EXPECT_EQ(Log(), want);
  // What the driver wrote went to the DC's job and on to the port.
  EXPECT_EQ(PortData(), "start Report\npage\npage\nend\n");
  SelectObject(mem, oldBm);
  DeleteObject(bm);
  DeleteDC(mem);
  DeleteObject(font);
  DeleteObject(pen);
  DeleteObject(red);
}

TEST_F(PrintDcTest, ResetInsideDocumentEventsMovesTheJobToANewPdev) {
  // From inside STARTDOCPOST: the new PDEV is started on the same job.
  uiCfg.resetAt = DOCUMENTEVENT_STARTDOCPOST;
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), u"Memo", nullptr, nullptr, 0};
  // Drops the lines from creating the DC, so that only what StartDocW causes is compared.
  Clear();
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  std::string j = std::to_string(job);
  // The new PDEV is enabled, told of the old one through DrvResetPDEV and given its surface before
  // the old surface and PDEV go. Only then is the document started on it, with the same job
  // number. "ResetDCW ok" comes last because it is noted by the library once its nested call
  // returns.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent STARTDOC name=Memo", "DrvStartDoc Memo job=" + j,
                          "DocumentEvent STARTDOCPOST job=" + j, "DocumentEvent RESETDCPRE dm=reset",
                          "DrvEnablePDEV dm=UI RESET patterns=6 gdi=320 dev=312 printer=yes", "DrvCompletePDEV",
                          "DrvResetPDEV", "DrvEnableSurface", "DrvDisableSurface", "DrvDisablePDEV",
                          "DrvStartDoc Memo job=" + j, "DocumentEvent RESETDCPOST dm=reset", "ResetDCW ok"}));
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  // DrvStartDoc was called twice for this job, yet the port holds one start line: the reset
  // continued the output and did not begin it again.
  EXPECT_EQ(PortData(), "start Memo\npage\nend\n");
  // A reset refused by the driver keeps the PDEV the DC has.
  cfg.refuse = 1u << INDEX_DrvResetPDEV;
  // The first DC is deleted before Open() hands the libraries their new settings.
  DeleteDC(dc);
  uiCfg = TestUiConfig{};
  dc = Open();
  Clear();
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
  // The refusal comes before a surface was made, so the new PDEV is disabled alone, and no line
  // touches the surface or PDEV already in use.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent RESETDCPRE dm=null",
                          "DrvEnablePDEV dm=UI RESET patterns=6 gdi=320 dev=312 printer=yes", "DrvCompletePDEV",
                          "DrvResetPDEV", "DrvDisablePDEV", "DocumentEvent RESETDCPOST dm=null"}));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 200);
  // A new PDEV the driver cannot start the document on fails the reset and
  // ends the document: nothing more reaches the port.
  cfg = TestDrvConfig{};
  DeleteDC(dc);
  dc = Open();
  job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  cfg.refuse = 1ull << INDEX_DrvStartDoc;
  // Passed on directly because Open() would create another DC; the refusal has to begin with this
  // document already running.
  Proc<TestDrvConfigureFn>(drv, "TestDrvConfigure")(&cfg);
  Clear();
  SetLastError(0);
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
  EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
  const std::string j2 = std::to_string(job);
  // By the time DrvStartDoc refuses, the old PDEV has been disabled and cannot be returned to.
  // That is why this failure, unlike the one at DrvResetPDEV, ends the document with ABORTDOC and
  // DrvEndDoc 1.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent RESETDCPRE dm=null",
                          "DrvEnablePDEV dm=UI RESET patterns=6 gdi=320 dev=312 printer=yes", "DrvCompletePDEV",
                          "DrvResetPDEV", "DrvEnableSurface", "DrvDisableSurface", "DrvDisablePDEV",
                          "DrvStartDoc Memo job=" + j2, "DocumentEvent RESETDCPOST dm=null", "DocumentEvent ABORTDOC",
                          "DrvEndDoc 1"}));
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  // These are still the bytes of the first document; the page ended before the failed reset added
  // nothing.
  EXPECT_EQ(PortData(), "start Memo\npage\nend\n");
  DeleteDC(dc);
}

// The library calls ResetDCW while the outer reset is still in its last event. The outer reset
// must already be complete at that point, since the inner one replaces the PDEV it has just
// installed.
TEST_F(PrintDcTest, ResetFromInsideResetPostIsANestedReset) {
  uiCfg.resetAt = DOCUMENTEVENT_RESETDCPOST;
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  Clear();
  ASSERT_EQ(ResetDCW(dc, nullptr), dc);
  // What the driver sees of a single successful reset. It occurs twice in the expected log, once
  // for the outer and once for the nested call; the nested call's own RESETDCPOST starts no third.
  Lines one{"DrvEnablePDEV dm=UI RESET patterns=6 gdi=320 dev=312 printer=yes", "DrvCompletePDEV", "DrvResetPDEV",
            "DrvEnableSurface", "DrvDisableSurface", "DrvDisablePDEV"};
  Lines want{"DocumentEvent RESETDCPRE dm=null"};
  want.insert(want.end(), one.begin(), one.end());
  want.push_back("DocumentEvent RESETDCPOST dm=reset");
  want.push_back("DocumentEvent RESETDCPRE dm=reset");
  want.insert(want.end(), one.begin(), one.end());
  want.push_back("DocumentEvent RESETDCPOST dm=reset");
  want.push_back("ResetDCW ok");
  EXPECT_EQ(Log(), want);
  DeleteDC(dc);
}

TEST_F(PrintDcTest, AbortFromInsideStartPageEndsTheJobWithoutOutput) {
  uiCfg.abortAt = DOCUMENTEVENT_STARTPAGE;
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), u"Gone", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  Clear();
  // The library aborts the document while StartPage is still running, so the call has to notice on
  // return that its document is gone. DrvStartPage is therefore missing from the log.
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(Log(), (Lines{"DocumentEvent STARTPAGE", "DocumentEvent ABORTDOC", "DrvEndDoc 1", "AbortDoc ok"}));
  EXPECT_FALSE(LineTo(dc, 5, 5));  // no page to draw on
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  // Starts at 7 so that the 0 checked below must have been stored by EnumJobsW. The call can
  // succeed with no buffer only because there is no job to describe.
  DWORD need = 0, count = 7;
  EXPECT_TRUE(EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count));
  EXPECT_EQ(count, 0u);
  ClosePrinter(h);
  EXPECT_EQ(PortData(), "");
  // Deleting a DC with an open document aborts it first.
  uiCfg = TestUiConfig{};
  HDC dc2 = Open();
  ASSERT_GT(StartDocW(dc2, &di), 0);
  ASSERT_GT(StartPage(dc2), 0);
  Clear();
  DeleteDC(dc2);
  // The driver itself is not disabled here, because the first DC is still open on the same
  // printer.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent ABORTDOC", "DrvEndDoc 1", "DocumentEvent DELETEDC", "DrvDisableSurface",
                          "DrvDisablePDEV"}));
  DeleteDC(dc);
}

// The library draws a rectangle and makes an escape while it handles ENDPAGE. The escape goes to
// the driver at once, but the rectangle joins the page's recording and is played with it, so
// DrvFillPath comes after both and before DrvSendPage.
TEST_F(PrintDcTest, DrawingAndEscapesFromInsideEndPageBelongToThatPage) {
  uiCfg.drawAtEndPage = true;
  HDC dc = OpenOnPage(u"Stamp");
  ASSERT_NE(dc, nullptr);
  Clear();
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(Log(), (Lines{"DocumentEvent ENDPAGE", "Rectangle ok", "DocumentEvent ESCAPE code=11045 in=4 out=0",
                          "DrvEscape 11045 in=4 out=0", "ExtEscape ok",
                          "DrvFillPath mix=0D0D mode=1 color=FFFFFF [F:4]", "DrvSendPage"}));
  EndDoc(dc);
  DeleteDC(dc);
}

TEST_F(PrintDcTest, EscapesAnsweredByThePlatformOrTheDriver) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  Clear();
  // The input of QUERYESCSUPPORT is the number of the escape being asked about.
  DWORD q = GETPHYSPAGESIZE;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), 0, nullptr), 1);
  EXPECT_EQ(Log(), Lines{});  // answered without the driver
  POINT size{}, offset{};
  EXPECT_EQ(ExtEscape(dc, GETPHYSPAGESIZE, 0, nullptr, sizeof size, reinterpret_cast<LPSTR>(&size)), 1);
  EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset), 1);
  EXPECT_EQ(size.x, 250);
  EXPECT_EQ(size.y, 180);
  EXPECT_EQ(offset.x, 25);
  EXPECT_EQ(offset.y, 30);
  // Four bytes cannot hold a POINT, which takes eight.
  EXPECT_EQ(ExtEscape(dc, GETPHYSPAGESIZE, 0, nullptr, 4, reinterpret_cast<LPSTR>(&size)), SP_ERROR);  // too small
  q = PASSTHROUGH;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), 0, nullptr), 1);
  q = GETCOLORTABLE;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), 0, nullptr), 0);
  // Only the queries about PASSTHROUGH and GETCOLORTABLE got to the driver, and no ESCAPE event
  // went with them. The page size and offset were answered without it.
  EXPECT_EQ(Log(), (Lines{"DrvEscape 8 in=4 out=0", "DrvEscape 8 in=4 out=0"}));

  DOCINFOW di{sizeof(DOCINFOW), u"Raw", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  Clear();
  // Passthrough data begins with a 16-bit byte count, low byte first: 5, then the five letters.
  // That makes 7 bytes of input, and the call returns the 5 that were passed on.
  const char pass[] = "\x05\x00HELLO";
  EXPECT_EQ(ExtEscape(dc, PASSTHROUGH, 7, pass, 0, nullptr), 5);
  WORD copies = 3;
  EXPECT_EQ(Escape(dc, SETCOPYCOUNT, sizeof copies, reinterpret_cast<LPCSTR>(&copies), nullptr), 1);
  // A private escape may carry a value as its input size, with no input.
  EXPECT_EQ(ExtEscape(dc, 11100, -3, nullptr, 0, nullptr), 1);
  // The event shows the size as the signed -3, while the driver receives the same bits as an
  // unsigned number: 4294967296 - 3 = 4294967293.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent ESCAPE code=19 in=7 out=0", "DrvEscape 19 in=7 out=0",
                          "DocumentEvent ESCAPE code=17 in=2 out=0", "DrvEscape 17 in=2 out=0",
                          "DocumentEvent ESCAPE code=11100 in=-3 out=0", "DrvEscape 11100 in=4294967293 out=0"}));
  ASSERT_GT(EndDoc(dc), 0);  // ends the open page first
  // The letters stand before the page line because passthrough bytes are written as the escape is
  // made, while that line follows when the page is ended.
  EXPECT_EQ(PortData(), "start Raw\nHELLOpage\nend\n");
  // Displays and memory DCs have no escapes.
  HDC mem = CreateCompatibleDC(nullptr);
  EXPECT_EQ(ExtEscape(mem, PASSTHROUGH, 7, pass, 0, nullptr), 0);
  DeleteDC(mem);
  DeleteDC(dc);
}

TEST_F(PrintDcTest, StartDocTakesTheNameTheLibraryGivesAndTheCallerKeepsItsOwn) {
  uiCfg.rename = u"Renamed";
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  LPCWSTR own = u"Original";
  DOCINFOW di{sizeof(DOCINFOW), own, nullptr, nullptr, 0};
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  // Compares the pointers, not the text: the library's new name must not be written into the
  // caller's structure.
  EXPECT_EQ(di.lpszDocName, own);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  std::vector<BYTE> buf(4096);
  DWORD need = 0;
  ASSERT_TRUE(GetJobW(h, DWORD(job), 1, buf.data(), DWORD(buf.size()), &need)) << GetLastError();
  // pDocument points into buf, so the name is copied while the buffer is still there.
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W *>(buf.data())->pDocument), u"Renamed");
  ClosePrinter(h);
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "DrvStartDoc Renamed job=" + std::to_string(job)), log.end());
  AbortDoc(dc);
  DeleteDC(dc);
}

TEST_F(PrintDcTest, FailuresOnTheWayToADc) {
  // No such printer.
  EXPECT_EQ(Open(u"No Such Printer"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  // The printer is looked up before either library is called.
  EXPECT_EQ(Log(), Lines{});
  // The user-interface library refuses.
  uiCfg.failEvent = DOCUMENTEVENT_CREATEDCPRE;
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
  // A refused CREATEDCPRE ends the attempt there; the later failures in this test do get a
  // CREATEDCPOST, with a null DEVMODE.
  EXPECT_EQ(Log(), Lines{"DocumentEvent CREATEDCPRE device=QX Print Test dm=null ic=0"});
  // The graphics library is not a loadable module.
  uiCfg = TestUiConfig{};
  Add(u"QX Broken", u"QX Broken Driver", u"MISSING.DLL");
  EXPECT_EQ(Open(u"QX Broken"), nullptr);
  EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(Log(),
            (Lines{"DocumentEvent CREATEDCPRE device=QX Broken dm=null ic=0", "DocumentEvent CREATEDCPOST dm=null"}));
  // DrvEnablePDEV fails: the driver is let go before the post event.
  cfg.failPdev = true;
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(Log(), (Lines{"DocumentEvent CREATEDCPRE device=QX Print Test dm=null ic=0", "DrvEnableDriver 196864",
                          "DrvEnablePDEV dm=UI CREATED patterns=6 gdi=320 dev=312 printer=yes", "DrvDisableDriver",
                          "DocumentEvent CREATEDCPOST dm=null"}));
  // StartDoc refused by the library: no job.
  cfg.failPdev = false;
  uiCfg.failEvent = DOCUMENTEVENT_STARTDOC;
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), u"No", nullptr, nullptr, 0};
  Clear();
  EXPECT_EQ(StartDocW(dc, &di), SP_ERROR);
  // Neither STARTDOCPOST nor ABORTDOC follows, as no document was begun.
  EXPECT_EQ(Log(), Lines{"DocumentEvent STARTDOC name=No"});
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  DeleteDC(dc);
  // An information context has a PDEV but no surface and prints nothing.
  uiCfg = TestUiConfig{};
  HDC ic = Open(kPrinter, true);
  ASSERT_NE(ic, nullptr);
  // The same lines as for a printing DC, apart from ic=1 and the missing DrvEnableSurface.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent CREATEDCPRE device=QX Print Test dm=null ic=1", "DrvEnableDriver 196864",
                          "DrvEnablePDEV dm=UI CREATED patterns=6 gdi=320 dev=312 printer=yes", "DrvCompletePDEV",
                          "DocumentEvent CREATEDCPOST dm=created"}));
  EXPECT_EQ(GetDeviceCaps(ic, PHYSICALHEIGHT), 180);
  EXPECT_EQ(StartDocW(ic, &di), SP_ERROR);
  DeleteDC(ic);
}

// A document event the library refuses with a reason of its own fails the
// call with that reason (without one: ERROR_CANCELLED, above).
TEST_F(PrintDcTest, ARefusedEventReportsTheLibrarysReason) {
  DOCINFOW di{sizeof(DOCINFOW), u"Reason", nullptr, nullptr, 0};
  // One document is tried for each event. Each step runs only if the one before it succeeded, so
  // the last error read at the end belongs to the refused call.
  for (int event : {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_STARTDOC, DOCUMENTEVENT_STARTDOCPOST,
                    DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_ENDPAGE}) {
    SCOPED_TRACE(event);
    uiCfg = TestUiConfig{};
    uiCfg.failEvent = event;
    uiCfg.failError = ERROR_NOT_ENOUGH_MEMORY;
    HDC dc = Open();
    int result = dc ? StartDocW(dc, &di) : SP_ERROR;
    if (result > 0) result = StartPage(dc);
    if (result > 0) result = EndPage(dc);
    EXPECT_LE(result, 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // Only the refusal of CREATEDCPRE leaves no DC at all; with the others the DC exists and has
    // to be deleted.
    EXPECT_EQ(dc == nullptr, event == DOCUMENTEVENT_CREATEDCPRE);
    if (dc) DeleteDC(dc);
  }
}

TEST_F(PrintDcTest, TextInADeviceFontReachesTheDriverWithItsFontObject) {
  cfg.fonts = 2;
  HDC dc = OpenOnPage(u"Fonts");
  ASSERT_NE(dc, nullptr);
  LOGFONTW lf{};
  lf.lfHeight = -50;  // an em of 50 pixels: 40 above the baseline, characters 30 wide
  // Written in lower case on purpose: the device's face is found without regard to case.
  std::u16string face = u"qx device 2";
  face.copy(lf.lfFaceName, face.size());
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  Clear();
  EXPECT_TRUE(TextOutW(dc, 10, 10, u"AB", 2));
  // The driver is asked about its fonts and the advance widths as soon as the text is drawn, not
  // when the page is played. 65 is the code of 'A'.
  EXPECT_EQ(Log(), (Lines{"DrvQueryFont face=1", "DrvQueryFont face=2", "DrvQueryFontTree face=2 mode=3",
                          "DrvGetGlyphMode face=2", "DrvQueryAdvanceWidths mode=0 glyphs=2 first=65"}));
  Clear();
  ASSERT_GT(EndPage(dc), 0);
  // The text's top is at 10 and the font rises 40, which puts the baseline at 50. DEVICE_FONTTYPE
  // is the type 2, and face 2 is the second device font.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent ENDPAGE", "DrvTextOut glyphs=2 type=2 face=2 at=10,50,40 hg=65",
                          "DrvSendPage"}));
  // A face the device does not have is a TrueType font.
  lf.lfFaceName[0] = 0;
  HFONT tt = CreateFontIndirectW(&lf);
  SelectObject(dc, tt);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_TRUE(TextOutW(dc, 10, 10, u"A", 1));
  Clear();
  ASSERT_GT(EndPage(dc), 0);
  auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  // Only the start of the line is compared, because the position depends on the metrics of the
  // font chosen.
  EXPECT_EQ(log[1].rfind("DrvTextOut glyphs=1 type=8004 face=0", 0), 0u) << log[1];
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteObject(tt);
  EndDoc(dc);
  DeleteDC(dc);
}

// A document that cannot be ended whole (the driver could not end it, or the
// spooler could not keep the job's description once, or twice when the DC's
// printer is closed) fails EndDoc with that error and is aborted: nothing
// reaches the port, also once the DC is deleted, and neither the job nor its
// spool files are left.
TEST_F(PrintDcTest, FailedDocumentEndAbortsTheJob) {
  // descriptionFailures counts how often saving the job's description fails: once in EndDoc, and
  // in the last case again when the DC is deleted.
  struct Case {
    const char *name;
    bool driverRefuses;
    int descriptionFailures;
  } cases[] = {{"the driver refuses", true, 0},
               {"description not written", false, 1},
               {"description not written twice", false, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cfg.refuse = c.driverRefuses ? 1ull << INDEX_DrvEndDoc : 0;
    int job = 0;
    HDC dc = OpenOnPage(u"Truncated", &job);
    ASSERT_GT(job, 0);
    ASSERT_GT(EndPage(dc), 0);
    // Armed only after the page has ended, so that it is the save made by EndDoc that fails.
    if (c.descriptionFailures) PlatFailSpoolCall("SaveJobDescription", 1, ERROR_DISK_FULL);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    // The driver's refusal carries the same error as the failing spool call, so one check serves
    // all three cases.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    if (c.descriptionFailures > 1) PlatFailSpoolCall("SaveJobDescription", 1, ERROR_DISK_FULL);
    DeleteDC(dc);
    // A count of 0 disarms the failure; one left over would otherwise hit the next case.
    PlatFailSpoolCall("SaveJobDescription", 0, 0);
    EXPECT_EQ(PortData(), "");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
    DWORD needed = 0, count = 0;
    EXPECT_TRUE(EnumJobsW(h, 0, 10, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 0u);  // no job left
    ClosePrinter(h);
    // The spool files are looked for on disk as well, since an empty job list does not prove that
    // they were removed.
    for (const auto &entry : fs::directory_iterator(root().host("Windows/System32/spool/PRINTERS")))
      EXPECT_TRUE(entry.path().extension() != ".SPL" && entry.path().extension() != ".SHD") << entry.path();
  }

  // The same document ended by the driver prints.
  cfg.refuse = 0;
  int job = 0;
  HDC dc = OpenOnPage(u"Whole", &job);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_NE(PortData().find("end\n"), std::string::npos);
  DeleteDC(dc);
}

// A page the driver could not send fails with the driver's own error (a
// full disk); a page start refused without one with ERROR_CAN_NOT_COMPLETE.
TEST_F(PrintDcTest, PageCallsPassTheDriversErrorOn) {
  cfg.refuse = 1ull << INDEX_DrvSendPage;
  HDC dc = OpenOnPage(u"Full");
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  AbortDoc(dc);
  DeleteDC(dc);
  // Page start is the opposite case from the page send above: the driver refuses without setting
  // an error of its own.
  cfg.refuse = 1ull << INDEX_DrvStartPage;
  dc = Open();
  DOCINFOW di{sizeof(DOCINFOW), u"Refused", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  // A stale error left here before the call must not be taken for the driver's reason, so
  // StartPage has to replace it with the general one.
  SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CAN_NOT_COMPLETE));
  AbortDoc(dc);
  DeleteDC(dc);
}

// Turned text: the driver gets the font's transform with the turn, glyph
// positions along the turned baseline, the direction flags and a box around
// the turned cells, for device and TrueType fonts alike.
struct TurnCase {
  // Tenths of a degree, counterclockwise, as in LOGFONT: 900 is text running upwards.
  LONG tenths;
  FLONG accel;  // the direction flags of the string
};

// Runs each test once per angle. ExpectTurned works out by trigonometry what the driver should
// have received, so device and TrueType fonts are held to the same geometry.
class TurnedTextTest : public PrintDcTest, public ::testing::WithParamInterface<TurnCase> {
protected:
  // What the driver must have received for a line of `width` pixels at ref
  // (top-left alignment), a font rising `ascent` and falling `descent`, whose
  // unturned transform scales by k, its last glyph `lastAt` along the line.
  void ExpectTurned(const TestDrvText &t, POINT ref, double width, double lastAt, double ascent, double descent,
                    double k) {
    const double a = GetParam().tenths / 10.0 * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    // The scale and the turn combined. For the device font k is 50/1000 = 0.05, so at 90 degrees
    // the matrix is (0, -0.05; 0.05, 0).
    EXPECT_NEAR(t.xform.eM11, k * c, 1e-6);
    EXPECT_NEAR(t.xform.eM12, -k * sn, 1e-6);
    EXPECT_NEAR(t.xform.eM21, k * sn, 1e-6);
    EXPECT_NEAR(t.xform.eM22, k * c, 1e-6);
    // Turns of 0 and 180 degrees leave only the diagonal of the matrix filled, which still counts
    // as a scale; 90 and 270 are already general.
    EXPECT_EQ(t.xformKind, GetParam().tenths % 1800 == 0 ? ULONG(GX_SCALE) : ULONG(GX_GENERAL));
    EXPECT_EQ(t.accel & (SO_HORIZONTAL | SO_VERTICAL | SO_REVERSED), GetParam().accel);
    // Down across the baseline is (sin, cos); along it (cos, -sin).
    double bx = ref.x + ascent * sn, by = ref.y + ascent * c;
    // The reference point is the top-left of the cells, so the baseline starts one ascent further
    // down across the text. At 90 degrees with ref (200,200) and ascent 40 this gives (240,200); a
    // last glyph 60 along the line is then at (240,140).
    EXPECT_NEAR(t.first.x, bx, 1.0);
    EXPECT_NEAR(t.first.y, by, 1.0);
    EXPECT_NEAR(t.last.x, bx + lastAt * c, 1.5);
    EXPECT_NEAR(t.last.y, by - lastAt * sn, 1.5);
    // Turns the four corners of the text's strip and takes their extremes. At 90 degrees, with
    // width 90, ascent 40 and descent 10 from the baseline start (240,200), the box is x 200 to
    // 250 and y 110 to 200.
    double l = 1e9, tp = 1e9, r = -1e9, b = -1e9;
    for (double along : {0.0, width})
      for (double across : {-ascent, descent}) {
        double x = bx + along * c + across * sn, y = by - along * sn + across * c;
        l = std::min(l, x), r = std::max(r, x), tp = std::min(tp, y), b = std::max(b, y);
      }
    EXPECT_NEAR(t.box.left, l, 1.5);
    EXPECT_NEAR(t.box.top, tp, 1.5);
    EXPECT_NEAR(t.box.right, r, 1.5);
    EXPECT_NEAR(t.box.bottom, b, 1.5);
  }
  HFONT Font(const char16_t *face, LONG height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    // Escapement turns the line and orientation the characters; they are kept equal, so the glyphs
    // stand upright on the turned baseline.
    lf.lfEscapement = lf.lfOrientation = GetParam().tenths;
    std::u16string f = face;
    f.copy(lf.lfFaceName, f.size());
    return CreateFontIndirectW(&lf);
  }
  // To be read after EndPage, since text reaches the driver only when the page is played.
  const TestDrvText &Last() { return *Proc<TestDrvLastTextFn>(drv, "TestDrvLastText")(); }
};

TEST_P(TurnedTextTest, DeviceFontTurnsInTheTransformAndThePositions) {
  cfg.fonts = 2;
  // A page of 400 by 400 leaves room around the point (200,200) for the text in every direction.
  cfg.width = cfg.height = 400;
  HDC dc = OpenOnPage(u"Turned");
  ASSERT_NE(dc, nullptr);
  // An em of 50 pixels: 40 above the baseline, 10 below, characters 30 wide.
  HFONT font = Font(u"QX Device 2", -50);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(dc, 200, 200, u"ABC", 3));
  ASSERT_GT(EndPage(dc), 0);
  const TestDrvText &t = Last();
  EXPECT_EQ(t.glyphs, 3u);
  EXPECT_EQ(t.fontType, ULONG(DEVICE_FONTTYPE));
  // Three characters of 30 make a width of 90, and the third begins at 60.
  ExpectTurned(t, POINT{200, 200}, 90, 60, 40, 10, 50.0 / 1000);
  SelectObject(dc, old);
  DeleteObject(font);
  EndDoc(dc);
  DeleteDC(dc);
}

TEST_P(TurnedTextTest, TrueTypeFontTurnsInTheTransformThePositionsAndTheGlyphs) {
  cfg.width = cfg.height = 400;
  HDC dc = OpenOnPage(u"Turned");
  ASSERT_NE(dc, nullptr);
  HFONT font = Font(u"DejaVu Sans", -40);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  SIZE all{}, firstTwo{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"AVA", 3, &all));
  // The extent of the first two letters is where the third begins, which gives the last glyph's
  // place without assuming fixed widths.
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"AV", 2, &firstTwo));
  EXPECT_TRUE(TextOutW(dc, 200, 200, u"AVA", 3));
  ASSERT_GT(EndPage(dc), 0);
  const TestDrvText &t = Last();
  EXPECT_EQ(t.glyphs, 3u);
  ASSERT_TRUE(t.fontType & TRUETYPE_FONTTYPE);
  ASSERT_GT(t.ifiUnitsPerEm, 0);
  // The unturned transform maps the em in font units to 40 pixels; with 2048 units per em it would
  // be about 0.0195.
  ExpectTurned(t, POINT{200, 200}, all.cx, firstTwo.cx, tm.tmAscent, tm.tmDescent, 40.0 / t.ifiUnitsPerEm);
  // The face's metrics and glyphs stay those of the unturned face.
  EXPECT_EQ(t.ifiBaseline.x, 1);
  EXPECT_EQ(t.ifiBaseline.y, 0);
  EXPECT_GT(t.allGlyphs, 100u);

  // FreeType's own turned rendering of the glyph, and its turned outline.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
  const double a = GetParam().tenths / 10.0 * M_PI / 180.0;
  // The size is in 1/64 points, and at 72 dpi a point is a pixel, so this is an em of 40 pixels
  // like the font's height of -40.
  FT_Set_Char_Size(face, 0, 40 * 64, 72, 72);
  // Cosine and sine in 16.16 fixed point, where 65536 is 1. FreeType's y axis points up, so this
  // matrix turns counterclockwise.
  FT_Matrix m{FT_Fixed(std::lround(std::cos(a) * 65536)), FT_Fixed(std::lround(-std::sin(a) * 65536)),
              FT_Fixed(std::lround(std::sin(a) * 65536)), FT_Fixed(std::lround(std::cos(a) * 65536))};
  FT_Set_Transform(face, &m, nullptr);
  FT_UInt glyph = FT_Get_Char_Index(face, 'A');
  ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
  ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap &bm = face->glyph->bitmap;
  ASSERT_GT(t.bitsSize, 0u);
  GLYPHBITS gb;
  // Only the fixed part in front of the pixel bytes is copied; the pixels themselves are read
  // straight from t.bits below.
  std::memcpy(&gb, t.bits, offsetof(GLYPHBITS, aj));
  EXPECT_EQ(gb.ptlOrigin.x, face->glyph->bitmap_left);
  // FreeType measures the bitmap's top upwards from the baseline and GLYPHBITS downwards, hence
  // the sign.
  EXPECT_EQ(gb.ptlOrigin.y, -face->glyph->bitmap_top);
  ASSERT_EQ(gb.sizlBitmap.cx, LONG(bm.width));
  ASSERT_EQ(gb.sizlBitmap.cy, LONG(bm.rows));
  // GLYPHBITS rows are packed to whole bytes, so a width of 27 takes 4. FreeType's rows are
  // stepped by its own pitch, which may differ.
  size_t row = size_t((bm.width + 7) / 8);
  int differ = 0;
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x) {
      // The leftmost pixel is the highest bit of its byte in both bitmaps.
      bool ours = (t.bits[offsetof(GLYPHBITS, aj) + y * row + x / 8] >> (7 - x % 8)) & 1;
      bool theirs = (bm.buffer[y * unsigned(bm.pitch) + x / 8] >> (7 - x % 8)) & 1;
      differ += ours != theirs;
    }
  EXPECT_EQ(differ, 0);
  // The outline in device space (28.4, y down) spans FreeType's turned
  // outline box.
  ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
  FT_BBox cbox;
  FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
  ASSERT_GT(t.outlinePoints, 0u);
  LONG minX = t.outline[0].x, maxX = minX, minY = t.outline[0].y, maxY = minY;
  for (ULONG i = 0; i < t.outlinePoints; ++i) {
    minX = std::min(minX, t.outline[i].x), maxX = std::max(maxX, t.outline[i].x);
    minY = std::min(minY, t.outline[i].y), maxY = std::max(maxY, t.outline[i].y);
  }
  // FreeType gives 1/64 pixels and the driver's points are in 1/16, so the values are divided by
  // 4. Since y is flipped, the smallest y of the outline matches the negated yMax.
  EXPECT_NEAR(minX, cbox.xMin / 4, 2);
  EXPECT_NEAR(maxX, cbox.xMax / 4, 2);
  EXPECT_NEAR(minY, -cbox.yMax / 4, 2);
  EXPECT_NEAR(maxY, -cbox.yMin / 4, 2);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  SelectObject(dc, old);
  DeleteObject(font);
  EndDoc(dc);
  DeleteDC(dc);
}

// Turns by right angles carry flags for the line's axis, with SO_REVERSED when it runs left or up;
// 45 and 330 degrees follow no axis and carry none.
INSTANTIATE_TEST_SUITE_P(Angles, TurnedTextTest,
                         ::testing::Values(TurnCase{0, SO_HORIZONTAL}, TurnCase{900, SO_VERTICAL | SO_REVERSED},
                                           TurnCase{1800, SO_HORIZONTAL | SO_REVERSED},
                                           TurnCase{2700, SO_VERTICAL}, TurnCase{450, 0}, TurnCase{3300, 0}),
                         [](const auto &info) { return "Deg" + std::to_string(info.param.tenths / 10); });

// The background of opaque turned text: the cells' box as the opaque
// rectangle at right angles, a filled parallelogram before the glyphs else.
TEST_F(PrintDcTest, OpaqueTurnedTextFillsItsCells) {
  cfg.width = cfg.height = 400;
  HDC dc = OpenOnPage(u"Opaque");
  ASSERT_NE(dc, nullptr);
  for (LONG tenths : {900, 450}) {
    SCOPED_TRACE(tenths);
    LOGFONTW lf{};
    lf.lfHeight = -40;
    lf.lfEscapement = lf.lfOrientation = tenths;
    std::u16string f = u"DejaVu Sans";
    f.copy(lf.lfFaceName, f.size());
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 0, 255));
    EXPECT_TRUE(TextOutW(dc, 200, 200, u"AB", 2));
    Clear();
    ASSERT_GT(EndPage(dc), 0);
    const TestDrvText &t = *Proc<TestDrvLastTextFn>(drv, "TestDrvLastText")();
    auto log = Log();
    bool filled = std::any_of(log.begin(), log.end(), [](const std::string &l) { return l.rfind("DrvFillPath", 0) == 0; });
    if (tenths == 900) {
      EXPECT_TRUE(t.opaque);
      // At 90 degrees the turned cells are still an upright rectangle, so the text call can carry
      // the background itself and no separate fill is needed.
      EXPECT_EQ(t.opaqueRect.left, t.box.left);
      EXPECT_EQ(t.opaqueRect.top, t.box.top);
      EXPECT_EQ(t.opaqueRect.right, t.box.right);
      EXPECT_EQ(t.opaqueRect.bottom, t.box.bottom);
      EXPECT_FALSE(filled);
    } else {
      EXPECT_FALSE(t.opaque);
      ASSERT_GE(log.size(), 3u);
      // The fill has to come before the text, or the background would cover the glyphs. Entry 0 is
      // the ENDPAGE event.
      EXPECT_EQ(log[1].rfind("DrvFillPath", 0), 0u) << log[1];
      EXPECT_EQ(log[2].rfind("DrvTextOut", 0), 0u) << log[2];
    }
    // Opens the page for the next angle. After the last one it is left open, and EndDoc ends it.
    ASSERT_GT(StartPage(dc), 0);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  EndDoc(dc);
  DeleteDC(dc);
}

// The job is deleted through a separate printer handle while its second page is still open. The
// driver can see this only when the page is played, where it notes DrvSendPage as aborted.
TEST_F(PrintDcTest, DriverSeesTheAbortOnceTheJobIsBeingDeleted) {
  int job = 0;
  HDC dc = OpenOnPage(u"Cancelled", &job);
  ASSERT_GT(job, 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  ASSERT_TRUE(SetJobW(h, DWORD(job), 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
  ClosePrinter(h);
  Clear();
  // The result is left unchecked: the test is about what the driver sees.
  EndPage(dc);
  EXPECT_EQ(Log(), (Lines{"DocumentEvent ENDPAGE", "DrvSendPage aborted"}));
  AbortDoc(dc);
  DeleteDC(dc);
}

TEST_F(PrintDcTest, EngineDrawsOnAVectorDriversSurfaceThroughItsCopyBits) {
  cfg.vector = true;
  cfg.width = 10;
  cfg.height = 6;
  // With only DrvCopyBits hooked, the fill is left to the engine.
  cfg.hooks = HOOK_COPYBITS;
  HDC dc = OpenOnPage(u"Vector");
  ASSERT_NE(dc, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT r{2, 1, 5, 3};
  EXPECT_TRUE(FillRect(dc, &r, blue));
  Clear();
  ASSERT_GT(EndPage(dc), 0);
  // The engine reads the area under the rectangle from the device, draws on that copy and writes
  // it back. The 3 by 2 pixels of (2,1)-(5,3) are therefore (0,0,3,2) in the copy.
  EXPECT_EQ(Log(), (Lines{"DocumentEvent ENDPAGE", "DrvCopyBits (0,0,3,2) from device",
                          "DrvCopyBits (2,1,5,3) to device", "DrvSendPage"}));
  SURFOBJ *shadow = Proc<TestDrvShadowFn>(drv, "TestDrvShadow")();
  ASSERT_NE(shadow, nullptr);
  auto px = [&](int x, int y) {
    // Three bytes per pixel; rows are stepped by lDelta, which need not be the width times three.
    const BYTE *p = static_cast<const BYTE *>(shadow->pvScan0) + y * shadow->lDelta + x * 3;
    return RGB(p[0], p[1], p[2]);  // the driver's palette: red in the first byte
  };
  EXPECT_EQ(px(2, 1), RGB(0, 0, 255));
  EXPECT_EQ(px(4, 2), RGB(0, 0, 255));
  // The right edge of a filled rectangle is exclusive, so column 4 is the last blue one and column
  // 5 stays white.
  EXPECT_EQ(px(5, 2), RGB(255, 255, 255));
  EndDoc(dc);
  DeleteObject(blue);
  DeleteDC(dc);
}

TEST_F(PrintDcTest, BandingDriverGetsThePageInEachBand) {
  // With no hooks the engine draws everything on the band's surface, and the driver only takes the
  // finished bands.
  cfg.hooks = 0;
  cfg.width = 12;
  cfg.height = 12;
  cfg.bands = 3;
  HDC dc = OpenOnPage(u"Bands");
  ASSERT_NE(dc, nullptr);
  // A bar down the whole page looks the same in every band.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT bar{3, 0, 5, 12};
  EXPECT_TRUE(FillRect(dc, &bar, blue));
  Clear();
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  auto log = Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "DocumentEvent ENDPAGE");
  EXPECT_EQ(log[1], "DrvStartBanding");
  std::vector<std::string> sums;
  for (auto &l : log)
    if (l.rfind("DrvNextBand", 0) == 0) sums.push_back(l.substr(l.find("sum=")));
  ASSERT_EQ(sums.size(), 3u);
  // The bar covers the same columns at every height, so equal sums show that the whole page was
  // played again for each band.
  EXPECT_EQ(sums[0], sums[1]);
  EXPECT_EQ(sums[1], sums[2]);
  // A banding driver ends its page through DrvNextBand, so DrvSendPage must not be called as well;
  // the port still gets its page line.
  EXPECT_EQ(std::find(log.begin(), log.end(), "DrvSendPage"), log.end());
  EXPECT_EQ(PortData(), "start Bands\npage\nend\n");
  DeleteObject(blue);
  DeleteDC(dc);
}

} // namespace
