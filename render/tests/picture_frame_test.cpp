// Picture frames, N-up cell origins, borders, poster marks and the sheet end.
#include <algorithm>

#include "page_placement.h"
#include "picture_frame.h"
#include "pdev_stream.h"

namespace {

using qxtest::PdevStreamTest;
using Lines = std::vector<std::string>;

class PictureFrameTest : public PdevStreamTest {
protected:
  // Reference into the live DEVMODE, so an assignment through it changes what the next driver call
  // reads.
  qxpt::DevModePrivate &priv() { return pdev()->devmode.priv; }
  // printableArea holds the height at index 0 and the width at index 1, so the arguments swap
  // places here.
  void Sheet(LONG width, LONG height) {
    pdev()->printableArea[0] = static_cast<DWORD>(height);
    pdev()->printableArea[1] = static_cast<DWORD>(width);
  }
  // Passes TRUE so that no anchor is written, and drops the result, because FALSE also comes back
  // on an ordinary page whose origin is still set.
  POINTL LogicalOrigin() {
    SetLogicalPageOrigin(pdev(), TRUE);
    return pdev()->placement.logicalPageOrigin;
  }
  // HP-GL/2 commands from the first one equal to `from`.
  static Lines From(const Lines &all, const std::string &from) {
    // Compares whole commands, not prefixes, and the first match wins. If the command is absent,
    // the test is marked failed and an empty list goes back, so the caller's comparison fails as
    // well.
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == from) return Lines(all.begin() + i, all.end());
    ADD_FAILURE() << from << " not written";
    return {};
  }
};

TEST_F(PictureFrameTest, NupCellOrigins) {
  Sheet(1000, 2000);
  pdev()->nupState = 1;
  pdev()->firstPageOrientation = DMORIENT_PORTRAIT;
  priv().nupGridFirst = priv().nupGridSecond = 2;
  priv().nupPageOrder = 1;
  // An origin other than zero shows that the cell is added to it: cell 3 starts at (500, 1000) and
  // comes out as (507, 1009).
  pdev()->placement.pageOrigin = {7, 9};
  std::vector<POINTL> got;
  // Each cell is 1000 / 2 by 2000 / 2 pixels. Order code 1 fills along the row first, so position
  // k lands in column k % 2 and row k / 2.
  for (DWORD k = 0; k < 4; ++k) {
    pdev()->sheetPosition = k;
    EXPECT_TRUE(SetLogicalPageOrigin(pdev(), TRUE));
    got.push_back(pdev()->placement.logicalPageOrigin);
  }
  EXPECT_EQ(got, (std::vector<POINTL>{{7, 9}, {507, 9}, {7, 1009}, {507, 1009}}));
  EXPECT_EQ(Take(), "");  // the anchor was skipped

  // Codes of the order table on a 2 x 2 sheet, cell 1.
  pdev()->placement.pageOrigin = {0, 0};
  // The second page tells the orders apart: code 1 puts it at (500, 0), while code 2 goes down
  // first and puts it at (0, 1000).
  pdev()->sheetPosition = 1;
  // State 1 takes its code from the low half of the order word, state 5 from the high half, as
  // 0x20000 >> 16 = 2. The code is exchanged for another when the first page's orientation differs
  // from the one that the state stands for.
  const struct {
    DWORD order;
    DWORD nupState;
    INT firstPage;
    POINTL cell;
  } rows[] = {
      {2, 1, DMORIENT_PORTRAIT, {0, 1000}},             // 2
      {4, 1, DMORIENT_PORTRAIT, {0, 0}},                // 4
      {8, 1, DMORIENT_PORTRAIT, {500, 1000}},           // 8
      {1, 1, DMORIENT_LANDSCAPE, {500, 1000}},          // 1 becomes 8
      {0x20000, 5, DMORIENT_PORTRAIT, {500, 1000}},     // landscape half 2 becomes 16
      {0x10000, 5, DMORIENT_LANDSCAPE, {500, 0}},       // landscape half 1: code 1
  };
  for (const auto &r : rows) {
    priv().nupPageOrder = r.order;
    pdev()->nupState = r.nupState;
    pdev()->firstPageOrientation = r.firstPage;
    EXPECT_EQ(LogicalOrigin(), r.cell) << std::hex << r.order << " " << r.nupState;
  }
}

TEST_F(PictureFrameTest, AnchorAtTheCell) {
  Sheet(1000, 2000);
  pdev()->nupState = 1;
  pdev()->firstPageOrientation = DMORIENT_PORTRAIT;
  priv().nupGridFirst = priv().nupGridSecond = 2;
  priv().nupPageOrder = 1;
  pdev()->sheetPosition = 3;
  // FALSE writes the anchor: the cursor moves to cell 3 at (500, 1000), the frame is anchored
  // there, and HP-GL/2 is scaled anew. 1016 plotter units are one inch, mapped to 600 units, so
  // one unit is one pixel at 600 dpi.
  SetLogicalPageOrigin(pdev(), FALSE);
  EXPECT_EQ(TakeItems(), (Lines{"PCL Esc*p500X", "PCL Esc*p1000Y", "PCL Esc*c0T", "PCL Esc%0B", "HPGL IP0,0,1016,1016",
                                "HPGL SC0,600,0,600;"}));
}

TEST_F(PictureFrameTest, LongPaperContinuation) {
  Sheet(1000, 2000);
  pdev()->longPaperJob = 1;
  priv().keptMargin = 600;  // one inch: 600 pixels at 600 dpi
  pdev()->placement.continuationCount = 2;
  EXPECT_TRUE(SetLogicalPageOrigin(pdev(), TRUE));
  // Each continuation moves down by the sheet height plus the kept margin: 2 x 2600 = 5200.
  EXPECT_EQ(pdev()->placement.logicalPageOrigin, (POINTL{0, 2 * (600 + 2000)}));
  // In landscape the pieces step across instead, by the sheet width plus the margin: 2 x 1600 =
  // 3200.
  pdev()->devmode.pub.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(LogicalOrigin(), (POINTL{2 * (600 + 1000), 0}));
  pdev()->placement.continuationCount = 0;
  EXPECT_EQ(LogicalOrigin(), (POINTL{0, 0}));
  pdev()->longPaperJob = 0;
  pdev()->placement.pageOrigin = {3, 4};
  // With neither N-up nor long paper the result is FALSE, yet the logical origin is still set, to
  // the plain page origin.
  EXPECT_FALSE(SetLogicalPageOrigin(pdev(), TRUE));
  EXPECT_EQ(pdev()->placement.logicalPageOrigin, (POINTL{3, 4}));
}

TEST_F(PictureFrameTest, PictureFrameOfAPage) {
  PlacementState &p = pdev()->placement;
  p.pageSize = {4800, 6600};
  p.paperOffsetUpright = 12;
  // A decipoint is 1/720 inch, so a pixel at 600 dpi is 1.2 of them: 4801 x 1.2 = 5761.2 and 6600
  // x 1.2 = 7920.0.
  SetPictureFrame(pdev());
  // (4800 + 1) x 12 and 6600 x 12 tenths of decipoints; the cursor at the
  // page origin (the paper offset).
  EXPECT_EQ(TakeItems(), (Lines{"PCL Esc*c5761.2X", "PCL Esc*c7920.0Y", "PCL Esc*p12X", "PCL Esc*p0Y", "PCL Esc*c0T",
                                "PCL Esc%0B", "HPGL IP0,0,1016,1016", "HPGL SC0,600,0,600;"}));
  EXPECT_EQ(p.pageExtent.cy, 6600);
  p.sheetRotated = 1;  // turned: the extra pixel goes to the height
  SetPictureFrame(pdev());
  Lines items = TakeItems();
  // Guards the indexing below. On the turned sheet one more item comes before the frame size, so
  // the width is at index 1 and not 0.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[1], "PCL Esc*c5760.0X");
  EXPECT_EQ(items[2], "PCL Esc*c7921.2Y");
}

TEST_F(PictureFrameTest, CursorUnscaledOnATurnedPage) {
  PlacementState &p = pdev()->placement;
  p.turnedShift = {4, 6};
  p.logicalPageOrigin = {10, 2};
  p.sheetRotated = 1;
  p.pageRotation = 90;
  pdev()->devmode.priv.detailFlags = 1;  // no scaling here
  pdev()->scale = 500;
  MovePclCursorUnscaled(pdev(), {100, 0});
  // The 100 pixels arrive whole, with 16 more from the origin and the shift, although scale was
  // set to 500.
  EXPECT_EQ(Take(), "\x1b*p116x0Y");
}

TEST_F(PictureFrameTest, TwoUpBordersDashed) {
  Sheet(1000, 600);
  pdev()->nupState = 1;
  priv().nupGridFirst = 2;
  priv().nupGridSecond = 1;
  priv().pageBorderKind = 2;
  priv().detailFlags = 1;
  pdev()->placement.pageSize = {400, 500};
  DrawNupBorders(pdev());
  std::string bytes = Take();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\x0c');
  std::vector<qxdecode::Item> items = qxdecode::Decode(bytes);
  Lines all;
  // Drops the five characters "HPGL " that Describe puts before the command.
  for (const auto &item : items)
    if (item.kind == qxdecode::Item::Hpgl) all.push_back(qxdecode::Describe(item).substr(5));
  EXPECT_EQ(all.front(), "MC1,240");
  EXPECT_EQ(From(all, "LA1,4,2,4,3,32767"),
            (Lines{"LA1,4,2,4,3,32767", "PW0.08", "LT2,5,1;",
                   // vertical lines at 1, w and 2w - 2, from the bottom up
                   "PU1,1", "PE 0 599;", "PU500,1", "PE 0 599;", "PU998,1", "PE 0 599;",
                   // horizontal lines at H - 2 and 1, right to left
                   "PU999,2", "PE -999 0;", "PU999,599", "PE -999 0;"}));
  // Frame of the whole sheet, anchored at its origin.
  std::vector<qxdecode::PclCommand> pcl = qxdecode::PclCommands(items);
  // The first two "*c" commands give the frame size in decipoints. They must describe the sheet,
  // 1000 x 1.2 and 600 x 1.2, and not the 400 x 500 page.
  auto frame = std::find_if(pcl.begin(), pcl.end(), [](const qxdecode::PclCommand &c) { return c.prefix() == "*c"; });
  ASSERT_LE(frame + 2, pcl.end());
  EXPECT_EQ(frame[0].value + frame[0].letter, "1200.0X");
  EXPECT_EQ(frame[1].value + frame[1].letter, "720.0Y");
  // Restored afterwards; the LA and PW caches are unknown.
  EXPECT_EQ(pdev()->placement.pageSize.cx, 400);
  EXPECT_EQ(priv().detailFlags, 1);
  EXPECT_EQ(pdev()->commands.penWidthKind, 0);
  EXPECT_EQ(pdev()->commands.lineCap, 512);
}

TEST_F(PictureFrameTest, PosterRegistrationCrosses) {
  priv().pageLayoutMode = 2;
  priv().posterFlags = 0x4;
  priv().posterSheetCount = 9;
  // A COLORREF keeps red in its low byte, so this is pure red and becomes PC1,255,0,0.
  priv().registrationColour = 0x0000FF;
  PlacementState &p = pdev()->placement;
  p.pageExtent = {1000, 1400};
  p.pageSize = {1000, 1400};
  p.pageOffset = {33, 44};
  // Draws the marks of one tile, with the page counter as its index, and keeps the pen moves and
  // colours. Each cross gives two PU commands, one for each arm.
  auto draw = [&](DWORD tile) {
    pdev()->pageCounter = tile;
    DrawNupBorders(pdev());
    Lines out;
    for (const std::string &line : TakeHpgl())
      if (line.rfind("PU", 0) == 0 || line.rfind("PE", 0) == 0 || line.rfind("PC", 0) == 0) out.push_back(line);
    return out;
  };
  // Arm length 70 pixels (3 mm at 600 dpi); y grows upwards from 1400.
  Lines topLeft = draw(0);
  // Three crosses: the corner (0, 0) is the poster's own outer corner and gets none. At (1000, 0)
  // the upright arm starts at y = 1400 + 70 and runs 140 down.
  EXPECT_EQ(topLeft, (Lines{"PC1,255,0,0",
                            "PU0,70", "PE 0 -140;", "PU-70,0", "PE 140 0;",           // (0, 1400)
                            "PU1000,1470", "PE 0 -140;", "PU930,1400", "PE 140 0;",   // (1000, 0)
                            "PU1000,70", "PE 0 -140;", "PU930,0", "PE 140 0;"}));     // (1000, 1400)
  // The centre tile has neighbours on each side, so its four corners are marked, with two PU each.
  Lines centre = draw(4);
  EXPECT_EQ(std::count_if(centre.begin(), centre.end(), [](const std::string &l) { return l.rfind("PU", 0) == 0; }), 8);
  // The tile is the page counter modulo the sheet count: 17 % 9 = 8.
  Lines bottomRight = draw(17);  // tile 8 of the second poster
  EXPECT_EQ(std::count_if(bottomRight.begin(), bottomRight.end(), [](const std::string &l) { return l.rfind("PU", 0) == 0; }), 6);
  EXPECT_EQ(p.pageOffset.x, 33);
}

TEST_F(PictureFrameTest, SheetEndWithoutFramesIsAFormFeed) {
  DrawNupBorders(pdev());
  EXPECT_EQ(Take(), "\x0c");
  // A form feed after an open escape ends it.
  PclEscape(pdev(), "\x1b*p", 'x', "5", FALSE);
  DrawNupBorders(pdev());
  EXPECT_EQ(Take().back(), '\x0c');
  EXPECT_EQ(pdev()->lastEscapeFinal, 1u);
}

} // namespace
