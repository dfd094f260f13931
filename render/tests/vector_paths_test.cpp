// Strokes, fills and paints of vector pages, read back as HP-GL/2 commands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "brushes.h"
#include "entries.h"
#include "paint_job.h"
#include "vector_paths.h"

namespace {

using Lines = std::vector<std::string>;
using qxtest::TestBitmap;

// These tests draw paths on a vector page and compare the HP-GL/2 commands read back from the job
// with exact lists. The fixture builds paths, clips and brushes from short descriptions, owns them
// until TearDown, and sends them through Stroke and Fill, whose defaults are a solid black brush
// and a one-pixel cosmetic line. Each check filters the command stream by prefix, so a list proves
// the order of the named commands and says nothing about others. Expected y values are 6600 minus
// the device y, because the plotter's y axis points up.
constexpr MIX kCopyPen = 0x0D0D;  // R2_COPYPEN on both sides

// Helpers hand out borrowed pointers; the three vectors hold the objects, so a test must not
// delete what Path, Clip, Solid or PatternBrush returned.
class VectorPathTest : public qxtest::PaintJobTest {
protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    // The rest of cosmetic_ is zero, so LA_GEOMETRIC is clear and the width is read from the
    // integer member l, not from the float e.
    cosmetic_.elWidth.l = 1;
  }
  void TearDown() override {
    for (PATHOBJ *p : paths_) EngDeletePath(p);
    for (CLIPOBJ *c : clips_) PlatDeleteClipObj(c);
    for (BRUSHOBJ *b : brushes_) PlatDeleteBrushObj(b);
    PaintJobTest::TearDown();
  }
  PATHOBJ *Path(const char *text, BOOL ellipse = FALSE) {
    PATHOBJ *p = PlatCreatePathObj(text, ellipse);
    // EXPECT is needed here because ASSERT macros only compile in functions that return void.
    EXPECT_NE(p, nullptr) << text;
    paths_.push_back(p);
    return p;
  }
  CLIPOBJ *Clip(std::vector<RECTL> rects) {
    CLIPOBJ *c = PlatCreateClipObj(rects.data(), ULONG(rects.size()), SIZEL{kPageWidth, kPageHeight});
    clips_.push_back(c);
    return c;
  }
  BRUSHOBJ *Solid(ULONG colour) {
    BRUSHOBJ *b = PlatCreateBrushObj(colour, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    brushes_.push_back(b);
    return b;
  }
  BRUSHOBJ *PatternBrush(SURFOBJ *pattern, ULONG hatch, SURFOBJ *mask = nullptr) {
    // 0xFFFFFFFF in iSolidColor marks a brush without a solid colour, so the realized pattern is
    // what counts. Going through Solid also registers the brush for deletion.
    BRUSHOBJ *b = Solid(0xFFFFFFFF);
    EXPECT_NE(DoRealizeBrush(b, &device_, pattern, mask, nullptr, hatch, 0), 0u);
    return b;
  }
  BOOL Stroke(PATHOBJ *path, CLIPOBJ *clip = nullptr, LINEATTRS *line = nullptr, BRUSHOBJ *brush = nullptr,
              XFORMOBJ *xform = nullptr) {
    return VectorStrokePath(pdev(), &device_, path, clip, xform, brush ? brush : Solid(0), nullptr,
                            line ? line : &cosmetic_, kCopyPen);
  }
  BOOL Fill(PATHOBJ *path, CLIPOBJ *clip = nullptr, BRUSHOBJ *brush = nullptr, MIX mix = kCopyPen,
            FLONG options = FP_ALTERNATEMODE) {
    return VectorFillPath(pdev(), &device_, path, clip, brush ? brush : Solid(0), nullptr, mix, options);
  }

  LINEATTRS cosmetic_{};
  std::vector<PATHOBJ *> paths_;
  std::vector<CLIPOBJ *> clips_;
  std::vector<BRUSHOBJ *> brushes_;
};

TEST_F(VectorPathTest, StrokedThinRectangleBecomesFourRectanglesAroundASolidFillType) {
  // A fill type is set beforehand so the test can see it put back: the first FT1 in the list comes
  // from this call, the last one from the stroke.
  SetFillType(pdev(), 1, 0, 0);
  ASSERT_TRUE(Stroke(Path("M10,10 L110,10 110,60 10,60 Z")));
  // Sides are one dot longer than the path's 100 by 50 because the pen is one dot wide: RR101,-1
  // and RR1,-51. The negative heights run down the page.
  EXPECT_EQ(Only(Commands(), {"FT", "PU", "RR", "PE"}),
            (Lines{"FT1", "FT;", "PU10,6590", "RR101,-1", "PU110,6590", "RR1,-51", "PU10,6540", "RR101,-1",
                   "PU10,6590", "RR1,-51", "FT1"}));
}

TEST_F(VectorPathTest, FilledRectangleIsAPolygon) {
  ASSERT_TRUE(Fill(Path("M10,10 L110,10 110,60 10,60 Z")));
  // PE takes relative moves, so the last pair, 0 50, returns to the start. FP0 is the even-odd
  // fill that FP_ALTERNATEMODE asks for.
  EXPECT_EQ(Only(Commands(), {"MC", "PU", "PM", "PE", "FT", "FP"}),
            (Lines{"PU10,6590", "PM0", "PE 100 0 0 -50 -100 0 0 50;", "PM2", "MC1,240", "FT1", "FP0"}));
}

TEST_F(VectorPathTest, SubpolygonsAreSeparatedAndFilledOnce) {
  ASSERT_TRUE(Fill(Path("M0,0 L10,0 10,10 Z M20,20 L30,20 30,30 Z"), nullptr, nullptr, kCopyPen, FP_WINDINGMODE));
  // PM1 closes the first triangle but keeps the polygon open for the second, so a single FP1, the
  // winding fill, covers both.
  EXPECT_EQ(Only(Commands(), {"PU", "PM", "FP"}), (Lines{"PU0,6600", "PM0", "PM1;", "PU20,6580", "PM2", "FP1"}));
}

TEST_F(VectorPathTest, BezierRunsSwitchWithPolylineRuns) {
  ASSERT_TRUE(Stroke(Path("M0,0 L10,0 C20,0 30,10 30,20 L40,40")));
  ASSERT_TRUE(Stroke(Path("M0,0 C10,0 20,10 20,20")));
  // BZ points are absolute while PE moves are relative: the last line runs from 30,20 to 40,40 and
  // gives 10 -20. A curve that opens a path needs its own PD, since no PE has gone before it.
  EXPECT_EQ(Only(Commands(), {"PU", "PE", "BZ", "PD"}),
            (Lines{"PU0,6600", "PE 10 0;", "BZ20,6600,30,6590,30,6580", "PE 10 -20;", "PU0,6600", "PD",
                   "BZ10,6600,20,6590,20,6580"}));
}

TEST_F(VectorPathTest, EllipsesScaleAUnitCircleAndRestoreTheUserScale) {
  // The box becomes the frame of a unit circle. Plotter units are 1016 to the inch and the page
  // has 600 dots, so x 100 gives 100 * 1016 / 600 = 169 and y 6500 gives 11006, fractions dropped.
  // The second IP and SC pair returns to 600 units per inch, without which later coordinates would
  // be scaled wrongly.
  ASSERT_TRUE(Fill(Path("M100,100 L300,100 300,200 100,200 Z", TRUE)));
  // Corners (100, 200) and (300, 100) in plotter units: user y = 6600 - y.
  const Lines expected{"IP169,10837,508,11006;", "SC0,2,0,2;", "PU1,1", "PM0", "CI1", "PM2", "IP0,0,1016,1016;",
                       "SC0,600,0,600;", "FP0"};
  EXPECT_EQ(Only(Commands(), {"IP", "SC", "PU", "PM", "CI", "FP"}), expected);
}

TEST_F(VectorPathTest, EllipseStrokedUnderAComplexClipIsEdgedOnce) {
  ASSERT_TRUE(Stroke(Path("M100,100 L300,100 300,200 100,200 Z", TRUE), Clip({{0, 0, 50, 50}, {100, 100, 150, 150}})));
  // Two clip rectangles still give one EP, unlike the cosmetic line below, which is edged once for
  // each.
  EXPECT_EQ(Only(Commands(), {"IP", "CI", "EP"}), (Lines{"IP169,10837,508,11006;", "CI1", "IP0,0,1016,1016;", "EP"}));
}

TEST_F(VectorPathTest, TransparentHatchFillIsBracketedByTr) {
  auto hatch = std::make_unique<TestBitmap>(8, 8, BMF_1BPP, 1);
  // Row y sets one bit, 0x80 shifted right y times, which makes a diagonal from the left edge to
  // the right.
  for (LONG y = 0; y < 8; ++y) hatch->Row(y)[0] = 0x80 >> y;
  // The low byte is the foreground mix and the high byte the background one. Leaving the
  // background alone is what makes the fill transparent, and TR0 afterwards ends that mode for
  // later drawing.
  const MIX copyOverNop = 13 | 11 << 8;  // R2_COPYPEN, background R2_NOP
  ASSERT_TRUE(Fill(Path("M0,0 L40,0 40,40 Z"), nullptr, PatternBrush(hatch->so, 2), copyOverNop));
  EXPECT_EQ(Only(Commands(), {"MC", "FT", "TR", "FP", "Esc*c"}),
            (Lines{"MC1,240", "Esc*c256G", "Esc*c20W [20 bytes]", "FT22,256", "TR", "FP0", "TR0"}));
}

TEST_F(VectorPathTest, PatternBrushesAreRealizedWhenFirstFilled) {
  auto pattern = std::make_unique<TestBitmap>(8, 8, BMF_1BPP, 1);
  pattern->Row(0)[0] = 0xFF;
  // This brush carries the DrvRealizeBrush callback, unlike those of PatternBrush, which are
  // realized at once. Its pvRbrush is filled in only when the fill asks for it.
  BRUSHOBJ *brush = PlatCreateBrushObj(0xFFFFFFFF, DrvRealizeBrush, &device_, pattern->so, nullptr, nullptr, 6);
  brushes_.push_back(brush);
  ASSERT_TRUE(Fill(Path("M0,0 L40,0 40,40 Z"), nullptr, brush));
  ASSERT_NE(brush->pvRbrush, nullptr);
  EXPECT_EQ(static_cast<RealizedBrush *>(brush->pvRbrush)->brushId, 256u);
  EXPECT_EQ(Only(Commands(), {"FT", "FP", "Esc*c"}),
            (Lines{"Esc*c256G", "Esc*c20W [20 bytes]", "FT22,256", "FP0"}));
}

TEST_F(VectorPathTest, CosmeticLineUnderAComplexClipIsEdgedPerClipRectangle) {
  ASSERT_TRUE(Stroke(Path("M0,0 L200,200"), Clip({{0, 0, 50, 50}, {100, 100, 150, 150}})));
  // The polygon is defined once under a full-page window and then edged under each clip window.
  // The line goes out and back, 200 -200 -200 200, so that it closes on itself. Clip rectangle
  // 0,0,50,50 becomes IW0,6550,50,6600.
  EXPECT_EQ(Only(Commands(), {"IW", "PU", "PM", "PE", "EP"}),
            (Lines{"IW0,0,4800,6600", "PU0,6600", "PM0", "PE 200 -200 -200 200;", "PM2", "IW0,6550,50,6600", "EP",
                   "IW100,6450,150,6500", "EP"}));
}

TEST_F(VectorPathTest, StrokeAndFillEdgesThePolygonAfterFillingIt) {
  // The low byte of a colour is red: the stroke brush 0xFF gives PC1,255,0,0 and the fill brush
  // 0xFF0000 gives PC1,0,0,255. Edging last keeps the fill from covering the inner half of the
  // line.
  ASSERT_TRUE(VectorStrokeAndFillPath(pdev(), &device_, Path("M0,0 L40,0 40,40 Z"), nullptr, nullptr, Solid(0xFF),
                                      &cosmetic_, Solid(0xFF0000), nullptr, kCopyPen, FP_ALTERNATEMODE));
  EXPECT_EQ(Only(Commands(), {"PM2", "FP", "PC1", "EP"}), (Lines{"PM2", "PC1,0,0,255", "FP0", "PC1,255,0,0", "EP"}));
}

TEST_F(VectorPathTest, RefusedPathsWriteNoDrawing) {
  auto big = std::make_unique<TestBitmap>(128, 128, BMF_1BPP, 1);
  LINEATTRS geometric{};
  geometric.fl = LA_GEOMETRIC;
  // A geometric width is read from the float member e, where the cosmetic pen uses l.
  geometric.elWidth.e = 2.0f;
  LINEATTRS styled = geometric;
  FLOAT_LONG style[2];
  style[0].e = style[1].e = 1.0f;
  styled.cstyle = 2;
  styled.pstyle = style;
  XFORMOBJ *doubled = PlatCreateXformObj(2, 0, 0, 2, 0, 0);
  CLIPOBJ *complex = Clip({{0, 0, 50, 50}, {100, 100, 150, 150}});
  struct Case {
    const char *name;
    std::function<BOOL()> draw;
  };
  // The lambdas put off each draw until the loop runs it, and they capture by reference, so the
  // line attributes, the style array and the clip must live to the end of the test.
  const Case cases[] = {
      {"pattern brush stroke", [&] { return Stroke(Path("M0,0 L9,9"), nullptr, nullptr, Solid(0xFFFFFFFF)); }},
      {"geometric line under a complex clip", [&] { return Stroke(Path("M0,0 L9,9"), complex, &geometric); }},
      {"geometric styled line", [&] { return Stroke(Path("M0,0 L9,9"), nullptr, &styled); }},
      {"geometric pen and a scaling transform",
       [&] { return Stroke(Path("M0,0 L9,9"), nullptr, &geometric, nullptr, doubled); }},
      {"Beziers under a complex clip", [&] { return Stroke(Path("M0,0 C1,1 2,2 3,3"), complex); }},
      {"fill mix the printer cannot merge",
       [&] { return Fill(Path("M0,0 L9,0 9,9 Z"), nullptr, nullptr, 13 | 1 << 8); }},
      {"oversized pattern", [&] { return Fill(Path("M0,0 L9,0 9,9 Z"), nullptr, PatternBrush(big->so, 6)); }},
  };
  for (const Case &c : cases) EXPECT_FALSE(c.draw()) << c.name;
  // A job that lost a spool write refuses both with that write's error.
  pdev()->flags |= kPdevAbort;
  pdev()->abortError = ERROR_WRITE_FAULT;
  const Case lost[] = {{"fill", [&] { return Fill(Path("M0,0 L9,0 9,9 Z")); }},
                       {"stroke", [&] { return Stroke(Path("M0,0 L9,9")); }}};
  for (const Case &c : lost) {
    // Clearing the last error first proves that the code read below was set by this very call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.draw()) << c.name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT)) << c.name;
  }
  pdev()->flags &= ~kPdevAbort;
  // No fixture vector tracks transforms, so this one is deleted by hand.
  PlatDeleteXformObj(doubled);
  EXPECT_FALSE(Has(Commands(), "FP"));
}

TEST_F(VectorPathTest, PaintFillsTheClipBoundsThroughABitBlt) {
  CLIPOBJ *clip = Clip({{10, 20, 110, 70}});
  ASSERT_TRUE(VectorPaint(pdev(), &device_, clip, Solid(0x0000FF), nullptr, kCopyPen));
  EXPECT_EQ(clip->rclBounds.left, 10);  // the caller's bounds are put back
  EXPECT_EQ(clip->rclBounds.bottom, 70);
  // The rectangle has its exact size, 100 by 50, with no pen width added as in the stroked case.
  EXPECT_EQ(Only(Commands(), {"MC", "PC1", "FT", "PU", "RR"}),
            (Lines{"MC1,240", "PC1,255,0,0", "FT1", "PU10,6580", "RR100,-50"}));
}

TEST_F(VectorPathTest, UnitTransforms) {
  struct Case {
    double m11, m12, m21, m22, dx;
    BOOL unit;
  };
  // Only the four matrix terms decide: a shift of 5 still counts as a unit transform, while
  // doubling or a single shear term does not.
  const Case cases[] = {{1, 0, 0, 1, 0, TRUE}, {1, 0, 0, 1, 5, TRUE}, {2, 0, 0, 2, 0, FALSE}, {1, 1, 0, 1, 0, FALSE}};
  for (const Case &c : cases) {
    XFORMOBJ *x = PlatCreateXformObj(c.m11, c.m12, c.m21, c.m22, c.dx, 0);
    EXPECT_EQ(IsUnitTransform(pdev(), x), c.unit) << c.m11 << " " << c.m12 << " " << c.dx;
    PlatDeleteXformObj(x);
  }
}

} // namespace
