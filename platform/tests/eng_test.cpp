// Graphics engine for printer drivers: surfaces over a caller's bits, clip
// and path enumeration, colour translation, transforms, and the Eng drawing
// services on bitmaps and on a driver's device surface.
#include "eng_internal.h"
#include "platform_control.h"
#include "eng_font.h"
#include "eng_dispatch.h"
#include <fontconfig/fontconfig.h>
#include "leak_check.h"
#include <fstream>
#include <iterator>
#include "ddidriver.h"
#include "gdi_test_support.h"
#include "machine_root.h"
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::eng;
using gditest::CharOf;
using gditest::ColorOf;

namespace {

// A 24-bit surface over bytes the test owns, pixels meaning PAL_RGB colours
// (red in the first byte), as a printer driver's band.
struct Band {
  std::vector<BYTE> bits;
  HSURF h = nullptr;
  SURFOBJ *so = nullptr;
  Palette pal;
  Band(LONG w, LONG h_, LONG stride = 0, FLONG fl = BMF_TOPDOWN) {
    if (!stride) stride = w * 3;
    bits.assign(size_t(stride) * size_t(h_), 0xFF);
    h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h_}, stride, BMF_24BPP, fl, bits.data()));
    so = EngLockSurface(h);
    pal.mode = PAL_RGB;
    SurfaceFrom(h)->ownPal = pal;
    SurfaceFrom(h)->pal = &SurfaceFrom(h)->ownPal;
  }
  ~Band() {
    EngUnlockSurface(so);
    EngDeleteSurface(h);
  }
  std::vector<std::string> Picture() const {
    Pixels px;
    px.Init(so);
    std::vector<std::string> rows;
    for (int y = 0; y < px.h; ++y) {
      std::string r;
      for (int x = 0; x < px.w; ++x) r += CharOf(px.Get(x, y));
      rows.push_back(r);
    }
    return rows;
  }
};

std::vector<std::string> Rows(std::initializer_list<const char *> rows) { return {rows.begin(), rows.end()}; }

Rgn RgnOfRects(const std::vector<RECT> &rs) {
  Rgn r;
  for (auto &q : rs) r = Rgn::Combine(r, Rgn::FromRect(q.left, q.top, q.right, q.bottom), RGN_OR);
  return r;
}

TEST(EngSurface, BitmapOverCallersBitsHonoursStrideAndRowOrder) {
  std::vector<BYTE> bits(4 * 3, 0);
  // 1 bit per pixel, 10 pixels wide, rows of 4 bytes (more than the 2 needed).
  HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{10, 3}, 4, BMF_1BPP, 0, bits.data()));
  ASSERT_NE(h, nullptr);
  SURFOBJ *so = EngLockSurface(h);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->iBitmapFormat, ULONG(BMF_1BPP));
  EXPECT_EQ(so->cjBits, 12u);
  EXPECT_EQ(so->pvBits, bits.data());
  // Bottom-up: the first row in memory is the last row of the picture.
  EXPECT_EQ(so->pvScan0, bits.data() + 8);
  EXPECT_EQ(so->lDelta, -4);
  RECTL r{9, 0, 10, 1};
  ASSERT_TRUE(EngEraseSurface(so, &r, 1));
  EXPECT_EQ(bits[8 + 1], 0x40);  // pixel 9 of row 0: bit 6 of byte 1
  EXPECT_TRUE(EngDeleteSurface(h));

  // A stride shorter than a row is refused.
  SetLastError(0);
  EXPECT_EQ(EngCreateBitmap(SIZEL{10, 3}, 1, BMF_1BPP, 0, bits.data()), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(EngCreateBitmap(SIZEL{10, 3}, 4, 99, 0, nullptr), nullptr);
  EXPECT_FALSE(EngDeleteSurface(h));  // already gone
}

TEST(EngSurface, DeviceSurfaceHasNoBitsAndEraseRefusesIt) {
  HSURF h = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(0x1234), SIZEL{50, 40}, BMF_24BPP);
  ASSERT_NE(h, nullptr);
  SURFOBJ *so = EngLockSurface(h);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(0x1234));
  EXPECT_EQ(so->pvBits, nullptr);
  EXPECT_FALSE(EngEraseSurface(so, nullptr, 0));
  EXPECT_FALSE(EngMarkBandingSurface(h));
  EXPECT_TRUE(EngDeleteSurface(h));
}

TEST(EngClip, ComplexClipIsReadInBatchesOfTheRequestedSize) {
  std::vector<RECT> rs;
  for (int i = 0; i < 120; ++i) rs.push_back(RECT{i % 2, 2 * i, i % 2 + 3, 2 * i + 1});
  Rgn rgn = RgnOfRects(rs);
  auto clip = MakeClip(&rgn, SIZEL{100, 300});
  CLIPOBJ *co = &clip->co;
  EXPECT_EQ(co->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(co->iFComplexity, FC_COMPLEX);
  EXPECT_EQ(co->rclBounds.left, 0);
  EXPECT_EQ(co->rclBounds.bottom, 239);
  EXPECT_EQ(CLIPOBJ_cEnumStart(co, FALSE, CT_RECTANGLES, CD_ANY, 50), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(co, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 120), 120u);
  struct {
    ULONG c;
    RECTL arcl[50];
  } buf;
  std::vector<ULONG> batches;
  std::vector<RECTL> all;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(co, sizeof buf, &buf.c);
    batches.push_back(buf.c);
    all.insert(all.end(), buf.arcl, buf.arcl + buf.c);
  } while (more);
  EXPECT_EQ(batches, (std::vector<ULONG>{50, 50, 20}));
  ASSERT_EQ(all.size(), 120u);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(all[i].top, 2 * i);
    EXPECT_EQ(all[i].left, i % 2);
    EXPECT_EQ(all[i].right, i % 2 + 3);
  }
  // Upwards: the last band first.
  CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_RIGHTUP, 0);
  CLIPOBJ_bEnum(co, sizeof buf, &buf.c);
  EXPECT_EQ(buf.arcl[0].top, 238);
  // A buffer with room for no rectangle ends the enumeration.
  ULONG tiny = 0;
  EXPECT_FALSE(CLIPOBJ_bEnum(co, sizeof tiny, &tiny));
}

TEST(EngClip, RectangleClipEnumeratesItsBoundsAndGivesItsPath) {
  Rgn rgn = Rgn::FromRect(2, 3, 8, 9);
  auto clip = MakeClip(&rgn, SIZEL{20, 20});
  EXPECT_EQ(clip->co.iDComplexity, DC_RECT);
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip->co, TRUE, CT_RECTANGLES, CD_ANY, 10), 1u);
  PATHOBJ *po = CLIPOBJ_ppoGetPath(&clip->co);
  ASSERT_NE(po, nullptr);
  PATHDATA pd;
  PATHOBJ_vEnumStart(po);
  EXPECT_FALSE(PATHOBJ_bEnum(po, &pd));
  EXPECT_EQ(pd.flags, ULONG(PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  ASSERT_EQ(pd.count, 4u);
  EXPECT_EQ(pd.pptfx[0].x, 2 * 16);
  EXPECT_EQ(pd.pptfx[2].y, 9 * 16);
  EXPECT_EQ(po->fl, ULONG(PO_ALL_INTEGERS));
  EngDeletePath(po);
}

TEST(EngPath, RecordsOfLinesAndBeziersCarryTheirFlags) {
  Path p;
  Figure a;
  a.start = POINTFIX{24, 40};  // (1.5, 2.5)
  a.segs.push_back(Figure::Seg{false, {POINTFIX{160, 40}}});
  a.segs.push_back(Figure::Seg{false, {POINTFIX{160, 160}}});
  a.segs.push_back(Figure::Seg{true, {POINTFIX{170, 170}, POINTFIX{180, 180}, POINTFIX{190, 190}}});
  a.segs.push_back(Figure::Seg{false, {POINTFIX{0, 0}}});
  a.closed = true;
  Figure b;  // an open figure that starts with a curve
  b.start = POINTFIX{0, 0};
  b.segs.push_back(Figure::Seg{true, {POINTFIX{1, 2}, POINTFIX{3, 4}, POINTFIX{5, 6}}});
  p.figs = {a, b};
  p.Finish();
  EXPECT_EQ(p.po.fl, ULONG(PO_BEZIERS));
  EXPECT_EQ(p.po.cCurves, 5u);
  std::vector<std::pair<ULONG, ULONG>> seen;
  std::vector<POINTFIX> first;
  PATHDATA pd;
  PATHOBJ_vEnumStart(&p.po);
  BOOL more;
  do {
    more = PATHOBJ_bEnum(&p.po, &pd);
    seen.emplace_back(pd.flags, pd.count);
    if (seen.size() == 1) first.assign(pd.pptfx, pd.pptfx + pd.count);
  } while (more);
  std::vector<std::pair<ULONG, ULONG>> want{
      {PD_BEGINSUBPATH | PD_RESETSTYLE, 3},
      {PD_BEZIERS, 3},
      {PD_ENDSUBPATH | PD_CLOSEFIGURE, 1},
      {PD_BEGINSUBPATH | PD_RESETSTYLE | PD_BEZIERS | PD_ENDSUBPATH, 4},
  };
  EXPECT_EQ(seen, want);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].x, 24);
  EXPECT_EQ(first[0].y, 40);
  // After the last record the enumeration stays at its end.
  EXPECT_FALSE(PATHOBJ_bEnum(&p.po, &pd));
  EXPECT_EQ(pd.count, 0u);
}

TEST(EngPath, DevicePointsBecome28Point4RoundedToNearest) {
  EXPECT_EQ(ToFix(1.5), 24);
  EXPECT_EQ(ToFix(2.03), 32);    // 32.48 -> 32
  EXPECT_EQ(ToFix(2.04), 33);    // 32.64 -> 33
  EXPECT_EQ(ToFix(-0.5), -8);
  EXPECT_EQ(ToFix(-2.04), -33);
}

// Test controls: engine objects made as the engine makes them for a driver.
TEST(EngTestObjects, PathsClipsAndBrushesForDriverTests) {
  PATHOBJ *path = PlatCreatePathObj("M1,2 L3,4 C5,6 7,8 9,10 Z M0,0 L1.5,0", FALSE);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->fl, ULONG(PO_BEZIERS));
  PATHDATA pd{};
  PATHOBJ_vEnumStart(path);
  std::vector<std::pair<FLONG, ULONG>> records;
  BOOL more;
  do {
    more = PATHOBJ_bEnum(path, &pd);
    records.push_back({pd.flags, pd.count});
  } while (more);
  const std::vector<std::pair<FLONG, ULONG>> expected{{PD_BEGINSUBPATH | PD_RESETSTYLE, 2},
                                                       {PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, 3},
                                                       {PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH, 2}};
  EXPECT_EQ(records, expected);
  EXPECT_EQ(pd.pptfx[1].x, 24);
  EngDeletePath(path);
  EXPECT_EQ(PlatCreatePathObj("L1,1", FALSE), nullptr);
  EXPECT_EQ(PlatCreatePathObj("M1", FALSE), nullptr);
  PATHOBJ *ellipse = PlatCreatePathObj("M0,0 L4,0 4,4 Z", TRUE);
  EXPECT_TRUE(ellipse->fl & PO_ELLIPSE);
  EngDeletePath(ellipse);

  const RECTL rects[2] = {{0, 0, 10, 10}, {20, 20, 30, 30}};
  CLIPOBJ *complex = PlatCreateClipObj(rects, 2, SIZEL{100, 100});
  CLIPOBJ *single = PlatCreateClipObj(rects, 1, SIZEL{100, 100});
  CLIPOBJ *trivial = PlatCreateClipObj(nullptr, 0, SIZEL{100, 100});
  EXPECT_EQ(complex->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(complex->rclBounds.right, 30);
  EXPECT_EQ(CLIPOBJ_cEnumStart(complex, FALSE, CT_RECTANGLES, CD_ANY, 50), 2u);
  EXPECT_EQ(single->iDComplexity, DC_RECT);
  EXPECT_EQ(trivial->iDComplexity, DC_TRIVIAL);
  for (CLIPOBJ *c : {complex, single, trivial}) PlatDeleteClipObj(c);

  static int calls;
  calls = 0;
  auto realize = [](BRUSHOBJ *bo, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG hatch) -> BOOL {
    ++calls;
    return BRUSHOBJ_pvAllocRbrush(bo, 4) != nullptr && hatch == 3;
  };
  BRUSHOBJ *brush = PlatCreateBrushObj(0xFFFFFFFF, realize, nullptr, nullptr, nullptr, nullptr, 3);
  EXPECT_NE(BRUSHOBJ_pvGetRbrush(brush), nullptr);
  EXPECT_NE(BRUSHOBJ_pvGetRbrush(brush), nullptr);
  EXPECT_EQ(calls, 1);
  PlatDeleteBrushObj(brush);
  XFORMOBJ *xform = PlatCreateXformObj(2, 0, 0, 2, 0, 0);
  XFORML m{};
  EXPECT_EQ(XFORMOBJ_iGetXform(xform, &m), ULONG(GX_SCALE));
  EXPECT_EQ(m.eM11, 2.0f);
  PlatDeleteXformObj(xform);
}

TEST(EngXlate, TranslationsBetweenPalettes) {
  Palette rgb;
  rgb.mode = PAL_RGB;
  Palette bgr;
  bgr.mode = PAL_BGR;
  auto swap = MakeXlate(bgr, rgb);
  EXPECT_EQ(swap->xo.flXlate & XO_TRIVIAL, 0u);
  EXPECT_EQ(XLATEOBJ_iXlate(&swap->xo, 0x123456), 0x563412u);
  ULONG masks[3];
  EXPECT_EQ(XLATEOBJ_cGetPalette(&swap->xo, XO_SRCBITFIELDS, 3, masks), 3u);
  EXPECT_EQ(masks[0], 0xFF0000u);
  EXPECT_EQ(masks[2], 0xFFu);

  auto same = MakeXlate(rgb, rgb);
  EXPECT_TRUE(same->xo.flXlate & XO_TRIVIAL);
  EXPECT_EQ(XLATEOBJ_iXlate(&same->xo, 0x123456), 0x123456u);
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 7), 7u);

  Palette mono;
  mono.mode = PAL_INDEXED;
  mono.entries = {RGB(10, 20, 30), RGB(255, 255, 255)};
  auto table = MakeXlate(mono, rgb);
  EXPECT_TRUE(table->xo.flXlate & XO_TABLE);
  ASSERT_EQ(table->xo.cEntries, 2u);
  EXPECT_EQ(table->xo.pulXlate[0], ULONG(RGB(10, 20, 30)));
  EXPECT_EQ(XLATEOBJ_iXlate(&table->xo, 1), 0xFFFFFFu);
  EXPECT_EQ(XLATEOBJ_cGetPalette(&table->xo, XO_SRCPALETTE, 0, nullptr), 2u);
  ULONG pal[2];
  EXPECT_EQ(XLATEOBJ_cGetPalette(&table->xo, XO_SRCPALETTE, 2, pal), 2u);
  EXPECT_EQ(pal[0], ULONG(RGB(10, 20, 30)));
  // Towards a two-colour palette the nearest entry is taken.
  auto toMono = MakeXlate(rgb, mono);
  EXPECT_TRUE(toMono->xo.flXlate & XO_TO_MONO);
  EXPECT_EQ(XLATEOBJ_iXlate(&toMono->xo, RGB(250, 250, 240)), 1u);
}

TEST(EngXform, KindsAndPointMapping) {
  XFORML f;
  auto id = MakeXform(1, 0, 0, 1, 0, 0);
  EXPECT_EQ(XFORMOBJ_iGetXform(&id->xo, &f), ULONG(GX_IDENTITY));
  auto off = MakeXform(1, 0, 0, 1, 5, 0);
  EXPECT_EQ(XFORMOBJ_iGetXform(&off->xo, nullptr), ULONG(GX_OFFSET));
  auto scale = MakeXform(0.5, 0, 0, 2, 0, 0);
  EXPECT_EQ(XFORMOBJ_iGetXform(&scale->xo, &f), ULONG(GX_SCALE));
  EXPECT_FLOAT_EQ(f.eM11, 0.5f);
  auto rot = MakeXform(0, -1, 1, 0, 0, 0);
  EXPECT_EQ(XFORMOBJ_iGetXform(&rot->xo, nullptr), ULONG(GX_GENERAL));

  POINTL in{4096, 0}, out{};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&scale->xo, XF_LTOFX, 1, &in, &out));
  EXPECT_EQ(out.x, 2048 * 16);
  EXPECT_EQ(out.y, 0);
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&rot->xo, XF_LTOL, 1, &in, &out));
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, -4096);
  POINTL back{};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&rot->xo, XF_INV_LTOL, 1, &out, &back));
  EXPECT_EQ(back.x, 4096);
  EXPECT_EQ(back.y, 0);
  auto flat = MakeXform(1, 0, 0, 0, 0, 0);
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&flat->xo, XF_INV_LTOL, 1, &in, &out));
}

TEST(EngDraw, BitBltUnderComplexClipIntoPaddedRgbBand) {
  Band band(6, 4, 20);  // rows of 20 bytes, 18 used
  auto brush = MakeSolidBrush(ColorOf('r'), band.pal);
  EXPECT_EQ(brush->bo.iSolidColor, 0x0000FFu);  // PAL_RGB: red in the low byte
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&brush->bo), ULONG(ColorOf('r')));
  Rgn rgn = RgnOfRects({RECT{0, 0, 2, 2}, RECT{3, 1, 6, 4}});
  auto clip = MakeClip(&rgn, band.so->sizlBitmap);
  RECTL r{1, 0, 5, 3};
  ASSERT_TRUE(EngBitBlt(band.so, nullptr, nullptr, &clip->co, nullptr, &r, nullptr, nullptr, &brush->bo, nullptr,
                        0xF0F0));
  EXPECT_EQ(band.Picture(), Rows({".r....", ".r.rr.", "...rr.", "......"}));
  EXPECT_EQ(band.bits[3], 0xFF);      // pixel (1,0): R, G, B bytes
  EXPECT_EQ(band.bits[4], 0x00);
  EXPECT_EQ(band.bits[18], 0xFF);     // padding untouched
}

TEST(EngDraw, MaskedCopyAndTranslatedSource) {
  Band band(4, 2);
  // Source: a 24-bit DIB-ordered bitmap (blue first) with green and blue pixels.
  auto src = MakeBitmapSurface(4, 2, BMF_24BPP, nullptr);
  Pixels sp;
  sp.Init(&src->so);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) sp.Set(x, y, x % 2 ? 0x0000FF : 0x00FF00);  // blue / green in BGR
  // Mask: only the left half.
  std::vector<BYTE> mbits(2 * 4, 0);
  mbits[0] = mbits[4] = 0xC0;
  HSURF mh = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{4, 2}, 4, BMF_1BPP, BMF_TOPDOWN, mbits.data()));
  SURFOBJ *mask = EngLockSurface(mh);
  auto xl = MakeXlate(src->Pal(), band.pal);
  RECTL r{0, 0, 4, 2};
  POINTL zero{0, 0};
  ASSERT_TRUE(EngBitBlt(band.so, &src->so, mask, nullptr, &xl->xo, &r, &zero, &zero, nullptr, nullptr, 0xAACC));
  EXPECT_EQ(band.Picture(), Rows({"gb..", "gb.."}));
  EngDeleteSurface(mh);
}

TEST(EngDraw, StretchPicksNearestPixelsAndMirrors) {
  Band band(4, 2);
  auto src = MakeBitmapSurface(2, 1, BMF_24BPP, &band.pal);
  Pixels sp;
  sp.Init(&src->so);
  sp.Set(0, 0, ColorOf('r'));
  sp.Set(1, 0, ColorOf('b'));
  RECTL d{0, 0, 4, 1}, s{0, 0, 2, 1};
  ASSERT_TRUE(EngStretchBlt(band.so, &src->so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, HALFTONE));
  RECTL mirrored{4, 1, 0, 2};
  ASSERT_TRUE(EngStretchBlt(band.so, &src->so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &s, nullptr,
                            COLORONCOLOR));
  EXPECT_EQ(band.Picture(), Rows({"rrbb", "bbrr"}));
}

TEST(EngDraw, PathsFillByModeAndStrokeThinLines) {
  Band band(8, 8);
  auto black = MakeSolidBrush(0, band.pal);
  Path p;  // two overlapping squares drawn the same way round
  for (auto [l, t] : {std::pair{0, 0}, std::pair{2, 2}}) {
    Figure f;
    f.start = POINTFIX{l * 16, t * 16};
    f.segs = {{false, {POINTFIX{(l + 4) * 16, t * 16}}},
              {false, {POINTFIX{(l + 4) * 16, (t + 4) * 16}}},
              {false, {POINTFIX{l * 16, (t + 4) * 16}}}};
    f.closed = true;
    p.figs.push_back(f);
  }
  p.Finish();
  ASSERT_TRUE(EngFillPath(band.so, &p.po, nullptr, &black->bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_EQ(band.Picture(), Rows({"####....", "####....", "##..##..", "##..##..", "..####..", "..####..",
                                  "........", "........"}));
  ASSERT_TRUE(EngFillPath(band.so, &p.po, nullptr, &black->bo, nullptr, R2_COPYPEN | (R2_COPYPEN << 8),
                          FP_WINDINGMODE));
  EXPECT_EQ(band.Picture()[2], "######..");

  Band line(6, 3);
  Path l;
  Figure f;
  f.start = POINTFIX{16, 16};
  f.segs = {{false, {POINTFIX{5 * 16, 16}}}};
  l.figs = {f};
  l.Finish();
  LINEATTRS la{};
  la.elWidth.l = 1;
  auto red = MakeSolidBrush(ColorOf('r'), line.pal);
  ASSERT_TRUE(EngStrokePath(line.so, &l.po, nullptr, nullptr, &red->bo, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(line.Picture(), Rows({"......", ".rrrr.", "......"}));
  // A geometric pen three pixels wide.
  la.fl = LA_GEOMETRIC;
  la.elWidth.e = 3.0f;
  ASSERT_TRUE(EngStrokePath(line.so, &l.po, nullptr, nullptr, &red->bo, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(line.Picture()[0].substr(1, 4), "rrrr");
  EXPECT_EQ(line.Picture()[2].substr(1, 4), "rrrr");
}

TEST(EngDraw, HatchBrushPaintsOnlyItsLinesWithTransparentBackground) {
  Band band(8, 8);
  auto hatch = MakeHatchBrush(HS_HORIZONTAL, ColorOf('b'), ColorOf('y'), band.pal);
  ASSERT_EQ(hatch->bo.iSolidColor, 0xFFFFFFFFu);
  Rgn rgn = Rgn::FromRect(0, 0, 8, 8);
  auto clip = MakeClip(&rgn, band.so->sizlBitmap);
  ASSERT_TRUE(EngPaint(band.so, &clip->co, &hatch->bo, nullptr, R2_COPYPEN | (R2_NOP << 8)));
  auto pic = band.Picture();
  EXPECT_EQ(pic[7], "bbbbbbbb");
  EXPECT_EQ(pic[3], "........");
  // Opaque: the background colour too.
  ASSERT_TRUE(EngPaint(band.so, &clip->co, &hatch->bo, nullptr, R2_COPYPEN | (R2_COPYPEN << 8)));
  EXPECT_EQ(band.Picture()[3], "yyyyyyyy");
}


// ---- fonts ------------------------------------------------------------------------
std::string HostFontFile(const char *pattern) {
  {
    // As the font engine starts it: the blocks fontconfig keeps from its
    // configuration, once a process, are not the test's.
#if defined(QX_LEAK_CHECKER)
    __lsan::ScopedDisabler fontconfigStart;
#endif
    FcInit();
  }
  FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  FcPattern *m = FcFontMatch(nullptr, p, &r);
  std::string out;
  FcChar8 *file = nullptr;
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<char *>(file);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return out;
}

LOGFONTW Logical(const char16_t *face, LONG height) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  std::u16string f(face);
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  return lf;
}

class EngFont : public ::testing::Test {
protected:
  FT_Library lib = nullptr;
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&lib), 0); }
  void TearDown() override { FT_Done_FreeType(lib); }
};

TEST_F(EngFont, TrueTypeFontObjectGivesTheWholeFileAndItsMetrics) {
  auto font = MakeTrueTypeFont(Logical(u"Arial", -40), -40, 0, SIZE{300, 300});
  ASSERT_TRUE(font);
  FONTOBJ *fo = &font->fo;
  EXPECT_EQ(fo->flFontType & TRUETYPE_FONTTYPE, ULONG(TRUETYPE_FONTTYPE));
  EXPECT_EQ(fo->sizLogResPpi.cy, 300);
  ULONG size = 0;
  auto *bytes = static_cast<const char *>(FONTOBJ_pvTrueTypeFontFile(fo, &size));
  ASSERT_NE(bytes, nullptr);
  std::string file = HostFontFile("Liberation Sans:style=Regular");
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(size, want.size());
  EXPECT_EQ(std::string(bytes, size), want);

  IFIMETRICS *ifi = FONTOBJ_pifi(fo);
  ASSERT_NE(ifi, nullptr);
  FT_Face oracle = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(want.data()), FT_Long(want.size()), 0, &oracle), 0);
  EXPECT_EQ(ifi->fwdUnitsPerEm, FWORD(oracle->units_per_EM));
  EXPECT_EQ(ifi->rclFontBox.top, oracle->bbox.yMax);
  EXPECT_EQ(ifi->rclFontBox.bottom, oracle->bbox.yMin);
  EXPECT_TRUE(ifi->flInfo & FM_INFO_TECH_TRUETYPE);
  EXPECT_GE(ifi->cjThis, sizeof(IFIMETRICS));
  auto *face = reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
  EXPECT_EQ(std::u16string(face), u"Arial");
  EXPECT_EQ(FONTOBJ_cGetAllGlyphHandles(fo, nullptr), ULONG(oracle->num_glyphs));
  // Font units to device pixels: the em of 40 pixels.
  XFORML x;
  XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(fo), &x);
  EXPECT_NEAR(x.eM22 * oracle->units_per_EM, 40.0, 0.01);
  FT_Done_Face(oracle);
}

TEST_F(EngFont, GlyphBitsAndOutlinesComeFromTheFont) {
  auto font = MakeTrueTypeFont(Logical(u"Arial", -40), -40, 0, SIZE{300, 300});
  ASSERT_TRUE(font);
  std::string file = HostFontFile("Liberation Sans:style=Regular");
  FT_Face oracle = nullptr;
  ASSERT_EQ(FT_New_Face(lib, file.c_str(), 0, &oracle), 0);
  FT_Set_Char_Size(oracle, 0, 40 * 64, 72, 72);
  HGLYPH hg = FT_Get_Char_Index(oracle, 'H');
  ASSERT_NE(hg, 0u);
  ASSERT_EQ(FT_Load_Glyph(oracle, hg, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
  ASSERT_EQ(FT_Render_Glyph(oracle->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap &bm = oracle->glyph->bitmap;

  GLYPHDATA *gd = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(&font->fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)), 1u);
  GLYPHBITS *gb = gd->gdf.pgb;
  EXPECT_EQ(gd->hg, hg);
  EXPECT_EQ(gb->sizlBitmap.cx, LONG(bm.width));
  EXPECT_EQ(gb->sizlBitmap.cy, LONG(bm.rows));
  EXPECT_EQ(gb->ptlOrigin.x, oracle->glyph->bitmap_left);
  EXPECT_EQ(gb->ptlOrigin.y, -oracle->glyph->bitmap_top);
  EXPECT_EQ(gd->fxD, FIX(oracle->glyph->advance.x / 4));
  size_t row = size_t((bm.width + 7) / 8);
  for (unsigned y = 0; y < bm.rows; ++y)
    EXPECT_EQ(0, memcmp(gb->aj + y * row, bm.buffer + y * unsigned(bm.pitch), row)) << "row " << y;

  HGLYPH o = FT_Get_Char_Index(oracle, 'O');
  ASSERT_EQ(FONTOBJ_cGetGlyphs(&font->fo, FO_PATHOBJ, 1, &o, reinterpret_cast<PVOID *>(&gd)), 1u);
  PATHOBJ *po = gd->gdf.ppo;
  int begins = 0, closes = 0;
  PATHDATA pd;
  PATHOBJ_vEnumStart(po);
  BOOL more;
  do {
    more = PATHOBJ_bEnum(po, &pd);
    begins += (pd.flags & PD_BEGINSUBPATH) != 0;
    closes += (pd.flags & PD_CLOSEFIGURE) != 0;
  } while (more);
  EXPECT_EQ(begins, 2);  // outer and inner contour
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(po->fl & PO_BEZIERS);
  FT_Done_Face(oracle);
}

TEST_F(EngFont, TextOutInksTheGlyphsOfTheString) {
  auto font = MakeTrueTypeFont(Logical(u"Arial", -20), -20, 0, SIZE{300, 300});
  ASSERT_TRUE(font);
  Band band(40, 30);
  HGLYPH h = font->inst.ft ? FT_Get_Char_Index(font->inst.ft, 'I') : 0;
  auto str = MakeStr(*font, {h, h}, {POINTL{5, 25}, POINTL{20, 25}}, u"II", SO_HORIZONTAL, RECTL{5, 5, 30, 30});
  EXPECT_EQ(STROBJ_dwGetCodePage(&str->so), 1252u);
  ULONG c = 0;
  GLYPHPOS *gp = nullptr;
  STROBJ_vEnumStart(&str->so);
  EXPECT_FALSE(STROBJ_bEnum(&str->so, &c, &gp));
  EXPECT_EQ(c, 2u);
  auto black = MakeSolidBrush(0, band.pal);
  auto white = MakeSolidBrush(ColorOf('y'), band.pal);
  RECTL opaque{0, 0, 4, 4};
  ASSERT_TRUE(EngTextOut(band.so, &str->so, &font->fo, nullptr, nullptr, &opaque, &black->bo, &white->bo, nullptr,
                         R2_COPYPEN));
  auto pic = band.Picture();
  EXPECT_EQ(pic[0].substr(0, 4), "yyyy");
  // The stem of each I stands above the baseline, right of its origin.
  int inked = 0;
  for (int y = 10; y < 25; ++y) inked += pic[y].find('#') != std::string::npos;
  EXPECT_NEAR(inked, 14, 1);  // the cap height, about 0.72 em
  EXPECT_EQ(pic[26].find('#'), std::string::npos);
  EXPECT_NE(pic[20].find('#', 20), std::string::npos);
}

TEST(EngGlyphSet, CodePageZeroMapsCodesOneToOne) {
  FD_GLYPHSET *gs = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->cGlyphsSupported, 256u);
  ASSERT_EQ(gs->cRuns, 1u);
  EXPECT_EQ(gs->awcrun[0].wcLow, 0);
  EXPECT_EQ(gs->awcrun[0].cGlyphs, 256);
  EXPECT_EQ(gs->awcrun[0].phg[65], 65u);
  EXPECT_EQ(gs->cjThis, ULONG(offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) + 256 * sizeof(HGLYPH)));
  free(gs);
  // Through code page 1252 the euro sign (0x80) sits at U+20AC.
  gs = EngComputeGlyphSet(1252, 0x80, 1);
  ASSERT_NE(gs, nullptr);
  ASSERT_EQ(gs->cRuns, 1u);
  EXPECT_EQ(gs->awcrun[0].wcLow, 0x20AC);
  EXPECT_EQ(gs->awcrun[0].phg[0], 0x80u);
  free(gs);
  EXPECT_EQ(EngComputeGlyphSet(0, 0, 0), nullptr);
}

// ---- with a driver from the machine root ------------------------------------------
class EngDriverTest : public qxtest::MachineRootTest {
protected:
  HMODULE lib = nullptr;
  void SetUp() override {
    MachineRootTest::SetUp();
    qxtest::PlaceSystemFile(QX_DDIDRV_FILE, root().host("Windows/System32/spool/drivers/x64/3/QXDDIDRV.DLL"));
    lib = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXDDIDRV.DLL");
    ASSERT_NE(lib, nullptr);
    clear = Proc<TestDrvClearFn>("TestDrvClear");
    clear();
  }
  void TearDown() override {
    FreeLibrary(lib);
    MachineRootTest::TearDown();
  }
  template <class F> F Proc(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(lib, name)));
  }
  std::unique_ptr<Device> Open(const TestDrvConfig &cfg) {
    Proc<TestDrvConfigureFn>("TestDrvConfigure")(&cfg);
    auto d = LoadDriver(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qxddidrv.dll");
    if (!d || !EnablePdev(*d, nullptr, u"Test Printer", reinterpret_cast<HANDLE>(1)) || !EnableSurface(*d))
      return nullptr;
    return d;
  }
  std::string Log() { return Proc<TestDrvLogFn>("TestDrvLog")(); }
  TestDrvClearFn clear = nullptr;
};

TEST_F(EngDriverTest, DriverIsEnabledWithFullSizedInformationRecords) {
  TestDrvConfig cfg;
  auto d = Open(cfg);
  ASSERT_TRUE(d);
  EXPECT_NE(Log().find("DrvEnableDriver 196864\nDrvEnablePDEV dm=null patterns=6 gdi=320 dev=312 printer=yes\n"
                       "DrvCompletePDEV\nDrvEnableSurface\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(d->gdi.ptlPhysOffset.x, 25);
  EXPECT_EQ(d->Pal().mode, ULONG(PAL_RGB));
  SURFOBJ *so = EngLockSurface(d->hsurf);
  EXPECT_EQ(so->hdev, HdevOf(d.get()));
  EXPECT_EQ(so->dhpdev, d->dhpdev);
  EXPECT_FALSE(EngCheckAbort(so));
  bool abort = true;
  d->aborted = [&] { return abort; };
  EXPECT_TRUE(EngCheckAbort(so));
  DisableSurfaceAndPdev(*d);
  d.reset();
  EXPECT_NE(Log().find("DrvDisableSurface\nDrvDisablePDEV\nDrvDisableDriver\n"), std::string::npos) << Log();
}

TEST_F(EngDriverTest, BrushRealizationGoesToTheDriverOnce) {
  TestDrvConfig cfg;
  auto d = Open(cfg);
  ASSERT_TRUE(d);
  SURFOBJ *so = EngLockSurface(d->hsurf);
  auto hatch = MakeHatchBrush(HS_CROSS, RGB(1, 2, 3), RGB(255, 255, 255), d->Pal());
  hatch->dev = d.get();
  hatch->target = so;
  auto *rb = static_cast<ULONG *>(BRUSHOBJ_pvGetRbrush(&hatch->bo));
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb[0], 0x52425348u);
  EXPECT_EQ(rb[1], ULONG(RGB(1, 2, 3)));  // the pattern's index 0 is the hatch colour
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&hatch->bo), rb);
  auto log = Log();
  EXPECT_NE(log.find("DrvRealizeBrush hatch=4 pattern=8x8"), std::string::npos) << log;
  EXPECT_EQ(log.find("DrvRealizeBrush"), log.rfind("DrvRealizeBrush"));
  DisableSurfaceAndPdev(*d);
}

TEST_F(EngDriverTest, EngDrawingOnADeviceSurfaceGoesOutAndBackThroughCopyBits) {
  TestDrvConfig cfg;
  cfg.vector = true;
  cfg.width = 10;
  cfg.height = 6;
  cfg.hooks = HOOK_COPYBITS;
  auto d = Open(cfg);
  ASSERT_TRUE(d);
  SURFOBJ *dev = EngLockSurface(d->hsurf);
  SURFOBJ *shadow = Proc<TestDrvShadowFn>("TestDrvShadow")();
  ASSERT_NE(shadow, nullptr);
  auto blue = MakeSolidBrush(ColorOf('b'), d->Pal());
  RECTL r{2, 1, 5, 3};
  clear();
  ASSERT_TRUE(EngBitBlt(dev, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &blue->bo, nullptr, 0xF0F0));
  EXPECT_EQ(Log(), "DrvCopyBits (0,0,3,2) from device\nDrvCopyBits (2,1,5,3) to device\n");
  Pixels px;
  px.Init(shadow);
  EXPECT_EQ(px.Get(2, 1), ULONG(ColorOf('b')));
  EXPECT_EQ(px.Get(4, 2), ULONG(ColorOf('b')));
  EXPECT_EQ(px.Get(5, 2), 0xFFFFFFu);
  EXPECT_EQ(px.Get(1, 1), 0xFFFFFFu);
  DisableSurfaceAndPdev(*d);
}


TEST_F(EngDriverTest, UnhookedCallsStayInTheEngineAndRefusedFillsArePaintedAsRegions) {
  TestDrvConfig cfg;
  cfg.width = 8;
  cfg.height = 8;
  cfg.hooks = HOOK_FILLPATH | HOOK_PAINT;
  cfg.refuse = 1u << INDEX_DrvFillPath;
  auto d = Open(cfg);
  ASSERT_TRUE(d);
  SURFOBJ *so = EngLockSurface(d->hsurf);
  auto red = MakeSolidBrush(ColorOf('r'), d->Pal());
  RECTL r{0, 0, 2, 2};
  clear();
  // BitBlt is not hooked: the engine draws and the driver hears nothing.
  ASSERT_TRUE(DispatchBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &red->bo, nullptr, 0xF0F0));
  EXPECT_EQ(Log(), "");
  Pixels px;
  px.Init(so);
  EXPECT_EQ(px.Get(1, 1), ULONG(ColorOf('r')));
  // A refused fill comes back as DrvPaint of the path's region.
  Path p;
  Figure f;
  f.start = POINTFIX{4 * 16, 4 * 16};
  f.segs = {{true, {POINTFIX{8 * 16, 4 * 16}, POINTFIX{8 * 16, 8 * 16}, POINTFIX{4 * 16, 8 * 16}}}};
  f.closed = true;
  p.figs = {f};
  p.Finish();
  ASSERT_TRUE(DispatchFillPath(so, &p.po, nullptr, &red->bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  auto log = Log();
  EXPECT_EQ(log.substr(0, log.find('\n')), "DrvFillPath mix=000D mode=1 color=0000FF [1F:4]");
  EXPECT_NE(log.find("DrvFillPath mix=000D mode=1 color=0000FF [F:"), std::string::npos) << log;  // flattened
  EXPECT_NE(log.find("DrvPaint mix=000D clip=3"), std::string::npos) << log;
  EXPECT_EQ(px.Get(5, 5), ULONG(ColorOf('r')));
  EXPECT_EQ(px.Get(3, 3), 0xFFFFFFu);
  DisableSurfaceAndPdev(*d);
}

TEST_F(EngDriverTest, BandedPageGetsTheSameDrawingInEachBand) {
  TestDrvConfig cfg;
  cfg.width = 12;
  cfg.height = 12;
  cfg.bands = 3;
  auto d = Open(cfg);
  ASSERT_TRUE(d);
  auto blue = MakeSolidBrush(ColorOf('b'), d->Pal());
  // A vertical bar down the whole page looks the same in every band.
  std::vector<PageOp> ops{[&](SURFOBJ *so, POINTL org) {
    RECTL r{3 - org.x, 0 - org.y, 5 - org.x, 12 - org.y};
    return DispatchBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &blue->bo, nullptr, 0xF0F0);
  }};
  clear();
  ASSERT_TRUE(PlayPage(*d, ops));
  auto log = Log();
  std::vector<std::string> sums;
  for (size_t at = log.find("sum="); at != std::string::npos; at = log.find("sum=", at + 1))
    sums.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(sums.size(), 3u) << log;
  EXPECT_EQ(sums[0], sums[1]);
  EXPECT_EQ(sums[1], sums[2]);
  EXPECT_EQ(log.find("DrvSendPage"), std::string::npos);
  EXPECT_EQ(log.rfind("DrvStartBanding"), 0u);
  EXPECT_NE(log.find("DrvNextBand y=8"), std::string::npos);
  DisableSurfaceAndPdev(*d);
}

} // namespace
