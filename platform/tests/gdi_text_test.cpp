// GDI text: metrics, placement, rotation, paths, DrawTextW, real fonts
// checked against FreeType, enumeration, snapshots and call records.
#include "gdi_test_support.h"
#include "gdi_internal.h"
#include "machine_root.h"
#include <cmath>
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <png.h>

using gditest::Canvas;

namespace {

// Registers the test font, then builds a request for it whose name is copied as 13 characters
// without a terminator; the zeroed LOGFONTW supplies that. A negative height asks for the em
// height, a positive one for the cell height, and the escapement is in tenths of a degree. The
// caller deletes the returned font.
HFONT TestFont(LONG height, LONG escapement = 0) {
  PlatAddTestFont();
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  const char16_t name[] = u"QX Test Fixed";
  std::copy(name, name + 13, lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Bounding box of the pixels that are not white.
RECT Ink(const Canvas &c, int w, int h) {
  // Starts inside out, so the first inked pixel sets all four edges. A canvas that is all white
  // returns {w, h, -1, -1}, which equals none of the rectangles expected here.
  RECT r{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (c.At(x, y) != RGB(255, 255, 255)) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        // Right and bottom are exclusive, as in any RECT: ink whose last column is 4 gives right
        // 5.
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

// Shown real, the test font measures as DejaVu Sans does; off again, its
// boxes are back.
TEST(GdiText, TestFontShownRealTakesTheRealFamily) {
  Canvas c(8, 8);
  HFONT test = TestFont(-20);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  const char16_t name[] = u"DejaVu Sans";
  // Copies 12 units: the 11 letters and the terminator.
  std::copy(name, name + 12, lf.lfFaceName);
  HFONT real = CreateFontIndirectW(&lf);
  // Measures with the font selected and puts the old one back, so neither font is still in the DC
  // when it is deleted at the end.
  auto widths = [&](HFONT f) {
    HGDIOBJ old = SelectObject(c.dc, f);
    SIZE narrow{}, wide{};
    GetTextExtentPoint32W(c.dc, u"iii", 3, &narrow);
    GetTextExtentPoint32W(c.dc, u"WWW", 3, &wide);
    SelectObject(c.dc, old);
    return std::make_pair(narrow.cx, wide.cx);
  };
  // The switch acts on a font handle that already exists: test was created before it and is not
  // selected anew by name.
  PlatShowTestFontReal(TRUE);
  auto shown = widths(test);
  // Switched off before the checks, so a failed one cannot leave later tests with the real font.
  PlatShowTestFontReal(FALSE);
  EXPECT_EQ(shown, widths(real));
  // Three narrow letters measure less than three wide ones only in a proportional font, so the
  // boxes are really gone.
  EXPECT_LT(shown.first, shown.second);
  EXPECT_EQ(widths(test), std::make_pair(LONG(30), LONG(30)));
  DeleteObject(test);
  DeleteObject(real);
}

// The test font scales simply: at an em of 20 the ascent is 4/5 (16), the descent 1/5 (4) and
// every advance half (10). The other tests derive their pixel positions from these ratios.
TEST(GdiText, FixedTestFontMetricsAndExtents) {
  Canvas c(8, 8);
  HFONT f = TestFont(-20);
  SelectObject(c.dc, f);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(20, tm.tmHeight);
  EXPECT_EQ(16, tm.tmAscent);
  EXPECT_EQ(4, tm.tmDescent);
  // Internal leading is the cell height less the em height, here 20 - 20.
  EXPECT_EQ(0, tm.tmInternalLeading);
  EXPECT_EQ(10, tm.tmAveCharWidth);
  EXPECT_EQ(0, tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // clear: fixed pitch
  SIZE sz{};
  EXPECT_TRUE(GetTextExtentPoint32W(c.dc, u"ABC", 3, &sz));
  EXPECT_EQ(30, sz.cx);
  EXPECT_EQ(20, sz.cy);
  // An empty string is no error: the call succeeds with width 0.
  EXPECT_TRUE(GetTextExtentPointW(c.dc, u"", 0, &sz));
  EXPECT_EQ(0, sz.cx);
  WCHAR face[40] = {};
  // The returned count includes the terminator: 13 letters and 1.
  EXPECT_EQ(14, GetTextFaceW(c.dc, 40, face));
  EXPECT_EQ(std::u16string(u"QX Test Fixed"), std::u16string(face));
  // A positive height is the cell height: 30 gives ascent 24 and descent 6.
  HFONT cell = TestFont(30);
  SelectObject(c.dc, cell);
  GetTextMetricsW(c.dc, &tm);
  EXPECT_EQ(24, tm.tmAscent);
  EXPECT_EQ(6, tm.tmDescent);
  // The extra is added after each character, the last one too: at cell height 30 the advance is
  // 15, so "AB" takes 2 * (15 + 2) = 34.
  SetTextCharacterExtra(c.dc, 2);
  GetTextExtentPoint32W(c.dc, u"AB", 2, &sz);
  EXPECT_EQ(34, sz.cx);
  // A font must not be deleted while a DC holds it, so a stock font takes its place first.
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  DeleteObject(cell);
}

TEST(GdiText, AlignmentAndBackground) {
  Canvas c(24, 14);
  HFONT f = TestFont(-10);  // ascent 8, descent 2, advance 5
  SelectObject(c.dc, f);
  SetBkColor(c.dc, RGB(255, 0, 0));
  // Three cells of 5 pixels from x = 2: the letters fill columns 2..6 and 12..16, the blank 7..11,
  // all in rows 1..10. The background mode is still the default OPAQUE, which is why the blank's
  // cell gets painted.
  EXPECT_TRUE(TextOutW(c.dc, 2, 1, u"A A", 3));
  // Boxes for the letters, the background colour in the blank's cell.
  EXPECT_EQ((RECT{2, 1, 17, 11}).right, Ink(c, 24, 14).right);
  EXPECT_EQ(RGB(0, 0, 0), c.At(2, 1));
  EXPECT_EQ(RGB(0, 0, 0), c.At(6, 10));
  EXPECT_EQ(RGB(255, 0, 0), c.At(7, 1));
  EXPECT_EQ(RGB(255, 0, 0), c.At(11, 10));
  EXPECT_EQ(RGB(0, 0, 0), c.At(12, 5));
  // Row 11 is the first one below the cell, so neither text nor background reaches it.
  EXPECT_EQ(RGB(255, 255, 255), c.At(2, 11));

  // Each expected box follows from the reference point. For TA_BASELINE at y = 9 the top is 9 - 8
  // = 1 and the bottom 9 + 2 = 11; for TA_CENTER at x = 12 two letters of 5 start at 12 - 5 = 7.
  const struct { UINT align; int x, y; const char16_t *text; RECT ink; } cases[] = {
      {TA_TOP | TA_LEFT, 0, 0, u"A", {0, 0, 5, 10}},
      {TA_BOTTOM, 0, 12, u"A", {0, 2, 5, 12}},
      {TA_BASELINE, 3, 9, u"A", {3, 1, 8, 11}},
      {TA_RIGHT, 20, 0, u"AA", {10, 0, 20, 10}},
      {TA_CENTER | TA_BOTTOM, 12, 13, u"AA", {7, 3, 17, 13}},
  };
  SetBkMode(c.dc, TRANSPARENT);
  for (auto &k : cases) {
    // Cleared for each case, or Ink would join the boxes of all cases so far.
    c.Fill(RGB(255, 255, 255));
    SetTextAlign(c.dc, k.align);
    TextOutW(c.dc, k.x, k.y, k.text, (INT)std::char_traits<char16_t>::length(k.text));
    RECT ink = Ink(c, 24, 14);
    EXPECT_TRUE(EqualRect(&ink, &k.ink)) << "align " << k.align << ": " << ink.left << "," << ink.top << ","
                                         << ink.right << "," << ink.bottom;
  }
  // TA_UPDATECP draws at the current position and moves it on.
  c.Fill(RGB(255, 255, 255));
  SetTextAlign(c.dc, TA_UPDATECP);
  MoveToEx(c.dc, 1, 2, nullptr);
  // The point (100, 100) must be ignored: it lies outside the canvas, so using it would leave no
  // ink.
  TextOutW(c.dc, 100, 100, u"A", 1);
  TextOutW(c.dc, 100, 100, u"A", 1);
  POINT cur{};
  GetCurrentPositionEx(c.dc, &cur);
  // Two advances of 5 from the starting x of 1.
  EXPECT_EQ(11, cur.x);
  RECT ink = Ink(c, 24, 14), want{1, 2, 11, 12};
  EXPECT_TRUE(EqualRect(&ink, &want));
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiText, RotatedTextBoundingBox) {
  Canvas c(80, 60);
  SetBkMode(c.dc, TRANSPARENT);
  // 900 tenths of a degree turn the baseline a quarter counterclockwise, so the text runs up the
  // canvas.
  HFONT up = TestFont(-20, 900);
  SelectObject(c.dc, up);
  // Reading upwards from (10, 40): the cell's top (ascent 16) lies to the left
  // of the baseline, so the text covers x 10..30 and y 10..40.
  TextOutW(c.dc, 10, 40, u"ABC", 3);
  RECT ink = Ink(c, 80, 60), want{10, 10, 30, 40};
  EXPECT_TRUE(EqualRect(&ink, &want)) << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;

  // 45 degrees from baseline point (50, 50): corners at (50 + 0.7071 (s + t),
  // 50 - 0.7071 (s - t)) for s in 0..30 along, t in -16..4 across:
  // x from 38.7 to 74.0, y from 17.5 to 52.8.
  c.Fill(RGB(255, 255, 255));
  HFONT diag = TestFont(-20, 450);
  SelectObject(c.dc, diag);
  // With TA_BASELINE the given point is the pivot itself, so the corners can be worked out without
  // first adding the ascent.
  SetTextAlign(c.dc, TA_BASELINE);
  TextOutW(c.dc, 50, 50, u"ABC", 3);
  ink = Ink(c, 80, 60);
  // One pixel of tolerance on each side, since slanted edges fall between whole pixels.
  EXPECT_NEAR(39, ink.left, 1);
  EXPECT_NEAR(74, ink.right, 1);
  EXPECT_NEAR(18, ink.top, 1);
  EXPECT_NEAR(53, ink.bottom, 1);
  // The extent is measured along the baseline whatever the angle.
  SIZE sz{};
  GetTextExtentPoint32W(c.dc, u"ABC", 3, &sz);
  EXPECT_EQ(30, sz.cx);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(up);
  DeleteObject(diag);
}

TEST(GdiText, GlyphIndicesClippingAndPaths) {
  Canvas c(40, 30);
  HFONT f = TestFont(-10);
  SelectObject(c.dc, f);
  SetBkMode(c.dc, TRANSPARENT);
  WCHAR glyphs[64] = {};
  INT dx[64] = {};
  GCP_RESULTSW res{};
  res.lStructSize = sizeof res;
  res.lpGlyphs = glyphs;
  res.lpDx = dx;
  // On input nGlyphs is the capacity of both arrays; the call replaces it with the number of
  // glyphs written, 4 here.
  res.nGlyphs = 64;
  // The result packs the width into the low word and the height into the high word: 4 * 5 = 20 and
  // 10.
  DWORD r = GetCharacterPlacementW(c.dc, u"AB C", 4, 0, &res, 0);
  EXPECT_EQ(20, LOWORD(r));
  EXPECT_EQ(10, HIWORD(r));
  EXPECT_EQ(4u, res.nGlyphs);
  // The test font maps U+0020..U+007E to glyphs 1..95.
  EXPECT_EQ(0x41 - 0x20 + 1, glyphs[0]);
  EXPECT_EQ(1, glyphs[2]);
  EXPECT_EQ(5, dx[3]);

  // Glyph indices drawn clipped to a rectangle.
  RECT clip{2, 0, 8, 30};
  // Draws the first two indices that the placement call returned. Unclipped they would cover x
  // 0..10; the rectangle leaves 2..8.
  EXPECT_TRUE(ExtTextOutW(c.dc, 0, 0, ETO_GLYPH_INDEX | ETO_CLIPPED, &clip, glyphs, 2, nullptr));
  RECT ink = Ink(c, 40, 30), want{2, 0, 8, 10};
  EXPECT_TRUE(EqualRect(&ink, &want));
  // ETO_OPAQUE fills the rectangle with the background colour, text or not.
  SetBkColor(c.dc, RGB(0, 0, 255));
  RECT box{30, 20, 34, 23};
  EXPECT_TRUE(ExtTextOutW(c.dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr));
  // (33, 22) is the last pixel inside the box; x = 34 is its exclusive right edge and stays white.
  EXPECT_EQ(RGB(0, 0, 255), c.At(33, 22));
  EXPECT_EQ(RGB(255, 255, 255), c.At(34, 22));

  // In a path the glyph outlines are filled with the brush.
  c.Fill(RGB(255, 255, 255));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  SelectObject(c.dc, green);
  // FillPath needs a path closed by EndPath, so here it must fail.
  EXPECT_FALSE(FillPath(c.dc));  // no path yet
  EXPECT_TRUE(BeginPath(c.dc));
  // Between BeginPath and EndPath the text only adds outlines to the path. From x = 3 the cells
  // are A 3..8, B 8..13, the blank 13..18 and C 18..23, with rows 4..14.
  EXPECT_TRUE(ExtTextOutW(c.dc, 3, 4, ETO_GLYPH_INDEX, nullptr, glyphs, 4, nullptr));
  EXPECT_TRUE(EndPath(c.dc));
  EXPECT_EQ(RGB(255, 255, 255), c.At(5, 8));  // nothing drawn before FillPath
  EXPECT_TRUE(FillPath(c.dc));
  EXPECT_EQ(RGB(0, 255, 0), c.At(3, 4));
  EXPECT_EQ(RGB(0, 255, 0), c.At(12, 13));
  EXPECT_EQ(RGB(255, 255, 255), c.At(14, 8));  // the blank
  EXPECT_EQ(RGB(0, 255, 0), c.At(22, 13));
  ink = Ink(c, 40, 30);
  want = RECT{3, 4, 23, 14};
  EXPECT_TRUE(EqualRect(&ink, &want)) << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
  // Takes the green brush out of the DC before it is deleted.
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(green);
  DeleteObject(f);
}

TEST(GdiText, DrawTextLayout) {
  Canvas c(100, 60);
  HFONT f = TestFont(-10);  // 5 pixels a character, 10 a line
  SelectObject(c.dc, f);
  RECT r{10, 5, 100, 60};
  // DT_CALCRECT draws nothing: it fits the rectangle to the text and returns the text height. Four
  // characters from left 10 give right 30, one line from top 5 gives bottom 15.
  EXPECT_EQ(10, DrawTextW(c.dc, u"ABCD", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX));
  EXPECT_EQ(30, r.right);
  EXPECT_EQ(15, r.bottom);
  r = RECT{0, 0, 25, 60};
  // Lines break at blanks: "AA BB" just fits the 25 pixels, then "CC DD".
  EXPECT_EQ(20, DrawTextW(c.dc, u"AA BB CC DD", -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX));
  EXPECT_EQ(25, r.right);

  SetBkMode(c.dc, TRANSPARENT);
  r = RECT{0, 0, 100, 50};
  // Centred both ways: x = (100 - 20) / 2, y = (50 - 10) / 2; the result is the bottom of the text.
  EXPECT_EQ(30, DrawTextW(c.dc, u"ABCD", 4, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX));
  RECT ink = Ink(c, 100, 60), want{40, 20, 60, 30};
  EXPECT_TRUE(EqualRect(&ink, &want)) << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;

  c.Fill(RGB(255, 255, 255));
  r = RECT{0, 0, 100, 60};
  // "\r\n" counts as a single break. "AA" covers x 90..100 on the first line and "BBB" 85..100 on
  // the second, so the joined ink starts at 85.
  EXPECT_EQ(20, DrawTextW(c.dc, u"AA\r\nBBB", -1, &r, DT_RIGHT | DT_NOPREFIX));
  ink = Ink(c, 100, 60);
  want = RECT{85, 0, 100, 20};
  EXPECT_TRUE(EqualRect(&ink, &want));

  // A prefix is removed and its letter underlined; "&&" is a plain ampersand.
  SIZE plain{}, pref{};
  r = RECT{0, 0, 100, 60};
  // Without DT_NOPREFIX the ampersand is interpreted: "&AB" measures as two characters (10),
  // "A&&B" as three (15).
  DrawTextW(c.dc, u"&AB", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  plain.cx = r.right;
  r = RECT{0, 0, 100, 60};
  DrawTextW(c.dc, u"A&&B", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  pref.cx = r.right;
  EXPECT_EQ(10, plain.cx);
  EXPECT_EQ(15, pref.cx);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

// Real fonts, with their metrics read by FreeType directly.
TEST(GdiRealFonts, MetricsMatchTheFontTables) {
  FT_Library lib;
  ASSERT_EQ(0, FT_Init_FreeType(&lib));
  FT_Face face;
  // The test opens Liberation Sans itself because its tables give the values expected below for a
  // font requested as Arial.
  ASSERT_EQ(0, FT_New_Face(lib, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0, &face))
      << "fonts-liberation2 is installed by tools/install-deps.sh";
  // The table belongs to the face, so it may be read only until FT_Done_Face.
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(nullptr, os2);
  // Kept as a double, so that the scaling by 16 / upem does not truncate before lround.
  double upem = face->units_per_EM;
  Canvas c(4, 4);
  LOGFONTW lf{};
  // Negative, so 16 is the em height; the cell height then comes from the font's ascent and
  // descent.
  lf.lfHeight = -16;
  std::copy_n(u"Arial", 5, lf.lfFaceName);
  HFONT arial = CreateFontIndirectW(&lf);
  SelectObject(c.dc, arial);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(std::lround(os2->usWinAscent * 16 / upem), tm.tmAscent);
  EXPECT_EQ(std::lround(os2->usWinDescent * 16 / upem), tm.tmDescent);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_EQ(tm.tmHeight - 16, tm.tmInternalLeading);
  EXPECT_EQ(std::lround(os2->xAvgCharWidth * 16 / upem), tm.tmAveCharWidth);
  // TMPF_FIXED_PITCH is set for a variable-pitch font, the reverse of what its name suggests.
  EXPECT_EQ(TMPF_TRUETYPE | TMPF_VECTOR | TMPF_FIXED_PITCH | FF_SWISS, tm.tmPitchAndFamily);
  WCHAR name[32] = {};
  GetTextFaceW(c.dc, 32, name);
  EXPECT_EQ(std::u16string(u"Arial"), std::u16string(name));  // the name asked for
  long expect = 0;
  for (char ch : std::string("Hello")) {
    FT_Fixed adv = 0;
    FT_Get_Advance(face, FT_Get_Char_Index(face, ch), FT_LOAD_NO_SCALE, &adv);
    // Each advance is rounded to whole pixels before it is added, as the extent is a sum of whole
    // advances; rounding only the total could differ.
    expect += std::lround(adv * 16 / upem);
  }
  SIZE sz{};
  GetTextExtentPoint32W(c.dc, u"Hello", 5, &sz);
  EXPECT_EQ(expect, sz.cx);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  lf.lfHeight = -12;
  // The structure is reused, and copy_n writes no terminator, so the old name is wiped first.
  std::fill(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, 0);
  std::copy_n(u"Courier New", 11, lf.lfFaceName);
  HFONT courier = CreateFontIndirectW(&lf);
  SelectObject(c.dc, courier);
  SIZE i{}, m{};
  GetTextExtentPoint32W(c.dc, u"iiii", 4, &i);
  GetTextExtentPoint32W(c.dc, u"MMMM", 4, &m);
  // In a fixed-pitch face four narrow letters are as wide as four wide ones.
  EXPECT_EQ(i.cx, m.cx);
  GetTextMetricsW(c.dc, &tm);
  EXPECT_EQ(0, tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(arial);
  DeleteObject(courier);
}

// Printer faces an application may ask for by name take the installed face
// of their kind: the same widths as the serif, sans or fixed family.
TEST(GdiRealFonts, PrinterFaceNamesTakeAFaceOfTheirKind) {
  Canvas c(2, 2);
  // Measures one string in the named face and reports the name the DC gives for it. The string
  // mixes narrow and wide letters so that serif, sans and fixed faces come out with different
  // widths.
  auto extent = [&](const char16_t *face, SIZE &out, std::u16string &named) {
    LOGFONTW lf{};
    lf.lfHeight = -40;
    std::copy_n(face, std::char_traits<char16_t>::length(face), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(c.dc, font);
    GetTextExtentPoint32W(c.dc, u"Quick iiii MMMM", 15, &out);
    WCHAR name[LF_FACESIZE] = {};
    GetTextFaceW(c.dc, LF_FACESIZE, name);
    named = name;
    // The temporary font leaves the DC before it is deleted.
    SelectObject(c.dc, old);
    DeleteObject(font);
  };
  const struct {
    const char16_t *face, *like;
  } cases[] = {{u"CG Times", u"Times New Roman"}, {u"Letter Gothic", u"Courier New"}, {u"Times", u"Times New Roman"},
               {u"Helvetica", u"Arial"},           {u"Courier", u"Courier New"}};
  for (const auto &k : cases) {
    SIZE got{}, want{};
    std::u16string named, other;
    extent(k.face, got, named);
    extent(k.like, want, other);
    EXPECT_EQ(got.cx, want.cx) << std::string(k.face, k.face + std::char_traits<char16_t>::length(k.face));
    // The substitution stays hidden: the DC answers with the requested name, not with that of the
    // face used.
    EXPECT_EQ(named, std::u16string(k.face));
  }
}

// Filled by the enumeration callbacks, which receive its address through their LPARAM. The count
// adds up over calls, so the test resets the object before each enumeration.
struct Seen {
  int calls = 0;
  DWORD type = 0;
  BYTE pitch = 0;
  std::u16string face;
};
// Keeps the details of the first entry. The enumeration returns the last callback value, so a 0
// from it shows that this callback ran.
int CALLBACK Collect(const LOGFONTW *lf, const TEXTMETRICW *, DWORD type, LPARAM lp) {
  auto *s = reinterpret_cast<Seen *>(lp);
  ++s->calls;
  s->type = type;
  s->pitch = lf->lfPitchAndFamily;
  s->face = lf->lfFaceName;
  return 0;  // stop at the first
}
// Returns nonzero to keep the enumeration going, and counts without keeping any details.
int CALLBACK CountAll(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM lp) {
  ++reinterpret_cast<Seen *>(lp)->calls;
  return 1;
}

TEST(GdiRealFonts, EnumerationReportsFamilies) {
  Canvas c(2, 2);
  Seen s;
  EXPECT_EQ(0, EnumFontFamiliesW(c.dc, u"Arial", Collect, (LPARAM)&s));
  EXPECT_EQ(1, s.calls);
  EXPECT_EQ((DWORD)TRUETYPE_FONTTYPE, s.type & TRUETYPE_FONTTYPE);
  // The low two bits of lfPitchAndFamily hold the pitch, the upper ones the family.
  EXPECT_EQ(VARIABLE_PITCH, s.pitch & 3);
  EXPECT_EQ(std::u16string(u"Arial"), s.face);
  s = Seen{};
  // A lower-case name must still find the family.
  EXPECT_EQ(0, EnumFontFamiliesW(c.dc, u"courier new", Collect, (LPARAM)&s));
  EXPECT_EQ(FIXED_PITCH, s.pitch & 3);
  s = Seen{};
  // With no match the callback never runs and the call returns 1.
  EXPECT_EQ(1, EnumFontFamiliesW(c.dc, u"No Such Family", Collect, (LPARAM)&s));
  EXPECT_EQ(0, s.calls);
  // Every style of a named family; one entry per family without a name.
  s = Seen{};
  EnumFontFamiliesW(c.dc, u"Times New Roman", CountAll, (LPARAM)&s);
  EXPECT_EQ(4, s.calls);
  s = Seen{};
  LOGFONTW lf{};
  // DEFAULT_CHARSET with an empty face name asks for families of every character set.
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(c.dc, &lf, CountAll, (LPARAM)&s, 0);
  // Only a lower bound, as the total depends on the fonts installed on the host.
  EXPECT_GE(s.calls, 8);
  s = Seen{};
  lf.lfCharSet = SYMBOL_CHARSET;
  EnumFontFamiliesExW(c.dc, &lf, CountAll, (LPARAM)&s, 0);
  EXPECT_EQ(2, s.calls);  // Symbol and Wingdings
}

// The fixture provides root(), whose host path receives the second snapshot.
class GdiSnapshot : public qxtest::MachineRootTest {};

TEST_F(GdiSnapshot, PngShowsTextRotatedTextAndShapes) {
  Canvas c(240, 160, RGB(255, 255, 255));
  HBRUSH yellow = CreateSolidBrush(RGB(255, 230, 0));
  HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 200));
  SelectObject(c.dc, yellow);
  SelectObject(c.dc, blue);
  Ellipse(c.dc, 140, 20, 220, 100);
  Rectangle(c.dc, 10, 110, 120, 150);
  POINT tri[] = {{150, 150}, {230, 150}, {190, 110}};
  Polygon(c.dc, tri, 3);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::copy_n(u"Arial", 5, lf.lfFaceName);
  HFONT text = CreateFontIndirectW(&lf);
  // Only the angle changes, to 30 degrees, so both fonts share size, face and quality.
  lf.lfEscapement = 300;
  HFONT rotated = CreateFontIndirectW(&lf);
  SetBkMode(c.dc, TRANSPARENT);
  SelectObject(c.dc, text);
  TextOutW(c.dc, 10, 10, u"Printer preview", 15);
  SelectObject(c.dc, rotated);
  SetTextColor(c.dc, RGB(200, 0, 0));
  TextOutW(c.dc, 20, 100, u"Watermark", 9);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));

  std::string path = qxtest::BuildDir() + "/gdi_snapshot.png";
  // A snapshot can be taken from a DC or, as in the next call, from a bitmap handle.
  ASSERT_TRUE(PlatSaveSnapshotPng(c.dc, path.c_str()));
  ASSERT_TRUE(PlatSaveSnapshotPng(c.bm, root().host("snapshot.png").c_str()));
  // Read it back with libpng: size and a few pixels.
  FILE *fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, fp);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  EXPECT_EQ(240u, png_get_image_width(png, info));
  EXPECT_EQ(160u, png_get_image_height(png, info));
  png_bytepp rows = png_get_rows(png, info);
  // Three bytes a pixel in the order red, green, blue. The rows belong to info, so px works only
  // until png_destroy_read_struct.
  auto px = [&](int x, int y) { return RGB(rows[y][3 * x], rows[y][3 * x + 1], rows[y][3 * x + 2]); };
  // The ellipse spans x 140..220 and y 20..100, so (180, 60) is its centre.
  EXPECT_EQ(RGB(255, 230, 0), px(180, 60));   // inside the ellipse
  EXPECT_EQ(RGB(0, 0, 200), px(10, 130));     // rectangle edge
  EXPECT_EQ(c.At(0, 0), px(0, 0));
  int inked = 0;
  // Looks only at the top left area, where the horizontal text starts at (10, 10); the ellipse
  // begins further right, near x = 140.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 130; ++x) inked += px(x, y) != RGB(255, 255, 255);
  EXPECT_GT(inked, 100);  // the text is there
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);
  // Without a DC or bitmap the call reports failure.
  EXPECT_FALSE(PlatSaveSnapshotPng(nullptr, path.c_str()));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  for (HGDIOBJ o : {(HGDIOBJ)yellow, (HGDIOBJ)blue, (HGDIOBJ)text, (HGDIOBJ)rotated}) DeleteObject(o);
}

TEST(GdiRecord, CallsAreRecordedForGeometryChecks) {
  Canvas c(10, 10);
  PlatRecordDC(c.dc, TRUE);
  MoveToEx(c.dc, 1, 2, nullptr);
  LineTo(c.dc, 5, 6);
  Rectangle(c.dc, 0, 0, 4, 4);
  BitBlt(c.dc, 0, 0, 2, 2, nullptr, 0, 0, WHITENESS);
  // With no buffer the call returns the size needed, terminator included; with one it returns the
  // length without it, hence need - 1.
  DWORD need = PlatGetDCRecord(c.dc, nullptr, 0);
  std::string buf(need, '\0');
  EXPECT_EQ(need - 1, PlatGetDCRecord(c.dc, buf.data(), need));
  // Drops the terminator, which would make the comparison fail.
  buf.resize(need - 1);
  // One line a call, in calling order. FF0062 is the value of WHITENESS, and the null source DC
  // appears only through its coordinates.
  EXPECT_EQ("MoveToEx(1,2)\nLineTo(5,6)\nRectangle(0,0,4,4)\nBitBlt(0,0,2,2 <- 0,0 rop FF0062)\n", buf);
}

TEST(GdiRecord, FontSelectionsAndEscapesAreRecorded) {
  Canvas c(10, 10);
  // Orientation 451 differs from escapement 450 so that the record shows if the two were swapped.
  HFONT font = CreateFontW(-12, 0, 450, 451, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  PlatRecordDC(c.dc, TRUE);
  HGDIOBJ old = SelectObject(c.dc, font);
  EXPECT_EQ(0, ExtEscape(c.dc, 10000, 0, nullptr, 0, nullptr));  // memory DCs answer no escape
  SelectObject(c.dc, old);
  std::string buf(PlatGetDCRecord(c.dc, nullptr, 0), '\0');
  PlatGetDCRecord(c.dc, buf.data(), DWORD(buf.size()));
  buf.resize(buf.size() - 1);
  // Finding the text at position 0 makes this a prefix check; it stops before the name of the
  // restored font, which is left open.
  EXPECT_EQ(0u, buf.find("SelectObject(font \"DejaVu Sans\" height -12 escapement 450 orientation 451 weight 700)\n"
                         "ExtEscape(10000,0)\nSelectObject(font \""))
      << buf;
  DeleteObject(font);
}

TEST(GdiSurface, WindowDCDrawsAtItsOriginInsideItsVisibleArea) {
  auto surface = plat::gdi::MakeBitmap(20, 20, 32, false);
  plat::gdi::Caps caps;
  // The DC's origin is surface point (5, 5) and its visible area is 10 by 10, so drawing may reach
  // only surface pixels 5..14 in each direction.
  HDC dc = plat::gdi::MakeSurfaceDC(surface, POINT{5, 5}, RECT{0, 0, 10, 10}, caps);
  EXPECT_EQ((DWORD)OBJ_DC, GetObjectType(dc));
  // In DC coordinates this reaches beyond the whole surface, so only clipping can hold the fill
  // back.
  RECT all{-5, -5, 30, 30}, box{};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(SIMPLEREGION, GetClipBox(dc, &box));
  // The clip box is in DC coordinates: 10, not the surface position 15.
  EXPECT_EQ(10, box.right);
  EXPECT_EQ(0u, surface->Get(4, 4) & 0xFFFFFF);  // untouched (zeroed) surface stays
  EXPECT_EQ(0u, surface->Get(15, 15));
  // Black on a zeroed surface leaves no trace, so the pixels diagonally just outside two corners
  // of the visible area turn white before the second fill.
  surface->Set(4, 4, 0xFFFFFF);
  surface->Set(15, 15, 0xFFFFFF);
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(0xFFFFFFu, surface->Get(4, 4));
  EXPECT_EQ(0xFFFFFFu, surface->Get(15, 15));
  EXPECT_EQ(0u, surface->Get(5, 5));
  EXPECT_EQ(nullptr, SelectObject(dc, CreateBitmap(2, 2, 1, 1, nullptr)));  // only memory DCs hold bitmaps
  DeleteDC(dc);
}

} // namespace
