// Page placement: binding state, origins, N-up cells, point mapping, image
// shift and overlays.
#include <cstring>

#include "page_placement.h"
#include "pdev_stream.h"

namespace {

using qxtest::PdevStreamTest;

class PlacementTest : public PdevStreamTest {
protected:
  qxpt::DevModePrivate &priv() { return pdev()->devmode.priv; }
  DEVMODEW &pub() { return pdev()->devmode.pub; }
  POINTL Origin(INT page) {
    SetPageOrigin(pdev(), page);
    return pdev()->placement.pageOrigin;
  }
};

TEST_F(PlacementTest, BindingStateTable) {
  struct Row {
    const char *what;
    SHORT edge;
    SHORT duplex;
    SHORT backSideFirst;
    SHORT portraitFlag, landscapeFlag;
    SHORT orientation;
    SHORT outputMode;
    INT state;
  } rows[] = {
      {"simplex left", 1, DMDUP_SIMPLEX, 0, 0, 0, DMORIENT_PORTRAIT, 0, 1},
      {"simplex left, portrait flag", 1, DMDUP_SIMPLEX, 0, 1, 0, DMORIENT_PORTRAIT, 0, 3},
      {"duplex back side first", 1, DMDUP_VERTICAL, 1, 0, 0, DMORIENT_PORTRAIT, 0, 3},
      {"duplex back side first, flag", 2, DMDUP_VERTICAL, 1, 1, 0, DMORIENT_PORTRAIT, 0, 2},
      {"vector landscape", 2, DMDUP_SIMPLEX, 0, 0, 0, DMORIENT_LANDSCAPE, 0, 1},
      {"vector landscape, flag", 2, DMDUP_SIMPLEX, 0, 0, 1, DMORIENT_LANDSCAPE, 0, 3},
      {"vector landscape, back first", 4, DMDUP_HORIZONTAL, 1, 0, 0, DMORIENT_LANDSCAPE, 0, 1},
      {"raster landscape", 4, DMDUP_SIMPLEX, 0, 0, 1, DMORIENT_LANDSCAPE, 1, 4},
      {"no edge", 0, DMDUP_SIMPLEX, 0, 0, 0, DMORIENT_PORTRAIT, 0, 0},
  };
  for (const Row &r : rows) {
    priv().bindingEdgeUse = static_cast<SHORT>(r.edge | 0x10);
    priv().bindingWidthUse = 100;
    pub().dmDuplex = r.duplex;
    priv().backSideFirst = r.backSideFirst;
    priv().portraitDirectionFlag = r.portraitFlag;
    priv().landscapeDirectionFlag = r.landscapeFlag;
    pub().dmOrientation = r.orientation;
    priv().outputMode = r.outputMode;
    EXPECT_EQ(InitBindingState(pdev()), 236) << r.what;  // 10 mm at 600 dpi
    EXPECT_EQ(pdev()->placement.bindingState, r.state) << r.what;
  }
  priv().pageLayoutMode = 1;
  EXPECT_EQ(InitBindingState(pdev()), 472);  // a booklet's margin is doubled
  priv().bindingEdgeUse = 1;
  EXPECT_EQ(InitBindingState(pdev()), 0);  // margin off
}

TEST_F(PlacementTest, PlacementColumns) {
  const INT m = 236, c = 50;
  const struct {
    INT state;
    POINTL p, q, s, t;
  } rows[] = {
      {1, {m, c}, {0, c}, {0, c}, {m, c}},
      {2, {c, m}, {c, 0}, {c, m}, {c, 0}},
      {3, {0, c}, {m, c}, {m, c}, {0, c}},
      {4, {c, 0}, {c, m}, {c, 0}, {c, m}},
      {0, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(PlacementOrigin(r.state, 'P', m, c), r.p) << r.state;
    EXPECT_EQ(PlacementOrigin(r.state, 'Q', m, c), r.q) << r.state;
    EXPECT_EQ(PlacementOrigin(r.state, 'S', m, c), r.s) << r.state;
    EXPECT_EQ(PlacementOrigin(r.state, 'T', m, c), r.t) << r.state;
  }
}

TEST_F(PlacementTest, PageOriginsOfSimplexDuplexAndNup) {
  PlacementState &p = pdev()->placement;
  priv().bindingEdgeUse = 0x11;
  priv().bindingWidthUse = 100;
  p.bindingMargin = InitBindingState(pdev());
  p.bindingOffset = 40;
  p.paperOffsetUpright = 30;
  p.paperOffsetTurned = 99;
  for (INT page = 1; page <= 3; ++page) EXPECT_EQ(Origin(page), (POINTL{236 + 30, 40})) << page;

  pub().dmDuplex = DMDUP_VERTICAL;
  EXPECT_EQ(Origin(1), (POINTL{236 + 30, 40}));
  EXPECT_EQ(Origin(2), (POINTL{0 + 30, 40}));
  EXPECT_EQ(Origin(3), (POINTL{236 + 30, 40}));

  // N-up: the state of the sheet's first cell holds for the other cells.
  pdev()->nupState = 1;
  pdev()->firstPageOrientation = DMORIENT_PORTRAIT;
  pub().dmDuplex = DMDUP_SIMPLEX;
  pdev()->sheetPosition = 0;
  EXPECT_EQ(Origin(1), (POINTL{236 + 30 + 8, 40 + 8}));
  for (DWORD cell = 1; cell < 4; ++cell) {
    p.bindingState = 3;
    pdev()->sheetPosition = cell;
    EXPECT_EQ(Origin(1), (POINTL{236 + 30 + 8, 40 + 8})) << cell;
    EXPECT_EQ(p.bindingState, 1);
  }
  // A landscape first page on a portrait sheet mirrors a column order.
  pdev()->sheetPosition = 0;
  pdev()->firstPageOrientation = DMORIENT_LANDSCAPE;
  p.nupOrderValue = 2;
  EXPECT_EQ(Origin(1), (POINTL{0 + 30 + 8, 40 + 8}));
  EXPECT_EQ(p.bindingState, 3);
}

TEST_F(PlacementTest, ManualDuplexNeverDrifts) {
  PlacementState &p = pdev()->placement;
  p.bindingState = 1;
  p.bindingMargin = 100;
  p.paperOffsetUpright = 30;
  priv().manualDuplex = 1;
  priv().jobPageCount = 4;
  pub().dmDuplex = DMDUP_VERTICAL;
  pub().dmDefaultSource = 7;  // no rule of its own: placed as duplex
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(Origin(1), (POINTL{130, 0}));
    EXPECT_EQ(Origin(2), (POINTL{30, 0}));
  }
  // Tray 1, vector portrait with the direction flag: early P, late Q.
  pub().dmDefaultSource = 1;
  priv().portraitDirectionFlag = 1;
  EXPECT_EQ(Origin(1), (POINTL{130, 0}));
  EXPECT_EQ(Origin(2), (POINTL{130, 0}));
  EXPECT_EQ(Origin(3), (POINTL{30, 0}));
  // Multi-purpose tray, short edge, not V: even P, odd Q except the last.
  pub().dmDefaultSource = 4;
  pub().dmDuplex = DMDUP_HORIZONTAL;
  priv().portraitDirectionFlag = 0;
  EXPECT_EQ(Origin(2), (POINTL{130, 0}));
  EXPECT_EQ(Origin(3), (POINTL{30, 0}));
  EXPECT_EQ(Origin(4), (POINTL{130, 0}));
  priv().jobPageCount = 3;
  EXPECT_EQ(Origin(3), (POINTL{130, 0}));
}

// The HP-GL/2 origin carries a page from the picture frame anchored for an
// earlier page to its own origin: the back page of a binding margin moves
// by the margin (user y runs upward).
TEST_F(PlacementTest, HpglOriginFollowsTheBindingState) {
  PlacementState &p = pdev()->placement;
  p.bindingMargin = 100;
  p.bindingOffset = 20;
  p.paperOffsetUpright = 5;
  pub().dmDuplex = DMDUP_VERTICAL;
  p.bindingState = 2;
  SetHpglOrigin(pdev(), 1);  // P: (C, M)
  EXPECT_EQ(p.pageOrigin, (POINTL{25, 100}));
  p.frameOrigin = p.pageOrigin;  // the front page anchors the frame
  SetHpglOrigin(pdev(), 1);
  EXPECT_EQ(p.hpglOrigin, (POINTL{0, 0}));
  SetHpglOrigin(pdev(), 2);  // Q: (C, 0), M higher up
  EXPECT_EQ(p.pageOrigin, (POINTL{25, 0}));
  EXPECT_EQ(p.hpglOrigin, (POINTL{0, 100}));
  p.bindingState = 1;
  SetHpglOrigin(pdev(), 1);  // P: (M, C)
  EXPECT_EQ(p.pageOrigin, (POINTL{105, 20}));
  p.frameOrigin = p.pageOrigin;
  SetHpglOrigin(pdev(), 2);  // Q: (0, C), M to the left
  EXPECT_EQ(p.hpglOrigin, (POINTL{-100, 0}));
  // Simplex places every page as a front page.
  pub().dmDuplex = DMDUP_SIMPLEX;
  SetHpglOrigin(pdev(), 2);
  EXPECT_EQ(p.pageOrigin, (POINTL{105, 20}));
  EXPECT_EQ(p.hpglOrigin, (POINTL{0, 0}));
}

TEST_F(PlacementTest, NupCellCodes) {
  PlacementState &p = pdev()->placement;
  p.cellSize = {100, 200};
  auto cell = [&](INT k) {
    LONG x = -1, y = -1;
    GetNupCellOrigin(pdev(), k, &x, &y);
    return POINTL{x, y};
  };
  // 2 x 2, code 0 and code 1.
  priv().nupGridFirst = priv().nupGridSecond = 2;
  priv().nupPageOrder = 1;
  std::vector<POINTL> got;
  for (INT k = 0; k < 4; ++k) got.push_back(cell(k));
  EXPECT_EQ(got, (std::vector<POINTL>{{0, 0}, {100, 0}, {0, 200}, {100, 200}}));
  priv().nupPageOrder = 2;
  got.clear();
  for (INT k = 0; k < 4; ++k) got.push_back(cell(k));
  EXPECT_EQ(got, (std::vector<POINTL>{{0, 0}, {0, 200}, {100, 0}, {100, 200}}));

  // 2 columns x 3 rows, page 3, every code: order bit and band order pick it.
  priv().nupGridSecond = 3;
  const struct {
    DWORD order;
    WORD band;
    INT col, row;
  } codes[] = {
      {1, 0, 1, 1},  // 0
      {2, 0, 1, 0},  // 1
      {4, 0, 0, 1},  // 2
      {8, 0, 0, 0},  // 3
      {4, 3, 1, 1},  // 4
      {2, 1, 1, 2},  // 5
      {1, 3, 0, 1},  // 6
      {2, 3, 0, 2},  // 7
  };
  for (const auto &c : codes) {
    priv().nupPageOrder = c.order;
    priv().bandOrderWord = c.band;
    EXPECT_EQ(cell(3), (POINTL{100 * c.col, 200 * c.row})) << c.order << "/" << c.band;
  }
  // The landscape half counts for a landscape page; none set is order 0.
  pub().dmOrientation = DMORIENT_LANDSCAPE;
  priv().nupPageOrder = 0x20001;
  priv().bandOrderWord = 0;
  EXPECT_EQ(cell(3), (POINTL{100, 0}));
  priv().nupPageOrder = 1;
  EXPECT_EQ(cell(3), (POINTL{100, 200}));
}

TEST_F(PlacementTest, MapPagePoint) {
  PlacementState &p = pdev()->placement;
  p.pageSize = {800, 1000};
  priv().detailFlags = 1;
  pdev()->scale = 500;
  const struct {
    INT rotation;
    bool turned;
    POINTL in, out;
  } rows[] = {
      {0, false, {100, 51}, {50, 25}},
      {0, false, {-3, -5}, {-1, -2}},
      {90, false, {100, 51}, {50, 25}},  // not turned: only scaled
      {90, true, {20, 40}, {20, 790}},
      {270, true, {20, 40}, {980, 10}},
      {180, true, {20, 40}, {790, 980}},
  };
  for (const auto &r : rows) {
    p.pageRotation = r.rotation;
    p.sheetRotated = r.turned;
    LONG x = r.in.x, y = r.in.y;
    MapPagePoint(pdev(), &x, &y);
    EXPECT_EQ((POINTL{x, y}), r.out) << r.rotation << " " << r.turned;
  }
}

TEST_F(PlacementTest, ImageShift) {
  PlacementState &p = pdev()->placement;
  p.imageShift = {50, 0};
  p.pageRotation = 90;
  p.cellSize = {1000, 1500};
  p.sheetLimits = {1000, 1500};
  ComputeImageShift(pdev(), FALSE);
  EXPECT_EQ(p.turnedShift, (POINTL{0, 50}));
  ComputeImageShift(pdev(), TRUE);  // rotation ignored
  EXPECT_EQ(p.turnedShift, (POINTL{50, 0}));

  // Upright page shifted past the right edge: overflow, no compensation.
  p.pageRotation = 0;
  ComputeImageShift(pdev(), FALSE);
  EXPECT_EQ(p.shiftOverflow, (POINTL{50, 0}));
  EXPECT_EQ(p.shiftCompensation, (POINTL{0, 0}));
  p.imageShift = {-30, -20};
  ComputeImageShift(pdev(), FALSE);
  EXPECT_EQ(p.shiftOverflow, (POINTL{-30, -20}));
  EXPECT_EQ(p.shiftCompensation, (POINTL{-30, -20}));

  // A page printed in another orientation than the first turns the shift.
  p.imageShift = {50, 10};
  p.currentOrientationCode = 0x81;
  p.firstOrientationCode = 0x80;
  ComputeImageShift(pdev(), FALSE);
  EXPECT_EQ(p.turnedShift, (POINTL{-10, 50}));
  // Odd booklet pages shift the other way.
  priv().pageLayoutMode = 1;
  pdev()->pageCounter = 1;
  ComputeImageShift(pdev(), FALSE);
  EXPECT_EQ(p.turnedShift, (POINTL{10, -50}));

  p.imageShift = {0, 0};
  ComputeImageShift(pdev(), FALSE);
  EXPECT_EQ(p.turnedShift, (POINTL{0, 0}));
  EXPECT_EQ(p.shiftCompensation, (POINTL{0, 0}));
}

TEST_F(PlacementTest, PageOrientation) {
  EXPECT_EQ(GetPageOrientation(pdev(), 1), 0);
  priv().portraitDirectionFlag = 1;
  EXPECT_EQ(GetPageOrientation(pdev(), 1), 2);
  pub().dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(GetPageOrientation(pdev(), 1), 3);
  priv().landscapeDirectionFlag = 1;
  EXPECT_EQ(GetPageOrientation(pdev(), 1), 1);
  // A3 printers turn papers 272 and 273.
  qxpt::ModelRecord model{};
  model.flags = qxpt::kFlagA3Printer;
  pdev()->model = &model;
  pub().dmPaperSize = 272;
  EXPECT_EQ(GetPageOrientation(pdev(), 1), 3);
  // Manual duplex from tray 1, short edge: late pages are turned.
  pdev()->model = nullptr;
  pub().dmPaperSize = 9;
  priv().manualDuplex = 1;
  priv().jobPageCount = 4;
  pub().dmDuplex = DMDUP_HORIZONTAL;
  pub().dmDefaultSource = 1;
  EXPECT_EQ(GetPageOrientation(pdev(), 2), 3);
  EXPECT_EQ(GetPageOrientation(pdev(), 3), 1);
}

// The overlay record is the one the driver core writes: id, three form
// numbers, page rule, page map. The renderer calls the form numbers.
TEST_F(PlacementTest, OverlayRulesAndMacroCalls) {
  BYTE raw[140] = {};
  const DWORD id = 0x00050007;
  const SHORT forms[3] = {21, 22, -1}, rule = 4;
  std::memcpy(raw, &id, 4);
  std::memcpy(raw + 4, forms, 6);
  std::memcpy(raw + 10, &rule, 2);
  raw[12] = 0x08;  // page 3
  std::memcpy(&pdev()->overlays[0], raw, sizeof raw);

  qxpt::OverlayEntry entry = pdev()->overlays[0];
  const struct {
    SHORT rule;
    std::vector<INT> pages;
  } rules[] = {{0, {1, 2, 3, 4, 5, 6}}, {1, {1}}, {2, {1, 3, 5}}, {3, {2, 4, 6}}, {4, {3}}, {9, {}}};
  for (const auto &r : rules) {
    entry.pageMode = r.rule;
    std::vector<INT> selected;
    for (INT page = 1; page <= 6; ++page)
      if (OverlaySelectsPage(entry, page)) selected.push_back(page);
    EXPECT_EQ(selected, r.pages) << "rule " << r.rule;
  }

  pdev()->overlayCount = 1;
  pdev()->pageCounter = 0;  // page 1: not selected
  CallOverlays(pdev());
  EXPECT_EQ(Take(), "");
  pdev()->pageCounter = 2;  // page 3
  pdev()->commands.fontId = 7;
  pdev()->commands.symbolBitWritten = 1;
  pdev()->palettes.activePalette = 2;
  CallOverlays(pdev());
  std::vector<std::string> items = TakeItems();
  ASSERT_GE(items.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 5),
            (std::vector<std::string>{"PCL Esc&f21Y", "PCL Esc&f3X", "PCL Esc&f22Y", "PCL Esc&f3X", "PCL Esc*c0F"}));
  EXPECT_EQ(items[5], "PCL Esc&p0I");  // the palettes are defined again
  EXPECT_EQ(pdev()->commands.fontId, -1);
  EXPECT_EQ(pdev()->commands.symbolBitWritten, 0);
  EXPECT_EQ(pdev()->commands.labelMode, 4095);
  EXPECT_EQ(pdev()->palettes.activePalette, 6);
}

} // namespace
