// The PJL job header and PCL job set-up of a vector job, and its value-code
// resources, read back from the printer's port.
#include <algorithm>
#include <cstring>
#include <functional>

#include "job_framing.h"
#include "job_framing_fixture.h"
#include "job_header.h"
#include "value_codes.h"

namespace qxtest {
namespace {

// The universal exit sequence that PJL uses to leave a printer language. It opens the header and
// also closes each binary resource.
const std::string kUel = "\x1b%-12345X";

// Compares whole lines, not parts of them. A command that merely appears inside a quoted value
// therefore does not count as present, and the checks for absent lines depend on that.
bool Has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Widens the text character by character and cuts it to capacity - 1, so the terminator always
// fits. The capacity must be at least 1, and plain ASCII is expected.
void SetWide(WCHAR *field, size_t capacity, const char *text) {
  size_t i = 0;
  for (; text[i] && i + 1 < capacity; ++i) field[i] = static_cast<WCHAR>(text[i]);
  field[i] = 0;
}

// The PJL part of a job, up to and including the language switch.
std::string PjlPart(const std::string &job) {
  const std::string enter = "@PJL ENTER LANGUAGE=PCL\n";
  size_t at = job.find(enter);
  // Without the language switch the whole job is returned, so a failed comparison shows everything
  // that was written.
  return at == std::string::npos ? job : job.substr(0, at + enter.size());
}

class JobHeaderTest : public JobFramingTest {
protected:
  // A reference job on the model, the header written; the whole output.
  std::string Header(const WCHAR *model, const std::function<void()> &edit = {}) {
    // A failed Open has already recorded its failure; the empty string stops the header writer
    // from running on a null PDEV.
    if (!Open(model)) return {};
    Reference();
    Keep(pdev_->jobItems.documentName, "Report");
    Keep(pdev_->jobItems.appName, "Writer");
    // The edit runs after the reference fields and the two default texts are in place, so it can
    // override any of them, and before the header is written, so its changes take effect.
    if (edit) edit();
    EXPECT_TRUE(WriteVectorJobHeader(pdev_));
    // Output ends the document, so the job is finished after one header. A further call to Header
    // starts again through Open with fresh reference values.
    return Output();
  }
};

TEST_F(JobHeaderTest, ReferenceHeaderByteForByte) {
  std::string job = Header(kModelA, [&] {
    OSVERSIONINFOA &os = pdev_->jobItems.osVersion;
    os.dwMajorVersion = 6;
    os.dwMinorVersion = 1;
    os.dwBuildNumber = 7601;
    std::strcpy(os.szCSDVersion, "Service Pack 1");
    SetWide(pdev_->devmode.priv.modelName, 32, "Varnoth QX-C3500 PCL");
    // TRAY.1234_M_D: trays 1-4, the multi-purpose tray and 'D'.
    ASSERT_EQ(pdev_->model->intrayType, 0x802Fu);
  });
  const std::string expected = kUel +
                               "@PJL JOB NAME = \"Report\"\n"
                               "@PJL QELAUXJOBINFO DATA=\"ApplicationName=Writer\"\n"
                               "@PJL RDYMSG DISPLAY = \"\"\n"
                               "@PJL COMMENT OS Version   : Windows NT 6.1 Build 7601 Service Pack 1\n"
                               "@PJL COMMENT Product Name : QEL PCL5c Printer Driver\n"
                               "@PJL COMMENT Device Name  : Varnoth QX-C3500 PCL\n"
                               "@PJL COMMENT Version      : 1.0.7\n"
                               "@PJL COMMENT Build Date   : 2008/11/07 (Fri) 16:45:11\n"
                               "@PJL SET QELPAPERSIZECHECK=ENABLE\n"
                               "@PJL SET QELCUPAPERSIZECHECK=ENABLE\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET QELXDIMENSIONMILLIMETER=210\n"
                               "@PJL SET QELYDIMENSIONMILLIMETER=297\n"
                               "@PJL SET INTRAY2SIZE=A4\n"
                               "@PJL SET INTRAY3SIZE=A4\n"
                               "@PJL SET INTRAY5SIZE=A4\n"
                               "@PJL SET INTRAY6SIZE=A4\n"
                               "@PJL SET INTRAY1SIZE=A4\n"
                               "@PJL SET QELMEDIAINTRAY2=MEDIUM\n"
                               "@PJL SET QELMEDIATYPEINTRAY2=PLAIN\n"
                               "@PJL SET MEDIASRCMANUAL=2\n"
                               "@PJL SET MEDIASRCINTRAY1=4\n"
                               "@PJL SET MEDIASRCINTRAY2=1\n"
                               "@PJL SET MEDIASRCINTRAY3=5\n"
                               "@PJL SET MEDIASRCINTRAY4=6\n"
                               "@PJL SET MEDIASRCINTRAY5=20\n"
                               "@PJL SET MEDIASRCINTRAY6=21\n"
                               "@PJL SET MEDIASRCINTRAY7=22\n"
                               "@PJL SET QTY=1\n"
                               "@PJL SET COPIES=1\n"
                               "@PJL SET QELRESOLUTION=X600Y600LEVEL2\n"
                               "@PJL SET LPARM:PCL QELPRINTMARGIN=INCH1D6\n"
                               "@PJL SET ECONOMODE=OFF\n"
                               "@PJL SET OUTBIN=UPPER\n"
                               "@PJL SET QELSTAPLER=OFF\n"
                               "@PJL SET QELSADDLESTITCH=OFF\n"
                               "@PJL SET QELPUNCH=OFF\n"
                               "@PJL SET QELAUTOTRAYSWITCH=ON\n"
                               "@PJL SET RENDERMODE=COLOR\n"
                               "@PJL SET LPARM:PCL QELCOLORSCREEN=NORMAL\n"
                               "@PJL SET QELCOLORROUTE=ASIC\n"
                               "@PJL SET QELBKGENERATEMODE=IMAGE1GRAPHIC1\n"
                               "@PJL SET QELTEXTBKGENERATEMODE=AUTO\n"
                               "@PJL SET LPARM:PCL QELTRUEBLACK=ON\n"
                               "@PJL SET LPARM:PCL QELGRAPHICTRUEBLACK=ON\n"
                               "@PJL SET LPARM:PCL QELTEXTTRUEBLACK=ON\n"
                               "@PJL SET LPARM:PCL QELPENWIDTHADJUST=OFF\n"
                               "@PJL SET QELDRUMCLEANINGMODE=OFF\n"
                               "@PJL ENTER LANGUAGE=PCL\n";
  EXPECT_EQ(PjlPart(job), expected);
  // The PCL job set-up: reset, raster compression off, the HP-GL/2 start,
  // then resolution, copies merged into the simplex escape.
  std::string pcl = job.substr(std::min(expected.size(), job.size()));
  // A search backwards from position 0 can match only at the start, so this tests a prefix. The
  // literal is split after \x1b because E is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(pcl.rfind("\x1b" "E\x1b*r0F\x1b%0BINPC0,255,255,255PC1,0,0,0SP1PP1SB1LO21WU0PW0.05TR0", 0), 0u);
  const std::string tail = "\x1b&u600D\x1b*t600R\x1b&l1x0S";
  // The sizes are unsigned, so a shorter text would wrap the subtraction below to a huge offset.
  // The assertion stops the test first.
  ASSERT_GE(pcl.size(), tail.size());
  EXPECT_EQ(pcl.substr(pcl.size() - tail.size()), tail);
  // The exact comparisons leave the middle of the PCL part unchecked; decoding the whole job at
  // least requires that all of it can be parsed.
  EXPECT_NO_THROW(qxdecode::Decode(job));
}

TEST_F(JobHeaderTest, Variants) {
  // One deviation from the reference job: the edit makes the change, every line in present must be
  // in the header, and no line in absent may be.
  struct Variant {
    const char *name;
    std::function<void(PDEV *)> edit;
    std::vector<std::string> present, absent;
  };
  const Variant variants[] = {
      {"secure job: stored job name, zero-padded number, kept once",
       [&](PDEV *p) {
         // The number 7 is padded to four digits, 0007. The name kept by KeepJobName replaces the
         // document name, and the three copies asked for must not show: both counts are expected
         // to be 1.
         p->devmode.priv.jobType = 2;
         p->devmode.priv.jobNumberEnteredPrint = 7;
         p->copies = 3;
         KeepJobName("Payroll");
       },
       {"@PJL QELSECURE PASSWORD=0007 PERMANENT=ONCE", "@PJL JOB NAME = \"Payroll\"", "@PJL SET QTY=1",
        "@PJL SET COPIES=1"},
       {"@PJL JOB NAME = \"Report\""}},
      {"proof job with one copy, kept",
       [&](PDEV *p) {
         // No job name is kept here, so the name line is expected with an empty value even though
         // the document is called "Report".
         p->devmode.priv.jobType = 1;
         p->devmode.priv.jobNumberEnteredPrint = 1234;
         p->devmode.priv.printTimePrompt = 0x4;
       },
       {"@PJL QELPROOF PASSWORD=1234 PERMANENT=ON", "@PJL JOB NAME = \"\"", "@PJL SET QTY=1", "@PJL SET COPIES=1"},
       {}},
      {"spooling to the hard disk",
       [&](PDEV *p) {
         // Both fields are set together, the installed option and the detail flag, and the spool
         // line is expected for the pair.
         p->devmode.priv.installedOptions = 0x2;
         p->devmode.priv.detailFlags = 0x40;
       },
       {"@PJL QELSPOOL MODE=ALL"},
       {}},
      {"no Windows version", [&](PDEV *) {}, {"@PJL COMMENT OS Version   : Windows NT 0.0 Build 0 "}, {}},
      {"five collated copies",
       [&](PDEV *p) {
         // Collated copies are counted as sets: five sets of one copy each. The next variant
         // leaves collation off, and the 5 moves from QTY to COPIES.
         p->copies = 5;
         p->devmode.priv.collateDriver = 1;
       },
       {"@PJL SET QTY=5", "@PJL SET COPIES=1"},
       {}},
      {"five uncollated copies",
       [&](PDEV *p) { p->copies = 5; },
       {"@PJL SET QTY=1", "@PJL SET COPIES=5"},
       {}},
      {"printer collation from dmCollate",
       [&](PDEV *p) {
         // Collation is asked for through dmCollate along with a detail flag, not through
         // collateDriver, and must give the same split as the driver's own: two sets of one copy.
         p->copies = 2;
         p->devmode.priv.detailFlags = 0x10;
         p->devmode.pub.dmCollate = 1;
       },
       {"@PJL SET QTY=2", "@PJL SET COPIES=1"},
       {}},
      {"custom paper in inches: 216 x 279 mm",
       [&](PDEV *p) {
         // DEVMODE lengths are tenths of a millimetre. 2160 is 216 mm or 8.50 inches, and 2790 is
         // 279 mm or 10.98 inches, printed as 11.0. Setting paperValue to 1 goes with the inch
         // lines, so the millimetre line must be gone.
         p->devmode.pub.dmPaperSize = 256;
         p->devmode.pub.dmPaperWidth = 2160;
         p->devmode.pub.dmPaperLength = 2790;
         p->jobItems.paperValue = 1;
       },
       {"@PJL SET QELUNITOFMEASURE=INCH", "@PJL SET QELXDIMENSIONINCH=8.5", "@PJL SET QELYDIMENSIONINCH=11.0",
        "@PJL SET QELCUPAPERSIZECHECK=ENABLE", "@PJL SET INTRAY2SIZE=CUSTOM"},
       {"@PJL SET QELXDIMENSIONMILLIMETER=216"}},
      {"custom paper in millimetres",
       [&](PDEV *p) {
         p->devmode.pub.dmPaperSize = 256;
         // A width of 1001 tenths is 100.1 mm and comes out as 101, so a part of a millimetre is
         // rounded up; 2000 tenths divides evenly and stays 200.
         p->devmode.pub.dmPaperWidth = 1001;
         p->devmode.pub.dmPaperLength = 2000;
       },
       {"@PJL SET QELUNITOFMEASURE=MILLIMETER", "@PJL SET QELXDIMENSIONMILLIMETER=101",
        "@PJL SET QELYDIMENSIONMILLIMETER=200"},
       {}},
      {"custom paper from the multi-purpose tray",
       [&](PDEV *p) {
         // Source 4 is the multi-purpose tray. Custom paper from it turns the custom size check
         // off although the reference job has checking enabled.
         p->devmode.pub.dmPaperSize = 263;
         p->devmode.pub.dmDefaultSource = 4;
       },
       {"@PJL SET QELCUPAPERSIZECHECK=DISABLE"},
       {}},
      {"size check off", [&](PDEV *p) { p->devmode.priv.paperCheckFlags = 0; },
       {"@PJL SET QELPAPERSIZECHECK=DISABLE", "@PJL SET QELCUPAPERSIZECHECK=DISABLE"},
       {}},
      {"legal from tray 3", [&](PDEV *p) {
         // Paper 5 is legal in the Windows numbering, and source 259 leads to tray 3. The tray
         // number must show both in the legal line and in the media line.
         p->devmode.pub.dmPaperSize = 5;
         p->devmode.pub.dmDefaultSource = 259;
       },
       {"@PJL SET QELLEGAL14INTRAY3=LEGAL14", "@PJL SET QELMEDIAINTRAY3=MEDIUM"},
       {}},
      {"compression asked for", [&](PDEV *p) {
         p->devmode.priv.jobCompressionClass = 1;
         p->devmode.priv.secondCompressionValue = 6;
       },
       {"@PJL COMMENT COMPRESSION:FLATE LEVEL:6"},
       {}},
      {"compression with level 0", [&](PDEV *p) { p->devmode.priv.jobCompressionClass = 1; },
       {},
       {"@PJL COMMENT COMPRESSION:FLATE LEVEL:0"}},
      {"output bin 2: no bin lines", [&](PDEV *p) { p->devmode.priv.outputBin = 2; },
       {},
       {"@PJL SET OUTBIN=UPPER", "@PJL SET QELPAPERINVERTER=ON", "@PJL SET QELPAPERINVERTER=OFF"}},
      {"staple rear corner and three-hole punch on the finisher bin",
       [&](PDEV *p) {
         p->devmode.priv.outputBin = 18;
         // These bits and the punch unit together ask for a rear corner staple and three holes.
         // The saddle stitch line must still be written, as OFF.
         p->devmode.priv.finishingWord = 0x10 | (1u << 17) | (1u << 22);
         p->devmode.priv.punchUnit = 6;
       },
       {"@PJL SET OUTBIN=OPTIONALOUTBIN1", "@PJL SET QELPAPERINVERTER=ON", "@PJL SET QELSTAPLER=ON",
        "@PJL SET QELSTAPLERPOSITION=REARCORNER", "@PJL SET QELSADDLESTITCH=OFF", "@PJL SET QELPUNCH=ON",
        "@PJL SET QELPUNCHHOLES=3"},
       {}},
      {"manual duplex of several pages",
       [&](PDEV *p) {
         // The page count matters beside the flag, as the variant is about a job of more than one
         // page; the reference count is 0.
         p->devmode.priv.manualDuplex = 1;
         p->devmode.priv.jobPageCount = 4;
       },
       {"@PJL SET QELMANUALDUPLEX=ON", "@PJL SET QELNOTIFYPAPERSIDE=OFF"},
       {}},
      {"grey job",
       [&](PDEV *p) { p->devmode.priv.colourPrintingOn = 8; },
       {"@PJL SET QELMONOPRINTSPEED=FASTMONO", "@PJL SET RENDERMODE=GRAYSCALE", "@PJL SET LPARM:PCL QELTRUEBLACK=ON"},
       {"@PJL SET QELCOLORROUTE=ASIC", "@PJL SET LPARM:PCL QELGRAPHICTRUEBLACK=ON"}},
      {"custom colour route",
       [&](PDEV *p) {
         p->devmode.priv.colourTabMode = 2;
         BYTE *c = p->devmode.priv.colourMatchingChoices;
         // The choice bytes are set one by one so that each custom line expected below has a
         // definite value; the ink simulation OFF line must then stay away.
         c[0] = 1, c[1] = 2, c[2] = 5, c[3] = 1, c[4] = 3, c[5] = 1, c[6] = 1;
         p->devmode.priv.trueBlackFlag = 1;
       },
       {"@PJL SET QELCOLORROUTE=CUSTOM", "@PJL SET QELRGBPROFILENUM=2", "@PJL SET QELCMYKPROFILENUM=2",
        "@PJL SET QELRGBTOCMYKSIMULATIONMODE=ENABLE", "@PJL SET QELPRINTPROFILENUM=1",
        "@PJL SET QELRENDERINGINTENT=ABSOLUTECOLORIMETRIC", "@PJL SET QELCOLOROPERATIONTYPE=NORMAL2",
        "@PJL SET QELBKGENERATEMODE=IMAGE2GRAPHIC2", "@PJL SET LPARM:PCL QELTRUEBLACK=ON"},
       {"@PJL SET QELINKSIMULATIONMODE=OFF", "@PJL SET LPARM:PCL QELTRUEBLACK=OFF"}},
  };
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.name);
    // Open replaces pdev_ inside Header, so the lambda reads the member only when it is called.
    // Passing the pointer beforehand would hand the edit the previous job's PDEV.
    std::string job = Header(kModelA, [&] { v.edit(pdev_); });
    std::vector<std::string> lines = PjlOf(job);
    for (const std::string &line : v.present) EXPECT_TRUE(Has(lines, line)) << line;
    for (const std::string &line : v.absent) EXPECT_FALSE(Has(lines, line)) << line;
  }
}

TEST_F(JobHeaderTest, OsCommentKeepsItsTrailingBlank) {
  std::string job = Header(kModelA);
  // The raw bytes are searched up to the newline, so the blank is tested where it stands. With no
  // service pack text, nothing follows the blank that separates it from the build number.
  EXPECT_NE(job.find("@PJL COMMENT OS Version   : Windows NT 0.0 Build 0 \n"), std::string::npos);
}

TEST_F(JobHeaderTest, LongPaperPagesPerSheetAndLines) {
  // The pairs sit on both sides of each step: 508, 1270 and 2540 tenths of a millimetre, which are
  // 2, 5 and 10 inches. A length equal to a step already belongs to the longer band with fewer
  // pages.
  const std::pair<SHORT, INT> cases[] = {{507, 20}, {508, 5}, {1269, 5}, {1270, 2}, {2539, 2}, {2540, 1}};
  for (const auto &[length, perSheet] : cases) {
    SCOPED_TRACE(length);
    EXPECT_EQ(LongPaperPagesPerSheet(length), perSheet);
  }
  std::string job = Header(kModelA, [&] {
    // Confirms first that paper 278 counts as long paper on this model, since the lines checked
    // below depend on it.
    EXPECT_TRUE(IsModelLongPaper(pdev_->model, 278));
    qxpt::DevModePrivate &priv = pdev_->devmode.priv;
    pdev_->devmode.pub.dmPaperSize = 278;
    pdev_->devmode.pub.dmPaperWidth = 2100;
    // 1269 is the last length with five pages per sheet, so five connected pages are expected.
    // Five times 126.9 mm is 634.5 mm, in keeping with the 635 in the sum below. The total of 645
    // mm is 25.4 inches, or 7620 dots at 300 dpi.
    pdev_->devmode.pub.dmPaperLength = 1269;
    priv.keptPrintMode = 1;
    priv.keptAdjustmentMode = 0;
    // The start lies beyond the cut length of 900 and is not sent as given: the line expected
    // below carries 807.
    priv.keptStartPosition = 2000;
    priv.keptCutLength = 900;
    priv.keptMargin = 60;
    priv.keptLongPaperCut = 0;
    priv.keptCutOnFly = 1;
    priv.keptLongPaperLength = 5000;
  });
  std::vector<std::string> lines = PjlOf(job);
  for (const char *line : {"@PJL SET QELSUPERLONGPRINT=RIP", "@PJL SET QELSUPERLONGMODE=NORMAL",
                           "@PJL SET QELSUPERLONGPRINTSTARTPOSITION=807", "@PJL SET QELSUPERLONGCUTPOSITION=900",
                           "@PJL SET QELPAGEENDWHITEMARGIN=60", "@PJL SET QELSUPERLONGNUMCONNECTEDPAGE=5",
                           "@PJL SET QELPAGECUT=ON", "@PJL SET QELPAGECUTEVERYNPAGES=1",
                           // m = (60 x 2540 + 3000) / 6000 = 25, h = 30; Ymm = 635 + 10 = 645.
                           "@PJL SET QELUNITOFMEASURE=INCH", "@PJL SET QELXDIMENSIONINCH=8.3",
                           "@PJL SET QELYDIMENSIONINCH=25.4", "@PJL SET QELXDIMENSIONDPI=2480",
                           "@PJL SET QELYDIMENSIONDPI=7620", "@PJL SET LPARM:PCL QELPRINTMARGIN=INCH1D8"})
    EXPECT_TRUE(Has(lines, line)) << line;
  // One copy on long paper: no copies lines.
  EXPECT_FALSE(Has(lines, "@PJL SET QTY=1"));
}

TEST_F(JobHeaderTest, ColourAppearanceBlocksNeedTheirCheckByte) {
  std::string job = Header(kModelA, [&] {
    qxpt::DevModePrivate &priv = pdev_->devmode.priv;
    priv.monochromeKind = 1;
    priv.colourTabMode = 1;
    // Data and check byte must add up to 0x55. Here 1 + 2 + 3 = 6, so 0x55 - 6 passes; the second
    // block's 0x55 - 5 makes the sum 0x56 and the block is dropped.
    const BYTE good[] = {1, 2, 3, 0x55 - 6};
    std::memcpy(priv.colourMatchingBlock1, good, sizeof good);
    // The length counts the three data bytes only; the check byte stands right behind them.
    priv.colourBlock1Length = 3;
    const BYTE bad[] = {1, 2, 3, 0x55 - 5};
    std::memcpy(priv.colourMatchingBlock2, bad, sizeof bad);
    priv.colourBlock2Length = 3;
  });
  // The three data bytes are followed at once by the exit sequence, which shows that the check
  // byte is tested but not sent.
  EXPECT_NE(job.find("@PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4\n\x01\x02\x03" + kUel),
            std::string::npos);
  EXPECT_EQ(job.find("COLORAPPEARANCENV"), std::string::npos);

  // Lengths 0 and 255 must be refused as lengths. The block holds zeros and a single 0x55, so its
  // sum is right and cannot be the reason for leaving it out.
  for (SHORT length : {SHORT(0), SHORT(255)}) {
    std::string other = Header(kModelA, [&] {
      qxpt::DevModePrivate &priv = pdev_->devmode.priv;
      priv.monochromeKind = 1;
      priv.colourTabMode = 1;
      std::memset(priv.colourMatchingBlock1, 0, sizeof priv.colourMatchingBlock1);
      // For length 0 the byte stands where the check byte belongs. For 255 it goes to the front,
      // because the sum is the same wherever the byte lies.
      priv.colourMatchingBlock1[length < 255 ? length : 0] = 0x55;
      priv.colourBlock1Length = length;
    });
    EXPECT_EQ(other.find("COLORAPPEARANCE"), std::string::npos) << length;
  }
}

TEST_F(JobHeaderTest, RawBlocksFrameTheHeader) {
  const std::string control = "@PJL SET QELACCESSCONTROL=1\n";
  const std::string info = "@PJL QELJOBINFO USER=\"ann\"\n";
  std::string job = Header(kModelA, [&] {
    // Raw blocks are kept unterminated, so their size is exactly the text and no zero bytes are
    // counted into the stream.
    Keep(pdev_->jobItems.accessControl, control, false);
    Keep(pdev_->jobItems.jobInfoCommand, info, false);
  });
  // Fixes the order of the parts: access control comes even before the first exit sequence, and
  // the job information directly after the job name.
  EXPECT_EQ(job.rfind(control + kUel + "@PJL JOB NAME = \"Report\"\n" + info, 0), 0u);
}

TEST_F(JobHeaderTest, JobTextsCannotEndTheirValueOrStartACommand) {
  std::string job = Header(kModelA, [&] {
    // The text tries a quote, a newline, a carriage return and an escape. Quotes must turn into
    // apostrophes and each control character into one blank, which is why two blanks stand before
    // %-12345X in the expected name.
    Keep(pdev_->jobItems.documentName, "Q3 \"final\"\n@PJL SET COPIES=99\r\x1b%-12345X");
    Keep(pdev_->jobItems.appName, "Edit\"or\n@PJL SET QTY=9");
  });
  std::vector<std::string> lines = PjlOf(job);
  EXPECT_TRUE(Has(lines, "@PJL JOB NAME = \"Q3 'final' @PJL SET COPIES=99  %-12345X\""));
  EXPECT_TRUE(Has(lines, "@PJL QELAUXJOBINFO DATA=\"ApplicationName=Edit'or @PJL SET QTY=9\""));
  // The command text survives inside the quoted name, so these checks rely on Has matching
  // complete lines.
  EXPECT_FALSE(Has(lines, "@PJL SET COPIES=99"));
  EXPECT_FALSE(Has(lines, "@PJL SET QTY=9"));
  // One UEL before the header, none inside it.
  EXPECT_EQ(PjlPart(job).find(kUel, 1), std::string::npos);
}

TEST_F(JobHeaderTest, ShortMenuControllerLines) {
  std::string job = Header(kModelC, [&] {
    // The colour settings match those of the appearance block test, but this model answers with
    // its own comment lines and without the colour route line.
    qxpt::DevModePrivate &priv = pdev_->devmode.priv;
    priv.monochromeKind = 1;
    priv.colourTabMode = 1;
    priv.blackFinishFlagWord = 0x4;
    SetWide(priv.jobInformationText1, 128, "Dept \"7\"");
    SetWide(priv.jobInformationText3, 32, "4711");
    // The tag and name are kept without terminators, so their full size is text. The name carries
    // a newline, which must become a blank just as in the job texts.
    Keep(pdev_->jobItems.userAuthTag, "TAG01", false);
    Keep(pdev_->jobItems.userAuthName, "ann\n@PJL SET X=1", false);
  });
  std::vector<std::string> lines = PjlOf(job);
  for (const char *line : {"@PJL SET RENDERMODE=COLOR", "@PJL COMMENT EFIPJL SET TONERREDUCTION=GENERICON",
                           "@PJL COMMENT EFIPJL SET CUSTOM1=\"Dept '7'\"",
                           "@PJL COMMENT EFIPJL SET DEPTPASSWORD=\"4711\"", "@PJL COMMENT EFIPJL SET EFIUATAG=\"TAG01\"",
                           "@PJL COMMENT EFIPJL SET EFFOR=\"ann @PJL SET X=1\""})
    EXPECT_TRUE(Has(lines, line)) << line;
  // The second information text is not filled in by this test, and an empty text must give no line
  // at all, not a line with an empty value.
  EXPECT_FALSE(Has(lines, "@PJL COMMENT EFIPJL SET CUSTOM2=\"\""));
  EXPECT_FALSE(Has(lines, "@PJL SET QELCOLORROUTE=ASIC"));
}

// ---- value codes ------------------------------------------------------------------

class ValueCodeTest : public JobFramingTest {
protected:
  void SetUp() override {
    JobFramingTest::SetUp();
    // Reference works on the open PDEV, so it runs only if Open succeeded.
    if (Open(kModelC)) Reference();
  }
  // The value-code part of the header alone.
  std::string ValueCodes() {
    WriteValueCodes(pdev_);
    // Reading the buffer leaves the document open, so a test can call this repeatedly after
    // changing fields, and each result holds just the bytes of that call.
    return Take();
  }
  // The three settings that the trust resource with rows needs. Tests clear one of them afterwards
  // to see what is left.
  void Trust() {
    pdev_->devmode.priv.valueCodeDialogType = 1;
    pdev_->devmode.priv.valueCodeOn = 1;
    pdev_->devmode.priv.valueCodeRegions = 1;
  }
  // SIZE counts the data alone, without the command line or the exit sequence. The data may hold
  // zeros or newlines, so its end is known only from that number.
  static std::string Resource(const std::string &location, const std::string &data) {
    return "@PJL QELRESOURCEWRITE LOCATION=\"" + location + "\" SIZE=" + std::to_string(data.size()) + "\n" + data +
           kUel;
  }
};

TEST_F(ValueCodeTest, TrustRowsInDotsWithCustomTexts) {
  Trust();
  // The third number of each row is its unit and is not sent on. Unit 1 is tenths of a millimetre:
  // 254 x 600 / 254 = 600. Unit 2 is hundredths of an inch: 7 x 600 / 100 = 42. Unit 0 is dots
  // already, so 11 to 44 stay unchanged.
  Keep(pdev_->jobItems.valCodeList, "1,2,1,254,254,0,0\r\n3,4,2,100,0,100,7\n5,6,0,11,22,33,44", false);
  Keep(pdev_->jobItems.valCodeCustom[0], "ABC");
  Keep(pdev_->jobItems.valCodeCustom[1], "off");
  Keep(pdev_->jobItems.valCodeCustom[2], "XY");
  // The flag at index 1 belongs to Custom2, so the kept "off" text must not appear. Custom0 is
  // sent although no flag is set for it.
  pdev_->devmode.priv.valueCodeCustom[1] = 1;  // Custom2 on, Custom1 off
  // A4: 2100 x 600 / 254 = 4960, 2970 x 600 / 254 = 7015. T = 4 + 13 + 12 + 1.
  const std::string custom = "Custom0=ABC\r\nCustom2=XY\r\n";
  // After the paper size come the row count 3, the rows, and then the length 30 of the closing
  // part: 4 marker bytes, 13 and 12 bytes of custom texts with their line ends, and one zero. The
  // explicit lengths keep the zeros, which would otherwise end the literals.
  const std::string data = std::string("4,2,4960,7015,3,1,2,600,600,0,0,3,4,600,0,600,42,5,6,11,22,33,44,30,") +
                           std::string("\x04\x00\x00\x00", 4) + custom + std::string(1, '\0');
  EXPECT_EQ(ValueCodes(), Resource("VALCODETRUST", data));
}

TEST_F(ValueCodeTest, TrustWithoutRows) {
  Trust();
  Keep(pdev_->jobItems.valCodeList, "1,2,1,254,254,0,0\r\n", false);
  // With regions off, the kept row is ignored: the row count is 0, and the closing part shrinks to
  // 4 + 1 = 5 bytes.
  pdev_->devmode.priv.valueCodeRegions = 0;
  const std::string data = std::string("4,2,4960,7015,0,5,") + std::string("\x04\x00\x00\x00", 4) + std::string(1, '\0');
  EXPECT_EQ(ValueCodes(), Resource("VALCODETRUST", data));
  // A row cut short ends the list.
  pdev_->devmode.priv.valueCodeRegions = 1;
  // The second row has four of its seven numbers. It must be dropped entirely, and the count must
  // say 1.
  Keep(pdev_->jobItems.valCodeList, "1,2,1,254,254,0,0\r\n9,9,1,254", false);
  const std::string one =
      std::string("4,2,4960,7015,1,1,2,600,600,0,0,5,") + std::string("\x04\x00\x00\x00", 4) + std::string(1, '\0');
  EXPECT_EQ(ValueCodes(), Resource("VALCODETRUST", one));
}

TEST_F(ValueCodeTest, ParsersStopAtTheirEnd) {
  WORD v = 0;
  // The result is the number of characters read, here the five digits before the comma. The value
  // is 65537 - 65536 = 1.
  EXPECT_EQ(ParseDecimal("65537,", 6, &v), 5);
  EXPECT_EQ(v, 1);  // wraps at 16 bits
  // The length given is a hard limit: the 3 lies beyond it and is neither read nor counted.
  EXPECT_EQ(ParseDecimal("123", 2, &v), 2);
  EXPECT_EQ(v, 12);
  INT dots = 0, printed = 0;
  // Three results are checked: the return value counts the characters read, dots is the converted
  // value, and printed is the number of digits dots takes when written, 3 for 600 and 2 for 77.
  EXPECT_EQ(ParseDimension("254,", 4, &dots, 1, &printed), 3);
  EXPECT_EQ(dots, 600);
  EXPECT_EQ(printed, 3);
  EXPECT_EQ(ParseDimension("100", 3, &dots, 2, &printed), 3);
  EXPECT_EQ(dots, 600);
  EXPECT_EQ(ParseDimension("77", 2, &dots, 0, &printed), 2);
  EXPECT_EQ(dots, 77);
  EXPECT_EQ(printed, 2);
}

TEST_F(ValueCodeTest, ProtectionStripsOneDocumentNamePrefix) {
  // The submit time leads the data, followed by the length of the name and the name itself, as in
  // 123456,6,Report.
  Keep(pdev_->jobItems.submitTime, "123456");
  // A known application prefix is removed once. "Publisher" is not among them, so only "Microsoft
  // " goes and 17 characters stay. In the third case a second prefix comes to light and must
  // remain, leaving 18.
  const std::pair<const char *, const char *> cases[] = {
      {"Microsoft Word - Report", "123456,6,Report"},
      {"Microsoft Publisher - Flyer", "123456,17,Publisher - Flyer"},
      {"Microsoft Excel - Microsoft Word - X", "123456,18,Microsoft Word - X"},
      {"Plain", "123456,5,Plain"},
  };
  for (const auto &[name, data] : cases) {
    SCOPED_TRACE(name);
    Keep(pdev_->jobItems.documentName, name);
    EXPECT_EQ(ValueCodes(), "@PJL SET QELVALLIGHT=OFF\n" + Resource("VALCODEPROTEC", data));
  }
  KeptPayload none{};
  // Swapping takes the name away without freeing it, so the resource is written with length 0 and
  // nothing behind the last comma. The swap at the end puts the block back, so that Close can free
  // it.
  std::swap(pdev_->jobItems.documentName, none);
  pdev_->devmode.priv.valueCodeLiteDialog = 1;
  EXPECT_EQ(ValueCodes(), "@PJL SET QELVALLIGHT=ON\n" + Resource("VALCODEPROTEC", "123456,0,"));
  std::swap(pdev_->jobItems.documentName, none);
}

TEST_F(ValueCodeTest, FillDataGoesAsItIs) {
  // Quote, newline, zero and 0xFF must all pass unchanged, unlike in job texts. The explicit
  // length 5 is needed because the literal has a zero in it.
  const std::string fill("\x01\"\n\x00\xff", 5);
  Keep(pdev_->jobItems.valCodeFillData, fill, false);
  EXPECT_EQ(ValueCodes(), "@PJL SET QELVALLIGHT=OFF\n" + Resource("VALCODEFILLDATA", fill));
}

TEST_F(ValueCodeTest, NoValCodePassNeedsAWholeAccessCode) {
  qxpt::DevModePrivate &priv = pdev_->devmode.priv;
  priv.valueCodeDialogType = 1;  // trust type, value codes off: only the line
  priv.valueCodeDelete = 1;
  priv.valueCodeOffLevel = 2;
  // The code fills exactly 20 bytes and is copied without a terminator, so whoever reads it has to
  // go by the length.
  std::memcpy(priv.printTimeAccessCode, "DEVMODE-CODE-0000020", 20);
  const std::string line = "@PJL QELAUXJOBINFO DATA=\"noValCodePass=";
  // Off level 2 without the mode text: no line.
  EXPECT_EQ(ValueCodes(), "");
  Keep(pdev_->jobItems.accessMode, "1");
  // A payload under 20 bytes is refused: the DEVMODE's code is sent.
  for (const char *code : {"SHORT", "ESCAPE-CODE-0000019"}) {
    // Keep counts two zero bytes, so the 19-character code has a payload size of 21. It must still
    // be refused, which means the text's own length decides and not the size.
    Keep(pdev_->jobItems.accessCode, code);
    EXPECT_EQ(ValueCodes(), line + "DEVMODE-CODE-0000020\"\n") << code;
  }
  Keep(pdev_->jobItems.accessCode, "ESCAPE-CODE-00000020");
  EXPECT_EQ(ValueCodes(), line + "ESCAPE-CODE-00000020\"\n");
  // Off level 0: always written, with the DEVMODE's code.
  priv.valueCodeOffLevel = 0;
  Keep(pdev_->jobItems.accessMode, "0");
  EXPECT_EQ(ValueCodes(), line + "DEVMODE-CODE-0000020\"\n");
}

TEST_F(ValueCodeTest, PrintingToAFileSendsNoValueCodes) {
  Keep(pdev_->jobItems.documentName, "Report");
  Keep(pdev_->jobItems.hostAddress, "192.0.2.15");
  // The port name is matched regardless of case: "file:" here and "FILE:" below both suppress the
  // resources, even with a host address kept.
  Keep(pdev_->jobItems.portName, "file:");
  EXPECT_EQ(ValueCodes(), "");
  Keep(pdev_->jobItems.portName, "IP_192.0.2.9");
  EXPECT_NE(ValueCodes().find("VALCODEPROTEC"), std::string::npos);
  // The whole header on a value-code model: the network address line too.
  Keep(pdev_->jobItems.macAddress, "00005E0053AF");
  Keep(pdev_->jobItems.portName, "FILE:");
  WriteVectorJobHeader(pdev_);
  // The ValueCodes calls above emptied the buffer through Take, so the output holds this header
  // alone. The address line must be there while every resource is left out.
  std::string job = Output();
  EXPECT_NE(job.find("@PJL QELAUXJOBINFO DATA=\"NetAddress=00005E0053AF\"\n"), std::string::npos);
  EXPECT_EQ(job.find("QELRESOURCEWRITE"), std::string::npos);
}

} // namespace
} // namespace qxtest
