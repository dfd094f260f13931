// The PJL and PCL framing of a raster job: job header and set-up, page and
// band starts, page and job end, the abort reset, read back from the spool
// buffer or the printer's port.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "job_framing_fixture.h"
#include "raster_framing.h"

namespace qxtest {
namespace {

// The universal exit sequence, which returns the printer to PJL whatever language it was in.
const std::string kUel = "\x1b%-12345X";
// The last PJL line of the header; the bytes right after it are read as PCL.
const std::string kEnter = "@PJL ENTER LANGUAGE=PCL\n";
// First command of the colour set-up, which JobSetup uses to find where the PCL job set-up ends.
const std::string kColourSetup = "\x1b*r-3U";

class RasterFramingTest : public JobFramingTest {
protected:
  // A test that stops at an ASSERT can leave a spooler failure armed, so it is cleared before the
  // base class tears down.
  void TearDown() override {
    PlatFailSpoolCall("WritePrinter", 0, 0);
    JobFramingTest::TearDown();
  }

  // A raster PDEV of the raster model with a job open and the reference job:
  // A4 portrait from tray 2 (source 1) on medium paper, 600 dpi, density 2,
  // one copy, simplex, page 1; the block buffer is the job's 16 KB one.
  void OpenRaster() {
    ASSERT_NE(Open(kModelB, true), nullptr);
    ASSERT_NE(pdev_->devmode.priv.outputMode, 0);
    Reference();
    DEVMODEW &pub = pdev_->devmode.pub;
    // A DEVMODE value counts only when its dmFields bit is set. Without these bits the defaults
    // would apply and the cases that change resolution or copies would have no effect.
    pub.dmFields |= DM_YRESOLUTION | DM_COPIES;
    pub.dmCopies = 1;
    pdev_->landscape = 0;
    pdev_->paper.rowFlags = 0;
    pdev_->pageCounter = 1;
    pdev_->devmode.priv.rasterDensity = 2;
    pdev_->devmode.priv.landscapeDirectionFlag = 1;
    // The PDEV owns its block buffer, so the old one is freed before the pointer is replaced.
    if (pdev_->block.base) GlobalFree(pdev_->block.base);
    pdev_->block.base = static_cast<BYTE *>(GlobalAlloc(GPTR, 16384));
    ASSERT_NE(pdev_->block.base, nullptr);
    // The cursor and the count describe the same position, cursor = base + count, and have to be
    // reset together.
    pdev_->block.cursor = pdev_->block.base;
    pdev_->block.count = 0;
  }

  // The PCL job set-up between the header and the colour set-up.
  std::string JobSetup() {
    // Runs the complete job start and cuts out the part between the two markers. If a marker is
    // missing or they are in the wrong order, the result is the raw output behind "unframed: ",
    // which matches no expected string and shows up in the failure message.
    EXPECT_TRUE(WriteRasterJobStart(pdev_));
    std::string out = Take();
    size_t from = out.find(kEnter), to = out.find(kColourSetup);
    if (from == std::string::npos || to == std::string::npos || to < from) return "unframed: " + out;
    from += kEnter.size();
    return out.substr(from, to - from);
  }

  // The header BuildRasterJobHeader leaves in the block buffer.
  std::string Header() {
    // The header is appended to what the block already holds, so its text starts at the old count.
    DWORD before = pdev_->block.count;
    DWORD length = BuildRasterJobHeader(pdev_);
    EXPECT_EQ(pdev_->block.count, before + length);
    std::string header(reinterpret_cast<const char *>(pdev_->block.base) + before, length);
    // Empties the block again, since BuildRasterJobHeader leaves the header in it and the next
    // piece written would carry it along.
    pdev_->block.cursor = pdev_->block.base;
    pdev_->block.count = 0;
    return header;
  }

  // Fills the spool buffer up to a few bytes, so that the next write hands
  // it to WritePrinter.
  void NearlyFullSpool() {
    // Two bytes stay free. Even the two-byte abort reset then reaches WritePrinter, so the failure
    // armed by a test is sure to be met.
    pdev_->spool.cursor = pdev_->spool.base + kSpoolBufferSize - 2;
    pdev_->spool.count = kSpoolBufferSize - 2;
  }
};

TEST_F(RasterFramingTest, SecureJobStartByteForByte) {
  OpenRaster();
  DEVMODEW &pub = pdev_->devmode.pub;
  qxpt::DevModePrivate &priv = pdev_->devmode.priv;
  // Job type 2 is the secure job and 1 the proof job. Both send the number as a password of four
  // digits, so 42 becomes 0042.
  priv.jobType = 2;
  priv.jobNumberEnteredPrint = 42;
  // Code 6 is transparency, which is set for trays 1 to 4. The other media codes tested name tray
  // 5 too.
  priv.mediaTypeCode = 6;
  pub.dmYResolution = 1200;
  // Bit 0 of the quality code turns 1200 dpi into V1200; with code 2 the same resolution is sent
  // as plain 1200.
  pdev_->qualityCode = 1;
  // The two copy counts go to different places: pdev_->copies to the PJL COPIES line, dmCopies to
  // the PCL copies command.
  pdev_->copies = 2;
  pub.dmCopies = 2;
  KeepJobName("Quarterly");
  ASSERT_TRUE(WriteRasterJobStart(pdev_));
  EXPECT_EQ(pdev_->block.count, 0u);
  EXPECT_EQ(pdev_->block.cursor, pdev_->block.base);
  // The escape literals are split before "E" because E is a hex digit and would be read as part of
  // \x1b. The three bytes of the colour treatment are given with their length, since the zero byte
  // would otherwise end the string early.
  const std::string expected = kUel +
                               "@PJL QELSECURE PASSWORD=0042\n"
                               "@PJL JOB NAME = \"Quarterly\"\n"
                               "GOOD\n"
                               "@PJL SET QELPAPERSIZECHECK=ENABLE\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET DENSITY=3\n"
                               "@PJL SET QELMEDIAINTRAY1=TRANSPARENCY\n"
                               "@PJL SET QELMEDIAINTRAY2=TRANSPARENCY\n"
                               "@PJL SET QELMEDIAINTRAY3=TRANSPARENCY\n"
                               "@PJL SET QELMEDIAINTRAY4=TRANSPARENCY\n"
                               "@PJL SET QELAUTOTRAYSWITCH=ON\n"
                               "@PJL SET RESOLUTION=V1200\n"
                               "\n"
                               "@PJL SET COPIES=2\n"
                               "@PJL SET LPARM:PCL QELTRUEBLACK=ON\n"
                               "@PJL ENTER LANGUAGE=PCL\n"
                               // Reset, raster compression off, copies, orientation,
                               // source, A4, simplex.
                               "\x1b" "E\x1b*r0F\x1b&l2X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"
                               // Three-plane CMY, colour treatment 0, render algorithm 3,
                               // white and black entries, foreground.
                               "\x1b*r-3U\x1b*o3W" +
                               std::string("\x06\x04\x00", 3) +
                               "\x1b*t3J\x1b*v255a255b255c0I\x1b*v0a0b0c1I\x1b*v1S";
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(pdev_->commands.paletteFormat, 7);
}

TEST_F(RasterFramingTest, HeaderLines) {
  OpenRaster();
  // Each edit changes the reference job, then the header must contain the texts in present and
  // none of those in absent. Density 0 to 4 is sent as 1 to 5 and 9 falls back to 3; media code 9
  // falls back to MEDIUMLIGHT, the name for code 2.
  struct Case {
    const char *name;
    std::function<void(PDEV *)> edit;
    std::vector<std::string> present, absent;
  } const cases[] = {
      {"no job name", [](PDEV *) {}, {"@PJL JOB NAME = \"\"\n"}, {"PASSWORD"}},
      {"proof job", [](PDEV *p) { p->devmode.priv.jobType = 1, p->devmode.priv.jobNumberEnteredPrint = 7; },
       {kUel + "@PJL QELPROOF PASSWORD=0007\n@PJL JOB NAME = \"\"\nGOOD\n"}, {"QELSECURE"}},
      {"manual feed", [](PDEV *p) { p->devmode.pub.dmDefaultSource = 4; }, {"@PJL SET MANUALFEED=ON\n"}, {}},
      {"density 0", [](PDEV *p) { p->devmode.priv.rasterDensity = 0; }, {"@PJL SET DENSITY=1\n"}, {}},
      {"density 1", [](PDEV *p) { p->devmode.priv.rasterDensity = 1; }, {"@PJL SET DENSITY=2\n"}, {}},
      {"density 3", [](PDEV *p) { p->devmode.priv.rasterDensity = 3; }, {"@PJL SET DENSITY=4\n"}, {}},
      {"density 4", [](PDEV *p) { p->devmode.priv.rasterDensity = 4; }, {"@PJL SET DENSITY=5\n"}, {}},
      {"density 9", [](PDEV *p) { p->devmode.priv.rasterDensity = 9; }, {"@PJL SET DENSITY=3\n"}, {}},
      {"light media in five trays", [](PDEV *p) { p->devmode.priv.mediaTypeCode = 1; },
       {"@PJL SET QELMEDIAINTRAY1=LIGHT\n@PJL SET QELMEDIAINTRAY2=LIGHT\n@PJL SET QELMEDIAINTRAY3=LIGHT\n"
        "@PJL SET QELMEDIAINTRAY4=LIGHT\n@PJL SET QELMEDIAINTRAY5=LIGHT\n@PJL SET QELAUTOTRAYSWITCH"},
       {}},
      {"media 3", [](PDEV *p) { p->devmode.priv.mediaTypeCode = 3; }, {"INTRAY5=MEDIUM\n"}, {}},
      {"media 4", [](PDEV *p) { p->devmode.priv.mediaTypeCode = 4; }, {"INTRAY5=MEDIUMHEAVY\n"}, {}},
      {"media 5", [](PDEV *p) { p->devmode.priv.mediaTypeCode = 5; }, {"INTRAY5=HEAVY\n"}, {}},
      {"media 2", [](PDEV *p) { p->devmode.priv.mediaTypeCode = 2; }, {"INTRAY5=MEDIUMLIGHT\n"}, {}},
      {"media 9", [](PDEV *p) { p->devmode.priv.mediaTypeCode = 9; }, {"INTRAY5=MEDIUMLIGHT\n"}, {}},
      {"tray switch off", [](PDEV *p) { p->devmode.priv.automaticTraySelection = 0; },
       {"@PJL SET QELAUTOTRAYSWITCH=OFF\n"}, {}},
      {"resolution not given", [](PDEV *p) { p->devmode.pub.dmFields &= ~DM_YRESOLUTION, p->devmode.pub.dmYResolution = 1200; },
       {"@PJL SET RESOLUTION=600\n\n@PJL SET COPIES=1\n"}, {}},
      {"300 dpi", [](PDEV *p) { p->devmode.pub.dmYResolution = 300; }, {"@PJL SET RESOLUTION=300\n\n"}, {}},
      {"1200 dpi without the fine bit", [](PDEV *p) { p->devmode.pub.dmYResolution = 1200, p->qualityCode = 2; },
       {"@PJL SET RESOLUTION=1200\n\n"}, {"V1200"}},
      {"copies", [](PDEV *p) { p->copies = 12; }, {"@PJL SET COPIES=12\n"}, {}},
      {"true black off", [](PDEV *p) { p->devmode.priv.trueBlackFlag = 1; },
       {"@PJL SET LPARM:PCL QELTRUEBLACK=OFF\n@PJL ENTER LANGUAGE=PCL\n"}, {}},
  };
  const qxpt::DriverDevMode reference = pdev_->devmode;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->devmode = reference;
    // These two live outside the DEVMODE, so restoring the reference doesn't undo what an earlier
    // case did to them.
    pdev_->qualityCode = 0;
    pdev_->copies = 1;
    c.edit(pdev_);
    std::string header = Header();
    EXPECT_EQ(header.rfind(kUel, 0), 0u);
    // The language switch must be the very end of the header, because a PJL line after it would be
    // taken as PCL.
    EXPECT_EQ(header.size() - header.rfind(kEnter), kEnter.size());
    for (const std::string &text : c.present) EXPECT_NE(header.find(text), std::string::npos) << header;
    for (const std::string &text : c.absent) EXPECT_EQ(header.find(text), std::string::npos) << header;
  }
}

TEST_F(RasterFramingTest, HeaderGoesAtTheBlockCursorAndQuotesTheJobName) {
  OpenRaster();
  // The job name comes from the application: a quote or a line end in it
  // must not end the value or start a PJL command of its own.
  KeepJobName("a\"b\n@PJL SET COPIES=99");
  const char kept[] = "kept";
  // Four bytes already wait in the block. The header must follow them and leave them as they are.
  std::memcpy(pdev_->block.cursor, kept, 4);
  pdev_->block.cursor += 4;
  pdev_->block.count = 4;
  DWORD length = BuildRasterJobHeader(pdev_);
  std::string all(reinterpret_cast<const char *>(pdev_->block.base), pdev_->block.count);
  // The returned length covers the header alone, while the block count includes the four earlier
  // bytes.
  EXPECT_EQ(all.size(), 4 + length);
  EXPECT_EQ(all.substr(0, 4 + kUel.size()), "kept" + kUel);
  EXPECT_NE(all.find("@PJL JOB NAME = \"a'b @PJL SET COPIES=99\"\nGOOD\n"), std::string::npos) << all;
}

TEST_F(RasterFramingTest, JobSetupOrientationSourcePaperAndDuplex) {
  OpenRaster();
  // Each row changes the reference job and gives the complete PCL set-up expected. The orientation
  // command is 0 for portrait, 1 for landscape, 2 and 3 for the same turned by 180 degrees.
  struct Case {
    const char *name;
    // On a model with this flag, papers 272 to 274 follow their own orientation rules and use
    // source command 4 whatever source the job asks for. Other papers keep the usual rules, and so
    // do these envelopes on a model without the flag.
    bool envMode;
    // The paper code picks both the page size and the text length: 26 and 68 for A4, 2 and 64 for
    // paper 1, 129 and 106 for paper 269. An unlisted code such as 4321 is sent as A4.
    SHORT paper;
    DWORD landscape;
    // Value 2 means that the paper is fed turned, which adds a half turn: portrait goes from 0 to
    // 2 and landscape from 1 to 3. Envelope 7 goes from 3 to 1 instead, and gets the extra offset
    // command -226Z.
    SHORT rowFlags;
    SHORT direction;  // landscape direction flag
    // When false, the source value is ignored: the case with source 4 still sends 1H and not the
    // 2H of manual feed.
    bool sourceGiven;
    // Windows source numbers are translated, not passed on: 4 gives 2H, 257 gives 4H, 258 gives
    // 6H, 259 gives 5H, 260 gives 9H and 261 gives 1H.
    SHORT source;
    // The command is one less than the DEVMODE value: simplex 1 gives 0S, long edge 2 gives 1S,
    // short edge 3 gives 2S.
    SHORT duplex;
    bool copiesGiven;
    // Only the low 12 bits are sent: 0x1003 & 0xFFF = 3. If the field isn't given, 5 is ignored
    // and one copy is sent.
    SHORT copies;
    std::string setup;
  } const cases[] = {
      {"portrait", false, 9, 0, 0, 1, true, 1, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"portrait, paper fed turned", false, 9, 0, 2, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l2O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"landscape", false, 9, 1, 0, 1, true, 1, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l1O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"landscape the other way", false, 9, 1, 0, 0, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l3O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"landscape, paper fed turned", false, 9, 1, 2, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l3O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"manual feed", false, 1, 0, 0, 1, true, 4, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l2H\x1b&l2a4d1e64F\x1b&l0S"},
      {"source 7", false, 9, 0, 0, 1, true, 7, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l7H\x1b&l26a4d1e68F\x1b&l0S"},
      {"source 257", false, 9, 0, 0, 1, true, 257, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l4H\x1b&l26a4d1e68F\x1b&l0S"},
      {"source 258", false, 9, 0, 0, 1, true, 258, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l6H\x1b&l26a4d1e68F\x1b&l0S"},
      {"source 259", false, 9, 0, 0, 1, true, 259, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l5H\x1b&l26a4d1e68F\x1b&l0S"},
      {"source 260", false, 9, 0, 0, 1, true, 260, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l9H\x1b&l26a4d1e68F\x1b&l0S"},
      {"source 261", false, 9, 0, 0, 1, true, 261, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"source not given", false, 9, 0, 0, 1, false, 4, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"long-edge duplex", false, 9, 0, 0, 1, true, 1, 2, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l1S"},
      {"short-edge duplex", false, 9, 0, 0, 1, true, 1, 3, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l2S"},
      {"copies in 12 bits", false, 9, 0, 0, 1, true, 1, 1, true, 0x1003,
       "\x1b" "E\x1b*r0F\x1b&l3X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"copies not given", false, 9, 0, 0, 1, true, 1, 1, false, 5, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"paper not in the table", false, 4321, 0, 0, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"custom paper", false, 256, 0, 0, 1, true, 1, 1, true, 1, "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l101a4d1e68F\x1b&l0S"},
      {"tabloid extra", false, 269, 0, 0, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l129a4d1e106F\x1b&l0S"},
      // Envelope-mode models feed the envelopes 272-274 from tray 4 only.
      {"envelope 7 portrait", true, 274, 0, 0, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l3O\x1b&l4H\x1b&l137a4d1e68F\x1b&l0S"},
      {"envelope 7 fed turned", true, 274, 0, 2, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l1O\x1b&l4H\x1b&l137a4d1e68F\x1b&l-226Z\x1b&l0S"},
      {"envelope 7 landscape", true, 274, 1, 0, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l4H\x1b&l137a4d1e68F\x1b&l0S"},
      {"envelope 7 landscape the other way", true, 274, 1, 0, 0, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l2O\x1b&l4H\x1b&l137a4d1e68F\x1b&l-226Z\x1b&l0S"},
      {"envelope 5 portrait", true, 272, 0, 0, 1, false, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l2O\x1b&l4H\x1b&l135a4d1e68F\x1b&l0S"},
      {"envelope 5 fed turned", true, 272, 0, 2, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l4H\x1b&l135a4d1e68F\x1b&l0S"},
      {"envelope 6 landscape", true, 273, 1, 0, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l3O\x1b&l4H\x1b&l136a4d1e68F\x1b&l0S"},
      {"envelope 6 landscape the other way", true, 273, 1, 0, 0, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l1O\x1b&l4H\x1b&l136a4d1e68F\x1b&l0S"},
      {"A4 on an envelope-mode model", true, 9, 0, 0, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l0O\x1b&l1H\x1b&l26a4d1e68F\x1b&l0S"},
      {"envelope 7 on another model", false, 274, 0, 2, 1, true, 1, 1, true, 1,
       "\x1b" "E\x1b*r0F\x1b&l1X\x1b&l2O\x1b&l1H\x1b&l137a4d1e68F\x1b&l0S"},
  };
  // The flag belongs to the model record, which the DEVMODE copy below doesn't restore, so each
  // case sets or clears it explicitly.
  qxpt::ModelRecord &model = OwnModel();
  const qxpt::DriverDevMode reference = pdev_->devmode;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Also brings back the dmFields bits that an earlier case cleared.
    pdev_->devmode = reference;
    DEVMODEW &pub = pdev_->devmode.pub;
    if (c.envMode) model.flags |= qxpt::kFlagEnvMode;
    else model.flags &= ~DWORD(qxpt::kFlagEnvMode);
    pub.dmPaperSize = c.paper;
    pdev_->landscape = c.landscape;
    pdev_->paper.rowFlags = c.rowFlags;
    pdev_->devmode.priv.landscapeDirectionFlag = c.direction;
    if (!c.sourceGiven) pub.dmFields &= ~DM_DEFAULTSOURCE;
    pub.dmDefaultSource = c.source;
    pub.dmDuplex = c.duplex;
    if (!c.copiesGiven) pub.dmFields &= ~DM_COPIES;
    pub.dmCopies = c.copies;
    EXPECT_EQ(JobSetup(), c.setup);
  }
}

TEST_F(RasterFramingTest, PageStartResolutionAndSide) {
  OpenRaster();
  // The same number goes into the unit of measure and the raster resolution. 300, 600 and 1200 are
  // sent as they are, 2400 becomes 1200, and a resolution not given becomes 600 even though the
  // field holds 300.
  struct Case {
    const char *name;
    bool resolutionGiven;
    SHORT resolution;
    // A simplex job gets no side command at all; with 2 or 3 one follows the resolution.
    SHORT duplex;
    // The side is chosen for page 1 alone. Later pages send 0G, the next side, and ignore
    // backSideFirst.
    DWORD page;
    // Bit 0 decides: 1 starts on the back with 2G, while 2 has that bit clear and starts on the
    // front with 1G.
    SHORT backSideFirst;
    std::string bytes;
  } const cases[] = {
      {"simplex 600 dpi", true, 600, 1, 1, 0, "\x1b&u600D\x1b*t600R"},
      {"300 dpi", true, 300, 1, 1, 0, "\x1b&u300D\x1b*t300R"},
      {"1200 dpi", true, 1200, 1, 1, 0, "\x1b&u1200D\x1b*t1200R"},
      {"any other resolution", true, 2400, 1, 1, 0, "\x1b&u1200D\x1b*t1200R"},
      {"resolution not given", false, 300, 1, 1, 0, "\x1b&u600D\x1b*t600R"},
      {"duplex, first page on the front", true, 600, 2, 1, 0, "\x1b&u600D\x1b*t600R\x1b&a1G"},
      {"duplex, first page on the back", true, 600, 3, 1, 1, "\x1b&u600D\x1b*t600R\x1b&a2G"},
      {"duplex, other bits of the back-side word", true, 600, 2, 1, 2, "\x1b&u600D\x1b*t600R\x1b&a1G"},
      {"duplex, a later page", true, 600, 2, 2, 1, "\x1b&u600D\x1b*t600R\x1b&a0G"},
  };
  const qxpt::DriverDevMode reference = pdev_->devmode;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->devmode = reference;
    DEVMODEW &pub = pdev_->devmode.pub;
    if (!c.resolutionGiven) pub.dmFields &= ~DM_YRESOLUTION;
    pub.dmYResolution = c.resolution;
    pub.dmDuplex = c.duplex;
    pdev_->pageCounter = c.page;
    pdev_->devmode.priv.backSideFirst = c.backSideFirst;
    EXPECT_TRUE(WriteRasterPageStart(pdev_));
    // The piece has been handed on to the spool buffer, so nothing may remain in the block.
    EXPECT_EQ(pdev_->block.count, 0u);
    EXPECT_EQ(Take(), c.bytes);
  }
}

TEST_F(RasterFramingTest, BandStartPositionsTheBandOnThePage) {
  OpenRaster();
  // Binding on the first edge: the page origin is (margin, offset) plus
  // the paper's own offset across.
  PlacementState &place = pdev_->placement;
  pdev_->nupState = 0;
  pdev_->firstPageOrientation = DMORIENT_PORTRAIT;
  pdev_->devmode.priv.pageLayoutMode = 0;
  pdev_->devmode.priv.manualDuplex = 0;
  pdev_->resolution = 600;
  // These are the full band sizes in pixels; the width appears in each raster start as 4960s.
  pdev_->band.width = 4960;
  pdev_->band.height = 7016;
  struct Case {
    const char *name;
    SHORT paper;
    DWORD landscape;
    // Counted in groups of eight pixel rows. 32 groups done put the band at y = 256, and 16
    // pending make it 128 rows high. On a landscape page the groups run across: 5 done add 40 to
    // x, 150 + 40 = 190, and the height is the whole 7016.
    DWORD rowsDone, rowsPending;
    // In portrait x is margin plus paper offset, 120 + 30 = 150, and the binding offset is added
    // to y: 5 x 8 + 60 = 100.
    INT margin, offset, paperOffset;
    // Half the difference is taken off x to centre the paper: -60 is -120 pixels at 600 dpi, so x
    // = 150 + 60 = 210. A difference of 100 gives 0 - 100 = -100. Papers 256, 263 and 264 use it;
    // A4 doesn't.
    INT widthDelta;  // 1/300 inch
    // Bit 0x80 changes the compression command from "*b5M" to "/b5M" and leaves the rest of the
    // band start alone.
    WORD detail;
    std::string bytes;
  } const cases[] = {
      {"first band", 9, 0, 0, 16, 120, 0, 30, 0, 0, "\x1b*p150x0Y\x1b*r128t4960s1A\x1b*b5M"},
      {"third band", 9, 0, 32, 16, 120, 0, 30, 0, 0, "\x1b*p150x256Y\x1b*r128t4960s1A\x1b*b5M"},
      {"binding offset down the page", 9, 0, 5, 4, 0, 60, 0, 0, 0, "\x1b*p0x100Y\x1b*r32t4960s1A\x1b*b5M"},
      {"landscape bands step across", 9, 1, 5, 4, 120, 0, 30, 0, 0, "\x1b*p190x0Y\x1b*r7016t4960s1A\x1b*b5M"},
      // The geometry keeps the custom width less the row's (the largest size).
      {"custom paper narrower than its row", 263, 0, 0, 16, 120, 0, 30, -60, 0, "\x1b*p210x0Y\x1b*r128t4960s1A\x1b*b5M"},
      {"custom envelope", 264, 0, 0, 16, 120, 0, 30, -60, 0, "\x1b*p210x0Y\x1b*r128t4960s1A\x1b*b5M"},
      {"a shift past the left edge keeps its sign", 256, 0, 0, 16, 0, 0, 0, 100, 0, "\x1b*p-100x0Y\x1b*r128t4960s1A\x1b*b5M"},
      {"a difference on a listed paper is not used", 9, 0, 0, 16, 120, 0, 30, -60, 0,
       "\x1b*p150x0Y\x1b*r128t4960s1A\x1b*b5M"},
      {"TIFF runs on pixels", 9, 0, 0, 16, 120, 0, 30, 0, 0x80, "\x1b*p150x0Y\x1b*r128t4960s1A\x1b/b5M"},
  };
  const qxpt::DriverDevMode reference = pdev_->devmode;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->devmode = reference;
    pdev_->devmode.pub.dmPaperSize = c.paper;
    pdev_->devmode.priv.detailFlags = c.detail;
    pdev_->landscape = c.landscape;
    pdev_->raster.rowsDone = c.rowsDone;
    pdev_->raster.rowsPending = c.rowsPending;
    place.bindingState = 1;
    place.bindingMargin = static_cast<SHORT>(c.margin);
    place.bindingOffset = c.offset;
    place.paperOffsetUpright = c.paperOffset;
    // An impossible origin, so that a band start which used the stored value instead of working it
    // out from the binding fields would show in the bytes.
    place.pageOrigin = {-999, -999};
    pdev_->longPaperDeltaWidth = c.widthDelta;
    EXPECT_TRUE(WriteRasterBandStart(pdev_));
    EXPECT_EQ(pdev_->block.count, 0u);
    EXPECT_EQ(Take(), c.bytes);
  }
}

TEST_F(RasterFramingTest, PageEndJobEndAndAbortReset) {
  OpenRaster();
  EXPECT_TRUE(WriteRasterPageEnd(pdev_));
  EXPECT_EQ(Take(), "\x1b*r0C\x1b*v0O\f");
  EXPECT_TRUE(WriteRasterJobEnd(pdev_));
  // The reset ends PCL before the exit sequence, and the end-of-job line stands between two exit
  // sequences so that it is read as PJL.
  EXPECT_EQ(Take(), "\x1b" "E" + kUel + "@PJL EOJ NAME = \"End \"\n" + kUel);
  EXPECT_EQ(pdev_->block.count, 0u);
  // The reset goes to the spool buffer alone: a piece waiting in the block
  // buffer stays there.
  pdev_->block.cursor[0] = 'x';
  // Cursor and count move together, so this looks like a real one-byte piece that hasn't been sent
  // yet.
  ++pdev_->block.cursor;
  pdev_->block.count = 1;
  EXPECT_TRUE(WriteAbortReset(pdev_));
  EXPECT_EQ(Take(), "\x1b" "E");
  EXPECT_EQ(pdev_->block.count, 1u);
  // The flag marks a failed write; sending the reset successfully must not set it.
  EXPECT_EQ(pdev_->flags & kPdevAbort, 0u);
}

TEST_F(RasterFramingTest, FailedWriteReturnsFalseAndSetsTheAbortFlag) {
  // The writers share one signature, so each can be put through the same failure.
  const std::pair<const char *, BOOL (*)(PDEV *)> writers[] = {
      {"job start", WriteRasterJobStart}, {"page start", WriteRasterPageStart}, {"band start", WriteRasterBandStart},
      {"page end", WriteRasterPageEnd},   {"job end", WriteRasterJobEnd},       {"abort reset", WriteAbortReset},
  };
  for (const auto &[name, writer] : writers) {
    SCOPED_TRACE(name);
    // Set up again for each writer, because the one before ended with the abort flag set.
    OpenRaster();
    NearlyFullSpool();
    // Fails the next WritePrinter call, which the nearly full spool buffer forces during the
    // write.
    PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
    EXPECT_FALSE(writer(pdev_));
    EXPECT_TRUE(pdev_->flags & kPdevAbort);
    // Nothing of the failed piece waits to go out ahead of the next one.
    EXPECT_EQ(pdev_->block.count, 0u);
    // The block is emptied on failure too. Bytes left in it would be sent in front of the next
    // piece.
    EXPECT_EQ(pdev_->block.cursor, pdev_->block.base);
    // Disarmed before the loop sets up the next writer, so that the set-up isn't hit by it.
    PlatFailSpoolCall("WritePrinter", 0, 0);
  }
}

TEST_F(RasterFramingTest, ColourSetupFailureFailsTheJobStart) {
  OpenRaster();
  // The job start's own block fits; the spool buffer then fills while the
  // colour set-up is written, and that write fails.
  const std::string header = Header();
  // Leaves room for the header and 60 bytes. The reference job's PCL set-up takes 40 of them, so
  // the first block fits, and the 52 bytes of the colour set-up then overflow the remaining 20.
  pdev_->spool.count = static_cast<DWORD>(kSpoolBufferSize - header.size() - 60);
  pdev_->spool.cursor = pdev_->spool.base + pdev_->spool.count;
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  EXPECT_FALSE(WriteRasterJobStart(pdev_));
  EXPECT_TRUE(pdev_->flags & kPdevAbort);
}

} // namespace
} // namespace qxtest

namespace qxtest {
namespace {

class CustomPaperGeometryTest : public RendererTest {};

// Enables the same user paper at two widths and compares the differences kept in the PDEV.
// Comparing them with each other avoids depending on the printable width of the paper row.
TEST_F(CustomPaperGeometryTest, WidthDifferenceToThePaperRowIsKept) {
  WriteCaches(kModelA);
  // A user paper prints on the custom row 263, the model's largest size.
  // Two widths 300 dots (254 x 0.1 mm) apart keep differences to the row's
  // printable width that are 300 apart as well, both below zero.
  auto widthDelta = [&](SHORT width) {
    qxpt::DriverDevMode dm = DefaultRecord(kModelA);
    dm.pub.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    // A paper code that the driver replaces: the PDEV must come back with 263.
    dm.pub.dmPaperSize = 400;
    dm.pub.dmPaperWidth = width;
    dm.pub.dmPaperLength = 2970;
    PDEV *pdev = Enable(kModelA, &dm.pub);
    EXPECT_NE(pdev, nullptr);
    // The lambda returns a value, so a fatal ASSERT can't be used in it. The EXPECT records the
    // failure and this return avoids the null pointer.
    if (!pdev) return 0;
    EXPECT_EQ(pdev->devmode.pub.dmPaperSize, 263);
    // Read before Disable, after which the PDEV may no longer be used.
    INT delta = pdev->longPaperDeltaWidth;
    Disable(pdev);
    return delta;
  };
  INT narrow = widthDelta(1778), wide = widthDelta(2032);
  EXPECT_EQ(wide - narrow, 300);
  // The narrow paper is 300 below the wide one, so checking the wide one covers both.
  EXPECT_LT(wide, 0);
}

} // namespace
} // namespace qxtest
