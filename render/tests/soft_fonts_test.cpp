// TrueType text downloaded as PCL soft fonts: outline fonts carry the
// font's own tables and glyph data (read again here with FreeType from the
// font file), bitmap fonts the engine's glyph bits; fonts made hostile by
// the test are refused without reading outside them.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine_text.h"
#include "job_framing_fixture.h"
#include "soft_fonts.h"
#include "stream_decoder.h"

namespace {

using qxdecode::Bytes;
using qxdecode::Item;
using qxdecode::SoftFontDownload;

constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font file's own bytes and tables, read by FreeType.
class FontOracle {
public:
  explicit FontOracle(const char *path) {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (FT_Init_FreeType(&library_) == 0) FT_New_Face(library_, path, 0, &face);
  }
  ~FontOracle() {
    if (face) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }
  Bytes Table(const char *tag) const {
    const FT_ULong t = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, t, 0, nullptr, &length) != 0) return {};
    Bytes out(length);
    FT_Load_Sfnt_Table(face, t, 0, out.data(), &length);
    return out;
  }
  // The glyf bytes of a glyph through loca.
  Bytes Glyph(FT_UInt glyph) const {
    const Bytes loca = Table("loca"), glyf = Table("glyf");
    const bool longLoca = static_cast<TT_Header *>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD))->Index_To_Loc_Format;
    auto at = [&](FT_UInt g) -> size_t {
      if (longLoca) return size_t(loca[4 * g]) << 24 | size_t(loca[4 * g + 1]) << 16 | loca[4 * g + 2] << 8 | loca[4 * g + 3];
      return (size_t(loca[2 * g]) << 8 | loca[2 * g + 1]) * 2;
    };
    return Bytes(glyf.begin() + std::ptrdiff_t(at(glyph)), glyf.begin() + std::ptrdiff_t(at(glyph + 1)));
  }
  std::vector<FT_UInt> Components(FT_UInt glyph) const {
    std::vector<FT_UInt> out;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_RECURSE | FT_LOAD_NO_SCALE) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_COMPOSITE)
      return out;
    for (FT_UInt i = 0; i < face->glyph->num_subglyphs; ++i) {
      FT_Int index = 0, a1, a2;
      FT_UInt flags;
      FT_Matrix m;
      FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &a1, &a2, &m);
      out.push_back(FT_UInt(index));
    }
    return out;
  }
  FT_UInt GlyphOf(FT_ULong c) const { return FT_Get_Char_Index(face, c); }

  Bytes file;
  FT_Face face = nullptr;

private:
  FT_Library library_ = nullptr;
};

unsigned Be16(const Bytes &b, size_t at) { return unsigned(b.at(at)) << 8 | b.at(at + 1); }
unsigned Be32(const Bytes &b, size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }
void SetBe16(Bytes &b, size_t at, unsigned v) {
  b.at(at) = uint8_t(v >> 8);
  b.at(at + 1) = uint8_t(v);
}
void SetBe32(Bytes &b, size_t at, unsigned v) {
  SetBe16(b, at, v >> 16);
  SetBe16(b, at + 2, v & 0xFFFF);
}
// Offset of the directory record of a table in a font file at `base`.
size_t TableRecord(const Bytes &font, const char *tag, size_t base = 0) {
  for (unsigned i = 0; i < Be16(font, base + 4); ++i) {
    size_t at = base + 12 + 16 * size_t(i);
    if (std::equal(tag, tag + 4, font.begin() + std::ptrdiff_t(at))) return at;
  }
  ADD_FAILURE() << "no table " << tag;
  return 0;
}
size_t TableOffset(const Bytes &font, const char *tag) { return Be32(font, TableRecord(font, tag) + 8); }
// Offset of a glyph's data and of its loca entry in the file.
size_t GlyphOffset(const Bytes &font, unsigned glyph, size_t *locaEntry = nullptr, bool *longLoca = nullptr) {
  const bool isLong = Be16(font, TableOffset(font, "head") + 50) != 0;
  const size_t loca = TableOffset(font, "loca") + (isLong ? 4 : 2) * size_t(glyph);
  if (locaEntry) *locaEntry = loca;
  if (longLoca) *longLoca = isLong;
  return TableOffset(font, "glyf") + (isLong ? Be32(font, loca) : 2 * size_t(Be16(font, loca)));
}

class SoftFontTest : public qxtest::JobFramingTest {
protected:
  void SetUp() override {
    JobFramingTest::SetUp();
    ASSERT_NE(Open(qxtest::kModelA), nullptr);
    pdev_->devmode.pub.dmTTOption = kTrueTypeDownloadOutline;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    surface_.iType = STYPE_DEVICE;
    fore_.iSolidColor = 0;
  }

  // A string of the font's real glyphs, advance pixels apart.
  static qxtest::EngStr Glyphs(plat::eng::Font &font, const std::u16string &text, POINTL origin = {300, 400},
                               LONG advance = 60) {
    std::vector<HGLYPH> glyphs;
    std::vector<POINTL> pos;
    for (size_t i = 0; i < text.size(); ++i) {
      glyphs.push_back(FT_Get_Char_Index(font.inst.ft, text[i]));
      pos.push_back(POINTL{origin.x + LONG(i) * advance, origin.y});
    }
    RECTL box{origin.x, origin.y - 2 * advance, origin.x + LONG(text.size()) * advance, origin.y + advance};
    qxtest::EngStr s = plat::eng::MakeStr(font, glyphs, pos, text, SO_HORIZONTAL, box);
    s->codePage = 1252;
    return s;
  }
  BOOL Download(plat::eng::Font &font, plat::eng::Str &str) {
    marks_.assign(str.so.cGlyphs + 1, 0);
    pdev_->text.currentIfi = FONTOBJ_pifi(&font.fo);
    return TrueTypeDownloadText(&surface_, &str.so, &font.fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr,
                                R2_COPYPEN | (R2_COPYPEN << 8), marks_.data());
  }
  BOOL Download(plat::eng::Font &font, const std::u16string &text) { return Download(font, *Glyphs(font, text)); }

  std::vector<Item> Items() {
    items_ = qxdecode::Decode(Output());
    return items_;
  }
  // A bitmap character as the engine renders its glyph.
  static void ExpectEngineBits(plat::eng::Font &font, HGLYPH glyph, const qxdecode::SoftFontCharacter &ch) {
    GLYPHDATA *data = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(&font.fo, FO_GLYPHBITS, 1, &glyph, reinterpret_cast<PVOID *>(&data)), 1u);
    const GLYPHBITS *bits = data->gdf.pgb;
    EXPECT_EQ(ch.format, 4u);
    EXPECT_EQ(ch.charClass, 2u);
    EXPECT_EQ(ch.leftOffset, bits->ptlOrigin.x);
    EXPECT_EQ(ch.topOffset, -bits->ptlOrigin.y);
    ASSERT_EQ(ch.width, unsigned(bits->sizlBitmap.cx));
    ASSERT_EQ(ch.height, unsigned(bits->sizlBitmap.cy));
    const size_t rowBytes = (ch.width + 7) / 8;
    for (unsigned y = 0; y < ch.height; ++y)
      ASSERT_TRUE(std::equal(ch.rows[y].begin(), ch.rows[y].end(), bits->aj + y * rowBytes)) << "row " << y;
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (const qxdecode::HpglCommand &c : qxdecode::HpglCommands(items_))
      if (c.mnemonic == "LB") out.emplace_back(c.label.begin(), c.label.end());
    return out;
  }

  SURFOBJ surface_{};
  BRUSHOBJ fore_{};
  std::vector<BYTE> marks_;
  std::vector<Item> items_;
};

TEST_F(SoftFontTest, OutlineHeaderCarriesTheFontsOwnTablesAndEachGlyphGoesOnce) {
  FontOracle oracle(kDejaVuSans);
  ASSERT_NE(oracle.face, nullptr);
  qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
  ASSERT_TRUE(font);
  ULONG size = 0;
  ASSERT_NE(FONTOBJ_pvTrueTypeFontFile(&font->fo, &size), nullptr);
  ASSERT_EQ(size, oracle.file.size()) << "the engine's font is " << kDejaVuSans;

  ASSERT_TRUE(Download(*font, u"AA"));
  EXPECT_EQ(marks_[0] + marks_[1], 2);
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 1u);
  const SoftFontDownload &f = fonts[0];
  EXPECT_EQ(f.fontId, 0);
  EXPECT_EQ(f.header.format, 15u);
  EXPECT_EQ(f.header.descriptorSize, 72u);
  EXPECT_EQ(f.header.fontType, 2u);
  EXPECT_EQ(f.header.symbolSet, 629u);  // 19U for a string of code page 1252
  EXPECT_EQ(f.header.typeface, 0u);
  EXPECT_EQ(f.header.lastCode, 0xFFFFu);
  EXPECT_EQ(f.header.fontName, "DejaVu Sans");
  EXPECT_EQ(Be16(f.header.raw, 64), unsigned(oracle.face->units_per_EM));
  EXPECT_EQ(f.header.raw[70], 1);

  // Segments: CE, GT, the null segment.
  ASSERT_EQ(f.header.segments.size(), 3u);
  EXPECT_EQ(f.header.segments[0].id, "CE");
  EXPECT_EQ(f.header.segments[0].data, (Bytes{0x00, 0x00, 0x00, 0x02, 0x1F, 0x00, 0x0F, 0x03}));
  EXPECT_EQ(f.header.segments[1].id, "GT");
  EXPECT_EQ(f.header.segments[2].id, "");
  const Bytes &gt = f.header.segments[1].data;
  ASSERT_GE(gt.size(), 12u + 16 * 8);
  EXPECT_EQ(Be32(gt, 0), Be32(oracle.file, 0));
  EXPECT_EQ(Be16(gt, 4), 8u);    // numTables
  EXPECT_EQ(Be16(gt, 6), 128u);  // searchRange
  EXPECT_EQ(Be16(gt, 8), 3u);    // entrySelector
  EXPECT_EQ(Be16(gt, 10), 0u);   // rangeShift
  EXPECT_EQ(std::string(gt.begin() + 12, gt.begin() + 16), "gdir");
  EXPECT_EQ(Be32(gt, 16) | Be32(gt, 20) | Be32(gt, 24), 0u);
  size_t expectedOffset = 12 + 16 * 8;
  const char *tags[] = {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"};
  for (size_t i = 0; i < 7; ++i) {
    const size_t record = 28 + 16 * i;
    EXPECT_EQ(std::string(gt.begin() + std::ptrdiff_t(record), gt.begin() + std::ptrdiff_t(record + 4)), tags[i]);
    const Bytes table = oracle.Table(tags[i]);
    ASSERT_FALSE(table.empty()) << tags[i];
    EXPECT_EQ(Be32(gt, record + 4), Be32(oracle.file, TableRecord(oracle.file, tags[i]) + 4)) << tags[i];
    EXPECT_EQ(Be32(gt, record + 8), expectedOffset) << tags[i];
    EXPECT_EQ(Be32(gt, record + 12), table.size()) << tags[i];
    ASSERT_LE(expectedOffset + table.size(), gt.size());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), gt.begin() + std::ptrdiff_t(expectedOffset))) << tags[i];
    expectedOffset += (table.size() + 3) & ~size_t(3);
  }
  EXPECT_EQ(expectedOffset, gt.size());

  // "A" went once with the glyph's own data, and two labels print it.
  ASSERT_EQ(f.characters.size(), 1u);
  EXPECT_EQ(f.characters[0].code, 'A');
  EXPECT_EQ(f.characters[0].character.format, 15u);
  EXPECT_EQ(f.characters[0].character.glyphIndex, oracle.GlyphOf('A'));
  EXPECT_EQ(f.characters[0].character.glyphData, oracle.Glyph(oracle.GlyphOf('A')));
  EXPECT_EQ(Labels(), (std::vector<std::string>{"A", "A"}));
  // The font is selected by its id, scaled to the string's 12 points.
  bool selected = false;
  for (const qxdecode::HpglCommand &c : qxdecode::HpglCommands(items_))
    if (c.mnemonic == "FI") selected = c.intParam(0) == 0;
  EXPECT_TRUE(selected);
}

TEST_F(SoftFontTest, CompositeGlyphSendsItsComponentsAndAgainOnlyWhatIsNew) {
  FontOracle oracle(kDejaVuSans);
  const std::vector<FT_UInt> components = oracle.Components(oracle.GlyphOf(0xE9));
  ASSERT_GE(components.size(), 2u) << "e acute is a composite glyph of the font";
  qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
  ASSERT_TRUE(Download(*font, u"\u00E9"));
  ASSERT_TRUE(Download(*font, u"\u00E9e"));
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 1u);
  const auto &chars = fonts[0].characters;
  ASSERT_EQ(chars.size(), 2 + components.size());
  EXPECT_EQ(chars[0].code, 0xE9);
  EXPECT_EQ(chars[0].character.glyphIndex, oracle.GlyphOf(0xE9));
  EXPECT_EQ(chars[0].character.glyphData, oracle.Glyph(oracle.GlyphOf(0xE9)));
  for (size_t i = 0; i < components.size(); ++i) {
    EXPECT_EQ(chars[1 + i].code, 65535);
    EXPECT_EQ(chars[1 + i].character.glyphIndex, components[i]);
    EXPECT_EQ(chars[1 + i].character.glyphData, oracle.Glyph(components[i]));
  }
  EXPECT_EQ(chars.back().code, 'e');
  EXPECT_EQ(Labels(), (std::vector<std::string>{"\xE9", "\xE9", "e"}));
}

TEST_F(SoftFontTest, BlanksWithoutOutlineArePassedOverExceptInExplanner) {
  qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
  ASSERT_TRUE(Download(*font, u"A B"));
  EXPECT_EQ(marks_[1], 0);
  // The same face under the name EXPLANNER needs its blanks.
  qxtest::EngFont named = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
  auto *ifi = reinterpret_cast<IFIMETRICS *>(named->ifi.data());
  std::u16string explanner = u"EXPLANNER";
  std::copy(explanner.begin(), explanner.end() + 1, reinterpret_cast<char16_t *>(named->ifi.data() + ifi->dpwszFaceName));
  named->fo.iTTUniq = 0x5EED;  // a font file of its own
  EXPECT_FALSE(Download(*named, u"A B"));
  EXPECT_EQ(marks_[0] + marks_[2], 2) << "what was printed stays marked for the bitmap path";
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 2u);
  for (const SoftFontDownload &f : fonts) {
    ASSERT_EQ(f.characters.size(), 2u);
    EXPECT_EQ(f.characters[0].code, 'A');
    EXPECT_EQ(f.characters[1].code, 'B');
  }
  EXPECT_EQ(fonts[1].header.fontName, "EXPLANNER");
  EXPECT_EQ(Labels(), (std::vector<std::string>{"A", "B", "A", "B"}));
}

TEST_F(SoftFontTest, TheThirtyThirdFontReplacesTheLeastUsed) {
  pdev_->devmode.pub.dmTTOption = kTrueTypeAsBitmap;
  std::vector<qxtest::EngFont> fonts;
  for (int i = 0; i < 33; ++i) {
    fonts.push_back(qxtest::TrueTypeFont(u"DejaVu Sans", 40 + i));
    ASSERT_TRUE(fonts.back());
  }
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(Download(*fonts[size_t(i)], u"x")) << i;
  EXPECT_EQ(pdev_->softFonts.slotMask, 0xFFFFFFFFu);
  // Fonts 0 and 1 are used again: font 2 is now the oldest of the least used.
  ASSERT_TRUE(Download(*fonts[0], u"x"));
  ASSERT_TRUE(Download(*fonts[1], u"x"));
  ASSERT_TRUE(Download(*fonts[32], u"x"));
  Items();
  std::vector<SoftFontDownload> downloads = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(downloads.size(), 33u);
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(downloads[i].fontId, LONG(i));
    EXPECT_EQ(downloads[i].deleted, i == 2) << i;
    EXPECT_EQ(downloads[i].header.format, 20u);
  }
  EXPECT_EQ(downloads[32].fontId, 2);
  EXPECT_EQ(downloads[32].header.typeface, 2u);
  ASSERT_EQ(downloads[32].characters.size(), 1u);
  DWORD nodes = 0;
  for (DownloadedFont *n = pdev_->softFonts.head; n; n = n->next) ++nodes;
  EXPECT_EQ(nodes, 32u);
  // Freeing the records frees their ids: the next font is 0 again.
  FreeDownloadedFonts(pdev_);
  EXPECT_EQ(pdev_->softFonts.head, nullptr);
  EXPECT_EQ(pdev_->softFonts.slotMask, 0u);
  BOOL failed = TRUE;
  EXPECT_EQ(FindDownloadedFont(pdev_, &fonts[5]->fo, &failed), nullptr);
  DownloadedFont *again = CreateDownloadedFont(pdev_, &fonts[5]->fo);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, 0);
}

TEST_F(SoftFontTest, BitmapGlyphsComeBackAsTheEnginesBits) {
  pdev_->devmode.pub.dmTTOption = kTrueTypeAsBitmap;
  qxtest::EngFont font = qxtest::TrueTypeFont(u"Liberation Serif", 120);
  ASSERT_TRUE(font);
  const std::u16string text = u"Ag@";
  qxtest::EngStr str = Glyphs(*font, text);
  ASSERT_TRUE(Download(*font, *str));
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].header.format, 20u);
  EXPECT_EQ(fonts[0].header.descriptorSize, 68u);
  EXPECT_EQ(fonts[0].header.lastCode, 0xFFu);
  EXPECT_EQ(Be16(fonts[0].header.raw, 64), 600u);
  // 120 pixels at 600 dpi: 14.4 points (24.8), in quarter dots with 8 bits
  // of fraction in the extended byte.
  EXPECT_NEAR(pdev_->text.pointSize, 14.4 * 256, 1);
  EXPECT_EQ(fonts[0].header.height * 256 + fonts[0].header.heightExtended,
            unsigned(pdev_->text.pointSize * 600 * 4 / 72));
  ASSERT_EQ(fonts[0].characters.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(fonts[0].characters[i].code, text[i]);
    ExpectEngineBits(*font, str->gp[i].hg, fonts[0].characters[i].character);
  }
}

TEST_F(SoftFontTest, LargeBitmapGlyphsGoInContinuationBlocks) {
  pdev_->devmode.pub.dmTTOption = kTrueTypeAsBitmap;
  qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 4000);
  ASSERT_TRUE(font);
  qxtest::EngStr str = Glyphs(*font, u"@");
  ASSERT_TRUE(Download(*font, *str));
  Items();
  size_t blocks = 0, continuations = 0;
  for (const qxdecode::PclCommand &c : qxdecode::PclCommands(items_)) {
    if (c.prefix() != "(s" || c.letter != 'W') continue;
    ++blocks;
    EXPECT_LE(c.data.size(), 32767u);
    if (c.data.size() >= 2 && c.data[0] == 4 && c.data[1] == 1) ++continuations;
  }
  EXPECT_GE(continuations, 1u);
  EXPECT_EQ(blocks, continuations + 1);
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 1u);
  ASSERT_EQ(fonts[0].characters.size(), 1u);
  ExpectEngineBits(*font, str->gp[0].hg, fonts[0].characters[0].character);
}

TEST(GlyphCoding, LongRunsRepeatedRowsAndTheUncompressedFallback) {
  // 600 pixels wide: a white run of 300, black to the end; 300 equal rows,
  // then one row of a single black pixel at the right edge.
  const LONG cx = 600, cy = 301;
  const size_t rowBytes = (cx + 7) / 8;
  std::vector<BYTE> bits(rowBytes * cy, 0);
  for (LONG y = 0; y < 300; ++y)
    for (LONG x = 300; x < cx; ++x) bits[size_t(y) * rowBytes + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
  bits[300 * rowBytes + 74] = 0x80;  // pixel 592
  std::vector<BYTE> coded(bits.size() * 8);
  DWORD length = 0;
  ASSERT_TRUE(CompressGlyphBitmap(bits.data(), cx, cy, coded.data(), DWORD(coded.size()), &length));
  // Repeat 255, then 44 more, then the last row.
  EXPECT_EQ(coded[0], 255);
  EXPECT_EQ((std::vector<BYTE>(coded.begin() + 1, coded.begin() + 6)), (std::vector<BYTE>{255, 0, 45, 255, 0}));
  Bytes block = {4, 0, 14, 2, 0, 0, 0, 0, 0, 0, BYTE(cx >> 8), BYTE(cx), BYTE(cy >> 8), BYTE(cy), 0, 0};
  block.insert(block.end(), coded.begin(), coded.begin() + length);
  qxdecode::SoftFontCharacter ch = qxdecode::ParseSoftFontCharacter({block});
  ASSERT_EQ(ch.rows.size(), size_t(cy));
  for (LONG y = 0; y < cy; ++y)
    EXPECT_TRUE(std::equal(ch.rows[size_t(y)].begin(), ch.rows[size_t(y)].end(), bits.begin() + y * LONG(rowBytes)))
        << y;
  // A coding that does not fit its buffer is refused.
  EXPECT_FALSE(CompressGlyphBitmap(bits.data(), cx, cy, coded.data(), 8, &length));
}

TEST(TrueTypeTables, CmapLookupAgreesWithFreeType) {
  for (const char *path : {kDejaVuSans, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"}) {
    FontOracle oracle(path);
    ASSERT_NE(oracle.face, nullptr) << path;
    TrueTypeFont font{};
    ASSERT_TRUE(OpenTrueTypeFont(oracle.file.data(), DWORD(oracle.file.size()), TEXT("x"), &font));
    for (DWORD c = 0x20; c < 0x600; ++c)
      ASSERT_EQ(GlyphIndexForCode(font, nullptr, 0, c, c, FALSE), LONG(oracle.GlyphOf(c))) << path << " " << c;
    EXPECT_EQ(GlyphIndexForCode(font, nullptr, 0, 0, 77, TRUE), 77);
  }
}

// Fonts made from DejaVu Sans with one lie each: the string is refused (the
// caller prints it as bitmaps) and nothing outside the font is read.
TEST_F(SoftFontTest, HostileFontsAreRefused) {
  FontOracle oracle(kDejaVuSans);
  const Bytes good = oracle.file;
  const unsigned glyphA = oracle.GlyphOf('A'), glyphB = oracle.GlyphOf('B');
  struct Case {
    const char *name;
    std::function<void(Bytes &)> edit;
    bool headerSent;
  };
  auto composite = [&](Bytes &f, unsigned glyph, unsigned component) {
    size_t at = GlyphOffset(f, glyph);
    SetBe16(f, at, 0xFFFF);          // -1 contours
    SetBe16(f, at + 10, 0x0000);     // byte arguments, the last component
    SetBe16(f, at + 12, component);
  };
  const std::vector<Case> cases = {
      {"cut in the header", [](Bytes &f) { f.resize(10); }, false},
      {"cut in the directory", [](Bytes &f) { f.resize(100); }, false},
      {"cut before hmtx ends", [](Bytes &f) { f.resize(TableOffset(f, "hmtx") + 100); }, false},
      {"head beyond the file", [](Bytes &f) { SetBe32(f, TableRecord(f, "head") + 8, 0xFFFFFFF0); }, false},
      {"hmtx longer than the file", [](Bytes &f) { SetBe32(f, TableRecord(f, "hmtx") + 12, 0x7FFFFFFF); }, false},
      {"too many tables", [](Bytes &f) { SetBe16(f, 4, 0xFFFF); }, false},
      {"glyf beyond the file", [](Bytes &f) { SetBe32(f, TableRecord(f, "glyf") + 8, 0xFFFFFF00); }, true},
      {"loca past glyf",
       [&](Bytes &f) {
         size_t entry;
         bool isLong;
         GlyphOffset(f, glyphA + 1, &entry, &isLong);
         if (isLong) SetBe32(f, entry, 0x7FFFFFF0);
         else SetBe16(f, entry, 0xFFF0);
       },
       true},
      {"glyph beyond maxp", [&](Bytes &f) { SetBe16(f, TableOffset(f, "maxp") + 4, glyphA); }, true},
      {"composite of itself", [&](Bytes &f) { composite(f, glyphA, glyphA); }, true},
      {"composites of each other",
       [&](Bytes &f) {
         composite(f, glyphA, glyphB);
         composite(f, glyphB, glyphA);
       },
       true},
      {"component record cut short",
       [&](Bytes &f) {
         composite(f, glyphA, glyphB);
         SetBe16(f, GlyphOffset(f, glyphA) + 10, 0x0020);  // more components follow, past the glyph
         size_t entry;
         bool isLong;
         const size_t start = GlyphOffset(f, glyphA, &entry, &isLong) - TableOffset(f, "glyf");
         const size_t entryNext = entry + (isLong ? 4 : 2);
         if (isLong) SetBe32(f, entryNext, unsigned(start + 16));
         else SetBe16(f, entryNext, unsigned((start + 16) / 2));
       },
       true},
      {"cmap subtables beyond cmap",
       [](Bytes &f) {
         const size_t cmap = TableOffset(f, "cmap");
         for (unsigned i = 0; i < Be16(f, cmap + 2); ++i) SetBe32(f, cmap + 8 + 8 * i, 0x7FFFFF00);
       },
       true},
      {"idRangeOffset past cmap",
       [](Bytes &f) {
         const size_t cmap = TableOffset(f, "cmap");
         for (unsigned i = 0; i < Be16(f, cmap + 2); ++i) {
           if (Be16(f, cmap + 4 + 8 * i) != 3 || Be16(f, cmap + 6 + 8 * i) != 1) continue;
           const size_t sub = cmap + Be32(f, cmap + 8 + 8 * i);
           const unsigned segments = Be16(f, sub + 6) / 2;
           for (unsigned s = 0; s < segments; ++s) {
             const unsigned end = Be16(f, sub + 14 + 2 * s), start = Be16(f, sub + 16 + 2 * segments + 2 * s);
             if (start <= 'A' && 'A' <= end) SetBe16(f, sub + 16 + 6 * segments + 2 * s, 0xFFFE);
           }
         }
       },
       true},
      {"collection member beyond the file",
       [](Bytes &f) {
         Bytes head = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF};
         f.insert(f.begin(), head.begin(), head.end());
       },
       false},
  };
  ULONG_PTR file = 0x1000;
  for (const Case &c : cases) {
    Bytes hostile = good;
    c.edit(hostile);
    qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
    ASSERT_TRUE(font);
    font->file = hostile;
    font->fo.iTTUniq = ++file;
    EXPECT_FALSE(Download(*font, u"A")) << c.name;
    EXPECT_EQ(marks_[0], 0) << c.name;
  }
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  const size_t withHeader = size_t(std::count_if(cases.begin(), cases.end(), [](const Case &c) { return c.headerSent; }));
  EXPECT_EQ(fonts.size(), withHeader);
  for (const SoftFontDownload &f : fonts) EXPECT_TRUE(f.characters.empty());
  EXPECT_TRUE(Labels().empty());
  // No id is kept for a font whose header was refused.
  EXPECT_EQ(pdev_->softFonts.slotMask, (1u << withHeader) - 1);
}

// The same tables in other places: an unsorted directory and a collection.
TEST_F(SoftFontTest, UnsortedDirectoryAndCollectionMembersAreRead) {
  FontOracle oracle(kDejaVuSans);
  Bytes reversed = oracle.file;
  const unsigned tables = Be16(reversed, 4);
  for (unsigned i = 0; i < tables / 2; ++i)
    std::swap_ranges(reversed.begin() + 12 + 16 * i, reversed.begin() + 28 + 16 * i,
                     reversed.begin() + 12 + 16 * (tables - 1 - i));
  // A collection of one font: its directory offsets count from the file start.
  Bytes collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  collection.insert(collection.end(), oracle.file.begin(), oracle.file.end());
  for (unsigned i = 0; i < tables; ++i) SetBe32(collection, 16 + 12 + 16 * i + 8, Be32(collection, 16 + 12 + 16 * i + 8) + 16);

  ULONG_PTR file = 0x2000;
  for (const Bytes *bytes : {&reversed, &collection}) {
    qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
    font->file = *bytes;
    font->fo.iTTUniq = ++file;
    EXPECT_TRUE(Download(*font, u"A"));
  }
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 2u);
  // The GT tables follow the font's own directory order.
  const Bytes &gt = fonts[0].header.segments.at(1).data;
  EXPECT_EQ(std::string(gt.begin() + 28, gt.begin() + 32), "prep");
  EXPECT_EQ(std::string(gt.begin() + 28 + 16 * 6, gt.begin() + 32 + 16 * 6), "cvt ");
  EXPECT_EQ(fonts[1].header.segments.at(1).data.size(), gt.size());
  for (const SoftFontDownload &f : fonts) {
    ASSERT_EQ(f.characters.size(), 1u);
    EXPECT_EQ(f.characters[0].character.glyphData, oracle.Glyph(oracle.GlyphOf('A')));
  }
}

} // namespace

namespace {

// A font of one table: the directory and the table behind it.
Bytes OneTableFont(const char *tag, const Bytes &table) {
  Bytes font = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0};
  font.insert(font.end(), tag, tag + 4);
  Bytes record(12, 0);
  SetBe32(record, 4, 28);
  SetBe32(record, 8, unsigned(table.size()));
  font.insert(font.end(), record.begin(), record.end());
  font.insert(font.end(), table.begin(), table.end());
  return font;
}

TEST(TrueTypeTables, VerticalGlyphPairsFromGsubAndMort) {
  // GSUB 1.0: no scripts or features; one lookup of type 1 whose first
  // subtable is format 2 with a coverage of format 2 (glyphs 30-31, 10).
  const Bytes gsub = {0, 1, 0, 0, 0, 0, 0, 0, 0, 10,  // header, lookup list at 10
                      0, 1, 0, 4,                     // one lookup at 4
                      0, 1, 0, 0, 0, 1, 0, 8,         // type 1, flags, one subtable at 8
                      0, 2, 0, 12, 0, 3, 0, 130, 0, 131, 0, 110,  // format 2, coverage at 12, 3 substitutes
                      0, 2, 0, 2, 0, 30, 0, 31, 0, 0, 0, 10, 0, 10, 0, 2};  // ranges 30-31 -> 0, 10 -> 2
  Bytes file = OneTableFont("GSUB", gsub);
  TrueTypeFont font{file.data(), DWORD(file.size()), 0};
  std::vector<VerticalGlyphPair> pairs;
  ASSERT_EQ(BuildVerticalGlyphPairs(font, &pairs), 1);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].horizontal, 10);
  EXPECT_EQ(pairs[0].vertical, 110);
  EXPECT_EQ(pairs[1].horizontal, 30);
  EXPECT_EQ(pairs[1].vertical, 130);
  EXPECT_EQ(pairs[2].horizontal, 31);
  EXPECT_EQ(pairs[2].vertical, 131);
  EXPECT_EQ(pairs[3].horizontal, 0xFFFF);
  // Glyph-index text is turned to its vertical glyph.
  EXPECT_EQ(GlyphIndexForCode(font, pairs.data(), DWORD(pairs.size()), 0, 31, TRUE), 131);
  EXPECT_EQ(GlyphIndexForCode(font, pairs.data(), DWORD(pairs.size()), 0, 32, TRUE), 32);

  // A lookup list, a subtable or a coverage beyond the table.
  for (size_t at : {size_t(9), size_t(13), size_t(21), size_t(25)}) {
    Bytes bad = gsub;
    bad[at] = 0xF0;
    Bytes badFile = OneTableFont("GSUB", bad);
    TrueTypeFont badFont{badFile.data(), DWORD(badFile.size()), 0};
    EXPECT_EQ(BuildVerticalGlyphPairs(badFont, &pairs), -1) << at;
    EXPECT_TRUE(pairs.empty());
  }

  // mort: the count at 68, pairs from 76.
  Bytes mort(76 + 8, 0);
  SetBe16(mort, 68, 2);
  SetBe16(mort, 76, 50);
  SetBe16(mort, 78, 150);
  SetBe16(mort, 80, 40);
  SetBe16(mort, 82, 140);
  Bytes mortFile = OneTableFont("mort", mort);
  TrueTypeFont mortFont{mortFile.data(), DWORD(mortFile.size()), 0};
  ASSERT_EQ(BuildVerticalGlyphPairs(mortFont, &pairs), 1);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].horizontal, 40);
  EXPECT_EQ(pairs[1].vertical, 150);
  SetBe16(mortFile, 28 + 68, 3);  // one pair more than the table holds
  EXPECT_EQ(BuildVerticalGlyphPairs(mortFont, &pairs), -1);
}

} // namespace

// Double-byte text: format 16 headers, outline segments with 4-byte sizes
// and a bitmap font's BR segment, two-byte labels.
TEST_F(SoftFontTest, DoubleByteFontsUseFormat16) {
  for (SHORT option : {kTrueTypeDownloadOutline, kTrueTypeAsBitmap}) {
    pdev_->devmode.pub.dmTTOption = option;
    qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
    reinterpret_cast<IFIMETRICS *>(font->ifi.data())->jWinCharSet = 128;
    ASSERT_TRUE(Download(*font, u"AB")) << option;
  }
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 2u);
  for (const SoftFontDownload &f : fonts) {
    EXPECT_EQ(f.header.format, 16u);
    EXPECT_EQ(f.header.descriptorSize, 72u);
    EXPECT_EQ(f.header.fontType, 3u);
    EXPECT_EQ(f.header.serifStyle, 128u);
    EXPECT_EQ(f.header.lastCode, 0xFFFFu);
    ASSERT_EQ(f.characters.size(), 2u);
    EXPECT_EQ(f.characters[0].code, 'A');
  }
  ASSERT_EQ(fonts[0].header.segments.size(), 3u);
  EXPECT_EQ(fonts[0].header.segments[1].id, "GT");
  ASSERT_EQ(fonts[1].header.segments.size(), 2u);
  EXPECT_EQ(fonts[1].header.segments[0].id, "BR");
  EXPECT_EQ(fonts[1].header.segments[0].data, (Bytes{0x02, 0x58, 0x02, 0x58}));
  EXPECT_EQ(fonts[1].header.raw[70], 254);
  EXPECT_EQ(fonts[1].header.raw.size(), 90u);
  // Labels of two-byte text: one character, two bytes each (the decoder
  // leaves out the two-byte terminator).
  EXPECT_EQ(Labels(), (std::vector<std::string>{std::string("\0A", 2), std::string("\0B", 2),
                                                std::string("\0A", 2), std::string("\0B", 2)}));
}

// A rotated font: without CharRotate labels cannot turn an outline font, so
// a bitmap font is made; with it the outline font turns by a fractional DI.
TEST_F(SoftFontTest, RotatedOutlineFontsNeedCharRotate) {
  for (DWORD rotate : {0u, 1u}) {
    pdev_->printerData.charRotate = rotate;
    qxtest::EngFont font = qxtest::TrueTypeFont(u"DejaVu Sans", 100);
    const double s = 100.0 / FONTOBJ_pifi(&font->fo)->fwdUnitsPerEm, c = 0.7071 * s;
    qxtest::SetTransform(*font, c, -c, c, c);
    font->fo.iTTUniq = 0x7000 + rotate;
    ASSERT_TRUE(Download(*font, u"A")) << rotate;
  }
  Items();
  std::vector<SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items_);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].header.format, 20u);
  EXPECT_EQ(fonts[1].header.format, 15u);
  // The direction of the font's x axis, 45 degrees up, as fixed-point run
  // and rise.
  std::vector<qxdecode::HpglCommand> turned;
  for (const qxdecode::HpglCommand &c : qxdecode::HpglCommands(items_))
    if (c.mnemonic == "DI" && c.params.size() == 2 && c.params[0].find('.') != std::string::npos) turned.push_back(c);
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_GT(turned[0].param(0), 0);
  EXPECT_EQ(turned[0].param(0), turned[0].param(1));
}
