// Text sent as pictures of its glyphs: strings in real TrueType fonts (the
// engine's FreeType font objects) go through the bitmap path into a raw job;
// the raster areas are decoded by the test stream decoder, put together at
// their cursor positions, and compared with the glyphs FreeType itself
// renders from the same font file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_text.h"
#include "engine_text.h"
#include "entries.h"
#include "paint_job.h"
#include "platform_control.h"
#include "renderer.h"
#include "text_output.h"

namespace {

using qxdecode::RasterImage;
using Pixel = std::pair<LONG, LONG>;  // x, y on the page
using Pixels = std::set<Pixel>;

constexpr MIX kCopyMix = R2_COPYPEN | (R2_COPYPEN << 8);

// FreeType on its own, over the bytes of the font file the font object
// stands on, at the font object's em size.
class GlyphOracle {
public:
  GlyphOracle(FONTOBJ *font, double emPixels) {
    ULONG size = 0;
    const BYTE *file = static_cast<const BYTE *>(FONTOBJ_pvTrueTypeFontFile(font, &size));
    if (!file || FT_Init_FreeType(&library_)) return;
    file_.assign(file, file + size);
    if (FT_New_Memory_Face(library_, file_.data(), FT_Long(file_.size()), 0, &face_)) face_ = nullptr;
    if (face_) FT_Set_Char_Size(face_, 0, FT_F26Dot6(emPixels * 64 + 0.5), 72, 72);
  }
  ~GlyphOracle() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool ok() const { return face_ != nullptr; }
  FT_UInt Index(char16_t c) const { return FT_Get_Char_Index(face_, c); }
  // The ink of glyph g with its origin at p, within limit.
  void Ink(FT_UInt g, POINTL p, const RECTL &limit, Pixels &out) const {
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) ||
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO))
      return;
    const FT_Bitmap &bm = face_->glyph->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        if (!((bm.buffer[row * bm.pitch + col / 8] >> (7 - col % 8)) & 1)) continue;
        const LONG x = p.x + face_->glyph->bitmap_left + LONG(col), y = p.y - face_->glyph->bitmap_top + LONG(row);
        if (x >= limit.left && x < limit.right && y >= limit.top && y < limit.bottom) out.insert({x, y});
      }
  }

private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::vector<BYTE> file_;
};

// The 1 bits of every raster area, at their cursor positions.
Pixels PagePixels(const std::vector<RasterImage> &images) {
  Pixels out;
  for (const RasterImage &image : images)
    for (size_t row = 0; row < image.rows.size(); ++row)
      for (long long col = 0; col < image.widthPixels; ++col)
        if ((image.rows[row][size_t(col / 8)] >> (7 - col % 8)) & 1)
          out.insert({LONG(image.cursorX + col), LONG(image.cursorY + LONGLONG(row))});
  return out;
}

// How two pixel sets differ, for a message.
std::string Difference(const Pixels &actual, const Pixels &expected) {
  std::vector<Pixel> extra, missing;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::ostringstream o;
  o << actual.size() << " pixels sent, " << expected.size() << " expected; " << extra.size() << " extra, "
    << missing.size() << " missing";
  if (!extra.empty()) o << "; first extra (" << extra[0].first << ", " << extra[0].second << ")";
  if (!missing.empty()) o << "; first missing (" << missing[0].first << ", " << missing[0].second << ")";
  return o.str();
}

class BitmapTextTest : public qxtest::PaintJobTest {
protected:
  static constexpr double kEm = 48;
  static constexpr RECTL kWholePage{0, 0, kPageWidth, kPageHeight};

  void SetUp() override {
    PaintJobTest::SetUp();
    font_ = qxtest::TrueTypeFont(u"DejaVu Sans", kEm);
    ASSERT_TRUE(font_);
    oracle_ = std::make_unique<GlyphOracle>(&font_->fo, kEm);
    ASSERT_TRUE(oracle_->ok());
    fore_.iSolidColor = 0;
  }
  void TearDown() override {
    EXPECT_EQ(pdev()->textBitmap.surface, nullptr) << "the text bitmap outlived its call";
    FreeTextBitmap(pdev());
    PlatSetMemoryLimit(0);
    PlatSetAnsiCodePage(1252);
    PaintJobTest::TearDown();
  }

  // A string of text at the glyph indices of its characters, each glyph at
  // its own position; the background box is the given one.
  qxtest::EngStr String(const std::u16string &text, const std::vector<POINTL> &positions, RECTL box,
                        FLONG accel = SO_HORIZONTAL) {
    std::vector<HGLYPH> glyphs;
    for (char16_t c : text) glyphs.push_back(oracle_->Index(c));
    return plat::eng::MakeStr(*font_, glyphs, positions, text, accel, box);
  }
  // Positions advance pixels apart along x from origin.
  static std::vector<POINTL> Row(POINTL origin, size_t count, LONG advance) {
    std::vector<POINTL> out;
    for (size_t i = 0; i < count; ++i) out.push_back({origin.x + LONG(i) * advance, origin.y});
    return out;
  }
  BOOL Fallback(plat::eng::Str &str, CLIPOBJ *clip = nullptr, BYTE *marks = nullptr, RECTL *extra = nullptr) {
    return BitmapTextFallback(&device_, &str.so, &font_->fo, clip, extra, nullptr, &fore_, nullptr, nullptr,
                              kCopyMix, marks);
  }
  // What FreeType draws for the string's characters at the given origins.
  Pixels Expected(const std::u16string &text, const std::vector<POINTL> &origins, const RECTL &limit) {
    Pixels out;
    for (size_t i = 0; i < text.size(); ++i) oracle_->Ink(oracle_->Index(text[i]), origins[i], limit, out);
    return out;
  }
  CLIPOBJ *Clip(std::vector<RECTL> rects) {
    CLIPOBJ *c = PlatCreateClipObj(rects.data(), ULONG(rects.size()), SIZEL{kPageWidth, kPageHeight});
    clips_.emplace_back(c, &PlatDeleteClipObj);
    return c;
  }

  qxtest::EngFont font_;
  std::unique_ptr<GlyphOracle> oracle_;
  BRUSHOBJ fore_{};
  std::vector<std::unique_ptr<CLIPOBJ, void (*)(CLIPOBJ *)>> clips_;
};

// A system whose ANSI code page has no PCL symbol set sends every string of
// DrvTextOut to bitmap text: the page then carries exactly FreeType's glyphs.
TEST_F(BitmapTextTest, TextOutOnASystemWithoutSymbolSetComesOutAsTheGlyphsFreeTypeDraws) {
  PlatSetAnsiCodePage(1253);
  const std::u16string text = u"Hgé&Ω";
  const std::vector<POINTL> at = Row({300, 500}, text.size(), 40);
  qxtest::EngStr str = String(text, at, {290, 440, 510, 520});
  ASSERT_TRUE(DoTextOut(&device_, &str->so, &font_->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr,
                        kCopyMix));
  // The label font is selected again after bitmap text.
  for (INT value : pdev()->commands.sd) EXPECT_EQ(value, 0xFFFF);

  const std::vector<qxdecode::Item> items = Items();
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(items, 1);
  const std::string dump = qxdecode::Describe(items);
  // One raster area of the whole background box per glyph, at its corner, in
  // mode 1 (actual size at the cursor) without a destination size.
  ASSERT_EQ(images.size(), text.size()) << dump;
  for (const RasterImage &image : images) {
    EXPECT_EQ(image.startMode, 1);
    EXPECT_EQ(image.cursorX, 290);
    EXPECT_EQ(image.cursorY, 440);
    EXPECT_EQ(image.widthPixels, 220);
    EXPECT_EQ(image.rows.size(), 80u);
  }
  EXPECT_EQ(dump.find("Esc*t"), std::string::npos) << dump;
  // Palette 6, pen 1 black as the foreground, the solid pattern, and the
  // transparent-white merge control before the raster.
  EXPECT_NE(dump.find("HPGL MC1,184"), std::string::npos) << dump;
  EXPECT_NE(dump.find("PCL Esc*v0T"), std::string::npos) << dump;

  const Pixels expected = Expected(text, at, kWholePage);
  ASSERT_GT(expected.size(), 500u);
  const Pixels actual = PagePixels(images);
  EXPECT_TRUE(actual == expected) << Difference(actual, expected);
  // Each area carries its own glyph alone.
  for (size_t i = 0; i < text.size(); ++i) {
    Pixels one;
    oracle_->Ink(oracle_->Index(text[i]), at[i], kWholePage, one);
    EXPECT_TRUE(PagePixels({images[i]}) == one) << "glyph " << i << ": " << Difference(PagePixels({images[i]}), one);
  }
}

// Clip rectangles cut the glyphs; a glyph wholly outside the clip sends
// nothing.
struct ClipCase {
  const char *name;
  std::vector<RECTL> rects;
  RECTL area;    // the background box cut to the clip's bounds
  size_t areas;  // raster areas: glyphs that meet a clip rectangle
};
class BitmapTextClipTest : public BitmapTextTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(BitmapTextClipTest, GlyphsAreCutToTheClip) {
  const ClipCase &c = GetParam();
  const std::u16string text = u"WAVE";
  const std::vector<POINTL> at = Row({1000, 1000}, text.size(), 50);
  CLIPOBJ *clip = Clip(c.rects);
  qxtest::EngStr str = String(text, at, {990, 940, 1210, 1020});
  ASSERT_TRUE(Fallback(*str, clip));
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 1);
  EXPECT_EQ(images.size(), c.areas);
  for (const RasterImage &image : images) {
    EXPECT_EQ(image.cursorX, c.area.left);
    EXPECT_EQ(image.cursorY, c.area.top);
    EXPECT_EQ(image.widthPixels, c.area.right - c.area.left);
    EXPECT_EQ(LONG(image.rows.size()), c.area.bottom - c.area.top);
  }
  Pixels expected;
  for (const RECTL &r : c.rects) {
    Pixels part = Expected(text, at, r);
    expected.insert(part.begin(), part.end());
  }
  EXPECT_FALSE(expected.empty());
  const Pixels actual = PagePixels(images);
  EXPECT_TRUE(actual == expected) << Difference(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, BitmapTextClipTest,
    ::testing::Values(
        // Through the first two glyphs; the last two lie wholly outside.
        ClipCase{"rectangle", {{1010, 950, 1080, 990}}, {1010, 950, 1080, 990}, 2},
        // The tops of all four glyphs, and the lower part of the third: the
        // third meets both pieces.
        ClipCase{"complex", {{990, 940, 1210, 975}, {1100, 975, 1150, 1020}}, {990, 940, 1210, 1020}, 5}),
    [](const ::testing::TestParamInfo<ClipCase> &info) { return std::string(info.param.name); });

TEST_F(BitmapTextTest, EmptyAreaAfterTheClipIsRefusedWithoutOutput) {
  CLIPOBJ *clip = Clip({{3000, 3000, 3100, 3100}});
  const std::u16string text = u"Hi";
  qxtest::EngStr str = String(text, Row({100, 100}, 2, 40), {90, 40, 190, 120});
  EXPECT_FALSE(Fallback(*str, clip));
  EXPECT_EQ(pdev()->spool.count, 0u);
}

TEST_F(BitmapTextTest, GlyphsAlreadyPrintedAreNotDrawnAgain) {
  const std::u16string text = u"ABC";
  const std::vector<POINTL> at = Row({600, 700}, text.size(), 45);
  qxtest::EngStr str = String(text, at, {590, 640, 750, 720});
  BYTE marks[3] = {0, 1, 0};
  ASSERT_TRUE(Fallback(*str, nullptr, marks));
  EXPECT_EQ(marks[0] + marks[1] + marks[2], 3);
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 1);
  EXPECT_EQ(images.size(), 2u);
  const Pixels expected = Expected(u"AC", {at[0], at[2]}, kWholePage);
  const Pixels actual = PagePixels(images);
  EXPECT_TRUE(actual == expected) << Difference(actual, expected);
}

// Strings with a fixed advance place every glyph from the first one's
// position, whatever their own positions say.
struct AdvanceCase {
  const char *name;
  FLONG accel;
  ULONG charInc;
  std::vector<POINTL> expected;
};
class BitmapTextAdvanceTest : public BitmapTextTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(BitmapTextAdvanceTest, GlyphsArePlacedFromTheFirst) {
  const AdvanceCase &c = GetParam();
  const std::u16string text = u"MNO";
  qxtest::EngStr str = String(text, {{1000, 2000}, {5, 5}, {7, 7}}, {800, 1900, 1300, 2200}, c.accel);
  str->so.ulCharInc = c.charInc;
  ASSERT_TRUE(Fallback(*str));
  const Pixels actual = PagePixels(qxdecode::ExtractRaster(Items(), 1));
  const Pixels expected = Expected(text, c.expected, kWholePage);
  EXPECT_TRUE(actual == expected) << Difference(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Advances, BitmapTextAdvanceTest,
    ::testing::Values(AdvanceCase{"across", SO_HORIZONTAL, 60, {{1000, 2000}, {1060, 2000}, {1120, 2000}}},
                      AdvanceCase{"reversed", SO_HORIZONTAL | SO_REVERSED, 60, {{1000, 2000}, {940, 2000}, {880, 2000}}},
                      AdvanceCase{"down", SO_VERTICAL, 70, {{1000, 2000}, {1000, 2070}, {1000, 2140}}}),
    [](const ::testing::TestParamInfo<AdvanceCase> &info) { return std::string(info.param.name); });

TEST_F(BitmapTextTest, ScaledPagesSendScaledRaster) {
  pdev()->devmode.priv.detailFlags |= 1;
  pdev()->scale = 500;
  qxtest::EngStr str = String(u"x", {{400, 400}}, {390, 360, 450, 420});
  ASSERT_TRUE(Fallback(*str));
  const std::vector<qxdecode::Item> items = Items();
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(items, 1);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].startMode, 3);
  // 60 x 60 pixels at half size: 500 x 60 x 72 / 6000 = 360 tenths of a decipoint.
  const std::string dump = qxdecode::Describe(items);
  EXPECT_NE(dump.find("PCL Esc*t36.0V"), std::string::npos) << dump;
  EXPECT_NE(dump.find("PCL Esc*t36.0H"), std::string::npos) << dump;
}

// A poster tile whose page starts left of and above the paper: the text left
// of or above the tile's edge is not sent.
TEST_F(BitmapTextTest, PosterTilesLeaveOutTheTextBeforeTheirEdges) {
  pdev()->devmode.priv.pageLayoutMode = 2;
  pdev()->devmode.priv.detailFlags |= 1;
  pdev()->scale = 500;
  pdev()->placement.pageOffset = {-100, -1000};
  // 100 / 0.5: the area starts at x 200; the string lies wholly above y 2000.
  qxtest::EngStr above = String(u"T", {{180, 400}}, {170, 360, 240, 420});
  EXPECT_TRUE(Fallback(*above));
  qxtest::EngStr str = String(u"T", {{180, 2400}}, {170, 2360, 240, 2420});
  ASSERT_TRUE(Fallback(*str));
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 1);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].widthPixels, 40);
  EXPECT_EQ(images[0].rows.size(), 60u);
}

// Inside the watermark bracket the raster is merged with 168; an opaque box
// under black text with the overprint setting makes the next label's merge
// control the alternative one.
TEST_F(BitmapTextTest, WatermarkMergeAndOpaqueBox) {
  pdev()->flags |= kPdevWatermarkDrawing;
  pdev()->devmode.priv.overprint = 1;
  qxtest::EngStr str = String(u"w", {{400, 400}}, {390, 360, 450, 420});
  RECTL box{390, 360, 450, 420};
  BRUSHOBJ *white = PlatCreateBrushObj(0xFFFFFF, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(BitmapTextFallback(&device_, &str->so, &font_->fo, nullptr, nullptr, &box, &fore_, white, nullptr,
                                 kCopyMix, nullptr));
  PlatDeleteBrushObj(white);
  EXPECT_NE(pdev()->flags & kPdevMergeAlternative, 0u);
  const std::vector<std::string> commands = Commands();
  const auto raster = std::find(commands.begin(), commands.end(), "Esc*r1A");
  ASSERT_NE(raster, commands.end()) << ::testing::PrintToString(commands);
  // The box is filled before the glyph, which is merged with 168.
  EXPECT_TRUE(std::any_of(commands.begin(), raster, [](const std::string &l) { return l.rfind("RA", 0) == 0 || l.rfind("RR", 0) == 0; }))
      << ::testing::PrintToString(commands);
  std::string merge;
  for (auto l = commands.begin(); l != raster; ++l)
    if (l->rfind("MC", 0) == 0) merge = *l;
  EXPECT_EQ(merge, "MC1,168") << ::testing::PrintToString(commands);
}

TEST_F(BitmapTextTest, UnderlineIsFilledUnderTheGlyphs) {
  qxtest::EngStr str = String(u"u", {{400, 400}}, {390, 360, 450, 420});
  RECTL lines[2] = {{395, 405, 445, 409}, {}};
  ASSERT_TRUE(Fallback(*str, nullptr, nullptr, lines));
  const std::vector<std::string> commands = Commands();
  // The line is a filled rectangle after the glyph's raster.
  const auto raster = std::find(commands.begin(), commands.end(), "Esc*rC");
  ASSERT_NE(raster, commands.end());
  EXPECT_TRUE(std::any_of(raster, commands.end(), [](const std::string &l) { return l.rfind("RR", 0) == 0 || l.rfind("RA", 0) == 0; }))
      << ::testing::PrintToString(commands);
}

// ---- hostile input -------------------------------------------------------------------------

TEST_F(BitmapTextTest, GlyphsLargerThanThePageAndBoxesOffThePageStayWithinTheBitmap) {
  // A page far smaller than the glyph: the engine surface is 300 x 200.
  device_.sizlBitmap = {300, 200};
  qxtest::EngFont big = qxtest::TrueTypeFont(u"DejaVu Sans", 900);
  ASSERT_TRUE(big);
  GlyphOracle oracle(&big->fo, 900);
  ASSERT_TRUE(oracle.ok());
  const std::u16string text = u"W@";
  std::vector<HGLYPH> glyphs{oracle.Index(u'W'), oracle.Index(u'@')};
  const std::vector<POINTL> at{{-200, 500}, {250, 300}};
  // The box reaches beyond every edge of the page.
  qxtest::EngStr str = plat::eng::MakeStr(*big, glyphs, at, text, SO_HORIZONTAL, {-500, -400, 1500, 900});
  ASSERT_TRUE(BitmapTextFallback(&device_, &str->so, &big->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr,
                                 kCopyMix, nullptr));
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 1);
  ASSERT_FALSE(images.empty());
  for (const RasterImage &image : images) {
    EXPECT_EQ(image.cursorX, 0);
    EXPECT_EQ(image.cursorY, 0);
    EXPECT_EQ(image.widthPixels, 300);
    EXPECT_EQ(image.rows.size(), 200u);
  }
  Pixels expected;
  for (size_t i = 0; i < glyphs.size(); ++i) oracle.Ink(FT_UInt(glyphs[i]), at[i], {0, 0, 300, 200}, expected);
  const Pixels actual = PagePixels(images);
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(actual == expected) << Difference(actual, expected);
}

TEST_F(BitmapTextTest, RasterOfARectangleBeyondTheTextSurfaceSendsOnlyItsPixels) {
  qxtest::TestBitmap text(40, 10, BMF_1BPP, 1);
  for (LONG y = 0; y < 10; ++y)
    for (LONG b = 0; b < 5; ++b) text.Row(y)[b] = BYTE(0x11 * (y + 1) + b);
  const RECTL rect{-5, 3, 60, 20};
  const POINTL source{-5, 3};
  ASSERT_TRUE(SendBitmapAsRaster(&device_, text.so, &rect, &source, 184));
  qxtest::TestBitmap colour(4, 4, BMF_24BPP, 24);
  EXPECT_FALSE(SendBitmapAsRaster(&device_, colour.so, &rect, &source, 184));
  const std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 1);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].cursorX, 0);
  EXPECT_EQ(images[0].cursorY, 3);
  EXPECT_EQ(images[0].widthPixels, 40);
  ASSERT_EQ(images[0].rows.size(), 7u);
  for (LONG y = 3; y < 10; ++y)
    EXPECT_EQ(images[0].rows[size_t(y - 3)], std::vector<BYTE>(text.Row(y), text.Row(y) + 5)) << "row " << y;
}

TEST_F(BitmapTextTest, FailuresFreeTheBitmapAndReturnFalse) {
  qxtest::EngStr str = String(u"Hi", Row({100, 100}, 2, 40), {90, 40, 190, 120});
  // No glyph bits: a font object the engine does not know.
  FONTOBJ stranger{};
  EXPECT_FALSE(BitmapTextFallback(&device_, &str->so, &stranger, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr,
                                  kCopyMix, nullptr));
  EXPECT_EQ(pdev()->textBitmap.surface, nullptr);
  // No memory for the text bitmap.
  PlatSetMemoryLimit(1 << 20);
  EXPECT_FALSE(Fallback(*str));
  EXPECT_EQ(pdev()->textBitmap.bits, nullptr);
  PlatSetMemoryLimit(0);
  // No foreground brush: nothing to draw, and nothing made.
  EXPECT_TRUE(BitmapTextFallback(&device_, &str->so, &font_->fo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 kCopyMix, nullptr));
  EXPECT_EQ(qxdecode::ExtractRaster(Items(), 1).size(), 0u);
}

// ---- the bitmap operations --------------------------------------------------------------------

class TextBitmapOps : public ::testing::Test {
protected:
  static constexpr LONG kWidth = 45, kHeight = 6;
  // A reference of every pixel, set where the bitmap has ink.
  static std::vector<std::vector<int>> Read(qxtest::TestBitmap &b) {
    std::vector<std::vector<int>> out(kHeight, std::vector<int>(kWidth));
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x) out[y][x] = (b.Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
    return out;
  }
};

TEST_F(TextBitmapOps, ClearingZeroesExactlyTheRectangle) {
  const RECTL cases[] = {{3, 1, 10, 3}, {0, 0, 45, 6}, {9, 2, 15, 5}, {17, 0, 18, 6}, {31, 4, 41, 6},
                         {-10, -3, 4, 2}, {40, 5, 900, 99}, {20, 2, 20, 4}};
  for (const RECTL &r : cases) {
    qxtest::TestBitmap b(kWidth, kHeight, BMF_1BPP, 1);
    std::fill(b.bits.begin(), b.bits.end(), BYTE(0xFF));
    EXPECT_TRUE(ClearBitmapRect(b.so, &r));
    const auto pixels = Read(b);
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x) {
        const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        ASSERT_EQ(pixels[y][x], inside ? 0 : 1) << "(" << x << ", " << y << ") of " << r.left << "," << r.top << ","
                                                << r.right << "," << r.bottom;
      }
  }
}

TEST_F(TextBitmapOps, GlyphsAreOredAtAnyBitOffset) {
  // An 11 x 3 glyph with its own pattern.
  std::vector<BYTE> storage(offsetof(GLYPHBITS, aj) + 6);
  auto *glyph = reinterpret_cast<GLYPHBITS *>(storage.data());
  glyph->sizlBitmap = {11, 3};
  const BYTE rows[6] = {0xB5, 0xA0, 0xFF, 0xE0, 0x81, 0x20};
  std::copy(rows, rows + 6, glyph->aj);
  auto glyphPixel = [&](LONG x, LONG y) { return (rows[2 * y + x / 8] >> (7 - x % 8)) & 1; };
  struct Case {
    RECTL full, clipped;
  } cases[] = {
      {{0, 0, 11, 3}, {0, 0, 11, 3}},   {{5, 1, 16, 4}, {5, 1, 16, 4}},     {{13, 2, 24, 5}, {15, 3, 22, 5}},
      {{34, 3, 45, 6}, {34, 3, 45, 6}}, {{-4, -1, 7, 2}, {0, 0, 7, 2}},     {{29, 0, 40, 3}, {31, 1, 32, 2}},
  };
  for (const Case &c : cases) {
    qxtest::TestBitmap b(kWidth, kHeight, BMF_1BPP, 1);
    b.Row(0)[0] = 0x01;  // ink already there stays
    ASSERT_TRUE(OrGlyphIntoBitmap(glyph, &c.clipped, b.so, &c.full));
    const auto pixels = Read(b);
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x) {
        int want = (y == 0 && x == 7) ? 1 : 0;
        if (x >= c.clipped.left && x < c.clipped.right && y >= c.clipped.top && y < c.clipped.bottom)
          want |= glyphPixel(x - c.full.left, y - c.full.top);
        ASSERT_EQ(pixels[y][x], want) << "(" << x << ", " << y << ") of glyph at " << c.full.left << "," << c.full.top;
      }
  }
  // Rectangles that do not fit the glyph or the bitmap draw nothing.
  const Case refused[] = {{{0, 0, 12, 3}, {0, 0, 11, 3}},   // not the glyph's size
                          {{40, 0, 51, 3}, {40, 0, 51, 3}},  // past the bitmap
                          {{0, 0, 11, 3}, {2, 0, 12, 3}}};   // outside the glyph
  for (const Case &c : refused) {
    qxtest::TestBitmap b(kWidth, kHeight, BMF_1BPP, 1);
    EXPECT_FALSE(OrGlyphIntoBitmap(glyph, &c.clipped, b.so, &c.full));
    EXPECT_TRUE(std::all_of(b.bits.begin(), b.bits.end(), [](BYTE v) { return v == 0; }));
  }
}

} // namespace
