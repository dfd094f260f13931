// Page set-up, sheet end, PJL sections and job end of a vector job.
#include <algorithm>
#include <functional>

#include "job_framing.h"
#include "job_framing_fixture.h"

namespace qxtest {
namespace {

// Sequence that leaves the current printer language. The tests look for it to tell whether PJL was
// written, and where in the output.
const std::string kUel = "\x1b%-12345X";

// Compares the whole decoded item, so the value and the final letter both have to match.
bool Has(const std::vector<std::string> &items, const std::string &item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// PCL items of the "&l" group whose letter is one of letters.
std::vector<std::string> PageGroup(const std::vector<std::string> &items, const std::string &letters) {
  std::vector<std::string> out;
  // Finding the prefix at position 0 also proves the item is not empty, which back() relies on.
  for (const std::string &item : items)
    if (item.rfind("PCL Esc&l", 0) == 0 && letters.find(item.back()) != std::string::npos) out.push_back(item);
  return out;
}

// Each test calls Start once per job and then Page for the pages it needs. The PDEV keeps its
// state between calls, so a later page shows only what the set-up writes again after the earlier
// ones.
class PageSetupTest : public JobFramingTest {
protected:
  // A job of model A with the reference settings, edited; the header is
  // written and handed on.
  void Start(const std::function<void()> &edit = {}) {
    // ASSERT macros return from the enclosing function, so Start has to be void; Page returns a
    // string and uses EXPECT instead.
    ASSERT_NE(Open(kModelA), nullptr);
    Reference();
    // Runs after Reference so that the test's own values win, and before the header is written so
    // that the header sees them.
    if (edit) edit();
    ASSERT_TRUE(WriteVectorJobHeader(pdev_));
    // Drops the header bytes; otherwise the first Page call would return them along with its own.
    Take();
  }
  // The set-up of the page with this index.
  std::string Page(INT index) {
    // The index counts from 0, so index 0 is page 1, a front page in duplex.
    pdev_->pageCounter = static_cast<DWORD>(index);
    EXPECT_TRUE(VectorPageSetup(pdev_));
    return Take();
  }
};

TEST_F(PageSetupTest, DuplexPagesFromOneTrayOnlyTurnTheSheet) {
  Start([&] { pdev_->devmode.pub.dmDuplex = DMDUP_VERTICAL; });
  std::vector<std::string> first = PclOf(Page(0));
  EXPECT_TRUE(Has(first, "PCL Esc&l1H"));
  EXPECT_TRUE(Has(first, "PCL Esc&l26A"));
  EXPECT_EQ(PageGroup(first, "O").size(), 1u);
  EXPECT_TRUE(Has(first, "PCL Esc&l68F"));
  EXPECT_TRUE(Has(first, "PCL Esc&a1G"));

  std::vector<std::string> second = PclOf(Page(1));
  // H is the paper source, A the page size and O the orientation. None is repeated while the tray
  // stays the same; the side escape alone moves to the next side.
  EXPECT_TRUE(PageGroup(second, "HAO").empty());
  EXPECT_TRUE(Has(second, "PCL Esc&a0G"));
  EXPECT_FALSE(Has(second, "PCL Esc&a1G"));

  // A tray change writes the source, the orientation and the page size again.
  pdev_->devmode.pub.dmDefaultSource = 259;
  // Source 259 is written as 5H. Index 2 is a front page again, yet it is still reached with the
  // "next side" value 0, not with 1.
  std::vector<std::string> third = PclOf(Page(2));
  EXPECT_TRUE(Has(third, "PCL Esc&l5H"));
  EXPECT_EQ(PageGroup(third, "O").size(), 1u);
  EXPECT_TRUE(Has(third, "PCL Esc&l26A"));
  EXPECT_TRUE(Has(third, "PCL Esc&a0G"));
}

TEST_F(PageSetupTest, BackSideFirstStartsOnSideTwo) {
  Start([&] {
    pdev_->devmode.pub.dmDuplex = DMDUP_HORIZONTAL;
    pdev_->devmode.priv.backSideFirst = 1;
  });
  EXPECT_TRUE(Has(PclOf(Page(0)), "PCL Esc&a2G"));
}

TEST_F(PageSetupTest, ManualDuplexStartsASectionWhereThePaperTurns) {
  struct Case {
    SHORT source;
    std::vector<const char *> sides;  // per page index 0..4, "" for none
  };
  // Source 1 splits five pages into 3 and 2, so the only section opens at index 3, page 4. Source
  // 4 changes side at each page after the first: ON for pages 2 and 4, OFF for pages 3 and 5.
  const Case cases[] = {
      {1, {"", "", "", "ON", ""}},
      {4, {"", "ON", "OFF", "ON", "OFF"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    Start([&] {
      pdev_->devmode.pub.dmDuplex = DMDUP_VERTICAL;
      pdev_->devmode.pub.dmDefaultSource = c.source;
      pdev_->devmode.priv.manualDuplex = 1;
      pdev_->devmode.priv.jobPageCount = 5;
    });
    for (INT page = 0; page < 5; ++page) {
      SCOPED_TRACE(page);
      std::string bytes = Page(page);
      std::vector<std::string> pjl = PjlOf(bytes);
      std::string side = c.sides[static_cast<size_t>(page)];
      if (side.empty()) {
        EXPECT_TRUE(pjl.empty());
        EXPECT_EQ(bytes.find(kUel), std::string::npos);
      } else {
        // The section must be the very first thing in the page's bytes. E stands in a literal of
        // its own because it is a hex digit and would otherwise be read as part of the \x1b
        // escape.
        EXPECT_EQ(bytes.rfind(kUel + "@PJL SET QELNOTIFYPAPERSIDE=" + side + "\n@PJL ENTER LANGUAGE=PCL\n\x1b" "E", 0),
                  0u);
      }
      // The source is written on every page; no duplex side escape.
      std::vector<std::string> pcl = PclOf(bytes);
      EXPECT_EQ(PageGroup(pcl, "H").size(), 1u);
      EXPECT_TRUE(std::none_of(pcl.begin(), pcl.end(), [](const std::string &s) { return s.rfind("PCL Esc&a", 0) == 0 && s.back() == 'G'; }));
    }
  }
}

TEST_F(PageSetupTest, EnvelopeSevenIsRegisteredWhenFedSideways) {
  bool digitOneSeen = false;
  for (SHORT flag : {SHORT(0), SHORT(1)}) {
    for (SHORT orientation : {SHORT(DMORIENT_PORTRAIT), SHORT(DMORIENT_LANDSCAPE)}) {
      SCOPED_TRACE(testing::Message() << "flag " << flag << " orientation " << orientation);
      Start([&] {
        OwnModel().flags |= qxpt::kFlagEnvMode;
        pdev_->devmode.pub.dmPaperSize = 274;
        pdev_->devmode.pub.dmOrientation = orientation;
        pdev_->devmode.priv.portraitDirectionFlag = flag;
        pdev_->devmode.priv.landscapeDirectionFlag = flag;
      });
      std::vector<std::string> pcl = PclOf(Page(0));
      std::vector<std::string> oriented = PageGroup(pcl, "O");
      ASSERT_EQ(oriented.size(), 1u);
      // The character before the closing O, for example 1 in "Esc&l1O".
      char digit = oriented[0][oriented[0].size() - 2];
      digitOneSeen |= digit == '1';
      // Comparing two booleans checks both directions: the offset is present for orientations 1
      // and 2 and absent for the others.
      EXPECT_EQ(Has(pcl, "PCL Esc&l-226Z"), digit == '1' || digit == '2') << digit;
      // Envelopes of the front tray: tray 4 and the empty media type.
      EXPECT_TRUE(Has(pcl, "PCL Esc&l4H"));
      EXPECT_TRUE(Has(pcl, "PCL Esc&l137A"));
    }
  }
  // Makes sure the four combinations reach orientation 1 at least once, so the check above cannot
  // pass on unshifted pages alone.
  EXPECT_TRUE(digitOneSeen);
}

TEST_F(PageSetupTest, LongPaperInLandscapeIsPrintedTurned) {
  Start([&] {
    pdev_->devmode.pub.dmPaperSize = 278;
    pdev_->devmode.pub.dmOrientation = DMORIENT_LANDSCAPE;
    pdev_->devmode.pub.dmPaperWidth = 1200;
    pdev_->devmode.pub.dmPaperLength = 2100;
  });
  // Confirms that the model treats size 278 as long paper, which the expectations below depend on.
  ASSERT_TRUE(IsModelLongPaper(pdev_->model, 278));
  std::string bytes = Page(0);
  std::vector<std::string> pcl = PclOf(bytes);
  std::vector<std::string> oriented = PageGroup(pcl, "O");
  ASSERT_EQ(oriented.size(), 1u);
  // Both values are portrait directions although landscape was asked for; the turn comes from the
  // 270 degree print direction and RO270 below.
  EXPECT_TRUE(oriented[0] == "PCL Esc&l0O" || oriented[0] == "PCL Esc&l2O") << oriented[0];
  EXPECT_TRUE(Has(pcl, "PCL Esc&l102A"));
  EXPECT_TRUE(Has(pcl, "PCL Esc&l0E"));  // no perforation skip on long paper
  EXPECT_TRUE(Has(pcl, "PCL Esc&a270P"));
  // PclOf leaves out HP-GL/2, so the whole stream is decoded to find the RO command.
  std::vector<std::string> items;
  for (const qxdecode::Item &item : qxdecode::Decode(bytes)) items.push_back(qxdecode::Describe(item));
  EXPECT_TRUE(Has(items, "HPGL RO270"));
  EXPECT_EQ(pdev_->pageSetup.longPaperDirection, 270);
  EXPECT_EQ(pdev_->placement.sheetRotationBase, 270);
}

TEST_F(PageSetupTest, TransparenciesAreFollowedByAnInterleafSheet) {
  Start([&] {
    pdev_->devmode.priv.interleaveTransparenciesWithSheets = 1;
    pdev_->devmode.priv.sourceInterleafSheets = 259;
    pdev_->devmode.priv.mediaTypeCode = 6;
  });
  ASSERT_TRUE(WriteTransparencyInterleaf(pdev_));
  // The first form feed ejects the transparency, then source 259 is selected as 5H, and the last
  // form feed ejects the interleaf sheet.
  EXPECT_EQ(Take(), "\x0c\x1b&l5H\x1b&n1Wd \x0c");
  EXPECT_EQ(pdev_->pageSetup.currentSource, 5);
  EXPECT_EQ(pdev_->pageSetup.currentMediaType, -1);

  // With another media type only the page's own form feed remains, even though interleaving is
  // still switched on.
  pdev_->devmode.priv.mediaTypeCode = 3;
  ASSERT_TRUE(WriteTransparencyInterleaf(pdev_));
  EXPECT_EQ(Take(), "\x0c");
}

TEST_F(PageSetupTest, JobEndEndsWithCrLfOnlyAfterAnAccessControlBlock) {
  const std::string trailer = "\x1b" "E" + kUel + "@PJL RDYMSG DISPLAY = \"\"\n@PJL EOJ NAME = \"End \"\n";
  Start();
  ASSERT_TRUE(WriteVectorJobEnd(pdev_));
  std::string plain = Take();
  // Without this check a short output would make the unsigned subtraction wrap and substr throw.
  ASSERT_GE(plain.size(), trailer.size() + kUel.size());
  EXPECT_EQ(plain.substr(plain.size() - trailer.size() - kUel.size()), trailer + kUel);
  EXPECT_EQ(plain.find('\r'), std::string::npos);

  Keep(pdev_->jobItems.accessControl, "@PJL SET QELACCESS=1\n", false);
  ASSERT_TRUE(WriteVectorJobEnd(pdev_));
  std::string controlled = Take();
  // The extra EOJ line goes between the usual trailer and the closing exit sequence.
  const std::string end = trailer + "@PJL EOJ\r\n" + kUel;
  ASSERT_GE(controlled.size(), end.size());
  EXPECT_EQ(controlled.substr(controlled.size() - end.size()), end);
}

TEST_F(PageSetupTest, ResolutionSectionOnlyAfterAQualityChange) {
  Start();
  ASSERT_TRUE(StartResolutionSection(pdev_));
  EXPECT_EQ(Take(), "");
  // The flag opens the section; the quality code picks its resolution, here 1 for X600Y1200.
  pdev_->flags |= kPdevQualityChanged;
  pdev_->qualityCode = 1;
  ASSERT_TRUE(StartResolutionSection(pdev_));
  std::string bytes = Take();
  EXPECT_EQ(bytes.rfind(kUel + "@PJL SET QELRESOLUTION=X600Y1200\n@PJL ENTER LANGUAGE=PCL\n\x1b" "E", 0), 0u);
  std::vector<std::string> pcl = PclOf(bytes);
  // The reset that opens the section returns the printer to its defaults, so source, units and
  // simplex have to be written again. The unit stays at 600 per inch despite the 1200 in Y.
  EXPECT_TRUE(Has(pcl, "PCL Esc&l1H"));
  EXPECT_TRUE(Has(pcl, "PCL Esc&u600D"));
  EXPECT_TRUE(Has(pcl, "PCL Esc&l0S"));
}

} // namespace
} // namespace qxtest
