// The device fonts of a vector PDEV: the list read from the font data
// library, the engine's font queries and the double-byte glyph sets (checked
// against iconv).
#include <gtest/gtest.h>

#include <iconv.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_text.h"
#include "entries.h"
#include "renderer_fixture.h"
#include "text_output.h"
#include "test_printer.h"

namespace {

using qxtest::kModelA;

std::basic_string<WCHAR> Name(LPCWSTR s) { return s ? std::basic_string<WCHAR>(s) : std::basic_string<WCHAR>(); }

std::string ReadHost(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DeviceFontsTest : public qxtest::RendererTest {
protected:
  void SetUp() override {
    RendererTest::SetUp();
    WriteCaches(kModelA);
  }
  void TearDown() override {
    if (pdev_) Disable(pdev_);
    PlatSetAnsiCodePage(1252);
    RendererTest::TearDown();
  }
  PDEV *Vector() {
    qxpt::DriverDevMode dm = DefaultRecord(kModelA);
    pdev_ = Enable(kModelA, &dm.pub, nullptr, &info_);
    return pdev_;
  }
  DHPDEV Dh() { return reinterpret_cast<DHPDEV>(pdev_); }
  // A printer of model A whose driver names a fixture font library (built
  // beside the renderer) as its data file.
  HANDLE FixturePrinter(const std::string &fixture) {
    std::string file = "UMFONTS_" + fixture + ".DLL";
    root().writeFile(std::string(qxtest::kDriverDir) + "/" + file,
                     ReadHost(std::string(QX_UMFONTS_DIR) + "/umfonts_" + fixture + ".so"));
    std::basic_string<WCHAR> name = TEXT("Fixture ");
    for (char c : fixture) name += WCHAR(c);
    std::basic_string<WCHAR> data;
    for (char c : file) data += WCHAR(c);
    qxtest::TestPrinter t;
    t.printerName = name.c_str();
    t.driverName = kModelA;
    t.dataFile = data.c_str();
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    printers_.push_back({name, h});
    return h;
  }

  PDEV *pdev_ = nullptr;
  DEVINFO info_{};
};

TEST_F(DeviceFontsTest, ShippedDataGives85FacesOneAliasAnd75DeviceFonts) {
  ASSERT_NE(Vector(), nullptr);
  const DeviceTextState &t = pdev_->text;
  EXPECT_EQ(t.directoryCount, 85u);
  EXPECT_EQ(t.activeCount, 85u);
  EXPECT_EQ(t.aliasCount, 1u);
  EXPECT_EQ(t.trueTypeCompatibleCount, 10u);
  EXPECT_EQ(pdev_->deviceFontCount, 75u);
  EXPECT_EQ(info_.cFonts, 75u);
  EXPECT_EQ(t.activeList, t.directoryList);
  EXPECT_EQ(Name(t.directoryList[0].faceName), TEXT("AvantGarde Demi"));
  EXPECT_EQ(Name(t.directoryList[38].faceName), TEXT("Antiqe Olvive Bold Italic"));
  EXPECT_EQ(Name(t.directoryList[84].faceName), TEXT("Arial Bold Italic"));
  // Every address points into the list's own blocks; the alias record has
  // no metrics (its id names no resource).
  EXPECT_EQ(Name(t.aliasList[0].faceName), TEXT("Dummy"));
  EXPECT_EQ(t.aliasList[0].metrics, nullptr);
  EXPECT_EQ(t.aliasList[0].adjustTableOffset, 0u);

  for (ULONG face = 1; face <= 85; ++face) {
    ULONG_PTR id = 99;
    IFIMETRICS *ifi = DrvQueryFont(Dh(), 0, face, &id);
    ASSERT_NE(ifi, nullptr) << face;
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 1000) << face;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ifi) % alignof(IFIMETRICS), 0u);
    const WCHAR *family = reinterpret_cast<const WCHAR *>(reinterpret_cast<BYTE *>(ifi) + ifi->dpwszFamilyName);
    EXPECT_EQ(family[0], t.directoryList[face - 1].faceName[0]) << face;
  }
}

TEST_F(DeviceFontsTest, ModelRowsMatchFacesByNameIgnoringCase) {
  ASSERT_NE(Vector(), nullptr);
  const qxpt::ModelCacheEntry *entry = FindRendererModelEntry(kModelA);
  ASSERT_NE(entry, nullptr);
  ASSERT_GT(entry->substitutionCount, 0);
  for (DWORD i = 0; i < pdev_->text.directoryCount; ++i) {
    const FontDirectoryRecord &r = pdev_->text.directoryList[i];
    const auto *row = static_cast<const qxpt::DefaultSubstitutionRow *>(r.fontRow);
    const qxpt::DefaultSubstitutionRow *expected = nullptr;
    for (int k = 0; k < entry->substitutionCount && !expected; ++k)
      if (lstrcmpiW(entry->substitutions[k].printerFont, r.faceName) == 0) expected = &entry->substitutions[k];
    EXPECT_EQ(row, expected) << i;
  }
}

TEST_F(DeviceFontsTest, CodePage932RecordsOnlyOnAJapaneseSystem) {
  // Records 3, 40 and 84 of the fixture directory carry code page 932.
  HANDLE printer = FixturePrinter("cp932");
  DeviceFontList *western = LoadDeviceFontData(printer, nullptr);
  ASSERT_NE(western, nullptr);
  EXPECT_EQ(western->directoryCount, 82u);
  EXPECT_EQ(Name(western->directory[3].faceName), TEXT("Bookman Demi"));         // was record 4
  EXPECT_EQ(Name(western->directory[39].faceName), TEXT("Garamond Halbfett"));   // was record 41
  EXPECT_EQ(Name(western->directory[81].faceName), TEXT("Arial Bold"));          // was record 83
  EXPECT_NE(western->directory[3].metrics, nullptr);
  FreeDeviceFontData(western);

  PlatSetAnsiCodePage(932);
  DeviceFontList *japanese = LoadDeviceFontData(printer, nullptr);
  ASSERT_NE(japanese, nullptr);
  EXPECT_EQ(japanese->directoryCount, 85u);
  EXPECT_EQ(Name(japanese->directory[3].faceName), TEXT("Bookman Italic"));
  EXPECT_EQ(japanese->directory[3].codePage, 932);
  FreeDeviceFontData(japanese);
}

TEST_F(DeviceFontsTest, LengthMismatchOrMissingLibraryGivesNoList) {
  // Printers of one driver share its data file: each fixture printer adds
  // the driver again with its own, which then holds for all of them.
  qxpt::DriverDevMode dm = DefaultRecord(kModelA);
  EXPECT_EQ(LoadDeviceFontData(FixturePrinter("dirlength"), nullptr), nullptr);
  EXPECT_EQ(LoadDeviceFontData(FixturePrinter("aliaslength"), nullptr), nullptr);
  qxtest::TestPrinter t;
  t.printerName = TEXT("No font data");
  t.driverName = kModelA;
  t.dataFile = TEXT("NOFONTS.DLL");
  HANDLE none = qxtest::AddTestPrinter(root(), t);
  printers_.push_back({TEXT("No font data"), none});
  EXPECT_EQ(LoadDeviceFontData(none, nullptr), nullptr);
  // A model with resident fonts gets no PDEV without them.
  WCHAR device[] = TEXT("Printer");
  GDIINFO gdi{};
  DEVINFO info{};
  EXPECT_EQ(DrvEnablePDEV(&dm.pub, device, 0, nullptr, sizeof gdi, reinterpret_cast<ULONG *>(&gdi), sizeof info,
                          &info, reinterpret_cast<HDEV>(0x10), device, none),
            nullptr);
}

TEST_F(DeviceFontsTest, QueriesRefuseBadPdevFaceAndMode) {
  ASSERT_NE(Vector(), nullptr);
  ULONG_PTR id = 7;
  EXPECT_EQ(DrvQueryFont(nullptr, 0, 1, &id), nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(DrvQueryFont(Dh(), 0, 0, nullptr), nullptr);
  EXPECT_EQ(DrvQueryFont(Dh(), 0, 86, nullptr), nullptr);
  PDEV forged = *pdev_;
  forged.signature2 = 0;
  EXPECT_EQ(DrvQueryFont(reinterpret_cast<DHPDEV>(&forged), 0, 1, nullptr), nullptr);
  EXPECT_EQ(DrvQueryFontTree(Dh(), 0, 86, QFT_GLYPHSET, &id), nullptr);
  EXPECT_EQ(DrvQueryFontTree(Dh(), 0, 1, QFT_LIGATURES, &id), nullptr);
  EXPECT_EQ(DrvQueryFontTree(Dh(), 0, 1, QFT_KERNPAIRS, &id), nullptr);  // no shipped face has pairs
  EXPECT_EQ(DrvQueryFontTree(nullptr, 0, 1, QFT_GLYPHSET, &id), nullptr);

  EXPECT_EQ(DrvQueryFontData(Dh(), nullptr, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), LONG(FD_ERROR));
  FONTOBJ bare{};
  bare.iFace = 1;
  EXPECT_EQ(DrvQueryFontData(Dh(), &bare, QFD_GLYPHANDOUTLINE, 0, nullptr, nullptr, 0), LONG(FD_ERROR));
  EXPECT_EQ(DrvQueryFontData(Dh(), &bare, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), LONG(FD_ERROR));  // no transform
  bare.iFace = 86;
  EXPECT_EQ(DrvQueryFontData(Dh(), &bare, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), LONG(FD_ERROR));

  HGLYPH glyph = 'A';
  USHORT width = 0;
  EXPECT_FALSE(DrvQueryAdvanceWidths(Dh(), &bare, 2, &glyph, &width, 1));
  EXPECT_TRUE(DrvQueryAdvanceWidths(Dh(), &bare, QAW_GETWIDTHS, &glyph, &width, 0));  // face not looked at
  EXPECT_FALSE(DrvQueryAdvanceWidths(Dh(), &bare, QAW_GETWIDTHS, &glyph, &width, 1));
  EXPECT_FALSE(DrvQueryAdvanceWidths(nullptr, &bare, QAW_GETWIDTHS, &glyph, &width, 0));
  bare.iFace = 26;
  EXPECT_FALSE(DrvQueryAdvanceWidths(Dh(), &bare, QAW_GETWIDTHS, nullptr, &width, 1));
}

TEST_F(DeviceFontsTest, GlyphDataExtentsAndWidthsOfAHelveticaFace) {
  ASSERT_NE(Vector(), nullptr);
  const ULONG face = 26;  // Helvetica: space 278, "!" 278, '"' 355
  IFIMETRICS *ifi = DrvQueryFont(Dh(), 0, face, nullptr);
  ASSERT_NE(ifi, nullptr);
  qxtest::EngFont font = qxtest::DeviceFont(face, ifi, 100);  // 100 pixels per em: 0.1 pixel per unit
  ASSERT_TRUE(font);
  FONTOBJ *fo = &font->fo;

  EXPECT_EQ(DrvQueryFontData(Dh(), fo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
  EXPECT_EQ(DrvQueryFontData(Dh(), fo, QFD_GLYPHANDBITMAP, '"', nullptr, nullptr, 0), 0);
  EXPECT_FLOAT_EQ(pdev_->text.fontTransform.eM11, 0.1f);

  GLYPHDATA gd{};
  ASSERT_EQ(DrvQueryFontData(Dh(), fo, QFD_GLYPHANDBITMAP, '"', &gd, nullptr, 0), 0);
  // 4096 units are 409.6 pixels (6554 in 28.4); 6554 x 355 >> 12 = 568, rounded to 576.
  EXPECT_EQ(gd.hg, HGLYPH('"'));
  EXPECT_EQ(gd.fxD, 576);
  EXPECT_EQ(gd.fxAB, 576);
  EXPECT_EQ(gd.fxA, 0);
  EXPECT_EQ(gd.ptqD.x.QuadPart, LONGLONG(576) << 32);
  EXPECT_EQ(gd.ptqD.y.QuadPart, 0);

  FD_DEVICEMETRICS m{};
  ASSERT_EQ(DrvQueryFontData(Dh(), fo, QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
  EXPECT_FLOAT_EQ(m.pteBase.x, 1.0f);
  EXPECT_FLOAT_EQ(m.pteBase.y, 0.0f);
  EXPECT_FLOAT_EQ(m.pteSide.y, -1.0f);
  EXPECT_EQ(m.fxMaxAscender, RoundFix(LONG(std::lround(ifi->rclFontBox.top * 1.6))));
  EXPECT_EQ(m.lD, 0);  // proportional
  EXPECT_EQ(DrvQueryFontData(Dh(), fo, QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m - 1), LONG(FD_ERROR));

  HGLYPH glyphs[3] = {' ', '!', '"'};
  USHORT widths[3] = {};
  ASSERT_TRUE(DrvQueryAdvanceWidths(Dh(), fo, QAW_GETEASYWIDTHS, glyphs, widths, 3));
  // 6554 x 278 >> 12 = 444, rounded to 448.
  EXPECT_EQ(widths[0], 448);
  EXPECT_EQ(widths[1], 448);
  EXPECT_EQ(widths[2], 576);
}

TEST_F(DeviceFontsTest, FixedSizeMetricsAreScaledOnceAndAliasSwitchDropsFamilyList) {
  ASSERT_NE(Vector(), nullptr);
  // Record 0 given the 12-point fixed size: the em is 600 x 12 / 72 = 100
  // pixels, d = 10.
  pdev_->text.directoryList[0].style |= FONT_STYLE_FIXED_12POINT;
  pdev_->devmode.priv.fontAliasingDisabled = 1;
  IFIMETRICS *first = DrvQueryFont(Dh(), 0, 1, nullptr);
  ASSERT_NE(first, nullptr);
  const FWORD ascender = first->fwdWinAscender, lowest = first->fwdLowestPPEm;
  EXPECT_EQ(first->fwdUnitsPerEm, 100);
  EXPECT_EQ(first->flInfo, ULONG(FM_INFO_TECH_BITMAP | FM_INFO_INTEGER_WIDTH));
  IFIMETRICS *again = DrvQueryFont(Dh(), 0, 1, nullptr);
  EXPECT_EQ(again->fwdUnitsPerEm, 100);
  EXPECT_EQ(again->fwdWinAscender, ascender);
  EXPECT_EQ(again->fwdLowestPPEm, lowest);

  // The shipped AvantGarde face lists its family's other names.
  IFIMETRICS *plain = DrvQueryFont(Dh(), 0, 2, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->flInfo & FM_INFO_FAMILY_EQUIV, 0u);
  EXPECT_EQ(plain->fwdUnitsPerEm, 1000);

  // Fixed-size widths are 1/6000 inch scaled to the resolution.
  const auto *metrics = RecordMetrics(&pdev_->text.directoryList[0]);
  FONTOBJ own{};
  own.iFace = 1;
  EXPECT_EQ(GetDeviceGlyphWidth(pdev_, &own, metrics, 'A'), LONG(metrics->widths[size_t('A')]) * 600 / 6000);
  own.iFace = 2;
  EXPECT_EQ(GetDeviceGlyphWidth(pdev_, &own, metrics, 'A'), LONG(metrics->widths[size_t('A')]));
}

TEST_F(DeviceFontsTest, GlyphModeFollowsOverprintAndQuality) {
  ASSERT_NE(Vector(), nullptr);
  FONTOBJ device{}, engineDrawn{};
  device.flFontType = DEVICE_FONTTYPE;
  pdev_->devmode.priv.overprint = 0;
  pdev_->devmode.pub.dmPrintQuality = SHORT(-3);
  EXPECT_EQ(DrvGetGlyphMode(Dh(), &engineDrawn), ULONG(FO_GLYPHBITS));
  pdev_->devmode.priv.overprint = 1;
  EXPECT_EQ(DrvGetGlyphMode(Dh(), &engineDrawn), ULONG(FO_HGLYPHS));
  EXPECT_EQ(DrvGetGlyphMode(Dh(), &device), ULONG(FO_GLYPHBITS));
  EXPECT_EQ(DrvGetGlyphMode(Dh(), nullptr), ULONG(FO_GLYPHBITS));
  pdev_->devmode.priv.overprint = 2;
  pdev_->devmode.pub.dmPrintQuality = kQualityHigh;
  EXPECT_EQ(DrvGetGlyphMode(Dh(), &engineDrawn), ULONG(FO_HGLYPHS));
}

TEST(DeviceGlyphWidth, ShiftJisCodesIndexTheDoubleByteWidths) {
  // Metrics of a double-byte face: 256 single-byte widths, then one width per
  // Shift-JIS code (60 lead bytes x 189 trail bytes), each its own index.
  const DWORD entries = 256 + 60 * 189;
  std::vector<BYTE> block(sizeof(FontMetricsHeader) + (entries - 256) * 2 + 8 + 192, 0);
  auto *m = reinterpret_cast<FontMetricsHeader *>(block.data());
  m->size = DWORD(block.size());
  m->psNameOffset = DWORD(offsetof(FontMetricsHeader, widths) + entries * 2);
  m->ifiMetricsOffset = m->psNameOffset + 8;
  auto *widths = reinterpret_cast<WORD *>(block.data() + offsetof(FontMetricsHeader, widths));
  for (DWORD i = 256; i < entries; ++i) widths[i] = WORD(i - 256 + 1);  // k + 1
  widths[size_t('A')] = 500;
  struct Case {
    ULONG code;
    LONG width;
  } cases[] = {{'A', 500},          {0x8140, 1},          {0x8240, 190},         {0x81FC, 189},
               {0x9FFC, 31 * 189},  {0xE040, 31 * 189 + 1}, {0xFCFC, 59 * 189 + 189},
               {0x813F, 1},         {0x81FD, 1},          {0x9FFD, 1},           {0xE03F, 1},
               {0x8000, 1},         {0xFD40, 1}};
  for (const Case &c : cases) EXPECT_EQ(GetDeviceGlyphWidth(nullptr, nullptr, m, c.code), c.width) << std::hex << c.code;

  // A face whose widths end at 256 has none for double-byte codes.
  m->psNameOffset = sizeof(FontMetricsHeader);
  EXPECT_EQ(GetDeviceGlyphWidth(nullptr, nullptr, m, 0x8240), 0);
  // DBCS fixed pitch: every double-byte code has the maximum advance.
  auto *ifi = reinterpret_cast<IFIMETRICS *>(block.data() + m->ifiMetricsOffset);
  ifi->flInfo = FM_INFO_DBCS_FIXED_PITCH;
  ifi->fwdMaxCharInc = 1000;
  EXPECT_EQ(GetDeviceGlyphWidth(nullptr, nullptr, m, 0x8240), 1000);
}

TEST(VectorLengthTest, RoundsUp) {
  struct Case {
    LONG x, y, length;
  } cases[] = {{0, -5, 5}, {-7, 0, 7}, {3, 4, 5}, {5, -12, 13}, {1, 1, 2}, {1, 2, 3}, {-100, 1, 101},
               {0, 0, 0},  {2000000000, 2000000000, 0x7FFFFFFF}, {46340, 46340, 65535}};
  for (const Case &c : cases) EXPECT_EQ(VectorLength(c.x, c.y), c.length) << c.x << "," << c.y;
}

// Every glyph-set character is one iconv encodes to its handle and decodes
// back from it; characters left out are ones iconv cannot do so.
void CheckAgainstIconv(const FD_GLYPHSET *set, const char *codePage) {
  iconv_t encode = iconv_open(codePage, "UTF-16LE");
  iconv_t decode = iconv_open("UTF-16LE", codePage);
  ASSERT_NE(encode, iconv_t(-1));
  ASSERT_NE(decode, iconv_t(-1));
  auto roundTrip = [&](char16_t c) -> long {
    char16_t in = c;
    unsigned char bytes[8];
    char *ip = reinterpret_cast<char *>(&in), *op = reinterpret_cast<char *>(bytes);
    size_t il = 2, ol = sizeof bytes;
    iconv(encode, nullptr, nullptr, nullptr, nullptr);
    if (iconv(encode, &ip, &il, &op, &ol) == size_t(-1)) return -1;
    size_t n = sizeof bytes - ol;
    char16_t back[4];
    ip = reinterpret_cast<char *>(bytes);
    op = reinterpret_cast<char *>(back);
    il = n;
    ol = sizeof back;
    iconv(decode, nullptr, nullptr, nullptr, nullptr);
    if (n < 1 || n > 2 || iconv(decode, &ip, &il, &op, &ol) == size_t(-1) || sizeof back - ol != 2 || back[0] != c)
      return -1;
    return n == 1 ? bytes[0] : bytes[0] << 8 | bytes[1];
  };
  ASSERT_GT(set->cRuns, 1u);
  EXPECT_EQ(set->awcrun[0].wcLow, 0x20);
  EXPECT_EQ(set->awcrun[0].cGlyphs, 0x5F);
  std::vector<bool> covered(0x10000, false);
  ULONG total = 0;
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN &run = set->awcrun[r];
    for (ULONG i = 0; i < run.cGlyphs; ++i) {
      char16_t c = char16_t(run.wcLow + i);
      covered[c] = true;
      ASSERT_EQ(roundTrip(c), long(run.phg[i])) << codePage << " U+" << std::hex << unsigned(c);
    }
    total += run.cGlyphs;
  }
  EXPECT_EQ(total, set->cGlyphsSupported);
  for (unsigned c = 0x20; c < 0xD800; c += 7) {  // a sample of what was left out
    if (!covered[c] && c != 0x7F) {
      EXPECT_EQ(roundTrip(char16_t(c)), -1) << codePage << " U+" << std::hex << c;
    }
  }
  iconv_close(encode);
  iconv_close(decode);
}

TEST_F(DeviceFontsTest, CharacterSetsChooseGlyphSetsBuiltOnceFromTheResources) {
  ASSERT_NE(Vector(), nullptr);
  const ULONG face = 26;
  IFIMETRICS *ifi = RecordIfiMetrics(&pdev_->text.directoryList[face - 1]);
  ASSERT_NE(ifi, nullptr);
  ULONG_PTR id = 5;
  EXPECT_EQ(DrvQueryFontTree(Dh(), 0, face, QFT_GLYPHSET, &id), DefaultGlyphSet());
  EXPECT_EQ(id, 0u);
  ifi->jWinCharSet = SYMBOL_CHARSET;
  EXPECT_EQ(GetGlyphSet(pdev_, face), DefaultGlyphSet());

  struct Case {
    BYTE charSet;
    const char *codePage;
    WORD resource;
  } cases[] = {{SHIFTJIS_CHARSET, "CP932", 6}, {HANGUL_CHARSET, "CP949", 10}, {GB2312_CHARSET, "CP936", 7},
               {CHINESEBIG5_CHARSET, "CP950", 9}};
  for (const Case &c : cases) {
    ifi->jWinCharSet = c.charSet;
    FD_GLYPHSET *set = GetGlyphSet(pdev_, face);
    ASSERT_NE(set, nullptr) << c.codePage;
    ASSERT_NE(set, DefaultGlyphSet()) << c.codePage;
    EXPECT_EQ(GetGlyphSet(pdev_, face), set);  // cached
    // The resource's own header agrees with the set built from it.
    DWORD size = 0;
    const BYTE *data = static_cast<const BYTE *>(LoadResourceData(
        pdev_->selfModule, MAKEINTRESOURCEW(c.resource), MAKEINTRESOURCEW(kGlyphSetResourceType), &size));
    ASSERT_NE(data, nullptr);
    DWORD head[4];
    std::memcpy(head, data, sizeof head);
    EXPECT_EQ(head[0], 16 + 8 * set->cRuns);
    EXPECT_EQ(head[2], set->cGlyphsSupported);
    EXPECT_EQ(size, 16 + 8 * head[3] + 4 * head[2]);
    CheckAgainstIconv(set, c.codePage);
  }

  // Record ids: 7 with variant 15 is the Hangul set; 9 takes any variant; an
  // id with no table row is the default set.
  ifi->jWinCharSet = ANSI_CHARSET;
  FontDirectoryRecord &r = pdev_->text.directoryList[face - 1];
  ifi->jWinCharSet = HANGUL_CHARSET;
  FD_GLYPHSET *hangul = GetGlyphSet(pdev_, face);
  ifi->jWinCharSet = CHINESEBIG5_CHARSET;
  FD_GLYPHSET *big5 = GetGlyphSet(pdev_, face);
  ifi->jWinCharSet = ANSI_CHARSET;
  r.glyphSetId = 7;
  r.glyphSetVariant = 15;
  EXPECT_EQ(GetGlyphSet(pdev_, face), hangul);
  r.glyphSetId = 9;
  r.glyphSetVariant = 3;
  EXPECT_EQ(GetGlyphSet(pdev_, face), big5);
  r.glyphSetId = 7;
  r.glyphSetVariant = 12;
  EXPECT_EQ(GetGlyphSet(pdev_, face), DefaultGlyphSet());
}

} // namespace
