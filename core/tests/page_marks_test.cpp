// The page-end watermark and protection stamp drawn on a printer DC of the
// recording test driver (the DC's record of calls, the escapes the driver
// receives, the page it shows), the protection block queries against the
// watermark-protection stand-in, and the job-information stamp text.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "core_fixture.h"
#include "ddidriver.h"
#include "driver_devmode.h"
#include "platform_control.h"
#include "print_time.h"
#include "test_printer.h"

namespace {

using namespace qxpt;
using qxtest::W;
using Lines = std::vector<std::string>;

// SetUp adds the printer and opens the DC under this name, and the protection queries look for the
// same name in the library's logged call, so one constant serves them all.
const WCHAR kPrinter[] = TEXT("QX Marks");
// Must stay the face that Define writes into its entries, because the DevMode test compares the
// face name that the record prints.
const WCHAR kFace[] = TEXT("QX Test Fixed");
// The page of the test driver: printable 1000 x 1200 at (25, 30) of a
// 1050 x 1260 sheet. At resolution 72 a font of size n is n pixels high and
// each character of the test font n/2 wide.
constexpr int kRes = 72;

// SetUp brings the test to the point where a page is open and both logs are empty: the DC record
// read by Record and the driver's escapes read by DriverEscapes. A test then defines a mark, draws
// it and compares the logs. Expected coordinates are device pixels of the printable area, so they
// depend on the sizes set in SetUp and on kRes.
class PageMarksTest : public qxtest::CoreTest {
protected:
  HMODULE drv = nullptr;
  HDC dc = nullptr;
  TestDrvConfig cfg;
  // Zeroed for each test, so its stamp fields are empty unless the test fills them. Draw hands it
  // over on each call.
  BYTE devMode[kDevModePrivateSize] = {};

  void SetUp() override {
    CoreTest::SetUp();
    InstallFile(QX_DDIDRV_FILE, "QXDDIDRV.DLL");
    InstallFile(QX_DDIUI_FILE, "QXDDIUI.DLL");
    InstallFile(QX_QXJIWMK_FILE, "QXJIWMK.DLL");
    // The model name leads to the section QXC3500, whose JobInfoWMK entry names the library to ask
    // about protection. The query test later rewrites the file without that entry to show that the
    // queries then return null.
    WriteDriverFile("QXPT.CAP", "[Capability]\r\nVarnoth QX-C3500 PCL=QXC3500\r\n[QXC3500]\r\nJobInfoWMK=QXJIWMK.DLL\r\n");
    qxtest::BecomeAdministrator();
    PlatTestPort port{};
    ASSERT_TRUE(PlatAddTestPort(TEXT("TEST1:"), &port));
    qxtest::TestPrinter t;
    t.printerName = kPrinter;
    t.driverName = qxtest::kModelA;
    t.driverPath = TEXT("QXDDIDRV.DLL");
    t.configFile = TEXT("QXDDIUI.DLL");
    t.dependentFiles = TEXT("QXPT.CAP");
    t.port = TEXT("TEST1:");
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    PlatAddTestFont();
    drv = LoadLibraryW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXDDIDRV.DLL")).c_str());
    ASSERT_NE(drv, nullptr);
    // The configuration must be set before CreateDCW, since the DC's page is built from it. With
    // 1000 x 1200 the centre that most expectations start from is (500, 600).
    cfg.vector = true;
    cfg.hooks = HOOK_FILLPATH | HOOK_STROKEPATH | HOOK_TEXTOUT;
    cfg.width = 1000;
    cfg.height = 1200;
    Proc<TestDrvConfigureFn>("TestDrvConfigure")(&cfg);
    dc = CreateDCW(TEXT("WINSPOOL"), kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), TEXT("Marks"), nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    // Cleared only after StartDoc and StartPage, so that what the driver received while the job
    // was starting does not show up in DriverEscapes. Recording of the DC starts last for the same
    // reason.
    Proc<TestDrvClearFn>("TestDrvClear")();
    PlatRecordDC(dc, TRUE);
  }
  void TearDown() override {
    // A test that puts a block into this global gives up its ownership and must not free it. The
    // block has to come from GlobalAlloc to match this call.
    if (g_currentProtectInfo) GlobalFree(g_currentProtectInfo);
    g_currentProtectInfo = nullptr;
    if (dc) {
      // The document is still open here, so it is aborted before its DC goes. The driver module is
      // released after the DC that draws through it.
      AbortDoc(dc);
      DeleteDC(dc);
    }
    if (drv) FreeLibrary(drv);
    CoreTest::TearDown();
  }
  // The step through void * keeps compilers from warning about a cast between unrelated function
  // pointer types. F must match the exported function's real signature, as nothing checks it.
  template <class F> F Proc(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(drv, name)));
  }
  Lines Record() {
    // The first call, without a buffer, only asks for the size. Building the stream from c_str()
    // ends the text at its first zero, so padding or a terminator counted in that size cannot
    // become part of a line.
    std::string text(PlatGetDCRecord(dc, nullptr, 0), '\0');
    PlatGetDCRecord(dc, text.data(), DWORD(text.size()));
    Lines lines;
    std::istringstream in(text.c_str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Lines of the record that start with a prefix.
  Lines Only(const std::string &prefix) {
    Lines out;
    for (auto &l : Record())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string DriverEscapes() { return Proc<TestDrvEscapesFn>("TestDrvEscapes")(); }
  // A [Watermark] entry of QXPT.INI.
  void Define(const char *key, int size, int angle, const char *text, int position, int frame, int x = 0, int y = 0,
              int value16 = 0) {
    // Sixteen fields separated by commas: position is the 14th, frame the 15th and value16 the
    // 16th. The text is the 11th, so a comma inside it would shift the fields that follow. The
    // fixed 400 is the weight that the font test finds in the record.
    char value[256];
    std::snprintf(value, sizeof value, "%d,%d,255,%d,%d,400,0,0,QX Test Fixed,,%s,,0,%d,%d,%d", size, angle, x, y,
                  text, position, frame, value16);
    // Writing the same key again replaces the entry, which is why the loops can define "Mark" anew
    // for each case.
    WritePrivateProfileStringW(TEXT("Watermark"), W(key).c_str(), W(value).c_str(), g_iniPath);
  }
  // The flags are taken by value and only this copy's address is passed on, so a change made by
  // DrawPageWatermark is lost here. A test that checks the flags afterwards has to call the
  // function itself.
  void Draw(const char *key, WORD flags = 1, int target = 0, SHORT marginX = 0, SHORT marginY = 0,
            const WCHAR *stampText = TEXT("")) {
    DrawPageWatermark(dc, W(key).c_str(), &flags, target, kRes, 600, marginX, marginY, stampText, devMode);
  }
  // The record shows the glyph output without its characters. Tests can therefore tell one text
  // from another only by its width, that is, by where centring puts its starting point.
  static std::string TextAt(int x, int y) {
    return "ExtTextOutW(" + std::to_string(x) + "," + std::to_string(y) + ",0010,\"<glyphs>\")";
  }
  void SetScript(const char *name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxjiwmk", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
  }
  void SetStampText(const WCHAR *text) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxjiwmk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    // The size is in bytes and counts the terminating zero, as REG_SZ data requires.
    RegSetValueExW(key, TEXT("StampText"), 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                   DWORD((lstrlenW(text) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
  // A value the stand-in keeps (text or number).
  std::string ScriptValue(const char *name) {
    HKEY key = nullptr;
    BYTE data[256] = {};
    // One byte less than the zeroed buffer, so a text that fills it still ends in a zero. A value
    // that does not exist leaves the type at 0 and comes back as an empty string.
    DWORD type = 0, size = sizeof data - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxjiwmk", 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "";
    RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (type != REG_DWORD) return reinterpret_cast<const char *>(data);
    DWORD value = 0;
    std::memcpy(&value, data, sizeof value);
    return std::to_string(value);
  }
  std::string LastCall() { return ScriptValue("LastCall"); }
};

TEST(PageMarkTables, SineTableIsRoundedTenThousandSines) {
  // Only the first quadrant is stored, both ends included, which makes 91 entries. 30 degrees must
  // give 5000 and 45 degrees 7071, rounded from 7071.07.
  for (int k = 0; k <= 90; ++k)
    EXPECT_EQ(kSineTable[k], std::lround(10000 * std::sin(k * 3.14159265358979323846 / 180))) << k;
}

TEST(PageMarkTables, StampPatternLevelsHaveThatManyInkPixelsGrowingFromTheLast) {
  // Eight rows of two bytes, as monochrome bitmap rows are padded to 16 bits: the even byte holds
  // the eight pixels and the odd one is padding. A zero bit is ink, so level 0 is all ones.
  BYTE pattern[16];
  MakeStampPattern(0, pattern);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(pattern[row * 2], 0xFF);
  MakeStampPattern(32, pattern);  // density 50
  // 0x55 and 0xAA have four zero bits each, so eight rows give 32 inked pixels out of 64, in a
  // checkerboard.
  for (int row = 0; row < 8; ++row) EXPECT_EQ(pattern[row * 2], row % 2 ? 0xAA : 0x55) << row;
  for (int level : {64, 100, -1}) {  // density 100 and beyond: solid
    MakeStampPattern(level, pattern);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pattern[i], 0) << level;
  }
  BYTE previous[16];
  MakeStampPattern(0, previous);
  // Each level must ink exactly one pixel more than the level before and keep all those already
  // inked. A bit that is 1 now but was 0 in the previous pattern is a pixel that lost its ink,
  // which the masked comparison catches.
  for (int level = 1; level <= 63; ++level) {
    MakeStampPattern(level, pattern);
    int zeros = 0;
    for (int row = 0; row < 8; ++row) {
      EXPECT_EQ(pattern[row * 2 + 1], 0);
      EXPECT_EQ(pattern[row * 2] & ~previous[row * 2], 0) << "a pixel came back at level " << level;
      for (int x = 0; x < 8; ++x) zeros += !(pattern[row * 2] & (0x80 >> x));
    }
    EXPECT_EQ(zeros, level);
    std::memcpy(previous, pattern, sizeof pattern);
  }
}

TEST_F(PageMarksTest, FontEscapementIsTenTimesTheAngleAndOneMoreOnRightAngles) {
  // The extra tenth of a degree is added, not moved away from zero: -90 gives -900 + 1 = -899,
  // while -30 stays at -300.
  const std::pair<int, int> cases[] = {{0, 1}, {90, 901}, {45, 450}, {-90, -899}, {180, 1801}, {-30, -300}};
  for (auto [angle, escapement] : cases) {
    Define("Mark", 100, angle, "ABCD", 3, 0);
    // Starts a fresh record, so that the two font selections counted below belong to this angle
    // alone.
    PlatRecordDC(dc, TRUE);
    Draw("Mark");
    Lines fonts = Only("SelectObject(font");
    ASSERT_EQ(fonts.size(), 2u) << angle;  // the mark's and the one it replaced
    EXPECT_EQ(fonts[0], "SelectObject(font \"QX Test Fixed\" height -100 escapement " + std::to_string(escapement) +
                            " orientation " + std::to_string(escapement) + " weight 400)");
  }
}

TEST_F(PageMarksTest, WatermarkIsDrawnBetweenTheEscapesAndLeavesTheContextAsItCame) {
  // Each setting gets a value that a new DC does not have, so a setting that was not put back
  // shows up in the checks at the end.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  SetBkMode(dc, OPAQUE);
  SetTextAlign(dc, TA_RIGHT);
  SetROP2(dc, R2_XORPEN);
  SetMapMode(dc, MM_ANISOTROPIC);
  // Window 2 to viewport 1 would halve every coordinate. The expected figures are unscaled, so the
  // drawing has to work in its own mapping and then put this one back.
  SetWindowExtEx(dc, 2, 2, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
  SetWindowOrgEx(dc, 5, 6, nullptr);
  SetViewportOrgEx(dc, 7, 8, nullptr);
  HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT), brush = GetCurrentObject(dc, OBJ_BRUSH);
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  // Recording starts again here so that the calls above do not appear among the drawn lines.
  PlatRecordDC(dc, TRUE);
  Define("Mark", 100, 0, "ABCD", 3, 2);
  Draw("Mark");
  // Text 200 x 100; frame 240 x 120 centred on the 1000 x 1200 printable area.
  const Lines expected = {"ExtEscape(10000,0)", "ExtEscape(11046,0)", "MoveToEx(380,660)", "LineTo(620,660)",
                          "LineTo(620,540)",    "LineTo(380,540)",    "LineTo(380,660)",   "ExtEscape(11047,0)",
                          TextAt(400, 650),     "ExtEscape(10001,0)"};
  Lines drawn;
  // rfind with position 0 returns 0 only for a line that starts with the word, so this keeps the
  // lines that start with neither. Object and clip selections are left out because this test is
  // about the order of escapes and drawing.
  for (auto &l : Record())
    if (l.rfind("SelectObject", 0) && l.rfind("SelectClipRgn", 0)) drawn.push_back(l);
  // The text's left edge is (1000 - 200) / 2 = 400 and its lower edge (1200 + 100) / 2 = 650.
  // Escapes 11046 and 11047 enclose the frame only, and the text follows before 10001 closes the
  // whole.
  EXPECT_EQ(drawn, expected);
  // The driver must receive the same four escapes in the same order as the DC recorded them.
  EXPECT_EQ(DriverEscapes(), "10000 -\n11046 -\n11047 -\n10001 -\n");
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetTextAlign(dc), UINT(TA_RIGHT));
  EXPECT_EQ(GetROP2(dc), R2_XORPEN);
  EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
  SIZE ext{};
  POINT org{};
  GetWindowExtEx(dc, &ext);
  EXPECT_EQ(ext.cx, 2);
  GetViewportExtEx(dc, &ext);
  EXPECT_EQ(ext.cx, 1);
  GetWindowOrgEx(dc, &org);
  EXPECT_EQ(org.x, 5);
  GetViewportOrgEx(dc, &org);
  EXPECT_EQ(org.y, 8);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
}

TEST_F(PageMarksTest, FirstPageOnlyWatermarkOnAnotherPageSendsNothing) {
  Define("Mark", 100, 0, "ABCD", 3, 0);
  // Flag 1 asks for the mark and flag 2 limits it to target 1. As this call leaves both logs
  // empty, the next one can be checked without clearing them.
  Draw("Mark", 3, 0);
  EXPECT_TRUE(Record().empty());
  EXPECT_EQ(DriverEscapes(), "");
  Draw("Mark", 3, 1);  // the first page itself
  EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(400, 650)});
  // The inner pair of escapes is sent even though this mark has no frame.
  EXPECT_EQ(DriverEscapes(), "10000 -\n11046 -\n11047 -\n10001 -\n");
  PlatRecordDC(dc, TRUE);
  Draw("Mark", 0, 1);  // no flags at all
  EXPECT_TRUE(Record().empty());
}

TEST_F(PageMarksTest, PositionsMarginsAndOffsetsPlaceTheText) {
  struct Case {
    int angle, position, x, y;
    // A margin counts from the edge of the sheet: 300 is 72 pixels, less the 25 of the printing
    // offset gives 47. At the right edge it is 1050 - 72 - 25 - 200 = 753. Without a margin the
    // result would lie outside the printable area, so it is held at its edge, 0 on the left or
    // 1200 at the bottom.
    SHORT marginX, marginY;
    // The reference point is the lower left corner of the text and turns with it. At 90 degrees
    // the centred box runs from 450 to 550 and from 500 to 700, and the text starts at its lower
    // right corner, (550, 700). At -90 it starts at the upper left, (450, 500).
    int refX, refY;
  };
  // Text 200 x 100 (turned: 100 x 200); margins in 1/300 inch, offsets in points.
  const Case cases[] = {
      {0, 3, 0, 0, 0, 0, 400, 650},       {0, 9, 0, 0, 0, 0, 400, 650},     // unlisted: centre
      {0, 0, 0, 0, 300, 0, 47, 100},      {0, 0, 0, 0, 0, 450, 0, 178},     // margins past the printing offset
      {0, 6, 0, 0, 300, 0, 753, 1200},    {0, 1, 0, 0, 0, 0, 400, 100},
      {0, 5, 0, 0, 0, 0, 400, 1200},      {0, 3, 72, -36, 0, 0, 472, 614},
      {0, 3, 625, 0, 0, 0, 1025, 650},    // centre: pushed exactly half the sheet and box
      {90, 3, 0, 0, 0, 0, 550, 700},      {-90, 3, 0, 0, 0, 0, 450, 500},
      {180, 3, 0, 0, 0, 0, 600, 550},     {-180, 3, 0, 0, 0, 0, 600, 550},
  };
  for (const Case &c : cases) {
    Define("Mark", 100, c.angle, "ABCD", c.position, 0, c.x, c.y);
    PlatRecordDC(dc, TRUE);
    Draw("Mark", 1, 0, c.marginX, c.marginY);
    EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(c.refX, c.refY)}) << c.angle << " " << c.position;
  }
}

TEST_F(PageMarksTest, WatermarkPushedOffTheSheetDrawsNothingAndKeepsItsFlags) {
  // Position, offsets in points, margins in 1/300 inch; the text is 200 x 100
  // on a 1050 x 1260 sheet printable from (25, 30).
  const int cases[][5] = {{3, 626, 0, 0, 0},    {3, 0, -731, 0, 0},   {0, -1000, 0, 0, 0},
                          {0, 1000, 0, 300, 0}, {6, 300, 0, 0, 0},    {0, 0, 1000, 0, 1250}};
  // The first case is one point beyond the limit of 525 + 100 = 625 that the previous test still
  // draws. In the fourth the margin of 300 is 72 pixels, and 72 + 1000 = 1072 lies past the 1050
  // wide sheet. In the last, 300 + 1000 = 1300 lies past its height of 1260.
  for (auto &c : cases) {
    Define("Mark", 100, 0, "ABCD", c[0], 0, c[1], c[2]);
    PlatRecordDC(dc, TRUE);
    Proc<TestDrvClearFn>("TestDrvClear")();
    WORD flags = 1;
    // Called directly, not through Draw, because the test needs to see the flags after the call.
    DrawPageWatermark(dc, TEXT("Mark"), &flags, 0, kRes, 600, SHORT(c[3]), SHORT(c[4]), TEXT(""), devMode);
    Lines fonts = Only("SelectObject(font");
    // Selecting the font is allowed, but nothing else may reach the record.
    EXPECT_EQ(Record().size(), fonts.size()) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_EQ(DriverEscapes(), "");
    EXPECT_EQ(flags, 1);
  }
}

TEST_F(PageMarksTest, FramesCircleDoubleAndUnknown) {
  // The diagonal of 200 x 100 is 223.6, cut to 223. The circle is centred on the area, so it runs
  // from 389 to 612 across and from 489 to 712 down.
  Define("Mark", 100, 0, "ABCD", 3, 1);
  Draw("Mark");
  // The circle's side is the text's diagonal, 223.
  EXPECT_EQ(Only("Ellipse"), Lines{"Ellipse(389,489,612,712)"});
  EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(400, 650)});

  PlatRecordDC(dc, TRUE);
  // 100/8 is cut to 12, so the outer frame is 252 x 132: 374 to 626 across and 534 to 666 down.
  // The inner one is the 240 x 120 of the single frame.
  Define("Mark", 100, 0, "ABCD", 3, 3);
  Draw("Mark");
  // The outer frame adds 100/8 to both sides, the inner one is centred in it.
  EXPECT_EQ(Only("MoveToEx"), (Lines{"MoveToEx(374,666)", "MoveToEx(380,660)"}));
  // Four sides for each of the two frames. The outer one comes first, so index 1 is the end of its
  // second side, the upper right corner.
  EXPECT_EQ(Only("LineTo").size(), 8u);
  EXPECT_EQ(Only("LineTo")[1], "LineTo(626,534)");

  PlatRecordDC(dc, TRUE);
  // The frame's starting corner turns with the text: upright it is the lower left one, here the
  // lower right, and the first side runs upwards along the text.
  Define("Mark", 100, 90, "ABCD", 3, 2);
  Draw("Mark");
  // Turned a right angle the frame's box is 120 x 240, the text still centred in it.
  EXPECT_EQ(Only("MoveToEx"), Lines{"MoveToEx(560,720)"});
  EXPECT_EQ(Only("LineTo"), (Lines{"LineTo(560,480)", "LineTo(440,480)", "LineTo(440,720)", "LineTo(560,720)"}));
  EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(550, 700)});

  for (int frame : {5, 2}) {
    PlatRecordDC(dc, TRUE);
    Define("Mark", 100, 0, "ABCD", frame == 5 ? 3 : 7, frame);  // unknown frame; tiled with a frame
    Draw("Mark");
    EXPECT_TRUE(Only("MoveToEx").empty() && Only("Ellipse").empty() && Only("LineTo").empty()) << frame;
    // The prefix matches both 11046 and 11047. Each is sent once, whether the frame is unknown or
    // the mark is tiled, and not once per copy.
    EXPECT_EQ(Only("ExtEscape(1104").size(), 2u) << frame;
  }
}

TEST_F(PageMarksTest, KeyMissingFromTheIniIsDrawnFromTheDevModeStampFields) {
  // The raw bytes are read through the structure that the driver's private settings use, so
  // filling p fills what Draw passes on.
  auto *p = reinterpret_cast<DevModePrivate *>(devMode);
  p->stampFontSize = 100;
  p->stampAngle = 90;
  p->stampColour = 0xFF;
  p->stampWeight = 700;
  p->watermarkPosition = 3;
  lstrcpyW(p->stampFontFace, kFace);
  lstrcpyW(p->stampText, TEXT("XY"));
  Draw("Absent");
  EXPECT_EQ(Only("SelectObject(font")[0], "SelectObject(font \"QX Test Fixed\" height -100 escapement 901 orientation "
                                          "901 weight 700)");
  // "XY" is 100 wide: turned, a box of 100 x 100 centred.
  EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(550, 650)});

  // Value 16 puts the stamp text in place of the definition's.
  PlatRecordDC(dc, TRUE);
  // The widths tell the texts apart: "ABCDEFGH" is 400 wide and would start at 300, while "XY" is
  // 100 wide and starts at 450.
  Define("Mark", 100, 0, "ABCDEFGH", 3, 0, 0, 0, 1);
  Draw("Mark", 1, 0, 0, 0, TEXT("XY"));
  EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(450, 650)});
}

TEST_F(PageMarksTest, TiledCopiesCoverTheSheetAndNothingBeyond) {
  struct Case {
    int angle, firstX, lastX, stepX, firstY, lastY, stepY;
  };
  // "ABCD" and a blank: 250 x 100. Upright, rows 100 apart and copies 250
  // apart; turned -90, rows 250 apart and copies 100 apart.
  const Case cases[] = {{0, 0, 1000, 250, 100, 1300, 100}, {-90, 0, 1000, 100, 0, 1250, 250}};
  for (const Case &c : cases) {
    Define("Mark", 100, c.angle, "ABCD", 7, 0);
    PlatRecordDC(dc, TRUE);
    Draw("Mark");
    std::set<std::string> expected;
    // Both ends are included: upright 5 columns by 13 rows make 65 copies, turned 11 columns by 6
    // rows make 66.
    for (int y = c.firstY; y <= c.lastY; y += c.stepY)
      for (int x = c.firstX; x <= c.lastX; x += c.stepX) expected.insert(TextAt(x, y));
    Lines texts = Only("ExtTextOutW");
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), expected) << c.angle;
    // The set alone would hide a copy drawn twice at the same place; the equal count rules that
    // out. The two checks that follow show that each copy is a path of its own.
    EXPECT_EQ(texts.size(), expected.size());
    EXPECT_EQ(Only("FillPath").size(), expected.size());
    EXPECT_EQ(Only("BeginPath").size(), expected.size());
  }
}

TEST_F(PageMarksTest, TiledCopiesAtAnAngleAllMeetTheSheet) {
  Define("Mark", 100, 30, "ABCD", 7, 0);
  Draw("Mark");
  Lines texts = Only("ExtTextOutW");
  // Without a minimum the loop below would also pass on an empty record.
  ASSERT_GT(texts.size(), 20u);
  // Each cell reaches at most 250 + 100 from its reference point.
  for (auto &t : texts) {
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(t.c_str(), "ExtTextOutW(%d,%d,", &x, &y), 2);
    EXPECT_TRUE(x > -350 && x < 1050 + 350 && y > -350 && y < 1260 + 350) << t;
  }
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());
}

// Protection stamp: the share of the text's cell that carries ink, as the
// driver's page shows it after the page end.
class StampDensityTest : public PageMarksTest {
protected:
  // Builds a block, stamps the page with it, ends the page and counts pixels. The block goes to
  // the global, so TearDown frees it.
  double InkShare(int density) {
    // The block stores only pointers. These buffers are static because the block stays in the
    // global until TearDown, after this function has returned.
    static WCHAR text[] = TEXT("ABCD");
    static WCHAR face[] = TEXT("QX Test Fixed");
    // GPTR zeroes the block, so fields that are not set here, such as linePitch, are 0.
    auto *info = static_cast<ProtectInfo *>(GlobalAlloc(GPTR, sizeof(ProtectInfo)));
    info->stampText = text;
    info->fontFace = face;
    info->fontSize = 100;
    info->weight = 400;
    info->density = SHORT(density);
    info->colour = 0x0000FF;
    info->position = 3;
    g_currentProtectInfo = info;
    DrawProtectStamp(dc, kRes, 0, 0);
    EXPECT_EQ(Only("FillPath").size(), 1u);
    EXPECT_EQ(Only("ExtTextOutW"), Lines{TextAt(400, 650)});
    // Unlike the watermark, the stamp sends the driver no escapes.
    EXPECT_EQ(DriverEscapes(), "");
    EndPage(dc);
    SURFOBJ *page = Proc<TestDrvShadowFn>("TestDrvShadow")();
    // A share of -1 equals none of the expected values, so a missing page fails the test instead
    // of crashing it.
    if (!page) return -1;
    // The cell (400..600, 550..650) of the printable area.
    int red = 0, other = 0;
    // Two pixels are left out on each side, leaving 96 rows of 196. The number per row is even, so
    // a pattern of alternating pixels inks exactly half, 9408 of 18816, and the tests can compare
    // without a tolerance.
    for (int y = 552; y < 648; ++y)
      for (int x = 402; x < 598; ++x) {
        // Rows are lDelta bytes apart, which need not be three times the width, and each pixel
        // takes three bytes.
        const BYTE *px = static_cast<const BYTE *>(page->pvScan0) + y * page->lDelta + x * 3;
        if (px[0] == 0xFF && px[1] == 0 && px[2] == 0) ++red;  // the driver's palette is RGB
        else if (px[0] == 0xFF && px[1] == 0xFF && px[2] == 0xFF) ++other;
      }
    EXPECT_EQ(red + other, 96 * 196) << "only red and white";
    return double(red) / (96 * 196);
  }
};

TEST_F(StampDensityTest, DensityZeroLeavesThePageWhite) { EXPECT_EQ(InkShare(0), 0.0); }
TEST_F(StampDensityTest, DensityFiftyInksHalf) { EXPECT_EQ(InkShare(50), 0.5); }
TEST_F(StampDensityTest, DensityHundredInksAll) { EXPECT_EQ(InkShare(100), 1.0); }

TEST_F(PageMarksTest, StampWithoutTextChangesNothing) {
  static WCHAR empty[] = TEXT("");
  auto *info = static_cast<ProtectInfo *>(GlobalAlloc(GPTR, sizeof(ProtectInfo)));
  // Only the size is set, so the first call meets a null stampText and the second an empty one.
  // Neither may leave a trace in the record.
  info->fontSize = 100;
  g_currentProtectInfo = info;
  DrawProtectStamp(dc, kRes, 0, 0);
  info->stampText = empty;
  DrawProtectStamp(dc, kRes, 0, 0);
  EXPECT_TRUE(Record().empty());
}

TEST_F(PageMarksTest, TiledStampRowsFollowTheLinePitch) {
  static WCHAR text[] = TEXT("ABCD");
  auto *info = static_cast<ProtectInfo *>(GlobalAlloc(GPTR, sizeof(ProtectInfo)));
  static WCHAR face[] = TEXT("QX Test Fixed");
  info->stampText = text;
  info->fontFace = face;
  info->fontSize = 100;
  info->density = 100;
  info->position = 7;
  g_currentProtectInfo = info;
  // Pitch 0 takes the text's own height of 100, a negative pitch counts in heights, so -3 gives
  // 300, and a positive one is in points.
  const std::pair<SHORT, int> pitches[] = {{0, 100}, {-3, 300}, {216, 216}};  // 216 points at 72 dpi
  for (auto [pitch, step] : pitches) {
    info->linePitch = pitch;
    PlatRecordDC(dc, TRUE);
    DrawProtectStamp(dc, kRes, 0, 0);
    // The set sorts the rows and drops the repeats from copies side by side, so its first two
    // values are neighbouring rows.
    std::set<int> rows;
    for (auto &t : Only("ExtTextOutW")) {
      int x = 0, y = 0;
      std::sscanf(t.c_str(), "ExtTextOutW(%d,%d,", &x, &y);
      rows.insert(y);
    }
    ASSERT_GE(rows.size(), 2u) << pitch;
    EXPECT_EQ(*std::next(rows.begin()) - *rows.begin(), step) << pitch;
  }
}

TEST_F(PageMarksTest, ProtectionQueriesFollowTheLibrarysSizeProtocol) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  SetScript("Protected", 1);
  SetStampText(TEXT("Secret"));
  SetScript("Density", 100);
  // The last argument does not reach the library unchanged: 3 arrives as mode 2 and 0 as mode 0,
  // while 2 returns null without a call. The caller owns the returned block and releases it with
  // GlobalFree.
  ProtectInfo *info = GetProtectInfoForJob(printer, qxtest::kModelA, 7, 3);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(qxtest::Narrow(info->stampText), "Secret");
  EXPECT_EQ(info->density, 100);
  EXPECT_EQ(LastCall().rfind("GetProtecInfoW job=7 mode=2 size=", 0), 0u) << LastCall();
  GlobalFree(info);
  info = GetProtectInfoForJob(printer, qxtest::kModelA, 7, 0);
  EXPECT_NE(info, nullptr);
  EXPECT_EQ(LastCall().rfind("GetProtecInfoW job=7 mode=0 size=", 0), 0u) << LastCall();
  GlobalFree(info);
  // Set to zero so that the count read after the next query proves that the library was not asked.
  SetScript("Calls", 0);
  EXPECT_EQ(GetProtectInfoForJob(printer, qxtest::kModelA, 7, 2), nullptr);  // asked for no stamp
  EXPECT_EQ(ScriptValue("Calls"), "0");

  JOB_INFO_1W job{};
  job.pDocument = const_cast<LPWSTR>(TEXT("Plan"));
  // With job information at hand the query goes to a different function of the library, which gets
  // the printer's name and the document's.
  info = GetProtectInfoForJobInfo(printer, qxtest::kModelA, kPrinter, &job);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(LastCall(), "GetProtecInfo2W QX Marks document=Plan");
  EXPECT_EQ(info->unused23, 0);
  GlobalFree(info);

  SetScript("RefuseFill", 1);  // a zero second answer
  EXPECT_EQ(GetProtectInfoForJob(printer, qxtest::kModelA, 7, 0), nullptr);
  // Each refusal is undone before the next is set up. Otherwise a later null could come from the
  // earlier cause and the check would prove nothing.
  SetScript("RefuseFill", 0);
  SetScript("ReportedSize", 8);  // smaller than the block: never filled
  SetScript("Calls", 0);
  EXPECT_EQ(GetProtectInfoForJobInfo(printer, qxtest::kModelA, kPrinter, &job), nullptr);
  // One call means that the size was asked for and the filling call was never made.
  EXPECT_EQ(ScriptValue("Calls"), "1");
  SetScript("ReportedSize", 0);
  SetScript("Protected", 0);
  EXPECT_EQ(GetProtectInfoForJob(printer, qxtest::kModelA, 7, 0), nullptr);
  WriteDriverFile("QXPT.CAP", "[Capability]\r\nVarnoth QX-C3500 PCL=QXC3500\r\n[QXC3500]\r\n");
  // Protection is switched on again, so the null below can only come from the capability file
  // without its library entry.
  SetScript("Protected", 1);
  EXPECT_EQ(GetProtectInfoForJob(printer, qxtest::kModelA, 7, 0), nullptr);  // no library named
  ClosePrinter(printer);
}

TEST_F(PageMarksTest, JobInfoStampTextJoinsTheItemsAndIsCut) {
  // The bias is what must be added to local time to get UTC, in minutes. With -540 local time is
  // nine hours ahead, so 23:05:07 on the 4th becomes 08:05:07 on the 5th.
  PlatSetTimeZone(-540, TEXT("Tokyo Standard Time"));
  JOB_INFO_1W job{};
  std::basic_string<WCHAR> user = TEXT("K"), document = TEXT("Plan");
  job.pUserName = user.data();
  job.pDocument = document.data();
  job.Submitted = SYSTEMTIME{2026, 1, 1, 4, 23, 5, 7, 0};  // 08:05:07 on the 5th in Tokyo
  WCHAR out[64];
  struct Case {
    WORD flags;
    const char *text;
  };
  // The flags pick user 1, document 2, date 4 and time 8. The items always follow in that order,
  // with one blank between them.
  const Case cases[] = {{0, ""},
                        {1 | 8, "K 08:05:07"},
                        {2 | 4, "Plan 2026/01/05"},
                        {15, "K Plan 2026/01/05 08:05:07"}};
  for (const Case &c : cases) {
    // Old content in the buffer shows that flags 0 empties it and does not merely leave it alone.
    lstrcpyW(out, TEXT("old"));
    BuildJobInfoStampText(&job, out, c.flags);
    EXPECT_EQ(qxtest::Narrow(out), c.text) << c.flags;
  }
  user.assign(80, TEXT('u'));
  // Assigning a longer text may move the string's storage, so the pointer in the job has to be
  // fetched again.
  job.pUserName = user.data();
  BuildJobInfoStampText(&job, out, 1);
  EXPECT_EQ(qxtest::Narrow(out), std::string(63, 'u'));
  // 62 characters and the blank fill the 63 places before the terminator, leaving no room for the
  // document. The blank must then not remain at the end.
  user.assign(62, TEXT('u'));  // its blank is the 63rd character
  job.pUserName = user.data();
  BuildJobInfoStampText(&job, out, 1 | 2);
  EXPECT_EQ(qxtest::Narrow(out), std::string(62, 'u'));
}

} // namespace
