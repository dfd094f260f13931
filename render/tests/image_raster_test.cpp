// Adaptive row items in the block buffer and images sent as PCL raster: the
// job's bytes are read back from the printer's file port and decoded by the
// test stream decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "command_layer.h"
#include "image_library.h"
#include "image_raster.h"
#include "platform_control.h"
#include "row_encoder.h"
#include "spool_buffer.h"
#include "paint_job.h"
#include "planted.h"
#include "spool_job.h"
#include "stream_decoder.h"

namespace {

using Bytes = std::vector<BYTE>;
using qxdecode::PclCommand;
using qxdecode::RasterImage;


// Takes its first argument by value, so the literal item header passed in becomes the buffer that
// grows. Cat({0, 0, 12}, pixels) gives 15 bytes: the header of an unencoded item and then its row.
Bytes Cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The image path writes into a raw job; target_ is the surface that carries
// the PDEV.
class RasterJobTest : public qxtest::PaintJobTest {
protected:
  // Stores the address of pdev_, not a copy, so whatever a test later changes in the PDEV is seen
  // by the calls that reach it through target_.
  void SetUp() override {
    PaintJobTest::SetUp();
    target_.dhpdev = reinterpret_cast<DHPDEV>(&pdev_);
  }
  // Copies the bytes still waiting in the block, counted from its base, so the result stays valid
  // after a test rewinds the block.
  Bytes Block() const { return Bytes(pdev_.block.base, pdev_.block.base + pdev_.block.count); }

  SURFOBJ target_{};
};

// ---- adaptive row items ------------------------------------------------------------------

TEST_F(RasterJobTest, RowItemsTakeTheShortestEncoding) {
  // One row to encode and the whole item it must produce: a method byte, the length of the data
  // with its high byte first, and the data.
  struct Case {
    const char *name;
    // The seed is the row before this one; a delta row item holds only the bytes that differ from
    // it.
    Bytes row, seed;
    // With bit 0x80 set and a 24-bit row, PackBits counts runs of three-byte pixels instead of
    // single bytes. The last three cases take away one of the two conditions at a time.
    WORD detailFlags;
    INT bpp;
    Bytes item;
  };
  // No two neighbouring bytes are equal, so byte runs cannot shorten this row, yet it is the same
  // three-byte pixel four times.
  const Bytes pixels = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
  // A PackBits run of n starts with the byte 257 - n: 0xED is 237, a run of 20, and 0xFD is four
  // pixels. A delta command of 0x03 skips three bytes and replaces one. In the tie, delta would
  // need 0x07 and 9, two bytes just like PackBits' 0xF9 and 9, and PackBits wins.
  const Case cases[] = {
      {"nothing shorter: unencoded", {1, 2, 3, 4}, {0, 0, 0, 0}, 0, 8, {0, 0, 4, 1, 2, 3, 4}},
      {"PackBits", Bytes(20, 7), Bytes(20, 0), 0, 8, {2, 0, 2, 0xED, 7}},
      {"delta row", {5, 5, 5, 9, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5, 5}, 0, 8, {3, 0, 2, 0x03, 9}},
      {"equal lengths: PackBits", Bytes(8, 9), {9, 9, 9, 9, 9, 9, 9, 0}, 0, 8, {2, 0, 2, 0xF9, 9}},
      {"runs of pixels with TIFF", pixels, Bytes(12, 0), 0x80, 24, {2, 0, 4, 0xFD, 1, 2, 3}},
      {"TIFF on an 8-bit row", pixels, Bytes(12, 0), 0x80, 8, Cat({0, 0, 12}, pixels)},
      {"pixel runs need TIFF", pixels, Bytes(12, 0), 0, 24, Cat({0, 0, 12}, pixels)},
  };
  for (const Case &c : cases) {
    // Cursor and count describe the same position and have to be rewound together; otherwise
    // Block() would still show the item of the previous case.
    pdev_.block.cursor = pdev_.block.base;
    pdev_.block.count = 0;
    pdev_.devmode.priv.detailFlags = c.detailFlags;
    // The encoder takes the seed through a pointer that is not const, so it gets a copy and the
    // table stays const.
    Bytes seed = c.seed;
    EXPECT_TRUE(EncodeAdaptiveRow(c.row.data(), DWORD(c.row.size()), seed.data(), &pdev_, FALSE, c.bpp));
    EXPECT_EQ(Block(), c.item) << c.name;
  }
}

// A row equal to its seed writes nothing and only raises repeatRows. The count becomes an item
// when a different row arrives, so it has to be written before that row's own item.
TEST_F(RasterJobTest, EqualRowsBecomeOneRepeatItem) {
  Bytes row = {1, 2, 3, 4, 5, 6};
  // Passing the row as its own seed makes every call see a repeat, the first one included.
  for (int i = 0; i < 3; ++i) EncodeAdaptiveRow(row.data(), 6, row.data(), &pdev_, FALSE, 8);
  EXPECT_EQ(pdev_.commands.repeatRows, 3);
  EXPECT_TRUE(Block().empty());
  Bytes next = {1, 2, 3, 4, 5, 7}, seed = row;
  EncodeAdaptiveRow(next.data(), 6, seed.data(), &pdev_, FALSE, 8);
  // The first three bytes are the repeat item, method 5 with a count of 3. The delta item after it
  // has two data bytes: 0x05 skips the five equal bytes and 7 replaces the sixth.
  EXPECT_EQ(Block(), (Bytes{5, 0, 3, 3, 0, 2, 0x05, 7}));
  EXPECT_EQ(pdev_.commands.repeatRows, 0);
}

// Random rows of a raster area, with repeats, across several block transfers.
TEST_F(RasterJobTest, RasterAreasDecodeToTheirRows) {
  // The fixed seed gives the same rows on every run with a given standard library, so a failing
  // row number can be reproduced.
  std::mt19937 rng(1214);
  const LONG width = 1500;
  std::vector<Bytes> rows;
  // Kinds 3 and 4 both reach the default branch below, so about two rows in five get a long run of
  // one byte.
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 4), at(0, width - 1);
  // Starts as zeros, like the encoder's seed row further down. If the first kind drawn is 0, the
  // first row is then a true repeat of the seed.
  Bytes previous(width, 0);
  for (int r = 0; r < 120; ++r) {
    Bytes row = previous;
    switch (kind(rng)) {
    case 0: break;  // a repeat
    case 1:
      for (BYTE &b : row) b = BYTE(byte(rng));
      break;
    case 2:
      // At most 20 of 1500 bytes change, since a position may be drawn twice; such rows favour the
      // delta encoding.
      for (int k = 0; k < 20; ++k) row[at(rng)] = BYTE(byte(rng));
      break;
    // Each end moves in by at most 1499 / 2 = 749 bytes, so the range never turns round: at the
    // extreme it runs from 749 to 751 and fills two bytes.
    default: std::fill(row.begin() + at(rng) / 2, row.end() - at(rng) / 2, BYTE(byte(rng)));
    }
    rows.push_back(row);
    previous = row;
  }
  StartRaster(&pdev_, LONG(rows.size()), width, 1, 8);
  Bytes current(width), seed(width, 0);
  // The test drives the encoder itself instead of going through SendImageRaster, so it sets the
  // seed length by hand.
  pdev_.rowEncoder.seedRowLength = width;
  for (const Bytes &row : rows) {
    current = row;
    EncodeAdaptiveRow(current.data(), width, seed.data(), &pdev_, FALSE, 8);
    // After the swap, seed holds the row just encoded, which the next one is compared with; the
    // older buffer is overwritten at the top of the loop.
    std::swap(current, seed);
  }
  // Has to come before the output is read: the last rows may still sit in the block, or only in
  // the repeat count.
  EndRaster(&pdev_);
  std::vector<qxdecode::Item> items = Items();
  size_t blocks = 0;
  for (const PclCommand &c : qxdecode::PclCommands(items))
    if (c.prefix() == "*b" && c.letter == 'W') {
      ++blocks;
      // A block is sent once it has passed the threshold, so it can exceed it by what one row
      // adds: a pending repeat item, the row's own header and at most width bytes, because a row
      // that does not shrink goes out unencoded.
      EXPECT_LE(c.data.size(), kBlockFlushThreshold + 2 * kRowItemHeader + width);
    }
  // Makes sure the rows really crossed block boundaries, where seed row and repeat count must
  // carry over.
  EXPECT_GT(blocks, 3u);
  std::vector<RasterImage> images = qxdecode::ExtractRaster(items, 8);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].compression, 5);
  ASSERT_EQ(images[0].rows.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(images[0].rows[r], rows[r]) << "row " << r;
}

// A block the spooler did not take fails the row that needed the room: the
// block is dropped, the row is not added, and the write's error is reported.
TEST_F(RasterJobTest, ARowAfterALostBlockFails) {
  // Puts the block just past the threshold, so the next row must first send it. Its contents do
  // not matter, since that write is made to fail.
  pdev_.block.count = kBlockFlushThreshold + 1;
  pdev_.block.cursor = pdev_.block.base + pdev_.block.count;
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  Bytes row = {1, 2, 3, 4}, seed(4, 0);
  // Clears any older error, so the code checked below can only come from the call under test.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(EncodeAdaptiveRow(row.data(), 4, seed.data(), &pdev_, FALSE, 8));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  EXPECT_EQ(pdev_.block.count, 0u);
  EXPECT_NE(pdev_.flags & kPdevAbort, 0u);
}

// ---- images -------------------------------------------------------------------------------

// A source bitmap with bits of its own. Pixel bytes come from fill(x, y, i),
// i the byte within the pixel (or the packed byte for 1 and 4 bits).
struct TestBitmap {
  // Owns the pixels that so points into. A copied TestBitmap would have a SURFOBJ still aimed at
  // the original's bits, so the tests pass bitmaps by reference.
  Bytes bits;
  SURFOBJ so{};
  TestBitmap(ULONG format, LONG width, LONG height, LONG stride, bool bottomUp,
             const std::function<BYTE(LONG x, LONG y, int i)> &fill) {
    // Bytes that fill never reaches, such as the padding at the end of a line, stay zero.
    bits.assign(size_t(stride) * height, 0);
    int bpp = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8 : format == BMF_16BPP ? 16
              : format == BMF_24BPP ? 24 : 32;
    for (LONG y = 0; y < height; ++y) {
      BYTE *line = bits.data() + size_t(bottomUp ? height - 1 - y : y) * stride;
      if (bpp < 8) {
        // For packed formats the first argument of fill is a byte index, not a pixel. The count is
        // rounded up, so three 1-bit pixels still take one byte.
        for (LONG b = 0; b < (width * bpp + 7) / 8; ++b) line[b] = fill(b, y, 0);
      } else {
        for (LONG x = 0; x < width; ++x)
          for (int i = 0; i < bpp / 8; ++i) line[x * (bpp / 8) + i] = fill(x, y, i);
      }
    }
    so.sizlBitmap = {width, height};
    so.cjBits = ULONG(bits.size());
    so.pvBits = bits.data();
    so.pvScan0 = bits.data() + (bottomUp ? size_t(height - 1) * stride : 0);
    so.lDelta = bottomUp ? -stride : stride;
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = bottomUp ? 0 : BMF_TOPDOWN;
  }
  // Bytes of scan line y (0 at the top), from byte `from` on.
  Bytes Line(LONG y, size_t from, size_t count) const {
    // Stepping by the signed lDelta from pvScan0 finds line y in both directions; the wide product
    // keeps the sign.
    const BYTE *line = static_cast<const BYTE *>(so.pvScan0) + LONGLONG(y) * so.lDelta;
    return Bytes(line + from, line + from + count);
  }
};

// Columns, rows and colour bytes advance by different steps, so a shifted row or a swapped colour
// shows up in a comparison. Mixed(1, 0, 2) is 7 + 100 + 1 = 108; larger sums wrap at 256.
BYTE Mixed(LONG x, LONG y, int i) { return BYTE(x * 7 + y * 13 + i * 50 + 1); }

// PCL commands of a prefix and letter, as written.
std::vector<std::string> Values(const std::vector<qxdecode::Item> &items, const char *prefix, char letter) {
  std::vector<std::string> out;
  for (const PclCommand &c : qxdecode::PclCommands(items))
    if (c.prefix() == prefix && c.letter == letter) out.push_back(c.value);
  return out;
}

// Lines are 16 bytes for 15 bytes of pixels, so the padding byte must not reach the printer.
TEST_F(RasterJobTest, ColourImageIsSentAtItsDestinationSize) {
  TestBitmap bitmap(BMF_24BPP, 5, 3, 16, false, Mixed);
  // SendImageRaster must give the caller's SURFOBJ back unchanged; this copy is what it is
  // compared with afterwards.
  SURFOBJ before = bitmap.so;
  RECTL piece{100, 200, 105, 203};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  EXPECT_EQ(std::memcmp(&before, &bitmap.so, sizeof before), 0);
  std::vector<qxdecode::Item> items = Items();
  EXPECT_EQ(Values(items, "*p", 'X'), std::vector<std::string>{"100"});
  EXPECT_EQ(Values(items, "*p", 'Y'), std::vector<std::string>{"200"});
  // 3 and 5 pixels at 600 dpi in tenths of decipoints.
  EXPECT_EQ(Values(items, "*t", 'V'), std::vector<std::string>{"3.6"});
  // One pixel at 600 dpi is 720 / 600 = 1.2 decipoints, so five pixels are 6.0.
  EXPECT_EQ(Values(items, "*t", 'H'), std::vector<std::string>{"6.0"});
  std::vector<RasterImage> images = qxdecode::ExtractRaster(items, 24);
  ASSERT_EQ(images.size(), 1u);
  // PCL start mode 3 places the raster at the cursor and scales it to the *t sizes, so the
  // position and size values checked above take effect through it.
  EXPECT_EQ(images[0].startMode, 3);
  EXPECT_EQ(images[0].height, 3);
  EXPECT_EQ(images[0].widthPixels, 5);
  EXPECT_EQ(images[0].compression, 5);
  ASSERT_EQ(images[0].rows.size(), 3u);
  for (LONG y = 0; y < 3; ++y) EXPECT_EQ(images[0].rows[y], bitmap.Line(y, 0, 15)) << "row " << y;
}

TEST_F(RasterJobTest, SwappedColoursAreReversedWithoutPerPixelTranslation) {
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0), rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  XLATEOBJ *swap = PlatCreateXlateObj(bgr, rgb);
  ASSERT_NE(swap, nullptr);
  // Confirms that this translation does nothing but exchange the first and third colour bytes,
  // which the expected rows below rely on.
  ASSERT_EQ(XLATEOBJ_iXlate(swap, 0x123456), 0x563412u);
  TestBitmap bitmap(BMF_24BPP, 4, 2, 12, true, Mixed);
  RECTL piece{0, 0, 4, 2};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, swap, &piece, &point, kImageActualSize));
  pdev_.devmode.priv.colourPrintingOn = 8;  // grey weighs the reversed bytes
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, swap, &piece, &point, kImageActualSize));
  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 24);
  ASSERT_EQ(images.size(), 2u);
  for (LONG y = 0; y < 2; ++y) {
    Bytes expected = bitmap.Line(y, 0, 12);
    // Builds the expected colour row by exchanging bytes 0 and 2 of each pixel. The grey check
    // then uses the same exchanged row, so grey taken from the untranslated order would fail.
    for (size_t x = 0; x < 12; x += 3) std::swap(expected[x], expected[x + 2]);
    EXPECT_EQ(images[0].rows[y], expected);
    Bytes grey = images[1].rows[y];
    grey.resize(4);  // decoded as 24-bit rows: the first 4 bytes are the grey row
    for (size_t x = 0; x < 4; ++x)
      EXPECT_EQ(grey[x], ImageGrey(expected[3 * x], expected[3 * x + 1], expected[3 * x + 2])) << x;
  }
  PlatDeleteXlateObj(swap);
  EngDeletePalette(bgr);
  EngDeletePalette(rgb);
}

// ImageGrey weighs its arguments by 30, 59 and 11 hundredths, drops the fraction and raises any
// result under 2 to 2.
TEST_F(RasterJobTest, GreyLevelsNeverGoBelowTwo) {
  EXPECT_EQ(ImageGrey(0, 0, 0), 2);
  EXPECT_EQ(ImageGrey(1, 1, 1), 2);
  EXPECT_EQ(ImageGrey(255, 255, 255), 255);
  EXPECT_EQ(ImageGrey(10, 20, 200), 36);  // (300 + 1180 + 2200) / 100
  // Only the first weight counts: 200 * 30 / 100.
  EXPECT_EQ(ImageGrey(200, 0, 0), 60);

  // Turns the job grey, so the images below are sent with one byte a pixel and are decoded with 8
  // bits.
  pdev_.devmode.priv.colourPrintingOn = 8;
  // Black, white and a 5-5-5 colour in a 16-bit row; black and white in 32 bits.
  const WORD words[] = {0x0000, 0x7FFF, 0x001F};
  // Each word is laid down low byte first, the order of a 16-bit pixel in memory.
  TestBitmap wide(BMF_16BPP, 3, 1, 8, false, [&](LONG x, LONG, int i) { return BYTE(words[x] >> (8 * i)); });
  TestBitmap deep(BMF_32BPP, 2, 1, 8, false, [](LONG x, LONG, int i) { return BYTE(x ? (i < 3 ? 0xFF : 0) : 0); });
  RECTL piece16{0, 0, 3, 1}, piece32{0, 0, 2, 1};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &wide.so, nullptr, &piece16, &point, kImageActualSize));
  ASSERT_TRUE(SendImageRaster(&target_, &deep.so, nullptr, &piece32, &point, kImageActualSize));
  std::vector<qxdecode::Item> items = Items();
  EXPECT_EQ(Values(items, "*b", 'M'), (std::vector<std::string>{"5", "5"}));
  std::vector<RasterImage> images = qxdecode::ExtractRaster(items, 8);
  ASSERT_EQ(images.size(), 2u);
  // The low five bits of 0x001F widen from 31 to 255 and land in the first colour byte, so the
  // grey is 255 * 30 / 100, cut to 76.
  EXPECT_EQ(images[0].rows[0], (Bytes{2, 255, ImageGrey(255, 0, 0)}));
  EXPECT_EQ(images[1].rows[0], (Bytes{2, 255}));
}

TEST_F(RasterJobTest, DirectColourWithoutTranslationIsThreeBytesAPixel) {
  // Pixel 0 is 10, 11, 12, 13 and pixel 1 is 20 to 23. The fourth byte of each, 13 and 23, must be
  // missing from the row sent.
  TestBitmap deep(BMF_32BPP, 2, 1, 8, false, [](LONG x, LONG, int i) { return BYTE(10 * (x + 1) + i); });
  const WORD words[] = {0x7C00, 0x03E0};
  TestBitmap wide(BMF_16BPP, 2, 1, 4, false, [&](LONG x, LONG, int i) { return BYTE(words[x] >> (8 * i)); });
  RECTL piece{0, 0, 2, 1};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &deep.so, nullptr, &piece, &point, kImageActualSize));
  ASSERT_TRUE(SendImageRaster(&target_, &wide.so, nullptr, &piece, &point, kImageActualSize));
  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 24);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].rows[0], (Bytes{10, 11, 12, 20, 21, 22}));
  // 0x7C00 fills the top five bits, which become the third byte, and 0x03E0 the middle five, which
  // become the second; a full 31 widens to 255.
  EXPECT_EQ(images[1].rows[0], (Bytes{0, 0, 255, 0, 255, 0}));
}

// An image whose spool write is lost fails with that write's error: a full
// disk, or ERROR_WRITE_FAULT from a spooler that took nothing; a write that
// goes through after the lost one does not hide it.
TEST_F(RasterJobTest, AnImageThatLostAWriteFailsWithThatWritesError) {
  std::mt19937 rng(5);
  // Rows of noise go out unencoded: the block leaves every 15 rows or so.
  TestBitmap bitmap(BMF_8BPP, 1000, 60, 1000, false, [&](LONG, LONG, int) { return BYTE(rng()); });
  RECTL piece{0, 0, 1000, 60};
  POINTL point{0, 0};
  struct Case {
    const char *name;
    bool takesNothing;
    DWORD error;
  };
  for (const Case &c : {Case{"full disk", false, ERROR_DISK_FULL}, Case{"nothing taken", true, ERROR_WRITE_FAULT}}) {
    // The lost write of the previous case leaves the abort flag set, and a job marked that way
    // stays failed, so each case starts without it.
    pdev_.flags &= ~kPdevAbort;
    // Two ways to lose data: every write succeeds but takes no bytes, or only the second write
    // fails while those after it go through.
    if (c.takesNothing) PlatLimitWritePrinter(TRUE, 0);
    else PlatFailSpoolCall("WritePrinter", 2, ERROR_DISK_FULL);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // Both faults are switched off whichever one was armed, so neither reaches the next case or a
    // later test.
    PlatLimitWritePrinter(FALSE, 0);
    PlatFailSpoolCall("WritePrinter", 0, 0);
  }
}

TEST_F(RasterJobTest, UnknownFormatsAreRefused) {
  TestBitmap bitmap(BMF_8BPP, 4, 1, 4, false, Mixed);
  // Changed only after construction, because the constructor needs a format whose pixel size it
  // knows to lay out the bits.
  bitmap.so.iBitmapFormat = 7;  // BMF_4RLE
  RECTL piece{0, 0, 4, 1};
  POINTL point{0, 0};
  EXPECT_FALSE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  // The format must be refused before any command is written; a half-started raster would
  // otherwise be left in the job.
  EXPECT_EQ(pdev_.spool.count, 0u);
}

TEST_F(RasterJobTest, WidePiecesGoOutInStripesOfTenThousandPixels) {
  const LONG width = 25000;
  // The stride rounds up to whole 32-bit words: 25,000 pixels need 3125 bytes and get 3128.
  TestBitmap bitmap(BMF_1BPP, width, 2, (width + 31) / 32 * 4, false,
                    [](LONG b, LONG y, int) { return BYTE(b * 37 + y * 101); });
  RECTL piece{0, 10, width, 12};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  std::vector<qxdecode::Item> items = Items();
  EXPECT_EQ(Values(items, "*p", 'X'), (std::vector<std::string>{"0", "10000", "20000"}));
  EXPECT_EQ(Values(items, "*p", 'Y'), (std::vector<std::string>{"10", "10", "10"}));
  // 10,000 pixels are 120,000 tenths of decipoints at 600 dpi; the height
  // stays, so only the first stripe writes it.
  EXPECT_EQ(Values(items, "*t", 'H'), (std::vector<std::string>{"12000.0", "6000.0"}));
  // Two rows are 2 * 1.2 decipoints. The second stripe is as wide as the first, which is why three
  // stripes write only two widths above.
  EXPECT_EQ(Values(items, "*t", 'V'), std::vector<std::string>{"2.4"});
  std::vector<RasterImage> images = qxdecode::ExtractRaster(items, 1);
  ASSERT_EQ(images.size(), 3u);
  const LONG widths[] = {10000, 10000, 5000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(images[i].widthPixels, widths[i]);
    // 10,000 pixels are exactly 1250 bytes, so each stripe starts on a byte boundary and its rows
    // match the source without shifting bits. The last stripe is 625 bytes.
    for (LONG y = 0; y < 2; ++y) EXPECT_EQ(images[i].rows[y], bitmap.Line(y, 1250 * i, widths[i] / 8)) << i;
  }
}

TEST(ImageThinning, KeepAndSkipFromThePercentage) {
  struct Case {
    // The Q in the table is percent * destination / width. A destination larger than the bitmap
    // raises it: 50 * 1000 / 400 is 125, and from 100 up nothing is dropped.
    LONG percent, destination, width;
    LONGLONG pixels;
    BOOL thinned;
    // Out of every keep + skip pixels, keep remain. From Q 50 up, skip is 1 and keep is Q / (100 -
    // Q) rounded; below 50, keep is 1 and skip is the inverse ratio rounded.
    LONG keep, skip;
  };
  const Case cases[] = {
      {50, 1000, 1000, 20000, TRUE, 1, 1},   // Q 50
      {70, 1000, 1000, 20000, TRUE, 2, 1},   // Q 70: 70 / 30 = 2.3
      {80, 1000, 1000, 20000, TRUE, 4, 1},   // Q 80: 4.0
      {40, 1000, 1000, 20000, TRUE, 1, 2},   // Q 40: 60 / 40 = 1.5 rounds up
      {60, 1000, 1000, 20000, TRUE, 2, 1},   // Q 60: 1.5 rounds up
      {100, 1000, 1000, 20000, FALSE, 0, 0}, // 100: never
      {50, 1000, 1000, 10000, FALSE, 0, 0},  // 100 x 100 pixels: never
      {50, 1000, 400, 20000, FALSE, 0, 0},   // already small enough
      {33, 100, 10000, 20000000, FALSE, 0, 0},  // Q 0
  };
  for (const Case &c : cases) {
    ImageThinning thin{0, 0};
    EXPECT_EQ(ComputeImageThinning(c.percent, c.destination, c.width, c.pixels, &thin), c.thinned) << c.percent;
    // Keep and skip are compared only when thinning applies; the zeros in the other cases just
    // fill the table.
    if (c.thinned) {
      EXPECT_EQ(thin.keep, c.keep) << c.percent;
      EXPECT_EQ(thin.skip, c.skip) << c.percent;
    }
  }
}

TEST_F(RasterJobTest, ThinnedImagesDropEveryOtherRowAndColumn) {
  // 1000 x 20 is 20,000 pixels, above the 100 x 100 that is never thinned.
  TestBitmap bitmap(BMF_8BPP, 1000, 20, 1000, false, Mixed);
  pdev_.devmode.priv.imageThinOutPercentage = 50;
  // Equal to the bitmap's width, so Q is the plain percentage, 50, which means keep one and skip
  // one.
  pdev_.image.destinationWidth = 1000;
  RECTL piece{0, 0, 1000, 20};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 8);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].widthPixels, 500);
  EXPECT_EQ(images[0].height, 10);
  ASSERT_EQ(images[0].rows.size(), 10u);
  for (LONG y = 0; y < 10; ++y) {
    Bytes expected(500);
    for (LONG x = 0; x < 500; ++x) expected[x] = Mixed(2 * x, 2 * y, 0);
    EXPECT_EQ(images[0].rows[y], expected) << "row " << y;
  }
}

// ---- the image-processing library --------------------------------------------------------

class ImageLibraryTest : public RasterJobTest {
protected:
  // The order matters: the DLL must be in the driver folder before it is loaded, and
  // superColourSetting must be on before LoadImageLibrary, which otherwise loads nothing.
  void SetUp() override {
    RasterJobTest::SetUp();
    driverFolder_ = std::string("Windows/System32/spool/drivers/x64/3/");
    qxtest::PlaceSystemFile(QX_QXPTLSCU_FILE, root().host(driverFolder_ + "QXPTLSCU.DLL"));
    pdev_.devmode.priv.superColourSetting = 1;
    library_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTLSCU.DLL"));
    ASSERT_NE(library_, nullptr);
    // Casting by way of void * avoids the compiler's warning about converting between unrelated
    // function types.
    calls_ = reinterpret_cast<LONG(WINAPI *)()>(reinterpret_cast<void *>(GetProcAddress(library_, "QxImageProcCalls")));
    setMode_ = reinterpret_cast<void(WINAPI *)(INT)>(reinterpret_cast<void *>(GetProcAddress(library_, "QxImageProcSetMode")));
    ASSERT_TRUE(calls_ && setMode_);
    setMode_(0);
    LoadImageLibrary(&pdev_, library_);  // from the folder of the module given
    ASSERT_NE(pdev_.imageEntry, nullptr);
  }
  // The test and the PDEV each hold a reference of their own, so both are released. The checks are
  // needed because SetUp may have stopped at a failed assertion before either was set.
  void TearDown() override {
    if (pdev_.imageLibrary) FreeLibrary(pdev_.imageLibrary);
    if (library_) FreeLibrary(library_);
    RasterJobTest::TearDown();
  }
  // Rows of the bitmap's box as the stand-in returns them (colour bytes with
  // their lowest bit set) or as they are.
  static Bytes ColourRow(const TestBitmap &bitmap, LONG y, LONG x0, LONG count, bool processed) {
    // A 32-bit source has a fourth byte per pixel, which is stepped over: the rows sent hold
    // three.
    int bytes = bitmap.so.iBitmapFormat == BMF_32BPP ? 4 : 3;
    Bytes line = bitmap.Line(y, size_t(x0) * bytes, size_t(count) * bytes), out;
    for (LONG x = 0; x < count; ++x)
      for (int i = 0; i < 3; ++i) out.push_back(BYTE(line[x * bytes + i] | (processed ? 1 : 0)));
    return out;
  }

  std::string driverFolder_;
  // The test's own reference to the module, apart from pdev_.imageLibrary. It gives access to the
  // counter and marks the folder LoadImageLibrary searches.
  HMODULE library_ = nullptr;
  // Number of times the library has processed an image since setMode_ was last called.
  LONG(WINAPI *calls_)() = nullptr;
  // Chooses how the library behaves: 0 processes, 1 fails, 2 describes a result that is too wide.
  // Each call also restarts the count.
  void(WINAPI *setMode_)(INT) = nullptr;
};

TEST_F(ImageLibraryTest, TwoClipPiecesOfOneBitmapCallTheLibraryOnce) {
  TestBitmap bitmap(BMF_32BPP, 6, 4, 24, true, [](LONG x, LONG y, int i) { return BYTE(x * 40 + y * 9 + i * 2); });
  bitmap.so.iUniq = 7;
  // The box covers the source area of both pieces. The first piece has all of it processed, and
  // the second is cut from that stored result.
  pdev_.image.box = {0, 0, 6, 4};
  RECTL left{50, 60, 53, 64}, right{53, 60, 56, 64};
  POINTL leftPoint{0, 0}, rightPoint{3, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &left, &leftPoint, kImageActualSize));
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &right, &rightPoint, kImageActualSize));
  EXPECT_EQ(calls_(), 1);
  EXPECT_EQ(rightPoint.x, 3);  // the caller's point is left alone

  // A later blit of the same bitmap with a larger box is processed again.
  TestBitmap larger(BMF_32BPP, 8, 4, 32, true, [](LONG x, LONG y, int i) { return BYTE(x * 40 + y * 9 + i * 2); });
  // The number stays 7 on purpose: an equal iUniq alone must not bring back the result made for
  // the smaller box.
  larger.so.iUniq = 7;
  pdev_.image.box = {0, 0, 8, 4};
  RECTL whole{0, 0, 8, 4};
  POINTL origin{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &larger.so, nullptr, &whole, &origin, kImageActualSize));
  EXPECT_EQ(calls_(), 2);

  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 24);
  ASSERT_EQ(images.size(), 3u);
  for (LONG y = 0; y < 4; ++y) {
    EXPECT_EQ(images[0].rows[y], ColourRow(bitmap, y, 0, 3, true)) << y;
    EXPECT_EQ(images[1].rows[y], ColourRow(bitmap, y, 3, 3, true)) << y;
    EXPECT_EQ(images[2].rows[y], ColourRow(larger, y, 0, 8, true)) << y;
  }
}

TEST_F(ImageLibraryTest, PartOfABottomUpBitmapComesBackInItsPlace) {
  TestBitmap bitmap(BMF_24BPP, 6, 5, 20, true, Mixed);
  bitmap.so.iUniq = 9;
  pdev_.image.box = {2, 1, 5, 4};  // source pixels
  RECTL piece{0, 0, 2, 2};
  // Picks source columns 3 and 4 of rows 2 and 3. Within the box, which starts at (2, 1), that is
  // offset (1, 1), so an error in either origin or in the line direction changes the rows.
  POINTL point{3, 2};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  EXPECT_EQ(calls_(), 1);
  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 24);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].rows.size(), 2u);
  for (LONG y = 0; y < 2; ++y) EXPECT_EQ(images[0].rows[y], ColourRow(bitmap, 2 + y, 3, 2, true)) << y;
}

TEST_F(ImageLibraryTest, OddStridesAreRepackedAndTheCallerKeepsItsBitmap) {
  TestBitmap bitmap(BMF_24BPP, 5, 3, 15, true, Mixed);  // 15-byte rows
  bitmap.so.iUniq = 11;
  // Repacking the 15-byte rows and processing them must happen in other memory; the caller's
  // SURFOBJ may not be left pointing at it.
  SURFOBJ before = bitmap.so;
  pdev_.image.box = {0, 0, 5, 3};
  RECTL piece{0, 0, 5, 3};
  POINTL point{0, 0};
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  EXPECT_EQ(std::memcmp(&before, &bitmap.so, sizeof before), 0);
  EXPECT_EQ(calls_(), 1);
  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 24);
  ASSERT_EQ(images.size(), 1u);
  for (LONG y = 0; y < 3; ++y) EXPECT_EQ(images[0].rows[y], ColourRow(bitmap, y, 0, 5, true)) << y;
}

TEST_F(ImageLibraryTest, WithoutAUsableResultTheBitmapGoesOutUnprocessed) {
  TestBitmap bitmap(BMF_24BPP, 4, 2, 12, false, Mixed);
  bitmap.so.iUniq = 5;
  pdev_.image.box = {0, 0, 4, 2};
  RECTL piece{0, 0, 4, 2};
  POINTL point{0, 0};
  setMode_(1);  // the library fails
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  // No result is kept after a failure, so the next send has to ask the library again.
  EXPECT_EQ(pdev_.image.processedBits, nullptr);
  setMode_(2);  // the library describes a result wider than the box
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  // Setting mode 2 restarted the count, so this one call belongs to the second send, whose result
  // was then rejected.
  EXPECT_EQ(calls_(), 1);
  EXPECT_EQ(pdev_.image.processedBits, nullptr);
  // Grey jobs never use the library.
  setMode_(0);
  pdev_.devmode.priv.colourPrintingOn = 8;
  ASSERT_TRUE(SendImageRaster(&target_, &bitmap.so, nullptr, &piece, &point, kImageActualSize));
  EXPECT_EQ(calls_(), 0);
  std::vector<RasterImage> images = qxdecode::ExtractRaster(Items(), 24);
  ASSERT_EQ(images.size(), 3u);
  // Only the two colour images are compared; the third is grey and does not hold 24-bit rows.
  for (int i = 0; i < 2; ++i)
    for (LONG y = 0; y < 2; ++y) EXPECT_EQ(images[i].rows[y], ColourRow(bitmap, y, 0, 4, false)) << i;
}

TEST_F(ImageLibraryTest, OnlyColourJobsWithSuperColourLoadTheLibrary) {
  // Each pair misses exactly one condition: a grey job with super colour on, then a colour job
  // with it off.
  for (auto [colour, super] : {std::pair<SHORT, SHORT>{8, 1}, {1, 0}}) {
    // A new PDEV is needed because the fixture's own has already loaded the library.
    auto other = std::make_unique<PDEV>();
    other->devmode.priv.colourPrintingOn = colour;
    other->devmode.priv.superColourSetting = super;
    LoadImageLibrary(other.get(), library_);
    EXPECT_EQ(other->imageLibrary, nullptr) << colour << " " << super;
  }
}

TEST_F(RasterJobTest, ImageLibraryComesFromTheFolderOfTheRendererOnly) {
  pdev_.devmode.priv.superColourSetting = 1;
  // The renderer's stand-in: any module in the driver folder.
  const std::string driverFolder = "Windows/System32/spool/drivers/x64/3/";
  // copy_file does not create missing folders, so they are made first.
  std::filesystem::create_directories(root().host(driverFolder));
  std::filesystem::copy_file(QX_QXPTLSCU_FILE, root().host(driverFolder + "RENDERER.DLL"));
  HMODULE self = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\RENDERER.DLL"));
  ASSERT_NE(self, nullptr);
  // Where a bare name would find it, a library of that name is never loaded.
  qxtest::UseUserSearchFolders(root());
  for (const char *folder : {"Windows/System32", qxtest::kUserCurrentFolder, qxtest::kUserPathFolder})
    qxtest::PlantModule(root(), std::string(folder) + "/QXPTLSCU.DLL");
  // The null module has no folder to search, so it must end with nothing loaded, just like a
  // renderer whose folder lacks the library.
  for (HMODULE from : {self, HMODULE(nullptr)}) {
    LoadImageLibrary(&pdev_, from);
    EXPECT_EQ(pdev_.imageLibrary, nullptr);
    EXPECT_EQ(pdev_.imageEntry, nullptr);
  }
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
  // Beside the renderer it is.
  std::filesystem::copy_file(QX_QXPTLSCU_FILE, root().host(driverFolder + "QXPTLSCU.DLL"));
  // The same module and the same call as before; only the file now beside it makes the difference.
  LoadImageLibrary(&pdev_, self);
  EXPECT_NE(pdev_.imageEntry, nullptr);
  // This fixture does not release the library in its teardown, so the test does, and clears the
  // handle so that nothing uses it afterwards.
  if (pdev_.imageLibrary) FreeLibrary(pdev_.imageLibrary);
  pdev_.imageLibrary = nullptr;
  FreeLibrary(self);
}

} // namespace
