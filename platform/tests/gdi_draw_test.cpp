// GDI drawing: objects, lines, shapes, binary raster operations, mapping.
#include "gdi_test_support.h"

using gditest::Canvas;

namespace {

TEST(GdiObjects, GetObjectReportsWhatWasCreated) {
  HPEN pen = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
  LOGPEN lp{};
  // Asking with a null buffer returns the size needed and writes nothing, so a caller can allocate
  // before the real call.
  EXPECT_EQ((INT)sizeof(LOGPEN), GetObjectW(pen, 0, nullptr));
  EXPECT_EQ((INT)sizeof(LOGPEN), GetObjectW(pen, sizeof lp, &lp));
  EXPECT_EQ((UINT)PS_DASH, lp.lopnStyle);
  EXPECT_EQ(3, lp.lopnWidth.x);
  EXPECT_EQ(RGB(1, 2, 3), lp.lopnColor);
  // One byte too few gives 0 rather than a truncated LOGPEN.
  EXPECT_EQ(0, GetObjectW(pen, sizeof lp - 1, &lp));

  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(9, 8, 7));
  LOGBRUSH lb{};
  EXPECT_EQ((INT)sizeof lb, GetObjectW(hatch, sizeof lb, &lb));
  EXPECT_EQ((UINT)BS_HATCHED, lb.lbStyle);
  EXPECT_EQ((ULONG_PTR)HS_CROSS, lb.lbHatch);

  // A 3-pixel monochrome DDB has word-aligned rows.
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, nullptr);
  BITMAP bm{};
  EXPECT_EQ((INT)sizeof(BITMAP), GetObjectW(mono, sizeof bm, &bm));
  EXPECT_EQ(3, bm.bmWidth);
  EXPECT_EQ(2, bm.bmWidthBytes);
  EXPECT_EQ(1, bm.bmBitsPixel);
  // A device-dependent bitmap has no pixel pointer to hand out, unlike the DIB section below.
  EXPECT_EQ(nullptr, bm.bmBits);

  // A DIB section answers with a DIBSECTION when there is room for one.
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, dib);
  DIBSECTION ds{};
  EXPECT_EQ((INT)sizeof(DIBSECTION), GetObjectW(dib, sizeof ds, &ds));
  EXPECT_EQ(16, ds.dsBm.bmWidthBytes);  // 15 bytes rounded to a DWORD
  EXPECT_EQ(bits, ds.dsBm.bmBits);
  EXPECT_EQ(4, ds.dsBmih.biHeight);
  // The buffer size picks the structure: the same handle that filled a DIBSECTION answers with a
  // plain BITMAP when only that much room is offered.
  EXPECT_EQ((INT)sizeof(BITMAP), GetObjectW(dib, sizeof(BITMAP), &bm));

  LOGPALETTE lpal{0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE pal = CreatePalette(&lpal);
  WORD entries = 0;
  // A palette answers with its entry count in a WORD, so 2 is the number of bytes written and the
  // 1 below is the number of colours.
  EXPECT_EQ(2, GetObjectW(pal, sizeof entries, &entries));
  EXPECT_EQ(1, entries);

  LOGFONTW lf{};
  lf.lfHeight = -13;
  lf.lfEscapement = 450;
  HFONT font = CreateFontIndirectW(&lf);
  LOGFONTW back{};
  // 92 bytes is five LONGs (20), eight single-byte fields (8) and 32 two-byte characters for the
  // face name (64).
  EXPECT_EQ(92, GetObjectW(font, sizeof back, &back));
  EXPECT_EQ(450, back.lfEscapement);

  for (HGDIOBJ o : {(HGDIOBJ)pen, (HGDIOBJ)hatch, (HGDIOBJ)mono, (HGDIOBJ)dib, (HGDIOBJ)pal, (HGDIOBJ)font})
    EXPECT_TRUE(DeleteObject(o));
  // The handle is dead after the loop above, so a second deletion fails and GetObjectW returns 0.
  // No object may be created in between, because a new one could reuse the handle value.
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(0, GetObjectW(pen, sizeof lp, &lp));
}

TEST(GdiObjects, SelectionAndDeletionRules) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ((DWORD)OBJ_MEMDC, GetObjectType(dc));
  // A fresh memory DC holds a 1 x 1 monochrome bitmap, so compatible bitmaps are monochrome.
  HBITMAP compat = CreateCompatibleBitmap(dc, 4, 4);
  BITMAP bm{};
  GetObjectW(compat, sizeof bm, &bm);
  EXPECT_EQ(1, bm.bmBitsPixel);
  // Kept because it has to be selected back later to release the colour bitmap.
  HGDIOBJ stockBitmap = GetCurrentObject(dc, OBJ_BITMAP);
  GetObjectW(stockBitmap, sizeof bm, &bm);
  EXPECT_EQ(1, bm.bmWidth);

  HBITMAP colour = CreateBitmap(4, 4, 1, 32, nullptr);
  EXPECT_EQ(stockBitmap, SelectObject(dc, colour));
  EXPECT_FALSE(DeleteObject(colour));  // still selected
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(nullptr, SelectObject(other, colour));  // one DC at a time
  // Putting the stock bitmap back returns the colour one, which shows that the refused deletion
  // left it intact. Only now that no DC holds it can it be deleted.
  EXPECT_EQ(colour, SelectObject(dc, stockBitmap));
  EXPECT_TRUE(DeleteObject(colour));

  EXPECT_EQ(GetStockObject(BLACK_PEN), GetCurrentObject(dc, OBJ_PEN));
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetCurrentObject(dc, OBJ_BRUSH));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects survive
  EXPECT_EQ((DWORD)OBJ_BRUSH, GetObjectType(GetStockObject(BLACK_BRUSH)));

  SetTextColor(dc, RGB(1, 1, 1));
  // SaveDC returns the new depth of the save stack. Level 1 holds colour (1,1,1) with the default
  // R2_COPYPEN, and level 2 holds (2,2,2) with R2_XORPEN.
  EXPECT_EQ(1, SaveDC(dc));
  SetTextColor(dc, RGB(2, 2, 2));
  SetROP2(dc, R2_XORPEN);
  EXPECT_EQ(2, SaveDC(dc));
  SetTextColor(dc, RGB(3, 3, 3));
  // A negative argument counts back from the top, so -1 restores level 2 and discards (3,3,3).
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(RGB(2, 2, 2), GetTextColor(dc));
  // A positive argument names an absolute level. Restoring it also removes it from the stack,
  // which is why asking for level 1 again fails below.
  EXPECT_TRUE(RestoreDC(dc, 1));
  EXPECT_EQ(RGB(1, 1, 1), GetTextColor(dc));
  EXPECT_EQ(R2_COPYPEN, GetROP2(dc));
  EXPECT_FALSE(RestoreDC(dc, 1));

  DeleteObject(compat);
  DeleteDC(other);
  DeleteDC(dc);
  EXPECT_EQ(0u, GetObjectType(dc));
}

TEST(GdiLines, EndPointIsNotDrawn) {
  Canvas c(7, 6);
  MoveToEx(c.dc, 1, 1, nullptr);
  LineTo(c.dc, 5, 1);       // horizontal: x 1..4
  MoveToEx(c.dc, 0, 2, nullptr);
  LineTo(c.dc, 3, 5);       // diagonal: (0,2) (1,3) (2,4)
  MoveToEx(c.dc, 6, 5, nullptr);
  LineTo(c.dc, 6, 2);       // upwards: y 5..3
  // The current position moves to the given end point although that pixel stays blank, so a
  // following LineTo would start there and draw it.
  POINT cur{};
  GetCurrentPositionEx(c.dc, &cur);
  EXPECT_EQ(6, cur.x);
  EXPECT_EQ(2, cur.y);
  EXPECT_PICTURE(c, {".......",
                     ".####..",
                     "#......",
                     ".#....#",
                     "..#...#",
                     "......#"});
}

TEST(GdiLines, PolylineWidePenAndDots) {
  Canvas c(9, 7);
  POINT pts[] = {{1, 1}, {7, 1}, {7, 5}};
  // The first segment paints x 1..6 on row 1. The second starts at (7,1) and paints y 1..4, so the
  // corner is filled once and (7,5) stays white.
  Polyline(c.dc, pts, 3);  // each segment stops short of its end
  EXPECT_PICTURE(c, {".........",
                     ".#######.",
                     ".......#.",
                     ".......#.",
                     ".......#.",
                     ".........",
                     "........."});
  c.Fill(RGB(255, 255, 255));
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, wide);
  MoveToEx(c.dc, 2, 3, nullptr);
  LineTo(c.dc, 6, 3);  // pixels within 1.5 of the line: round ends reach one further
  EXPECT_PICTURE(c, {".........",
                     ".........",
                     ".rrrrrrr.",
                     ".rrrrrrr.",
                     ".rrrrrrr.",
                     ".........",
                     "........."});
  // The pen is swapped out before it is deleted, since GDI objects must not be deleted while a DC
  // still uses them.
  SelectObject(c.dc, old);
  DeleteObject(wide);

  c.Fill(RGB(255, 255, 255));
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  old = SelectObject(c.dc, dot);
  // The background mode decides what happens in the gaps: TRANSPARENT leaves row 0 white there,
  // while OPAQUE paints them in the background colour on row 1.
  SetBkMode(c.dc, TRANSPARENT);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 9, 0);  // three on, three off
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(0, 0, 255));
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 9, 1);  // gaps in the background colour
  EXPECT_EQ("###...###", c.Picture()[0]);
  EXPECT_EQ("###bbb###", c.Picture()[1]);
  SelectObject(c.dc, old);
  DeleteObject(dot);
}

TEST(GdiRop2, AllSixteenMixModes) {
  // Pen 0xCC and destination 0xAA in every channel give each mode's truth table.
  const struct { int mode; BYTE expect; } cases[] = {
      {R2_BLACK, 0x00},   {R2_NOTMERGEPEN, 0x11}, {R2_MASKNOTPEN, 0x22}, {R2_NOTCOPYPEN, 0x33},
      {R2_MASKPENNOT, 0x44}, {R2_NOT, 0x55},      {R2_XORPEN, 0x66},     {R2_NOTMASKPEN, 0x77},
      {R2_MASKPEN, 0x88}, {R2_NOTXORPEN, 0x99},   {R2_NOP, 0xAA},        {R2_MERGENOTPEN, 0xBB},
      {R2_COPYPEN, 0xCC}, {R2_MERGEPENNOT, 0xDD}, {R2_MERGEPEN, 0xEE},   {R2_WHITE, 0xFF}};
  // The low four bits of the pen are 1100 and of the destination 1010, so together they cover all
  // four input pairs. For example, R2_MASKPEN gives 0xCC & 0xAA = 0x88, and R2_MERGEPENNOT gives
  // 0xCC | 0x55 = 0xDD.
  Canvas c(2, 1, RGB(0xAA, 0xAA, 0xAA));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xCC, 0xCC, 0xCC));
  SelectObject(c.dc, pen);
  for (auto &k : cases) {
    // The previous mode left its result in pixel 0, so the destination must be reset before each
    // case.
    c.Fill(RGB(0xAA, 0xAA, 0xAA));
    // SetROP2 returns the mode it replaces. This holds in each pass only because the loop body
    // puts R2_COPYPEN back after drawing.
    EXPECT_EQ(R2_COPYPEN, SetROP2(c.dc, k.mode));
    MoveToEx(c.dc, 0, 0, nullptr);
    // The end point is excluded, so just pixel 0 is drawn and pixel 1 must keep the destination
    // colour.
    LineTo(c.dc, 1, 0);
    SetROP2(c.dc, R2_COPYPEN);
    EXPECT_EQ(RGB(k.expect, k.expect, k.expect), c.At(0, 0)) << "mode " << k.mode;
    EXPECT_EQ(RGB(0xAA, 0xAA, 0xAA), c.At(1, 0));
  }
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  // The modes run from 1 to 16, so 17 is refused with 0.
  EXPECT_EQ(0, SetROP2(c.dc, 17));
}

TEST(GdiShapes, RectangleWithAndWithoutPen) {
  Canvas c(8, 6);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(c.dc, red);
  // The right and bottom edges are exclusive: the shape covers x 1..5 and y 1..4. The black pen
  // takes the outermost pixels of that area and the brush fills x 2..4, y 2..3.
  Rectangle(c.dc, 1, 1, 6, 5);
  EXPECT_PICTURE(c, {"........",
                     ".#####..",
                     ".#rrr#..",
                     ".#rrr#..",
                     ".#####..",
                     "........"});
  c.Fill(RGB(255, 255, 255));
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  Rectangle(c.dc, 1, 1, 6, 5);  // one smaller to the right and bottom
  EXPECT_PICTURE(c, {"........",
                     ".rrrr...",
                     ".rrrr...",
                     ".rrrr...",
                     "........",
                     "........"});
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiShapes, EllipseAndFrameFill) {
  Canvas c(6, 6);
  SelectObject(c.dc, GetStockObject(LTGRAY_BRUSH));
  // This replaces the light grey brush just selected, so the ellipse is an outline and its inside
  // stays white.
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Ellipse(c.dc, 0, 0, 5, 5);
  EXPECT_PICTURE(c, {".###..",
                     "#...#.",
                     "#...#.",
                     "#...#.",
                     ".###..",
                     "......"});
  c.Fill(RGB(255, 255, 255));
  RECT r{1, 1, 5, 4};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // FrameRect draws with the brush, not the pen, and its one-pixel border lies inside the
  // rectangle: x 1..4 and y 1..3.
  EXPECT_NE(0, FrameRect(c.dc, &r, blue));
  r = RECT{0, 5, 3, 6};
  // FillRect also takes a system colour index plus one in place of a brush handle. The added one
  // keeps index 0 from looking like a null handle.
  EXPECT_NE(0, FillRect(c.dc, &r, (HBRUSH)(COLOR_WINDOWTEXT + 1)));
  EXPECT_PICTURE(c, {"......",
                     ".bbbb.",
                     ".b..b.",
                     ".bbbb.",
                     "......",
                     "###..."});
  DeleteObject(blue);
}

TEST(GdiShapes, PolygonFillModes) {
  // One outline running around two overlapping squares in the same direction:
  // the overlap is covered twice, so ALTERNATE leaves it out and WINDING fills it.
  POINT pts[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
  Canvas c(9, 9);
  // Without a pen there is no outline, so the picture shows purely what the fill rule covers.
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(ALTERNATE, GetPolyFillMode(c.dc));
  // The squares cover pixels 0..5 and 2..7 in both directions and overlap at 2..5. The step from
  // (0,0) to (2,2) is retraced by the closing edge, so the two cancel and add no area.
  Polygon(c.dc, pts, 10);
  EXPECT_PICTURE(c, {"######...",
                     "######...",
                     "##....##.",
                     "##....##.",
                     "##....##.",
                     "##....##.",
                     "..######.",
                     "..######.",
                     "........."});
  c.Fill(RGB(255, 255, 255));
  // The fill mode is DC state, so it must be set before the second Polygon. The overlap now has a
  // winding number of two, which is not zero and therefore counts as inside.
  SetPolyFillMode(c.dc, WINDING);
  Polygon(c.dc, pts, 10);
  EXPECT_PICTURE(c, {"######...",
                     "######...",
                     "########.",
                     "########.",
                     "########.",
                     "########.",
                     "..######.",
                     "..######.",
                     "........."});

  // Regions take the fill mode as an argument and do not depend on the DC, so both kinds can be
  // built side by side. Point (3,3) lies in the overlap, where they differ.
  HRGN alt = CreatePolygonRgn(pts, 10, ALTERNATE), wind = CreatePolygonRgn(pts, 10, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 3, 3));
  EXPECT_TRUE(PtInRegion(wind, 3, 3));
  // Right and bottom edges are exclusive for regions too: (7,7) is the last point inside the
  // second square and (8,8) is already outside.
  EXPECT_TRUE(PtInRegion(alt, 7, 7));
  EXPECT_FALSE(PtInRegion(alt, 8, 8));
  RECT box{};
  EXPECT_EQ(COMPLEXREGION, GetRgnBox(wind, &box));
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(8, box.right);
  EXPECT_EQ(8, box.bottom);
  // A one-point polygon gives an empty region no click can hit.
  POINT one{46, 43};
  HRGN dot = CreatePolygonRgn(&one, 1, WINDING);
  EXPECT_EQ(NULLREGION, GetRgnBox(dot, &box));
  EXPECT_FALSE(PtInRegion(dot, 46, 43));
  DeleteObject(alt);
  DeleteObject(wind);
  DeleteObject(dot);
}

TEST(GdiMapping, OriginsAndExtents) {
  Canvas c(8, 8);
  SetViewportOrgEx(c.dc, 2, 1, nullptr);
  SetWindowOrgEx(c.dc, 1, 0, nullptr);
  POINT p{1, 0};
  // Device = logical - window origin + viewport origin, so x is 1 - 1 + 2 = 2 and y is 0 - 0 + 1 =
  // 1.
  LPtoDP(c.dc, &p, 1);
  EXPECT_EQ(2, p.x);
  EXPECT_EQ(1, p.y);
  RECT r{1, 0, 3, 2};
  // The logical rectangle lands on device x 2..3 and y 1..2. At() reads the pixel memory directly
  // and so takes device coordinates, whatever the mapping is.
  FillRect(c.dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(RGB(0, 0, 0), c.At(2, 1));
  EXPECT_EQ(RGB(0, 0, 0), c.At(3, 2));
  EXPECT_EQ(RGB(255, 255, 255), c.At(4, 1));

  c.Fill(RGB(255, 255, 255));
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  SetWindowOrgEx(c.dc, 0, 0, nullptr);
  // The mapping mode has to change first, because MM_TEXT ignores attempts to set the extents.
  EXPECT_EQ(MM_TEXT, SetMapMode(c.dc, MM_ANISOTROPIC));
  SetWindowExtEx(c.dc, 10, 10, nullptr);
  SetViewportExtEx(c.dc, 5, 5, nullptr);  // half size
  r = RECT{2, 2, 8, 6};
  // Coordinates scale by 5/10: x 2..8 becomes 1..4 and y 2..6 becomes 1..3, which with exclusive
  // edges is three pixels by two.
  FillRect(c.dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_PICTURE(c, {"........",
                     ".###....",
                     ".###....",
                     "........",
                     "........",
                     "........",
                     "........",
                     "........"});
  p = POINT{4, 6};
  // The inverse mapping multiplies by 10/5, so (4,6) becomes (8,12).
  DPtoLP(c.dc, &p, 1);
  EXPECT_EQ(8, p.x);
  EXPECT_EQ(12, p.y);
  RECT clip{};
  GetClipBox(c.dc, &clip);
  // The clip box is reported in logical units, so the 8-pixel canvas is 16 wide.
  EXPECT_EQ(16, clip.right);
}

TEST(GdiClip, ClipRegionLimitsDrawing) {
  Canvas c(6, 4);
  HRGN rgn = CreateRectRgn(1, 1, 4, 3);
  EXPECT_EQ(SIMPLEREGION, SelectClipRgn(c.dc, rgn));
  DeleteObject(rgn);  // the DC keeps its own copy
  RECT all{0, 0, 6, 4}, box{};
  FillRect(c.dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(SIMPLEREGION, GetClipBox(c.dc, &box));
  EXPECT_EQ(1, box.left);
  EXPECT_EQ(4, box.right);
  // Cutting out the single pixel (2,1) leaves a region that is no longer one rectangle. It changes
  // no pixels itself; what was painted earlier stays.
  EXPECT_EQ(COMPLEXREGION, ExcludeClipRect(c.dc, 2, 1, 3, 2));
  EXPECT_PICTURE(c, {"......",
                     ".###..",
                     ".###..",
                     "......"});
  SelectObject(c.dc, GetStockObject(GRAY_BRUSH));
  // The grey fill covers the whole canvas but reaches only the clip region. Pixel (2,1) keeps its
  // black from the earlier fill because it is now excluded.
  PatBlt(c.dc, 0, 0, 6, 4, PATCOPY);
  EXPECT_PICTURE(c, {"......",
                     ".x#x..",
                     ".xxx..",
                     "......"});
  // A null region removes the clipping. This must come before the read at (0,0), since GetPixel
  // returns CLR_INVALID outside the clip region.
  EXPECT_EQ(SIMPLEREGION, SelectClipRgn(c.dc, nullptr));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(c.dc, 0, 0));
  EXPECT_EQ(CLR_INVALID, GetPixel(c.dc, 6, 0));
}

TEST(GdiFocus, FocusRectangleInvertsEveryOtherPixel) {
  Canvas c(6, 5, RGB(0, 0, 0));
  RECT r{0, 0, 6, 5};
  // White XOR black gives white, so on this black canvas each dot shows as a full white pixel.
  SetBkColor(c.dc, RGB(255, 255, 255));
  EXPECT_TRUE(DrawFocusRect(c.dc, &r));
  // Dots where x + y is even: those take the background colour by XOR.
  EXPECT_PICTURE(c, {".#.#.#",
                     "#####.",
                     ".#####",
                     "#####.",
                     ".#.#.#"});
  // XOR undoes itself, but only when the rectangle and the background colour are the same as in
  // the first call.
  EXPECT_TRUE(DrawFocusRect(c.dc, &r));  // drawing again removes it
  EXPECT_PICTURE(c, {"######", "######", "######", "######", "######"});
}

TEST(GdiBitmaps, DibBitsRoundTripBottomUp) {
  // 3 x 2 picture at 24 bits, bottom-up: the first stored row is the bottom one.
  const BYTE bits[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,        // bottom: red green blue
                       255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0};   // top: white black magenta
  BITMAPINFO bi{};
  // A positive height means bottom-up rows. Each row holds 9 bytes of blue, green, red triples and
  // is padded to 12.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  Canvas c(3, 2);
  HBITMAP ddb = CreateCompatibleBitmap(c.dc, 3, 2);
  EXPECT_EQ(2, SetDIBits(c.dc, ddb, 0, 2, bits, &bi, DIB_RGB_COLORS));
  HDC mem = CreateCompatibleDC(c.dc);
  HGDIOBJ old = SelectObject(mem, ddb);
  BitBlt(c.dc, 0, 0, 3, 2, mem, 0, 0, SRCCOPY);
  EXPECT_PICTURE(c, {".#m", "rgb"});
  // GetDIBits requires that the bitmap is not selected into a DC, so it is released before the
  // read below.
  SelectObject(mem, old);

  // Read back as a top-down 32-bit DIB.
  BITMAPINFO out{};
  // The negative height asks for the top row first, so the expected values start with white,
  // black, magenta.
  out.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t px[6] = {};
  EXPECT_EQ(2, GetDIBits(c.dc, ddb, 0, 2, px, &out, DIB_RGB_COLORS));
  const uint32_t want[6] = {0xFFFFFF, 0x000000, 0xFF00FF, 0xFF0000, 0x00FF00, 0x0000FF};
  // The high byte of a 32-bit BI_RGB pixel carries no colour, so it is masked off.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], px[i] & 0xFFFFFF) << i;

  // Asking with no bits and bit count 0 fills the header.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_NE(0, GetDIBits(c.dc, ddb, 0, 0, nullptr, &info, DIB_RGB_COLORS));
  EXPECT_EQ(3, info.bmiHeader.biWidth);
  EXPECT_EQ(2, info.bmiHeader.biHeight);
  EXPECT_EQ(32, info.bmiHeader.biBitCount);
  DeleteDC(mem);
  DeleteObject(ddb);
  EXPECT_EQ(nullptr, LoadBitmapW(nullptr, MAKEINTRESOURCEW(9)));
  // The error code is read directly after the failing load, before another call can replace it.
  EXPECT_EQ((DWORD)ERROR_RESOURCE_NAME_NOT_FOUND, GetLastError());
}

TEST(GdiBitmaps, SetDIBitsToDeviceAndStretchDIBitsUseTheColourTable) {
  // 4 x 2 monochrome DIB (bottom-up) with a red/blue colour table.
  struct { BITMAPINFOHEADER h; RGBQUAD c[2]; } bi{};
  // The header is followed by two colour entries, whereas BITMAPINFO declares just one, hence the
  // local struct and the casts below.
  bi.h = {sizeof(BITMAPINFOHEADER), 4, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  bi.c[0] = {0, 0, 255, 0};  // red
  bi.c[1] = {255, 0, 0, 0};  // blue
  // The high bit is the leftmost pixel, and each bit indexes the colour table: 0x50 reads red blue
  // red blue and 0xC0 reads blue blue red red. Rows are padded to four bytes.
  const BYTE bits[] = {0x50, 0, 0, 0,   // bottom row: 0 1 0 1
                       0xC0, 0, 0, 0};  // top row: 1 1 0 0
  Canvas c(8, 4);
  // The return value is the number of scan lines, here 2. The last stored row lands on top, at y =
  // 1.
  EXPECT_EQ(2, SetDIBitsToDevice(c.dc, 1, 1, 4, 2, 0, 0, 0, 2, bits, (BITMAPINFO *)&bi, DIB_RGB_COLORS));
  EXPECT_PICTURE(c, {"........", ".bbrr...", ".rbrb...", "........"});
  c.Fill(RGB(255, 255, 255));
  // Twice as wide, from the top row only (source y counts from the bottom).
  EXPECT_EQ(1, StretchDIBits(c.dc, 0, 0, 8, 1, 0, 1, 4, 1, bits, (BITMAPINFO *)&bi, DIB_RGB_COLORS, SRCCOPY));
  EXPECT_EQ("bbbbrrrr", c.Picture()[0]);
}

} // namespace
