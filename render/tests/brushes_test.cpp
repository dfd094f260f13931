// Realized brushes and PCL patterns: replication, brush ids, pattern
// downloads read back through the test stream decoder.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brushes.h"
#include "palettes.h"
#include "paint_job.h"

namespace {

using qxtest::TestBitmap;

// The tests realize brushes from small 1-bit patterns, download some of them, and check both the
// stored pattern and the bytes that reach the stream. Realizing takes the next id from the device,
// while downloading compares that id with the last one sent and writes nothing if they match.
// These counters live in pdev(), so the order of calls within a test decides the ids, and several
// tests reset the remembered id before a download.
class BrushTest : public qxtest::PaintJobTest {
protected:
  void TearDown() override {
    for (BRUSHOBJ *b : brushes_) PlatDeleteBrushObj(b);
    PaintJobTest::TearDown();
  }
  // A 1-bit pattern whose rows are the given bytes (8 pixels wide).
  std::unique_ptr<TestBitmap> Pattern(LONG width, LONG height, const std::vector<BYTE> &rows = {}) {
    auto bm = std::make_unique<TestBitmap>(width, height, BMF_1BPP, 1);
    // Rows beyond the height are ignored, and rows not given stay as the bitmap was made. Only the
    // first byte of a row is written.
    for (size_t y = 0; y < rows.size() && LONG(y) < height; ++y) bm->Row(LONG(y))[0] = rows[y];
    return bm;
  }
  // The realized brush hangs on the brush object, so the pointer is good until TearDown deletes
  // that object. The hatch value goes to both calls, since it decides whether the pattern is
  // treated as a hatch.
  RealizedBrush *Realize(SURFOBJ *pattern, ULONG hatch, XLATEOBJ *xlate = nullptr, SURFOBJ *mask = nullptr) {
    BRUSHOBJ *brush = PlatCreateBrushObj(0xFFFFFFFF, nullptr, nullptr, nullptr, nullptr, nullptr, hatch);
    brushes_.push_back(brush);
    EXPECT_NE(DoRealizeBrush(brush, &device_, pattern, mask, xlate, hatch, 0), 0u);
    return static_cast<RealizedBrush *>(brush->pvRbrush);
  }
  // The payloads of the pattern downloads (Esc*c#W) in the stream.
  static std::vector<qxdecode::Bytes> Downloads(const std::vector<qxdecode::Item> &items) {
    std::vector<qxdecode::Bytes> out;
    // Stream order is kept, so the index of a payload follows the order of the download calls.
    for (const qxdecode::PclCommand &c : qxdecode::PclCommands(items))
      if (c.prefix() == "*c" && c.letter == 'W') out.push_back(c.data);
    return out;
  }

  std::vector<BRUSHOBJ *> brushes_;
};

TEST_F(BrushTest, PatternBrushesAreReplicatedByThePatternSizeSetting) {
  struct Case {
    const char *name;
    ULONG hatch;
    SHORT patternSize, lowRes;
    LONG size;
  };
  // A size setting of n gives 8n pixels a side. An unknown size, the low resolution flag or a
  // hatch leaves the pattern at 8.
  const Case cases[] = {
      {"pattern size 3", 6, 3, 0, 24},
      {"pattern size 2", 6, 2, 0, 16},
      {"pattern size 5 is not a size", 6, 5, 0, 8},
      {"low resolution flag", 6, 3, 1, 8},
      {"hatch brushes are never replicated", 2, 3, 0, 8},
  };
  // A diagonal: pixel y of row y is set.
  auto pattern = Pattern(8, 8, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
  for (const Case &c : cases) {
    // The settings are read when the brush is realized, so they must be in place before the call.
    pdev()->devmode.priv.patternSize = c.patternSize;
    pdev()->devmode.priv.lowResFlag = c.lowRes;
    RealizedBrush *rb = Realize(pattern->so, c.hatch);
    ASSERT_NE(rb, nullptr) << c.name;
    EXPECT_EQ(rb->patternWidth, c.size) << c.name;
    EXPECT_EQ(rb->patternHeight, c.size) << c.name;
    EXPECT_EQ(rb->patternFormat, ULONG(BMF_1BPP)) << c.name;
    const LONG n = c.size / 8;
    // Row 3n of the stored pattern: pixel 3 repeated n times, n rows deep.
    for (LONG r = 0; r < n; ++r)
      for (LONG x = 0; x < c.size; ++x) {
        // With n = 3 these are rows 9 to 11, where only pixels 9 to 11 may be set; without
        // replication it is row 3, pixel 3.
        const BYTE *row = rb->Bits() + (3 * n + r) * rb->patternRowBytes;
        // The leftmost pixel is the highest bit of its byte.
        bool set = (row[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(set, x / n == 3) << c.name << " x " << x;
      }
  }
}

TEST_F(BrushTest, PatternsTakeTheNextBrushIdAndWrapAt2To31) {
  auto pattern = Pattern(8, 8, {0xFF});
  EXPECT_EQ(Realize(pattern->so, 6)->brushId, 256u);
  EXPECT_EQ(Realize(pattern->so, 6)->brushId, 257u);
  EXPECT_EQ(Realize(nullptr, 0x80000000)->brushId, 0u);  // a solid brush has no pattern
  // Two patterns used 256 and 257; the solid brush took no id.
  EXPECT_EQ(pdev()->nextBrushId, 258u);

  SelectPclPalette(pdev(), 5);
  RealizedBrush *first = Realize(pattern->so, 6);
  ASSERT_TRUE(DownloadBrushPattern(pdev(), first, FALSE, FALSE));
  EXPECT_EQ(pdev()->commands.patternBrushId, 258u);
  // This puts the counter on the last id before the wrap.
  pdev()->nextBrushId = 0x7FFFFFFF;
  EXPECT_EQ(Realize(pattern->so, 6)->brushId, 0x7FFFFFFFu);
  EXPECT_EQ(pdev()->nextBrushId, 256u);
  // Ids are handed out again after the wrap. If the last id were kept, a new brush with the same
  // number could be taken for the one already loaded, and its pattern would not be sent.
  EXPECT_EQ(pdev()->commands.patternBrushId, 0u);  // the cache forgets the last id
  RealizedBrush *again = Realize(pattern->so, 6);
  EXPECT_EQ(again->brushId, 256u);
  ASSERT_TRUE(DownloadBrushPattern(pdev(), again, FALSE, FALSE));
  // One download before the wrap and one after it.
  EXPECT_EQ(Downloads(Items()).size(), 2u);
}

TEST_F(BrushTest, DownloadWritesPensPatternIdAndFormat21Data) {
  // Index 1 (blue) on the left half of row 0 and the right half of row 1.
  auto pattern = Pattern(8, 2, {0xF0, 0x0F});
  // Red is the low byte of a colour, so index 0 is red and index 1 is blue.
  ULONG palette[2] = {0x0000FF, 0xFF0000};
  XLATEOBJ xlate{1, XO_TABLE, 0, 0, 2, palette};
  // The two brushes have equal patterns but different ids, and the id alone decides whether a
  // download is needed.
  RealizedBrush *brush = Realize(pattern->so, 6, &xlate);
  RealizedBrush *other = Realize(pattern->so, 6, &xlate);
  SelectPclPalette(pdev(), 5);
  ASSERT_TRUE(DownloadBrushPattern(pdev(), brush, FALSE, FALSE));
  ASSERT_TRUE(DownloadBrushPattern(pdev(), brush, FALSE, FALSE));  // cached: nothing
  ASSERT_TRUE(DownloadBrushPattern(pdev(), other, FALSE, FALSE));  // another brush: again
  std::vector<qxdecode::Item> items = Items();
  std::vector<std::string> lines;
  for (const auto &i : items) lines.push_back(qxdecode::Describe(i));
  // Pen 0 the larger colour (blue), pen 1 the smaller (red).
  EXPECT_EQ(Only(lines, {"HPGL PC"}), (std::vector<std::string>{"HPGL PC0,0,0,255", "HPGL PC1,255,0,0"}));
  // Both downloads use pattern number 256 in the printer, whatever the brush's own id, so the
  // second replaces the first.
  EXPECT_EQ(Only(lines, {"PCL Esc*c"}), (std::vector<std::string>{"PCL Esc*c256G", "PCL Esc*c14W [14 bytes]",
                                                                   "PCL Esc*c256G", "PCL Esc*c14W [14 bytes]"}));
  // Red (the smaller colour) pixels are the set bits.
  const qxdecode::Bytes expected = {21, 0, 1, 0, 0, 2, 0, 8, 1, 44, 1, 44, 0x0F, 0xF0};
  // The 12-byte header holds height 2, width 8 and a resolution of 300 twice, as 1 x 256 + 44. The
  // data is the pattern inverted, 0xF0 becoming 0x0F, because index 1 is blue and blue is pen 0.
  EXPECT_EQ(Downloads(items).at(0), expected);
}

TEST_F(BrushTest, LargePatternsAreSentIn32755BytePieces) {
  struct Case {
    LONG height;  // 8 pixels = one byte per row
    std::vector<size_t> sizes;
    std::vector<BYTE> continuations;
  };
  // 32755 data bytes and the 12-byte header make 32767, the largest count a PCL command takes. One
  // row more starts a second piece with a single byte, and an exact double must not leave an empty
  // third.
  const Case cases[] = {
      {32755, {32755 + 12}, {0}},
      {32756, {32755 + 12, 1 + 12}, {0, 1}},
      {65510, {32755 + 12, 32755 + 12}, {0, 1}},
  };
  for (const Case &c : cases) {
    auto pattern = Pattern(8, c.height);
    RealizedBrush *brush = Realize(pattern->so, 6);
    pdev()->commands.patternBrushId = 0;
    ASSERT_TRUE(DownloadBrushPattern(pdev(), brush, FALSE, FALSE));
  }
  std::vector<qxdecode::Bytes> downloads = Downloads(Items());
  // The index runs on across the cases, which give five downloads in all.
  size_t next = 0;
  for (const Case &c : cases)
    for (size_t i = 0; i < c.sizes.size(); ++i, ++next) {
      ASSERT_LT(next, downloads.size());
      EXPECT_EQ(downloads[next].size(), c.sizes[i]) << c.height;
      // Byte 1 of the header is 0 in a first piece and 1 in one that continues it.
      EXPECT_EQ(downloads[next][1], c.continuations[i]) << c.height;
    }
  // Any surplus download fails here.
  EXPECT_EQ(next, downloads.size());
}

TEST_F(BrushTest, HatchPatternsAreHalvedAboveThreeHundredDpi) {
  struct Case {
    SHORT resolution;
    ULONG hatch;
    BYTE side;
  };
  // For a hatch the side is 32 x 300 / resolution: 16 at 600 dpi and 8 at 1200. The last case is a
  // pattern brush, which keeps its 32 pixels at 1200.
  const Case cases[] = {{300, 2, 32}, {600, 2, 16}, {1200, 2, 8}, {1200, 6, 32}};
  auto pattern = std::make_unique<TestBitmap>(32, 32, BMF_1BPP, 1);
  for (LONG y = 0; y < 32; ++y)
    for (int b = 0; b < 4; ++b) pattern->Row(y)[b] = (y % 2) ? 0xAA : 0x55;
  for (const Case &c : cases) {
    // The resolution is changed on the device before the brush is realized and sent.
    pdev()->resolution = c.resolution;
    RealizedBrush *brush = Realize(pattern->so, c.hatch);
    // Both remembered values are reset, so that no case depends on the hatch or brush sent before
    // it.
    pdev()->commands.patternHatch = 6;
    pdev()->commands.patternBrushId = 0;
    ASSERT_TRUE(DownloadBrushPattern(pdev(), brush, FALSE, FALSE));
  }
  std::vector<qxdecode::Bytes> downloads = Downloads(Items());
  ASSERT_EQ(downloads.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const BYTE side = cases[i].side;
    EXPECT_EQ(downloads[i][5], side) << cases[i].resolution;  // height
    EXPECT_EQ(downloads[i][7], side) << cases[i].resolution;  // width
    // One bit a pixel after the header: a side of 16 gives 12 + 256 / 8 = 44 bytes.
    EXPECT_EQ(downloads[i].size(), 12u + side * side / 8) << cases[i].resolution;
  }
}

TEST_F(BrushTest, TwoColoursAndLeastCommonMultiple) {
  auto plain = Pattern(8, 2, {0x00, 0x00});
  ULONG palette[2] = {0x123456, 0x654321};
  XLATEOBJ xlate{1, XO_TABLE, 0, 0, 2, palette};
  INT out[2];
  // Only index 0 occurs, so there is no second colour: the result is FALSE and -1 fills the empty
  // place, although the palette has two entries.
  EXPECT_FALSE(FindTwoColors(Realize(plain->so, 6, &xlate), out));
  EXPECT_EQ(out[0], 0x123456);
  EXPECT_EQ(out[1], -1);
  // A single set pixel is enough to make the second colour count.
  auto two = Pattern(8, 2, {0x00, 0x01});
  EXPECT_TRUE(FindTwoColors(Realize(two->so, 6, &xlate), out));
  // The larger value comes first, whatever its index; this is the order in which the pens are
  // assigned.
  EXPECT_EQ(out[0], 0x654321);
  EXPECT_EQ(out[1], 0x123456);

  EXPECT_EQ(LeastCommonMultiple(8, 12), 24u);
  EXPECT_EQ(LeastCommonMultiple(8, 8), 8u);
  EXPECT_EQ(LeastCommonMultiple(8, 3), 24u);
  // Neither number divides the other here: 8 x 20 / 4 = 40.
  EXPECT_EQ(LeastCommonMultiple(8, 20), 40u);
}

} // namespace
