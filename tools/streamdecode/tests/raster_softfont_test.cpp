#include <gtest/gtest.h>

#include "stream_decoder.h"

using namespace qxdecode;

namespace {

std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }

std::string Escape(const std::string &prefixAndCount, const Bytes &data) {
  return "\x1b" + prefixAndCount + Str(data);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RasterDecode, AdaptiveItemsGiveRows) {
  Bytes block = Cat({{0, 0, 4, 1, 2, 3, 4},                 // unencoded
                     {5, 0, 2},                             // seed row twice
                     {3, 0, 2, 0x02, 0xAA},                 // delta: third byte
                     {2, 0, 6, 0xFE, 0x77, 0x00, 0x99, 0xFF, 0x00}});  // PackBits, end mark
  std::string stream = "\x1b*r4t32s1A\x1b*b5M" + Escape("*b" + std::to_string(block.size()) + "W", block) + "\x1b*rC";
  std::vector<RasterImage> images = ExtractRaster(Decode(stream));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].startMode, 1);
  EXPECT_EQ(images[0].height, 4);
  EXPECT_EQ(images[0].rowBytes, 4u);
  std::vector<Bytes> expected = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 0xAA, 4}, {0x77, 0x77, 0x77, 0x99}};
  EXPECT_EQ(images[0].rows, expected);
}

TEST(RasterDecode, EachAdaptiveBlockStartsFromZeros) {
  Bytes first = {0, 0, 4, 1, 2, 3, 4};
  Bytes second = Cat({{3, 0, 2, 0x02, 0xAA}, {5, 0, 1}});  // delta against zeros, then a repeat
  std::string stream = "\x1b*r32s1A\x1b*b5M" + Escape("*b7W", first) + Escape("*b8W", second) + "\x1b*rC";
  std::vector<RasterImage> images = ExtractRaster(Decode(stream));
  ASSERT_EQ(images.size(), 1u);
  std::vector<Bytes> expected = {{1, 2, 3, 4}, {0, 0, 0xAA, 0}, {0, 0, 0xAA, 0}};
  EXPECT_EQ(images[0].rows, expected);
}

TEST(RasterDecode, DeltaOffsetsAndMethodsOutsideBlocks) {
  // 36-byte rows: a delta replacement at offset 31 needs one extension byte 0.
  Bytes delta = {0x1F, 0x00, 0xEE, 0x20, 0x01, 0x02};
  std::string stream = "\x1b*r288S\x1b*r0A\x1b*b3M" + Escape("*b6W", delta) + "\x1b*b2m2W\xFE\x11\x1b*rB";
  std::vector<RasterImage> images = ExtractRaster(Decode(stream));
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].rows.size(), 2u);
  Bytes first(36, 0);
  first[31] = 0xEE, first[32] = 1, first[33] = 2;
  EXPECT_EQ(images[0].rows[0], first);
  Bytes second(36, 0);
  second[0] = second[1] = second[2] = 0x11;
  EXPECT_EQ(images[0].rows[1], second);

  EXPECT_EQ(DecodePackBits({0x81, 'x', 0xFF, 'x'}), Bytes(130, 'x'));
  EXPECT_EQ(DecodePackBits({0x01, 1, 2, 3, 4, 5, 6, 0xFF, 0x00}, 3), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(DecodePackBits({0xFF, 9, 9, 9}, 3), (Bytes{9, 9, 9, 9, 9, 9}));
}

TEST(RasterDecode, EachAreaKeepsTheCursorItStartsAt) {
  // No cursor yet; then absolute; then a relative move of each coordinate.
  std::string stream = "\x1b*r8s1A\x1b*rC\x1b*p120x340Y\x1b*r1A\x1b*rC\x1b*p+8x-40Y\x1b*r1A\x1b*rC";
  std::vector<RasterImage> images = ExtractRaster(Decode(stream));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].cursorX, -1);
  EXPECT_EQ(images[0].cursorY, -1);
  EXPECT_EQ(images[1].cursorX, 120);
  EXPECT_EQ(images[1].cursorY, 340);
  EXPECT_EQ(images[2].cursorX, 128);
  EXPECT_EQ(images[2].cursorY, 300);
}

TEST(RasterDecode, BrokenRasterIsReported) {
  const std::string start = "\x1b*r8S\x1b*r1A";
  const std::pair<std::string, Bytes> cases[] = {
      {"\x1b*b5M", {0, 0, 9, 1, 2}},  // item past its block
      {"\x1b*b5M", {0, 0}},           // item header cut
      {"\x1b*b2M", {3, 1}},           // literal past its data
      {"\x1b*b3M", {0x1F, 0xFF}},     // offset extension cut
      {"\x1b*b9M", {0}},              // unknown method
      {"\x1b*b1M", {0, 1, 2}},        // run-length of odd length
  };
  for (const auto &[method, data] : cases) {
    std::vector<Item> items = Decode(start + method + Escape("*b" + std::to_string(data.size()) + "W", data));
    EXPECT_THROW(ExtractRaster(items), DecodeError) << Describe(items);
  }
  EXPECT_THROW(ExtractRaster(Decode(Escape("*b2W", {1, 2}))), DecodeError);  // outside a raster area
}

// Absurd sizes and moves give the decoder's own error, not an overflow or a
// request for terabytes.
TEST(RasterDecode, AbsurdSizesAreReported) {
  for (const char *stream : {"\x1b*r99999999999999999999S\x1b*r1A", "\x1b*r4611686018427387904S\x1b*r1A",
                             "\x1b*r65536S\x1b*r1A", "\x1b*r8S\x1b*r99999999999T\x1b*r1A",
                             "\x1b*p9223372036854775807X\x1b*p+9223372036854775807X"}) {
    SCOPED_TRACE(stream);
    EXPECT_THROW(ExtractRaster(Decode(std::string(stream)), 24), DecodeError);
  }
  // The largest side still decodes.
  std::vector<RasterImage> images = ExtractRaster(Decode(std::string("\x1b*r65535S\x1b*r65535T\x1b*r1A\x1b*rC")));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rowBytes, 8192u);
}

Bytes WithChecksum(Bytes b, size_t from) {
  unsigned sum = 0;
  for (size_t i = from; i < b.size(); ++i) sum += b[i];
  b.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
  return b;
}

Bytes Descriptor(unsigned size, unsigned format, unsigned type) {
  Bytes d(size, 0);
  d[0] = size >> 8, d[1] = size & 0xFF, d[2] = format, d[3] = type;
  d[13] = 1;
  d[14] = 629 >> 8, d[15] = 629 & 0xFF;
  d[25] = 5;  // typeface LSB
  d[38] = 0xFF, d[39] = 0xFF;
  const char name[] = "Arial";
  std::copy(name, name + 5, d.begin() + 48);
  return d;
}

TEST(SoftFontDecode, SegmentedHeaders) {
  Bytes outline = Cat({Descriptor(72, 15, 2), {'C', 'E', 0, 8, 0, 0, 0, 2, 0x1F, 0, 0x0F, 3},
                       {'G', 'T', 0, 4, 1, 2, 3, 4}, {0xFF, 0xFF, 0, 0}, {0}});
  outline = WithChecksum(outline, 64);
  ASSERT_EQ(outline.size(), 98u);
  SoftFontHeader h = ParseSoftFontHeader(outline);
  EXPECT_EQ(h.format, 15u);
  EXPECT_EQ(h.symbolSet, 629u);
  EXPECT_EQ(h.typeface, 5u);
  EXPECT_EQ(h.fontName, "Arial");
  ASSERT_EQ(h.segments.size(), 3u);
  EXPECT_EQ(h.segments[0].id, "CE");
  EXPECT_EQ(h.segments[1].data, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(h.segments[2].id, "");

  Bytes broken = outline;
  broken[70] ^= 1;
  EXPECT_THROW(ParseSoftFontHeader(broken), DecodeError);  // checksum
  Bytes small = outline;
  small[1] = 68;
  EXPECT_THROW(ParseSoftFontHeader(small), DecodeError);   // descriptor too small for format 15

  Bytes dbcs = WithChecksum(Cat({Descriptor(72, 16, 3), {'B', 'R', 0, 0, 0, 4, 2, 0x58, 2, 0x58},
                                 {0xFF, 0xFF, 0, 0, 0, 0}, {0}}), 64);
  ASSERT_EQ(dbcs.size(), 90u);
  h = ParseSoftFontHeader(dbcs);
  ASSERT_EQ(h.segments.size(), 2u);
  EXPECT_EQ(h.segments[0].data, (Bytes{2, 0x58, 2, 0x58}));

  EXPECT_NO_THROW(ParseSoftFontHeader(Descriptor(68, 20, 2)));
  EXPECT_THROW(ParseSoftFontHeader(Cat({Descriptor(68, 20, 2), {0}})), DecodeError);
  EXPECT_THROW(ParseSoftFontHeader(Descriptor(72, 9, 2)), DecodeError);
}

TEST(SoftFontDecode, DownloadedCharacters) {
  Bytes first = {4, 0, 14, 1, 0, 0, 0xFF, 0xFE, 0, 4, 0, 8, 0, 4, 0, 0, 0xAA, 0xBB};
  Bytes more = {4, 1, 0xCC, 0xDD};
  // Class 2, 10 x 3: two rows "..######.." then one all black.
  Bytes packed = {4, 0, 14, 2, 0, 0, 0, 1, 0, 3, 0, 10, 0, 3, 0, 0, 1, 2, 6, 2, 0, 0, 10};
  Bytes glyph = {0x10, 0x20, 0x30};
  Bytes outline = WithChecksum(Cat({{15, 0, 2, 15, 0, 7, 0, 42}, glyph, {0}}), 4);
  std::string stream = "\x1b*c5D" + Escape(")s68W", Descriptor(68, 20, 2)) + "\x1b*c65E" + Escape("(s18W", first) +
                       Escape("(s4W", more) + "\x1b*c66E" + Escape("(s23W", packed) + "\x1b*c67E" +
                       Escape("(s13W", outline) + "\x1b*c2F";
  std::vector<SoftFontDownload> fonts = ExtractSoftFonts(Decode(stream));
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].fontId, 5);
  EXPECT_TRUE(fonts[0].deleted);
  ASSERT_EQ(fonts[0].characters.size(), 3u);
  const SoftFontCharacter &a = fonts[0].characters[0].character;
  EXPECT_EQ(fonts[0].characters[0].code, 65);
  EXPECT_EQ(a.leftOffset, -2);
  EXPECT_EQ(a.rows, (std::vector<Bytes>{{0xAA}, {0xBB}, {0xCC}, {0xDD}}));
  const SoftFontCharacter &b = fonts[0].characters[1].character;
  EXPECT_EQ(b.rows, (std::vector<Bytes>{{0x3F, 0x00}, {0x3F, 0x00}, {0xFF, 0xC0}}));
  const SoftFontCharacter &c = fonts[0].characters[2].character;
  EXPECT_EQ(c.glyphIndex, 42u);
  EXPECT_EQ(c.glyphData, glyph);

  Bytes badSum = outline;
  badSum.back() ^= 1;
  EXPECT_THROW(ParseSoftFontCharacter({badSum}), DecodeError);
  Bytes shortGlyph = packed;
  shortGlyph.pop_back();
  EXPECT_THROW(ParseSoftFontCharacter({shortGlyph}), DecodeError);
  EXPECT_THROW(ParseSoftFontCharacter({first}), DecodeError);  // class 1 data missing its rows
  EXPECT_THROW(ExtractSoftFonts(Decode("\x1b*c9D\x1b*c65E" + Escape("(s18W", first) + Escape("(s4W", more))),
               DecodeError);  // no header for the id
}

} // namespace
