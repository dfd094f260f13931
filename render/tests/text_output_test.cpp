// Text on a vector page: the symbol-set table, routing by the system code
// page, TrueType faces replaced by printer faces of their style, transforms
// labels cannot follow, per-character conversion, overstrike and the alias
// list; labels are read back with the stream decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_text.h"
#include "entries.h"
#include "renderer_fixture.h"
#include "stream_decoder.h"
#include "text_output.h"

namespace {

using qxtest::kModelA;

class TextOutputTest : public qxtest::RendererTest {
protected:
  void SetUp() override {
    RendererTest::SetUp();
    WriteCaches(kModelA);
    qxpt::DriverDevMode dm = DefaultRecord(kModelA);
    pdev_ = Enable(kModelA, &dm.pub);
    ASSERT_NE(pdev_, nullptr);
    ASSERT_EQ(pdev_->resolution, 600);
    buffer_.assign(kSpoolBufferSize, 0);
    pdev_->spool = {buffer_.data(), buffer_.data(), 0};
    // The block buffer of raster rows (bitmap text).
    block_.assign(64 * 1024, 0);
    pdev_->block = {block_.data(), block_.data(), 0};
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    surface_.iType = STYPE_DEVICE;
    surface_.sizlBitmap = {4800, 6600};
    fore_.iSolidColor = 0;
  }
  void TearDown() override {
    if (pdev_) {
      EXPECT_EQ(pdev_->flags & kPdevAbort, 0u) << "the spool buffer overflowed in a test";
      pdev_->spool = {};
      pdev_->block = {};
      pdev_->fontSubstitutions = nullptr;
      pdev_->fontSubstitutionRows = 0;
      Disable(pdev_);
    }
    PlatSetAnsiCodePage(1252);
    RendererTest::TearDown();
  }

  IFIMETRICS *Face(ULONG face) { return DrvQueryFont(reinterpret_cast<DHPDEV>(pdev_), 0, face, nullptr); }
  BOOL Print(plat::eng::Font &font, plat::eng::Str &str) {
    return DoTextOut(&surface_, &str.so, &font.fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr,
                     R2_COPYPEN | (R2_COPYPEN << 8));
  }
  // What was written since the last call.
  std::vector<qxdecode::Item> TakeItems() {
    std::string bytes(reinterpret_cast<const char *>(pdev_->spool.base), pdev_->spool.count);
    if (inHpgl_) bytes.insert(0, "\x1b%0B");  // the language the last take ended in
    inHpgl_ = pdev_->commands.languageMode == 1;
    pdev_->spool.cursor = pdev_->spool.base;
    pdev_->spool.count = 0;
    return qxdecode::Decode(bytes);
  }
  // The HP-GL/2 commands written since the last call.
  std::vector<qxdecode::HpglCommand> TakeHpgl() { return qxdecode::HpglCommands(TakeItems()); }
  static std::vector<std::string> Labels(const std::vector<qxdecode::HpglCommand> &commands) {
    std::vector<std::string> out;
    for (const auto &c : commands)
      if (c.mnemonic == "LB") out.emplace_back(c.label.begin(), c.label.end());
    return out;
  }
  static const qxdecode::HpglCommand *Find(const std::vector<qxdecode::HpglCommand> &commands, const char *name) {
    for (const auto &c : commands)
      if (c.mnemonic == name) return &c;
    return nullptr;
  }
  void Substitute(const std::u16string &face, INT printerFace) {
    qxpt::FontSubstitutionEntry row{};
    face.copy(row.faceName, std::min<size_t>(face.size(), 32));
    row.printerFace = printerFace;
    rows_.assign(1, row);
    pdev_->fontSubstitutions = rows_.data();
    pdev_->fontSubstitutionRows = 1;
    pdev_->devmode.priv.truetypeFontSubstitutionActive = 1;
  }

  PDEV *pdev_ = nullptr;
  std::vector<BYTE> buffer_, block_;
  std::vector<qxpt::FontSubstitutionEntry> rows_;
  SURFOBJ surface_{};
  BRUSHOBJ fore_{};
  bool inHpgl_ = false;
};

TEST_F(TextOutputTest, SymbolSetsOfStringCodePages) {
  qxtest::EngFont font = qxtest::DeviceFont(26, Face(26), 100);
  ASSERT_TRUE(font);
  struct Case {
    DWORD codePage;
    WORD symbolSet;
    UINT stringCodePage;
    const char *text;  // GetSymbolSetText, "-" when unchanged
  } cases[] = {{1250, 293, 1250, "9E"}, {1251, 306, 1251, "9R"}, {1252, 629, 1252, "19U"}, {1254, 180, 1254, "5T"},
               {1257, 620, 1257, "19L"}, {932, 619, 932, "19K"},  {936, 579, 936, "18C"},   {949, 629, 949, "19U"},
               {950, 629, 950, "19U"},  {1256, 629, 1256, "19U"}, {1253, 309, 1253, "-"},   {1255, 309, 1255, "-"},
               {874, 309, 874, "-"},    {1361, 309, 1361, "-"},   {437, 309, 1252, "-"}};
  for (const Case &c : cases) {
    qxtest::EngStr str = qxtest::TextString(*font, u"A", {0, 0}, 10, c.codePage);
    pdev_->text.stringCodePage = 0;
    EXPECT_EQ(GetTextSymbolSet(&str->so, pdev_), c.symbolSet) << c.codePage;
    EXPECT_EQ(pdev_->text.stringCodePage, c.stringCodePage) << c.codePage;
    char text[4] = {'-', 0, 0, 0};
    GetSymbolSetText(&str->so, text, pdev_);
    EXPECT_STREQ(std::string(text, 4).c_str(), c.text) << c.codePage;
  }
  // Code page 0: the system's, without a table lookup on a 1252 system.
  qxtest::EngStr none = qxtest::TextString(*font, u"A", {0, 0}, 10, 0);
  EXPECT_EQ(GetTextSymbolSet(&none->so, pdev_), 309);
  pdev_->commands.twoByteText = 1;
  EXPECT_EQ(GetTextSymbolSet(&none->so, pdev_), 619);
  pdev_->commands.twoByteText = 0;
  PlatSetAnsiCodePage(1250);
  EXPECT_EQ(GetTextSymbolSet(&none->so, pdev_), 293);

  CodePageCharSet found{};
  EXPECT_TRUE(CodePageToCharSet(874, &found));
  EXPECT_EQ(found.charSet, 222u);
  EXPECT_FALSE(CodePageToCharSet(437, &found));
}

TEST_F(TextOutputTest, DeviceFontLabelsCarryTheTextAndSpacesPrintNothing) {
  const ULONG courier = 58;
  qxtest::EngFont font = qxtest::DeviceFont(courier, Face(courier), 100);
  ASSERT_TRUE(font);
  qxtest::EngStr str = qxtest::TextString(*font, u"Hi, you!", {300, 400}, 60);
  ASSERT_TRUE(Print(*font, *str));
  auto commands = TakeHpgl();
  EXPECT_EQ(Labels(commands), (std::vector<std::string>{"H", "i", ",", "y", "o", "u", "!"}));
  const qxdecode::HpglCommand *sd = Find(commands, "SD");
  ASSERT_NE(sd, nullptr);
  // Courier: symbol set 19U as the string's code page 1252 gives it, fixed
  // pitch, upright, medium, typeface 4099.
  ASSERT_GE(sd->params.size(), 12u);
  EXPECT_EQ(sd->intParam(1), 629);
  EXPECT_EQ(sd->intParam(3), 0);
  EXPECT_EQ(sd->intParam(11), 4099);
  ASSERT_NE(Find(commands, "LM"), nullptr);
  EXPECT_EQ(Find(commands, "LM")->intParam(0), 0);
  // The same font again selects nothing new.
  ASSERT_TRUE(Print(*font, *str));
  auto again = TakeHpgl();
  EXPECT_EQ(Find(again, "SD"), nullptr);
  EXPECT_EQ(Find(again, "LM"), nullptr);
  EXPECT_EQ(Labels(again).size(), 7u);
}

TEST_F(TextOutputTest, EuroIsConvertedAndCharactersBeyondTheCodePageAreSkipped) {
  qxtest::EngFont font = qxtest::DeviceFont(26, Face(26), 100);
  ASSERT_TRUE(font);
  qxtest::EngStr str = qxtest::TextString(*font, u"\u20ACA\u0100\u00E9", {300, 400}, 60);
  // The skipped character leaves the string to the download and bitmap
  // paths, which print it.
  EXPECT_TRUE(Print(*font, *str));
  EXPECT_EQ(Labels(TakeHpgl()), (std::vector<std::string>{"\x80", "A", "\xE9"}));
}

TEST_F(TextOutputTest, SystemCodePageWithoutSymbolSetSendsEveryStringToBitmaps) {
  qxtest::EngFont font = qxtest::DeviceFont(26, Face(26), 100);
  ASSERT_TRUE(font);
  qxtest::EngStr str = qxtest::TextString(*font, u"AB", {300, 400}, 60);
  PlatSetAnsiCodePage(1253);
  EXPECT_TRUE(Print(*font, *str));
  const std::vector<qxdecode::Item> items = TakeItems();
  EXPECT_TRUE(Labels(qxdecode::HpglCommands(items)).empty());
  EXPECT_EQ(qxdecode::ExtractRaster(items, 1).size(), 2u);  // a raster area for each glyph
  PlatSetAnsiCodePage(1252);
  EXPECT_TRUE(Print(*font, *str));
  EXPECT_EQ(Labels(TakeHpgl()).size(), 2u);
}

TEST_F(TextOutputTest, TrueTypeFacesPrintInThePrinterFaceOfTheirStyle) {
  Substitute(u"Arial", 81);
  struct Case {
    bool bold, italic;
    LONG face;  // 1-based
    INT weight, posture;
  } cases[] = {{false, false, 82, 0, 0}, {false, true, 83, 0, 1}, {true, false, 84, 3, 0}, {true, true, 85, 3, 1}};
  for (const Case &c : cases) {
    qxtest::EngFont font = qxtest::TrueTypeFont(u"Arial", 100, c.bold, c.italic);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->fo.flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC), 0u) << "the style's own font file is used";
    pdev_->text.currentIfi = FONTOBJ_pifi(&font->fo);
    LONG face = 0;
    EXPECT_EQ(FindSubstituteFace(pdev_, &font->fo, &face, nullptr), 1);
    EXPECT_EQ(face, c.face) << c.bold << c.italic;

    qxtest::EngStr str = qxtest::TextString(*font, u"Ab", {300, 400}, 60);
    ASSERT_TRUE(Print(*font, *str));
    auto commands = TakeHpgl();
    EXPECT_EQ(Labels(commands), (std::vector<std::string>{"A", "b"}));
    const qxdecode::HpglCommand *sd = Find(commands, "SD");
    ASSERT_NE(sd, nullptr);
    ASSERT_GE(sd->params.size(), 12u);
    EXPECT_EQ(sd->intParam(7), c.posture);
    EXPECT_EQ(sd->intParam(9), c.weight);
    EXPECT_EQ(sd->intParam(11), 16602);  // Arial
    EXPECT_EQ(sd->param(5), 12.0);      // 100 pixels at 600 dpi
  }

  // Without the switch, or for glyph-index text, nothing is substituted: the
  // font is downloaded, glyph-index text under the codes glyph + 32.
  qxtest::EngFont plain = qxtest::TrueTypeFont(u"Arial", 100);
  qxtest::EngStr str = qxtest::TextString(*plain, u"Ab", {300, 400}, 60);
  str->so.flAccel |= SO_GLYPHINDEX_TEXTOUT;
  EXPECT_TRUE(Print(*plain, *str));
  auto downloaded = TakeHpgl();
  EXPECT_EQ(Labels(downloaded), (std::vector<std::string>{"a", "\x82"}));
  EXPECT_EQ(Find(downloaded, "FI")->intParam(0), 0);
  pdev_->devmode.priv.truetypeFontSubstitutionActive = 0;
  qxtest::EngStr again = qxtest::TextString(*plain, u"Ab", {300, 400}, 60);
  EXPECT_TRUE(Print(*plain, *again));
  EXPECT_EQ(Labels(TakeHpgl()), (std::vector<std::string>{"A", "b"}));
}

TEST_F(TextOutputTest, SubstitutionRowsAreRangeCheckedOnBothPaths) {
  // A face name of its own: "@Arial", a vertical face.
  std::vector<BYTE> block(sizeof(IFIMETRICS) + 64, 0);
  auto *ifi = reinterpret_cast<IFIMETRICS *>(block.data());
  ifi->cjThis = ULONG(block.size());
  ifi->dpwszFamilyName = ifi->dpwszFaceName = sizeof(IFIMETRICS);
  std::u16string name = u"@Arial";
  name.copy(reinterpret_cast<WCHAR *>(block.data() + sizeof(IFIMETRICS)), name.size());
  pdev_->text.currentIfi = ifi;
  FontDirectoryRecord &arial = pdev_->text.directoryList[81];
  struct Case {
    INT row;
    DWORD vertical;
    INT result;
    LONG face;
  } cases[] = {{81, 5, 1, 6}, {81, 0, -1, -1}, {81, 85, -1, -1}, {81, 0xFFFFFFFF, -1, -1}, {85, 5, -1, -1},
               {INT(0x80000000 | 81), 5, 1, 6}};
  for (const Case &c : cases) {
    Substitute(u"Arial", c.row);
    arial.verticalVariant = c.vertical;
    LONG face = 0;
    EXPECT_EQ(FindSubstituteFace(pdev_, nullptr, &face, nullptr), c.result) << c.row << " " << c.vertical;
    EXPECT_EQ(face, c.face);
  }
  arial.verticalVariant = 0;
  // Horizontal names: a row outside the list, or a row of -1, substitutes nothing.
  name = u"Arial";
  name.copy(reinterpret_cast<WCHAR *>(block.data() + sizeof(IFIMETRICS)), name.size() + 1);
  for (INT row : {85, -2, -1}) {
    Substitute(u"Arial", row);
    LONG face = 0;
    EXPECT_EQ(FindSubstituteFace(pdev_, nullptr, &face, nullptr), -1) << row;
  }
}

TEST_F(TextOutputTest, TransformsLabelsCannotFollowGoToTheOtherPaths) {
  struct Case {
    float m11, m12, m21, m22;
    BOOL bitmap;
  } cases[] = {{1, 0, 0, 1, FALSE},      {2, 0, 0, 1, TRUE},         {1, 0, 0, 1.05f, FALSE},
               {0, -1, 1, 0, FALSE},     {0, 1, 1, 0, TRUE},         {0, -1, 2, 0, TRUE},
               {0, -1, 1.05f, 0, FALSE}, {0.87f, 0.5f, -0.5f, 0.87f, TRUE}, {1, 0.2f, 0, 1, FALSE},
               {-1, 0, 0, -1, FALSE},    {1, 0, 0, -1, TRUE}};
  for (const Case &c : cases)
    EXPECT_EQ(ClassifyTextTransform(c.m11, c.m12, c.m21, c.m22), c.bitmap)
        << c.m11 << " " << c.m12 << " " << c.m21 << " " << c.m22;

  Substitute(u"Arial", 81);
  qxtest::EngFont font = qxtest::TrueTypeFont(u"Arial", 100);
  ASSERT_TRUE(font);
  const double s = 100.0 / FONTOBJ_pifi(&font->fo)->fwdUnitsPerEm;
  qxtest::SetTransform(*font, 2 * s, 0, 0, s);  // twice as wide as high
  qxtest::EngStr wide = qxtest::TextString(*font, u"Ab", {300, 400}, 60);
  // The string goes as a downloaded bitmap font instead.
  EXPECT_TRUE(Print(*font, *wide));
  auto downloaded = TakeHpgl();
  EXPECT_EQ(Labels(downloaded), (std::vector<std::string>{"A", "b"}));
  EXPECT_NE(Find(downloaded, "FI"), nullptr);

  qxtest::SetTransform(*font, 0, -s, s, 0);  // turned a quarter
  qxtest::EngStr turned = qxtest::TextString(*font, u"Ab", {300, 400}, 60);
  turned->so.flAccel = 0;
  EXPECT_TRUE(Print(*font, *turned));
  auto commands = TakeHpgl();
  EXPECT_EQ(Labels(commands), (std::vector<std::string>{"A", "b"}));
  const qxdecode::HpglCommand *di = Find(commands, "DI");
  ASSERT_NE(di, nullptr);
  EXPECT_EQ(di->intParam(0), 0);
}

TEST_F(TextOutputTest, BoldFromALighterFaceIsOverstruckOneDotAtATime) {
  const ULONG face = 39;  // Antiqe Olvive Bold Italic
  ASSERT_EQ(pdev_->text.directoryList[face - 1].style & FONT_STYLE_OVERSTRIKE_ALWAYS, FONT_STYLE_OVERSTRIKE_ALWAYS);
  qxtest::EngFont font = qxtest::DeviceFont(face, Face(face), 100);  // 12 points at 600 dpi
  ASSERT_TRUE(font);
  qxtest::EngStr str = qxtest::TextString(*font, u"A", {300, 400}, 60);
  ASSERT_TRUE(Print(*font, *str));
  EXPECT_EQ(OverstrikeCount(pdev_), 4);
  auto commands = TakeHpgl();
  EXPECT_EQ(Labels(commands), (std::vector<std::string>{"A", "A", "A", "A"}));
  std::vector<long long> xs;
  for (const auto &c : commands)
    if (c.mnemonic == "PU") xs.push_back(c.intParam(0));
  ASSERT_EQ(xs.size(), 4u);
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_EQ(xs[i] - xs[0], LONG(i));

  pdev_->devmode.pub.dmYResolution = 300;
  EXPECT_EQ(OverstrikeCount(pdev_), 2);
  pdev_->devmode.pub.dmYResolution = 1200;
  EXPECT_EQ(OverstrikeCount(pdev_), 8);
}

TEST_F(TextOutputTest, AliasFacePrintsTheStringOnce) {
  qxtest::EngFont font = qxtest::TrueTypeFont(u"Arial", 100);
  ASSERT_TRUE(font);
  const IFIMETRICS *ifi = FONTOBJ_pifi(&font->fo);
  const WCHAR *face = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
  // The alias record names the TrueType face; substitution would find Arial too.
  pdev_->text.aliasList[0].faceName = face;
  Substitute(u"Arial", 81);
  pdev_->devmode.pub.dmTTOption = kTrueTypeDownloadOutline;
  qxtest::EngStr str = qxtest::TextString(*font, u"Abc", {300, 400}, 60);
  EXPECT_TRUE(Print(*font, *str));
  auto commands = TakeHpgl();
  EXPECT_EQ(Labels(commands), (std::vector<std::string>{"A", "b", "c"}));
  const qxdecode::HpglCommand *sd = Find(commands, "SD");
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->intParam(sd->params.size() - 1), 99999);  // the alias record's typeface
  EXPECT_EQ(pdev_->text.activeList, pdev_->text.aliasList);

  // Other downloads leave the alias list alone.
  pdev_->devmode.pub.dmTTOption = kTrueTypeAsBitmap;
  qxtest::EngStr again = qxtest::TextString(*font, u"Abc", {300, 400}, 60);
  EXPECT_TRUE(Print(*font, *again));
  EXPECT_EQ(pdev_->text.activeList, pdev_->text.directoryList);
  sd = nullptr;
  auto second = TakeHpgl();
  EXPECT_EQ(Labels(second).size(), 3u);
}

TEST_F(TextOutputTest, BadArgumentsPrintNothing) {
  qxtest::EngFont font = qxtest::DeviceFont(26, Face(26), 100);
  qxtest::EngStr str = qxtest::TextString(*font, u"A", {300, 400}, 60);
  MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
  EXPECT_FALSE(DoTextOut(nullptr, &str->so, &font->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr, mix));
  EXPECT_FALSE(DoTextOut(&surface_, nullptr, &font->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr, mix));
  SURFOBJ bitmap = surface_;
  bitmap.iType = STYPE_BITMAP;
  EXPECT_FALSE(DoTextOut(&bitmap, &str->so, &font->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr, mix));
  font->fo.iFace = 86;
  EXPECT_FALSE(DoTextOut(&surface_, &str->so, &font->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr, mix));
  // A job that lost a spool write refuses the text with that write's error.
  pdev_->flags |= kPdevAbort;
  pdev_->abortError = ERROR_DISK_FULL;
  font->fo.iFace = 26;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DoTextOut(&surface_, &str->so, &font->fo, nullptr, nullptr, nullptr, &fore_, nullptr, nullptr, mix));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  pdev_->flags &= ~kPdevAbort;
  EXPECT_TRUE(Labels(TakeHpgl()).empty());
}

// Raster mode: the engine draws the text into the band, even on a system
// whose code page has no symbol set; nothing reaches the spool.
using RasterTextTest = qxtest::RendererTest;
TEST_F(RasterTextTest, TextIsDrawnIntoTheBandByTheEngine) {
  WriteCaches(qxtest::kModelB);
  PDEV *pdev = Enable(qxtest::kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  ASSERT_TRUE(IsRasterPdev(pdev));
  std::vector<BYTE> pixels(200 * 3 * 100, 0xFF);
  HBITMAP band = EngCreateBitmap(SIZEL{200, 100}, 200 * 3, BMF_24BPP, BMF_TOPDOWN, pixels.data());
  ASSERT_NE(band, nullptr);
  SURFOBJ *so = EngLockSurface(HSURF(band));
  ASSERT_NE(so, nullptr);
  so->dhpdev = reinterpret_cast<DHPDEV>(pdev);
  qxtest::EngFont font = qxtest::TrueTypeFont(u"Arial", 40);
  ASSERT_TRUE(font);
  qxtest::EngStr str = qxtest::TextString(*font, u"Ab", {20, 60}, 30);
  BRUSHOBJ fore{};
  fore.iSolidColor = 0;
  PlatSetAnsiCodePage(1253);
  EXPECT_TRUE(DoTextOut(so, &str->so, &font->fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr,
                        R2_COPYPEN | (R2_COPYPEN << 8)));
  PlatSetAnsiCodePage(1252);
  EXPECT_NE(std::count(pixels.begin(), pixels.end(), BYTE(0xFF)), std::ptrdiff_t(pixels.size()));
  EXPECT_EQ(pdev->spool.count, 0u);
  EngUnlockSurface(so);
  EngDeleteSurface(HSURF(band));
  Disable(pdev);
}

} // namespace
