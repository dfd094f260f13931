// Bit-block transfers: the clip of the shifted page, raster tiles and ink
// correction, and vector blits read back as HP-GL/2 and PCL commands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "blits.h"
#include "entries.h"
#include "paint_job.h"
#include "renderer.h"
#include "vector_paint.h"

namespace {

using Lines = std::vector<std::string>;
using qxtest::TestBitmap;

// Each test sends a blit or a clip step to the driver, then checks what it left: commands decoded
// from the job's stream, pixels of a memory bitmap, or fields of the device. The helpers build
// clips and brushes and list them, so that TearDown can delete them. The tests set fields of
// pdev() before the call, because the same blit takes another path under another shift, layout or
// output mode. In the expected commands y runs upwards: page row 0 is 6600, and row 100 is 6500.
class BlitTest : public qxtest::PaintJobTest {
protected:
  // The listed objects go before the base class tears down, so a test must not delete anything
  // that it has put on a list.
  void TearDown() override {
    for (PATHOBJ *p : paths_) EngDeletePath(p);
    for (CLIPOBJ *c : clips_) PlatDeleteClipObj(c);
    for (BRUSHOBJ *b : brushes_) PlatDeleteBrushObj(b);
    PaintJobTest::TearDown();
  }
  // The caller gets the clip but does not own it. One rectangle gives a simple clip, several give
  // a complex one.
  CLIPOBJ *Clip(std::vector<RECTL> rects) {
    CLIPOBJ *c = PlatCreateClipObj(rects.data(), ULONG(rects.size()), SIZEL{kPageWidth, kPageHeight});
    clips_.push_back(c);
    return c;
  }
  // Two rectangles: a complex clip.
  CLIPOBJ *ComplexClip() { return Clip({{0, 0, 100, 100}, {150, 150, 300, 300}}); }
  // Nothing is realized here; the brush carries only its colour.
  BRUSHOBJ *Brush(ULONG colour) {
    BRUSHOBJ *b = PlatCreateBrushObj(colour, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    brushes_.push_back(b);
    return b;
  }
  // The pattern is realized at once, so the blit finds it in the brush. Hatch value 6 makes it
  // count as a pattern and not as a hatch, which would be scaled differently. A failed realization
  // is reported, but the brush is still returned.
  BRUSHOBJ *PatternBrush(SURFOBJ *pattern, SURFOBJ *mask = nullptr) {
    BRUSHOBJ *b = Brush(0xFFFFFFFF);
    EXPECT_NE(DoRealizeBrush(b, &device_, pattern, mask, nullptr, 6, 0), 0u);
    return b;
  }
  // The rectangle is taken by value, so the blit works on a copy. The source and mask points are
  // passed as null unless their surface is given; the mask is read from its corner (0, 0).
  BOOL BitBlt(RECTL rect, CLIPOBJ *clip, BRUSHOBJ *brush, ROP4 rop, SURFOBJ *source = nullptr,
              POINTL sourcePoint = {0, 0}, SURFOBJ *mask = nullptr) {
    POINTL maskPoint{0, 0};
    return DoBitBlt(&device_, source, mask, clip, nullptr, &rect, source ? &sourcePoint : nullptr,
                    mask ? &maskPoint : nullptr, brush, nullptr, rop);
  }

  // Clips and brushes are listed by the helpers; a test that makes a path adds it here itself.
  std::vector<PATHOBJ *> paths_;
  std::vector<CLIPOBJ *> clips_;
  std::vector<BRUSHOBJ *> brushes_;
};

// ---- the clip of the shifted page ----

TEST_F(BlitTest, BlitsOffThePageDrawNothing) {
  struct Case {
    const char *name;
    RECTL rect;
    POINTL shift;
    BOOL result;
  };
  // With no shift a blit off the page returns FALSE. A shift on either axis turns the answer into
  // TRUE, even when it is too small to bring the rectangle onto the page.
  const Case cases[] = {
      {"left of the page", {-200, 10, -100, 50}, {0, 0}, FALSE},
      {"left of the page, image shift set", {-200, 10, -100, 50}, {0, 5}, TRUE},
      {"above the page", {10, -90, 50, -10}, {0, 0}, FALSE},
      {"below the page, image shift set", {10, 6700, 50, 6800}, {3, 0}, TRUE},
  };
  for (const Case &c : cases) {
    // The shift stays in the device after the blit, so each case must set its own.
    pdev()->placement.imageShift = c.shift;
    EXPECT_EQ(BitBlt(c.rect, nullptr, Brush(0), 0xF0F0), c.result) << c.name;
  }
  // A poster sheet shows one tile of the page: a blit on another tile is
  // done, with nothing drawn.
  pdev()->placement.imageShift = {0, 0};
  // The first rectangle gave FALSE with this same zero shift; only the layout mode changes its
  // answer to TRUE.
  pdev()->devmode.priv.pageLayoutMode = 2;
  EXPECT_TRUE(BitBlt(cases[0].rect, nullptr, Brush(0), 0xF0F0));
  // The stream holds the output of all five blits, so the refused ones are checked as well as
  // those reported done.
  EXPECT_TRUE(Only(Commands(), {"MC", "RR", "FT"}).empty());
}

TEST_F(BlitTest, ShiftedBlitsAreCutAtThePrintableExtentAndTheCallersClipIsRestored) {
  pdev()->printableArea[1] = 4000;
  // The same save rectangle goes to both calls of a pair: the first prepares the clip and the
  // second undoes it.
  RECTL rect{3900, 0, 4500, 100}, save{};
  struct Case {
    POINTL shift;
    LONG right;
  };
  // The extent of 4000 is moved back by the shift: 4000 - 10 = 3990. With no shift the right edge
  // stays at 4500, although that is past the extent.
  for (const Case &c : {Case{{10, 0}, 3990}, Case{{0, 0}, 4500}}) {
    pdev()->placement.imageShift = pdev()->placement.turnedShift = c.shift;
    CLIPOBJ *prepared = PrepareShiftedClip(pdev(), &rect, nullptr, nullptr, &save);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->iDComplexity, DC_RECT);
    EXPECT_EQ(prepared->rclBounds.right, c.right) << c.shift.x;
    // Handing the prepared clip back as the fourth argument makes this the undo call, which
    // returns null.
    EXPECT_EQ(PrepareShiftedClip(pdev(), &rect, nullptr, prepared, &save), nullptr);
  }
  // A caller's clip is adjusted in place and put back.
  pdev()->placement.pageOffset = {0, 0};
  pdev()->placement.imageShift = pdev()->placement.turnedShift = {0, 0};
  // The clip begins left of and above the page, so both edges have to be raised to 0.
  CLIPOBJ *clip = Clip({{-50, -20, 100, 100}});
  CLIPOBJ *prepared = PrepareShiftedClip(pdev(), &rect, clip, nullptr, &save);
  // No second clip is made: the caller's own object carries the changed bounds until the undo
  // call. Leaving that call out would leave the caller with a cut clip.
  ASSERT_EQ(prepared, clip);
  EXPECT_EQ(clip->rclBounds.left, 0);
  EXPECT_EQ(clip->rclBounds.top, 0);
  PrepareShiftedClip(pdev(), &rect, clip, prepared, &save);
  EXPECT_EQ(clip->rclBounds.left, -50);
  EXPECT_EQ(clip->rclBounds.top, -20);
}

// ---- raster mode ----

TEST_F(BlitTest, TileGridsKeepEachEngineCallUnderTheDivision) {
  ULONG cols, rows;
  // 1,000,000 pixels over a limit of 524,288 need two tiles.
  BltTileGrid(1000, 1000, 524288, &cols, &rows);
  EXPECT_EQ(cols, 1u);
  EXPECT_EQ(rows, 2u);  // the tie adds a row: 1000 x 500 pixels per tile
  // 4,000,000 pixels over 524,288 is about 7.6, so eight tiles are needed at least; 3 x 3 is the
  // first near-square grid that is enough.
  StretchTileGrid({0, 0, 2000, 2000}, {0, 0, 2000, 2000}, 524288, &cols, &rows);
  EXPECT_EQ(cols, 3u);
  EXPECT_EQ(rows, 3u);
  StretchTileGrid({0, 0, 2000, 2000}, {0, 0, 1, 1}, 524288, &cols, &rows);
  EXPECT_EQ(cols, 1u);  // a 1 x 1 source cannot be cut in three
  EXPECT_EQ(rows, 1u);

  // Three tiles have four edges, since neighbours share one; the arrays must hold one entry more
  // than the number of tiles.
  LONG d[4], s[4];
  // Each source edge is worked out from the rounded destination edge, which keeps the scale: 666 x
  // 1.5 = 999, and 1333 x 1.5 = 1999.5, rounded to 2000.
  StretchTileEdges(0, 2000, 0, 3000, 3, d, s);  // source longer: the destination is cut
  EXPECT_EQ(std::vector<LONG>(d, d + 4), (std::vector<LONG>{0, 666, 1333, 2000}));
  EXPECT_EQ(std::vector<LONG>(s, s + 4), (std::vector<LONG>{0, 999, 2000, 3000}));
  // The ten source pixels are cut at 5, and the destination edge follows: 2000 - 5 x 200 = 1000.
  // The order of the edges keeps the mirroring.
  StretchTileEdges(2000, 0, 0, 10, 2, d, s);  // destination longer and backwards: the source is cut
  EXPECT_EQ(std::vector<LONG>(s, s + 3), (std::vector<LONG>{0, 5, 10}));
  EXPECT_EQ(std::vector<LONG>(d, d + 3), (std::vector<LONG>{2000, 1000, 0}));
}

TEST_F(BlitTest, RasterBitBltInTilesCoversTheWholeArea) {
  // A million pixels, which the grid test above splits into two tiles at its limit.
  TestBitmap target(1000, 1000, BMF_24BPP, 24);
  RECTL rect{0, 0, 1000, 1000};
  // The clip is built by hand on the stack, as the raster routine expects one already prepared. It
  // is not listed for deletion.
  CLIPOBJ prepared{};
  prepared.iDComplexity = DC_RECT;
  prepared.rclBounds = rect;
  ASSERT_TRUE(RasterBitBlt(pdev(), target.so, nullptr, nullptr, nullptr, &prepared, nullptr, &rect, nullptr,
                           nullptr, Brush(0x123456), nullptr, 0xF0F0));
  EXPECT_EQ(rect.bottom, 1000);  // the caller's rectangle is put back
  const BYTE *first = target.Row(0);
  // The loop below only asks that pixels be equal, so a bitmap of zeros would pass it without this
  // check.
  ASSERT_NE(first[0] | first[1] | first[2], 0);
  // Steps of 7 and 13 sample the whole area, up to row 994 and column 988, so a tile left undrawn
  // or a wide seam shows up.
  for (LONG y = 0; y < 1000; y += 7)
    for (LONG x = 0; x < 1000; x += 13)
      ASSERT_TRUE(std::equal(first, first + 3, target.Row(y) + 3 * x)) << x << "," << y;
}

TEST_F(BlitTest, OneBitCopiesOntoTheBandPrintIndexOneAsInk) {
  // In this output mode, drawing on the device surface lands in the band bitmap.
  pdev()->devmode.priv.outputMode = 1;
  TestBitmap band(16, 2, BMF_24BPP, 24), source(16, 2, BMF_1BPP, 1);
  pdev()->bandSurface = band.so;
  // The high bit is the leftmost pixel: 0xF0 in byte 0 sets pixels 0 to 3, and 0x0F in byte 1 sets
  // pixels 12 to 15.
  source.Row(0)[0] = 0xF0;
  source.Row(1)[1] = 0x0F;
  RECTL rect{0, 0, 16, 2};
  POINTL from{0, 0};
  // No colour translation is passed, so the copy itself decides that index 1 becomes black.
  ASSERT_TRUE(RasterCopyBits(pdev(), &device_, source.so, nullptr, nullptr, nullptr, &rect, &from));
  // A pixel must be pure black or pure white before it is judged; a mixed value would otherwise
  // count as no ink.
  auto ink = [&](LONG x, LONG y) {
    const BYTE *p = band.Row(y) + 3 * x;
    EXPECT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255));
    return p[0] == 0;
  };
  for (LONG x = 0; x < 16; ++x) {
    EXPECT_EQ(ink(x, 0), x < 4) << x;
    EXPECT_EQ(ink(x, 1), x >= 12) << x;
  }
}

TEST_F(BlitTest, RasterCopiesOutOfThePageReadTheBand) {
  pdev()->devmode.priv.outputMode = 1;
  TestBitmap band(4, 1, BMF_24BPP, 24), target(4, 1, BMF_24BPP, 24);
  pdev()->bandSurface = band.so;
  // Twelve different values make a shifted pixel or a swapped channel visible.
  for (int i = 0; i < 12; ++i) band.Row(0)[i] = BYTE(i + 1);
  RECTL rect{0, 0, 4, 1};
  POINTL from{0, 0};
  // The device is now the source, and its pixels are taken from the band.
  ASSERT_TRUE(RasterCopyBits(pdev(), target.so, &device_, nullptr, nullptr, nullptr, &rect, &from));
  EXPECT_TRUE(std::equal(band.Row(0), band.Row(0) + 12, target.Row(0)));
}

// ---- vector mode ----

TEST_F(BlitTest, RopsThePrinterCannotMergeGoToTheEngine) {
  TestBitmap mask(8, 8, BMF_1BPP, 1), source(8, 8, BMF_1BPP, 1);
  // The high byte of the ROP applies where the mask is 0 and the low byte where it is 1: copy the
  // source, or leave the page alone. The return value is not checked, only that no merge, raster
  // or rectangle command was written.
  BitBlt({10, 10, 18, 18}, nullptr, nullptr, 0xCCAA, source.so, {0, 0}, mask.so);
  EXPECT_TRUE(Only(Commands(), {"MC", "Esc*r", "RR"}).empty());
}

TEST_F(BlitTest, TransparentMaskedPatternUnderAComplexClip) {
  TestBitmap pattern(8, 8, BMF_1BPP, 1), mask(8, 8, BMF_1BPP, 1);
  // Each row gets the same pattern and mask byte; the mask lets the left four pixels through.
  for (LONG y = 0; y < 8; ++y) pattern.Row(y)[0] = 0x81, mask.Row(y)[0] = 0xF0;
  // 0xAAF0 paints the pattern where the mask is 1 and keeps the page where it is 0.
  ASSERT_TRUE(BitBlt({0, 0, 300, 300}, ComplexClip(), PatternBrush(pattern.so, mask.so), 0xAAF0));
  // 240 is 0xF0 in decimal, the pattern copy. Transparency must be switched off again after the
  // fill, or later output would inherit it.
  EXPECT_EQ(Only(Commands(), {"MC", "FT", "TR", "FP"}), (Lines{"MC1,240", "FT22,256", "TR", "FP0", "TR0"}));
}

TEST_F(BlitTest, BrushBlitsUnderAComplexClip) {
  // A narrow target: the clip's rectangles; a large one: the clip as a polygon.
  ASSERT_TRUE(BitBlt({0, 0, 10, 200}, ComplexClip(), Brush(0), 0xF0F0));
  // The input window holds the target, rows 0 to 200 becoming 6600 down to 6400, and cuts the
  // full-size clip rectangles. The second one, from (150, 150), is sent although it lies outside
  // the window.
  Lines narrow = Commands();
  EXPECT_EQ(Only(narrow, {"IW", "PU", "RR", "PM", "FP"}),
            (Lines{"IW0,6400,10,6600", "PU0,6600", "RR100,-100", "PU150,6450", "RR150,-150"}));
}

TEST_F(BlitTest, LargeBrushBlitUnderAComplexClipIsAPolygon) {
  ASSERT_TRUE(BitBlt({0, 0, 200, 200}, ComplexClip(), Brush(0), 0xF0F0));
  Lines lines = Commands();
  // PM1 closes the first clip rectangle as a subpolygon, PM2 ends the polygon, and a single FP0
  // fills both.
  EXPECT_EQ(Only(lines, {"PM", "FP"}), (Lines{"PM0", "PM1;", "PM2", "FP0"}));
  EXPECT_FALSE(Has(lines, "RR"));
}

TEST_F(BlitTest, OversizedPatternUnderAComplexClipIsFilledPerRectangle) {
  TestBitmap pattern(128, 128, BMF_1BPP, 1);
  ASSERT_TRUE(BitBlt({0, 0, 300, 300}, ComplexClip(), PatternBrush(pattern.so), 0xF0F0));
  Lines lines = Commands();
  // One rectangle for each of the two in the clip, although the target is large enough for the
  // polygon path with a small pattern.
  EXPECT_EQ(Only(lines, {"RR"}).size(), 2u);
  EXPECT_FALSE(Has(lines, "PM"));
}

TEST_F(BlitTest, MergeControlOfBrushBlitsUnderAComplexClip) {
  struct Case {
    ROP4 rop;
    const char *mergeControl;
  };
  // The number is the low ROP byte in decimal: 0x5A is 90. A source copy without a source has
  // nothing to copy, so 0xCC goes out as the pattern copy, 240.
  for (const Case &c : {Case{0x5A5A, "MC1,90"}, Case{0xCCCC, "MC1,240"}, Case{0x0A0A, "MC1,10"}}) {
    // This clears the remembered merge value, so that each blit has to send its own.
    pdev()->commands.mergeControl = -1;
    ASSERT_TRUE(BitBlt({0, 0, 200, 200}, ComplexClip(), Brush(0), c.rop)) << c.mergeControl;
  }
  EXPECT_EQ(Only(Commands(), {"MC"}), (Lines{"MC1,90", "MC1,240", "MC1,10"}));
}

TEST_F(BlitTest, SourceInvertAfterSourceAndIsPrintedAsSourcePaint) {
  TestBitmap source(8, 8, BMF_1BPP, 1);
  // The position is also the corner that the driver compares between blits, so the order and the
  // places of the calls below matter.
  auto blt = [&](LONG at, ROP4 rop) { ASSERT_TRUE(BitBlt({at, at, at + 8, at + 8}, nullptr, nullptr, rop, source.so)); };
  blt(10, kRopSrcAnd);
  blt(20, kRopSrcInvert);  // drawn as SRCPAINT
  blt(20, kRopSrcInvert);  // follows SRCINVERT: as given
  blt(20, kRopSrcAnd);
  blt(20, kRopSrcInvert);  // at the last SRCINVERT's corner: as given
  // In hex the values are 0x88 for AND, 0xEE for PAINT and 0x66 for INVERT. Only the first invert
  // is replaced.
  EXPECT_EQ(Only(Commands(), {"MC"}), (Lines{"MC1,136", "MC1,238", "MC1,102", "MC1,136", "MC1,102"}));
}

TEST_F(BlitTest, OneColourMonochromeBitmapIsARectangleNotRaster) {
  TestBitmap source(8, 8, BMF_1BPP, 1);
  // Alternate pixels are set, so both indexes occur in the bitmap; it is the palette that makes
  // them one colour.
  source.Row(0)[0] = 0xAA;
  ULONG palette[2] = {0x00FF00, 0x00FF00};
  XLATEOBJ xlate{1, XO_TABLE, 0, 0, 2, palette};
  RECTL rect{100, 100, 108, 108};
  POINTL from{0, 0};
  ASSERT_TRUE(VectorCopyBits(pdev(), &device_, source.so, nullptr, nullptr, &xlate, &rect, &from));
  Lines lines = Commands();
  // The source copy, 204, is selected first and then replaced by the pattern copy, 240, because
  // the rectangle is filled with a pen colour and not with source pixels.
  EXPECT_EQ(Only(lines, {"MC", "PU", "RR"}), (Lines{"MC1,204", "MC1,240", "PU100,6500", "RR8,-8"}));
  EXPECT_FALSE(Has(lines, "Esc*r"));
}

TEST_F(BlitTest, StretchesThePrinterCanScale) {
  TestBitmap source(4, 4, BMF_24BPP, 24);
  RECTL sourceRect{0, 0, 4, 4};
  RECTL shrink{100, 100, 102, 102};
  // Shrinking 4 x 4 to 2 x 2 is refused with FALSE.
  EXPECT_FALSE(VectorStretchBlt(pdev(), &device_, source.so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &shrink, &sourceRect, nullptr, HALFTONE));
  // Twice as wide and three times as high: the two axes may scale by different factors.
  RECTL enlarge{100, 100, 108, 112};
  ASSERT_TRUE(VectorStretchBlt(pdev(), &device_, source.so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &enlarge, &sourceRect, nullptr, HALFTONE));
  std::vector<qxdecode::Item> items = Items();
  Lines destination;
  for (const qxdecode::PclCommand &c : qxdecode::PclCommands(items))
    if (c.prefix() == "*t") destination.push_back(c.value + c.letter);
  // 12 x 8 pixels at 600 dpi: 14.4 x 9.6 decipoints.
  EXPECT_EQ(destination, (Lines{"14.4V", "9.6H"}));
  // The raster keeps its own 4 x 4 pixels; the destination size alone makes the printer enlarge
  // it.
  std::vector<qxdecode::RasterImage> images = qxdecode::ExtractRaster(items, 24);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rows.size(), 4u);
  EXPECT_EQ(images[0].widthPixels, 4);
}

TEST_F(BlitTest, CopyOutOfThePageLeavesAMaskOfTheBlackPixels) {
  TestBitmap target(4, 1, BMF_24BPP, 24);
  // Black, white, one coloured pixel, black.
  const BYTE pixels[12] = {0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0};
  std::copy(pixels, pixels + 12, target.Row(0));
  RECTL rect{0, 0, 4, 1};
  POINTL from{0, 0};
  // The target is input and output at once: black turns white, and everything else, the coloured
  // pixel included, turns black.
  ASSERT_TRUE(VectorCopyBits(pdev(), target.so, &device_, nullptr, nullptr, nullptr, &rect, &from));
  const BYTE expected[12] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255};
  EXPECT_TRUE(std::equal(expected, expected + 12, target.Row(0)));
  // The clip covers only two of the four pixels, and such a copy is refused.
  CLIPOBJ *clip = Clip({{0, 0, 2, 1}});
  EXPECT_FALSE(VectorCopyBits(pdev(), target.so, &device_, nullptr, clip, nullptr, &rect, &from));
}

// A job that lost a spool write refuses every blit that would write, with
// that write's error, and writes nothing more.
TEST_F(BlitTest, BlitsOfAJobThatLostAWriteFailWithThatWritesError) {
  TestBitmap source(8, 8, BMF_24BPP, 24);
  RECTL rect{100, 100, 108, 108}, enlarge{100, 100, 116, 116}, sourceRect{0, 0, 8, 8};
  POINTL from{0, 0};
  struct Case {
    const char *name;
    // The blits are stored as calls, so they run after the abort flag is set, not while the table
    // is built.
    std::function<BOOL()> blit;
  };
  const Case cases[] = {
      {"brush", [&] { return BitBlt(rect, nullptr, Brush(0), 0xF0F0); }},
      {"brush under a complex clip", [&] { return BitBlt({0, 0, 10, 200}, ComplexClip(), Brush(0), 0xF0F0); }},
      {"source", [&] { return BitBlt(rect, nullptr, nullptr, kRopSrcCopy, source.so); }},
      {"copy", [&] { return VectorCopyBits(pdev(), &device_, source.so, nullptr, nullptr, nullptr, &rect, &from); }},
      {"stretch the printer scales",
       [&] {
         return VectorStretchBlt(pdev(), &device_, source.so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &enlarge, &sourceRect, nullptr, HALFTONE);
       }},
  };
  pdev()->flags |= kPdevAbort;
  pdev()->abortError = ERROR_DISK_FULL;
  for (const Case &c : cases) {
    // Clearing the error first proves that each blit sets it, and that it is not left over from
    // the case before.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.blit()) << c.name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL)) << c.name;
  }
  // Nothing may be waiting in the spool buffer either.
  EXPECT_EQ(pdev()->spool.count, 0u);
  // The flag is taken off so that TearDown does not run on an aborted job.
  pdev()->flags &= ~kPdevAbort;
}

TEST_F(BlitTest, ColourBlitsWithSuperColourSetTheImageBox) {
  pdev()->devmode.priv.superColourSetting = 1;
  TestBitmap source(20, 20, BMF_24BPP, 24);
  // The box is in source pixels: the source point (2, 3) plus the 10 x 5 size of the target gives
  // right 12 and bottom 8.
  ASSERT_TRUE(BitBlt({100, 100, 110, 105}, nullptr, nullptr, kRopSrcCopy, source.so, {2, 3}));
  EXPECT_EQ(pdev()->image.box.left, 2);
  EXPECT_EQ(pdev()->image.box.top, 3);
  EXPECT_EQ(pdev()->image.box.right, 12);
  EXPECT_EQ(pdev()->image.box.bottom, 8);
  EXPECT_EQ(pdev()->image.destinationWidth, 10);
  EXPECT_EQ(pdev()->image.destinationHeight, 5);
}

TEST_F(BlitTest, ClipPolygonDropsVerticesThatCannotMatterInsideTheTarget) {
  PATHOBJ *path = PlatCreatePathObj("M0,0 L300,0 400,0 500,0 500,500 0,500 Z", FALSE);
  paths_.push_back(path);
  // The points at x 300, 400 and 500 lie on one line above the target, so the middle one cannot
  // change what is filled inside. The polygon's steps then run 300 and 200 instead of 300, 100 and
  // 100.
  const RECTL target{100, 100, 200, 200};
  ASSERT_TRUE(SendClipPolygon(pdev(), path, &target));
  // (400, 0) is dropped; (500, 0) comes back as the skipped point before
  // (500, 500); the close draws the last point, the start and the pen-down
  // point.
  EXPECT_EQ(Only(Commands(), {"PU", "PE"}),
            (Lines{"PU0,6600", "PE 0 0 300 0 200 0 0 -500 -500 0 0 0 0 500 0 0;"}));
}

} // namespace
