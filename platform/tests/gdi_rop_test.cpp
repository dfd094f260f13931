// GDI raster operations, monochrome/colour conversion and regions.
#include "gdi_test_support.h"

using gditest::Canvas;

namespace {

// With pattern 0xF0, source 0xCC and destination 0xAA in every channel each
// ternary operation yields its own index: the truth table written out.
TEST(GdiRop3, AllTernaryOperationsByTruthTable) {
  Canvas dst(1, 1), src(1, 1, RGB(0xCC, 0xCC, 0xCC));
  HBRUSH pat = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  SelectObject(dst.dc, pat);
  for (DWORD i = 0; i < 256; ++i) {
    dst.Fill(RGB(0xAA, 0xAA, 0xAA));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, i << 16));
    ASSERT_EQ(RGB(i, i, i), dst.At(0, 0)) << "rop index " << i;
  }
  // The named operations carry the same index in their high word.
  const struct { DWORD rop; BYTE expect; } named[] = {
      {SRCCOPY, 0xCC},   {SRCPAINT, 0xEE},   {SRCAND, 0x88},     {SRCINVERT, 0x66}, {SRCERASE, 0x44},
      {NOTSRCCOPY, 0x33}, {NOTSRCERASE, 0x11}, {MERGECOPY, 0xC0}, {MERGEPAINT, 0xBB}, {PATCOPY, 0xF0},
      {PATPAINT, 0xFB},  {PATINVERT, 0x5A},  {DSTINVERT, 0x55},  {BLACKNESS, 0x00}, {WHITENESS, 0xFF},
      {0x00FC008A, 0xFC}, {0x00B8074A, 0xB8}, {0x00990066, 0x99}};
  for (auto &n : named) {
    dst.Fill(RGB(0xAA, 0xAA, 0xAA));
    BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, n.rop);
    EXPECT_EQ(RGB(n.expect, n.expect, n.expect), dst.At(0, 0)) << std::hex << n.rop;
  }
  // PatBlt refuses operations that need a source.
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY));
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pat);
}

TEST(GdiMono, ColourToMonoUsesSourceBackgroundColour) {
  Canvas pic(4, 1);
  pic.Paint({"mrmb"});
  HDC maskDC = CreateCompatibleDC(pic.dc);
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(maskDC, mask);
  SetBkColor(pic.dc, RGB(255, 0, 255));
  BitBlt(maskDC, 0, 0, 4, 1, pic.dc, 0, 0, SRCCOPY);
  // Pixels of the source background colour become 1 (white), all others 0.
  WORD row = 0;
  GetBitmapBits(mask, sizeof row, &row);
  EXPECT_EQ(0xA0, row & 0xFF);
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(maskDC, 0, 0));
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(maskDC, 1, 0));

  // Monochrome to colour: 0 takes the destination's text colour, 1 its background colour.
  Canvas out(4, 1);
  SetTextColor(out.dc, RGB(0, 0, 255));
  SetBkColor(out.dc, RGB(0, 255, 0));
  BitBlt(out.dc, 0, 0, 4, 1, maskDC, 0, 0, SRCCOPY);
  EXPECT_EQ("gbgb", out.Picture()[0]);
  SelectObject(maskDC, old);
  DeleteObject(mask);
  DeleteDC(maskDC);
}

// A picture with a magenta key colour drawn transparently the two ways the
// system does it.
class GdiKeyedBitmap : public ::testing::Test {
protected:
  void SetUp() override {
    pic.Paint({"mrgm", "bmmx"});
    maskDC = CreateCompatibleDC(pic.dc);
    mask = CreateBitmap(4, 2, 1, 1, nullptr);
    oldMask = SelectObject(maskDC, mask);
    SetBkColor(pic.dc, RGB(255, 0, 255));
    BitBlt(maskDC, 0, 0, 4, 2, pic.dc, 0, 0, SRCCOPY);  // white where magenta
  }
  void TearDown() override {
    SelectObject(maskDC, oldMask);
    DeleteObject(mask);
    DeleteDC(maskDC);
  }
  Canvas pic{4, 2};
  HDC maskDC = nullptr;
  HBITMAP mask = nullptr;
  HGDIOBJ oldMask = nullptr;
};

TEST_F(GdiKeyedBitmap, MergePaintThenSrcAnd) {
  // Colour copy with the key turned white: picture OR mask (mask 1 -> white).
  Canvas copy(4, 2);
  BitBlt(copy.dc, 0, 0, 4, 2, pic.dc, 0, 0, SRCCOPY);
  BitBlt(copy.dc, 0, 0, 4, 2, maskDC, 0, 0, SRCPAINT);
  EXPECT_PICTURE(copy, {".rg.", "b..x"});
  Canvas dst(4, 2, RGB(255, 255, 0));
  BitBlt(dst.dc, 0, 0, 4, 2, maskDC, 0, 0, MERGEPAINT);  // white holes where the picture is opaque
  EXPECT_PICTURE(dst, {"y..y", ".yy."});
  BitBlt(dst.dc, 0, 0, 4, 2, copy.dc, 0, 0, SRCAND);
  EXPECT_PICTURE(dst, {"yrgy", "byyx"});
}

TEST_F(GdiKeyedBitmap, SrcAndMaskThenSrcPaintImage) {
  // Image with the key turned black, mask black where opaque.
  Canvas image(4, 2);
  image.Paint({"#rg#", "b##x"});
  HDC inv = CreateCompatibleDC(pic.dc);
  HBITMAP invBm = CreateBitmap(4, 2, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(inv, invBm);
  BitBlt(inv, 0, 0, 4, 2, maskDC, 0, 0, SRCCOPY);
  Canvas dst(4, 2, RGB(0, 255, 255));
  StretchBlt(dst.dc, 0, 0, 4, 2, inv, 0, 0, 4, 2, SRCAND);
  EXPECT_PICTURE(dst, {"c##c", "#cc#"});
  StretchBlt(dst.dc, 0, 0, 4, 2, image.dc, 0, 0, 4, 2, SRCPAINT);
  EXPECT_PICTURE(dst, {"crgc", "bccx"});
  SelectObject(inv, old);
  DeleteObject(invBm);
  DeleteDC(inv);
}

TEST(GdiPattern, PatternOrSourceShowsPictureThroughBlackMaskPixels) {
  // Rows of an 8 x 8 dissolve mask (1 = black): here the left half black.
  const WORD rows[8] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  HBITMAP maskBm = CreateBitmap(8, 8, 1, 1, rows);  // bit 0 -> text colour (black)
  HBRUSH brush = CreatePatternBrush(maskBm);
  DeleteObject(maskBm);  // the brush keeps its own copy
  Canvas pic(4, 2);
  pic.Paint({"rgbm", "xrgb"});
  Canvas dst(4, 2);
  SelectObject(dst.dc, brush);
  BitBlt(dst.dc, 0, 0, 4, 2, pic.dc, 0, 0, 0x00FC008A);
  EXPECT_PICTURE(dst, {"rgbm", "xrgb"});
  // Moved to the right half of the pattern, which is white: the page stays white.
  SetBrushOrgEx(dst.dc, 4, 0, nullptr);
  dst.Fill(RGB(255, 255, 255));
  BitBlt(dst.dc, 0, 0, 4, 2, pic.dc, 0, 0, 0x00FC008A);
  EXPECT_PICTURE(dst, {"....", "...."});
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

TEST(GdiPattern, MaskPenCheckerboardThroughRegion) {
  const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH checker = CreatePatternBrush(bm);
  Canvas c(5, 4, RGB(255, 0, 0));
  HRGN rgn = CreateRectRgn(1, 1, 5, 3);
  SelectObject(c.dc, checker);
  SetROP2(c.dc, R2_MASKPEN);
  EXPECT_TRUE(PaintRgn(c.dc, rgn));
  // Bits that are 0 (text colour black) blacken the picture; 1 bits (white) keep it.
  EXPECT_PICTURE(c, {"rrrrr", "rr#r#", "r#r#r", "rrrrr"});
  SetROP2(c.dc, R2_COPYPEN);
  c.Fill(RGB(255, 0, 0));
  SelectClipRgn(c.dc, rgn);
  EXPECT_TRUE(FrameRgn(c.dc, rgn, (HBRUSH)GetStockObject(BLACK_BRUSH), 1, 1));
  EXPECT_PICTURE(c, {"rrrrr", "r####", "r####", "rrrrr"});
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(checker);
  DeleteObject(bm);
  DeleteObject(rgn);
}

TEST(GdiRegions, CombineModes) {
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), r = CreateRectRgn(0, 0, 0, 0);
  RECT box{};
  const struct { int mode; int result; RECT box; POINT in, out; } cases[] = {
      {RGN_AND, SIMPLEREGION, {2, 2, 4, 4}, {3, 3}, {1, 1}},
      {RGN_OR, COMPLEXREGION, {0, 0, 6, 6}, {5, 5}, {5, 0}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 6, 6}, {1, 1}, {3, 3}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 4, 4}, {1, 3}, {3, 3}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 4, 4}, {3, 3}, {4, 4}},
  };
  for (auto &k : cases) {
    EXPECT_EQ(k.result, CombineRgn(r, a, b, k.mode)) << k.mode;
    GetRgnBox(r, &box);
    EXPECT_TRUE(EqualRect(&box, &k.box)) << k.mode;
    EXPECT_TRUE(PtInRegion(r, k.in.x, k.in.y)) << k.mode;
    EXPECT_FALSE(PtInRegion(r, k.out.x, k.out.y)) << k.mode;
  }
  EXPECT_EQ(NULLREGION, CombineRgn(r, a, a, RGN_DIFF));
  EXPECT_EQ(ERROR, CombineRgn(r, a, nullptr, RGN_OR));
  // Two rectangles side by side merge into one.
  HRGN left = CreateRectRgn(0, 0, 2, 3), right = CreateRectRgn(2, 0, 5, 3), whole = CreateRectRgn(0, 0, 5, 3);
  EXPECT_EQ(SIMPLEREGION, CombineRgn(r, left, right, RGN_OR));
  EXPECT_TRUE(EqualRgn(r, whole));
  EXPECT_EQ(SIMPLEREGION, OffsetRgn(r, 10, 1));
  EXPECT_TRUE(PtInRegion(r, 10, 1));
  RECT probe{14, 3, 20, 9};
  EXPECT_TRUE(RectInRegion(r, &probe));
  EXPECT_EQ((DWORD)(sizeof(RGNDATAHEADER) + sizeof(RECT)), GetRegionData(r, 0, nullptr));
  for (HRGN h : {a, b, r, left, right, whole}) DeleteObject(h);
}

TEST(GdiStretch, EnlargeAndShrinkModes) {
  Canvas src(4, 2);
  src.Paint({"r#..", "g.#."});
  Canvas big(4, 4);
  StretchBlt(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_PICTURE(big, {"rr##", "rr##", "gg..", "gg.."});
  // Mirrored by a negative destination width.
  StretchBlt(big.dc, 4, 0, -4, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ("..#r", big.Picture()[0]);

  // Shrinking a monochrome picture: BLACKONWHITE keeps black, COLORONCOLOR drops rows.
  HDC mono = CreateCompatibleDC(src.dc);
  const WORD bits[2] = {0xBF, 0xFF};  // row 0: one black pixel at x=1
  HBITMAP bm = CreateBitmap(4, 2, 1, 1, bits);
  HGDIOBJ old = SelectObject(mono, bm);
  Canvas small(2, 1);
  EXPECT_EQ(BLACKONWHITE, GetStretchBltMode(small.dc));
  StretchBlt(small.dc, 0, 0, 2, 1, mono, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ("#.", small.Picture()[0]);
  SetStretchBltMode(small.dc, COLORONCOLOR);
  StretchBlt(small.dc, 0, 0, 2, 1, mono, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ("..", small.Picture()[0]);
  SelectObject(mono, old);
  DeleteObject(bm);
  DeleteDC(mono);
}

TEST(GdiMaskBlt, MaskChoosesForegroundOrBackgroundOperation) {
  Canvas src(4, 1), dst(4, 1, RGB(0, 0, 255));
  src.Paint({"rgrg"});
  const WORD bits[1] = {0x50};  // 0 1 0 1
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, bits);
  // Mask 1: copy the source; mask 0: leave the destination.
  EXPECT_TRUE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  EXPECT_EQ("bgbg", dst.Picture()[0]);
  HBITMAP colour = CreateBitmap(4, 1, 1, 32, nullptr);
  EXPECT_FALSE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, colour, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST(GdiPalette, PaletteIndexAndNearestColour) {
  PALETTEENTRY e[3] = {{10, 20, 30, 0}, {200, 0, 0, 0}, {0, 0, 250, PC_RESERVED}};
  std::vector<BYTE> buf(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto *lp = reinterpret_cast<LOGPALETTE *>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  memcpy(lp->palPalEntry, e, sizeof e);
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(nullptr, pal);
  EXPECT_EQ(1u, GetNearestPaletteIndex(pal, RGB(190, 10, 5)));
  Canvas c(2, 1);
  HPALETTE old = SelectPalette(c.dc, pal, FALSE);
  EXPECT_EQ(GetStockObject(DEFAULT_PALETTE), (HGDIOBJ)old);
  EXPECT_EQ(0u, RealizePalette(c.dc));  // a true-colour device has no system palette
  HBRUSH b = CreateSolidBrush(PALETTEINDEX(2));
  RECT r{0, 0, 1, 1};
  FillRect(c.dc, &r, b);
  EXPECT_EQ(RGB(0, 0, 250), c.At(0, 0));
  EXPECT_EQ(RGB(1, 2, 3), GetNearestColor(c.dc, RGB(1, 2, 3)));
  EXPECT_EQ(0, GetDeviceCaps(c.dc, RASTERCAPS) & RC_PALETTE);
  SelectPalette(c.dc, old, FALSE);
  DeleteObject(b);
  DeleteObject(pal);
  lp->palVersion = 0x200;
  EXPECT_EQ(nullptr, CreatePalette(lp));
}

} // namespace
