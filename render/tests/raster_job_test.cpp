// Raster jobs through the driver entries: the colour library that a raster
// document needs, bands of a page sent in either order, N-up pages moved to
// their cells and sent as one sheet, and the page borders in the colour
// planes. What reached the port is decoded by the test stream decoder; the
// planes of pure colours are known without the library's dither (a colorant
// is laid exactly where its channel is 0).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "entries.h"
#include "planted.h"
#include "raster_bands.h"
#include "renderer_fixture.h"
#include "stream_decoder.h"

using namespace qxtest;
using qxdecode::Bytes;
using qxdecode::Item;

namespace {

constexpr char kColorLibraryPath[] = "Windows/System32/spool/drivers/x64/3/QELCOLOR.DLL";
constexpr DWORD kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

std::string ReadHostFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Colour (0x00BBGGRR) of page pixel (x, y).
using Page = std::function<DWORD(LONG x, LONG y)>;

// Cyan, magenta and yellow planes of one row of pure colours.
std::vector<Bytes> PurePlanes(LONG width, const std::function<DWORD(LONG x)> &colour) {
  std::vector<Bytes> planes(3, Bytes(size_t(width + 7) / 8, 0));
  for (LONG x = 0; x < width; ++x) {
    const DWORD c = colour(x);
    for (int k = 0; k < 3; ++k)
      if (((c >> (8 * k)) & 0xFF) == 0) planes[size_t(k)][size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
  }
  return planes;
}

// The plane rows of every band in the stream, in the order sent: each block
// of row items up to the end of its raster area, decoded as one-bit rows of
// the given width (three rows per pixel row). Raster starts of the stream's
// own are replaced by one of that width, so the rows are read the same way
// whatever the band start writes.
std::vector<std::vector<Bytes>> SentBands(const std::string &stream, LONG width) {
  std::vector<Item> raster;
  auto command = [](char group, const std::string &value, char letter) {
    Item item(Item::Pcl);
    item.pcl.parameterized = '*';
    item.pcl.group = group;
    item.pcl.value = value;
    item.pcl.letter = letter;
    return item;
  };
  bool open = false, pcl = false;
  for (const Item &item : qxdecode::Decode(stream)) {
    // After the job header, nothing but commands and the page's form feed.
    if (pcl && item.kind == Item::Text && item.text != Bytes{0x0C})
      ADD_FAILURE() << "stray bytes at " << item.offset << ": " << qxdecode::Describe(item);
    if (item.kind != Item::Pcl) continue;
    pcl = true;
    const std::string prefix = item.pcl.prefix();
    if (prefix == "*b" && item.pcl.letter == 'W') {
      if (!open) {
        raster.push_back(command('r', std::to_string(width), 'S'));
        raster.push_back(command('r', "1", 'A'));
        raster.push_back(command('b', "5", 'M'));
        open = true;
      }
      raster.push_back(item);
    } else if (prefix == "*r" && item.pcl.letter == 'C' && open) {
      raster.push_back(item);
      open = false;
    }
  }
  std::vector<std::vector<Bytes>> bands;
  for (const qxdecode::RasterImage &image : qxdecode::ExtractRaster(raster, 1)) bands.push_back(image.rows);
  return bands;
}

class RasterDocumentTest : public RendererTest {
protected:
  void SetUp() override {
    RendererTest::SetUp();
    WriteCaches(kModelB);
  }
  void TearDown() override {
    if (so_) EngUnlockSurface(so_);
    if (surface_) EngDeleteSurface(surface_);
    if (pdev_) Disable(pdev_);
    if (job_) EndDocPrinter(Printer(kModelB));
    RendererTest::TearDown();
  }
  void InstallColorLibrary(const char *built = QX_QELCOLOR_FILE, const std::string &where = kColorLibraryPath) {
    root().writeFile(where, ReadHostFile(built));
  }
  // A raster PDEV of the model with no DEVMODE, whose band memory is
  // width x height pixels (bands of a page of `bands` bands, or with N-up one
  // sheet), a bitmap surface over it as the engine's band, a spooler job on
  // its printer, and the edits applied before DrvStartDoc.
  void Enable(LONG width, LONG height, INT bands, const std::function<void(PDEV &)> &edit = {}) {
    pdev_ = RendererTest::Enable(kModelB, nullptr);
    ASSERT_NE(pdev_, nullptr);
    ASSERT_NE(pdev_->devmode.priv.outputMode, 0);
    pdev_->landscape = 0;
    pdev_->devmode.priv.colourPrintingOn = 1;
    BandGeometry &b = pdev_->band;
    b.width = b.areaWidth = b.pageWidth = width;
    b.height = height;
    b.count = bands;
    b.areaHeight = b.pageHeight = height * bands;
    if (edit) edit(*pdev_);
    if (pdev_->nupState == 0) pdev_->flags |= kPdevBanding;
    pdev_->bandMemory = static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(width) * SIZE_T(height) * 3));
    std::memset(pdev_->bandMemory, 0xFF, SIZE_T(width) * SIZE_T(height) * 3);
    const SIZEL size = pdev_->nupState ? SIZEL{b.pageWidth, b.pageHeight} : SIZEL{width, height};
    surface_ = HSURF(EngCreateBitmap(size, width * 3, BMF_24BPP, BMF_TOPDOWN, pdev_->bandMemory));
    ASSERT_NE(surface_, nullptr);
    so_ = EngLockSurface(surface_);
    ASSERT_NE(so_, nullptr);
    so_->dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("doc")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
    job_ = StartDocPrinterW(Printer(kModelB), 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
  }
  BOOL StartDoc() {
    WCHAR name[] = TEXT("Raster");
    return DrvStartDoc(so_, name, 7);
  }
  // Paints the page into the band memory as the engine draws it for a band
  // at origin: band row i is page row origin.y + i.
  void Paint(POINTL origin, const Page &page) {
    const BandGeometry &b = pdev_->band;
    for (LONG y = 0; y < b.height; ++y)
      for (LONG x = 0; x < b.width; ++x) SetPixel(x, y, page(x + origin.x, y + origin.y));
  }
  void SetPixel(LONG x, LONG y, DWORD colour) {
    BYTE *p = pdev_->bandMemory + (SIZE_T(y) * SIZE_T(pdev_->band.width) + SIZE_T(x)) * 3;
    p[0] = BYTE(colour >> 16), p[1] = BYTE(colour >> 8), p[2] = BYTE(colour);
  }
  DWORD PixelAt(LONG x, LONG y) {
    const BYTE *p = pdev_->bandMemory + (SIZE_T(y) * SIZE_T(pdev_->band.width) + SIZE_T(x)) * 3;
    return DWORD(p[0]) << 16 | DWORD(p[1]) << 8 | p[2];
  }
  // One banded page; the band origins the driver gave, (-1, -1) last.
  std::vector<LONG> PlayBandedPage(const Page &page) {
    std::vector<LONG> origins;
    EXPECT_TRUE(DrvStartPage(so_));
    POINTL origin{};
    EXPECT_TRUE(DrvStartBanding(so_, &origin));
    origins.push_back(origin.y);
    while ((origin.x != -1 || origin.y != -1) && origins.size() < 20) {
      Paint(origin, page);
      EXPECT_TRUE(DrvNextBand(so_, &origin));
      origins.push_back(origin.y);
    }
    return origins;
  }
  // Ends the spooler job and returns the bytes at the port.
  std::string Output() {
    EXPECT_TRUE(EndDocPrinter(Printer(kModelB)));
    job_ = 0;
    return root().readFile("out/file1.prn");
  }
  // The planes expected for page rows from .. to - 1 of a page of pure colours.
  std::vector<Bytes> Expected(const Page &page, LONG from, LONG to) {
    std::vector<Bytes> rows;
    for (LONG y = from; y < to; ++y)
      for (Bytes &plane : PurePlanes(pdev_->band.width, [&](LONG x) { return page(x, y); }))
        rows.push_back(std::move(plane));
    return rows;
  }

  PDEV *pdev_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ *so_ = nullptr;
  DWORD job_ = 0;
};

// ---- the colour library ----

TEST_F(RasterDocumentTest, DocumentFailsWithoutTheColourLibrary) {
  Enable(64, 16, 1);
  EXPECT_FALSE(StartDoc());
  EXPECT_EQ(pdev_->raster.color.module, nullptr);
}

TEST_F(RasterDocumentTest, DocumentFailsWhenTheColourLibraryLacksAnExport) {
  InstallColorLibrary(QX_QELCOLOR_NOBLACK_FILE);
  Enable(64, 16, 1);
  EXPECT_FALSE(StartDoc());
  // The library stays loaded until the document ends.
  EXPECT_NE(pdev_->raster.color.module, nullptr);
  EXPECT_EQ(pdev_->raster.color.work, nullptr);
  EXPECT_TRUE(DrvEndDoc(so_, 0));
  EXPECT_EQ(pdev_->raster.color.module, nullptr);
}

TEST_F(RasterDocumentTest, ColourLibraryComesFromTheRenderersFolderOnly) {
  // Elsewhere, where a bare name or the old driver folder below the drive's
  // root would find it, a library of that name is never loaded.
  qxtest::UseUserSearchFolders(root());
  for (const char *folder : {"SPOOL/DRIVERS/W32X86/1", "Windows/System32", qxtest::kUserCurrentFolder,
                             qxtest::kUserPathFolder})
    qxtest::PlantModule(root(), std::string(folder) + "/QELCOLOR.DLL");
  Enable(64, 16, 1);
  EXPECT_FALSE(StartDoc());
  EXPECT_EQ(pdev_->raster.color.module, nullptr);
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
}

TEST_F(RasterDocumentTest, ColourLibraryBesideTheRendererPreparesItsWorkArea) {
  InstallColorLibrary();
  Enable(64, 16, 1);
  ASSERT_TRUE(StartDoc());
  const ColorLibrary &c = pdev_->raster.color;
  EXPECT_NE(c.module, nullptr);
  EXPECT_NE(c.makeDitherPatternTable, nullptr);
  EXPECT_NE(c.extractBlackPlane, nullptr);
  // The size the library asked for, allocated and prepared with the block.
  ASSERT_NE(c.work, nullptr);
  EXPECT_EQ(GlobalSize(c.work), c.workSize);
  EXPECT_EQ(c.initDitherMode(nullptr, &c.parameters), c.workSize);
  EXPECT_EQ(c.parameters.planes, 3);
  EXPECT_TRUE(DrvEndDoc(so_, 0));
  EXPECT_EQ(pdev_->raster.color.module, nullptr);
  EXPECT_EQ(pdev_->spool.base, nullptr);
}

// ---- bands ----

struct BandCase {
  const char *name;
  WORD bandOrder;
  std::vector<LONG> origins;     // band origins the engine is given, (-1) last
  std::vector<LONG> sentOrigins; // origins of the bands sent, in order
};

class RasterBandTest : public RasterDocumentTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(RasterBandTest, BandsOfAPortraitPageGoOutInTheirOrder) {
  const BandCase &c = GetParam();
  InstallColorLibrary();
  const LONG h = 16;
  Enable(40, h, 3, [&](PDEV &p) { p.devmode.priv.bandOrderWord = c.bandOrder; });
  ASSERT_TRUE(StartDoc());
  // Stripes that tell every row group apart.
  const Page page = [](LONG x, LONG y) -> DWORD {
    if (y >= 48) return kWhite;
    static const DWORD colours[] = {kRed, kGreen, kBlue, kBlack, kWhite, kRed};
    return x < 8 * (y / 8 + 1) ? colours[(y / 8) % 6] : kWhite;
  };
  std::vector<LONG> origins = PlayBandedPage(page);
  std::vector<LONG> expected = c.origins;
  for (LONG &o : expected) o = o < 0 ? -1 : o * h;
  EXPECT_EQ(origins, expected);
  EXPECT_EQ(pdev_->raster.rowsDone, 6u);
  ASSERT_TRUE(DrvEndDoc(so_, 0));
  const std::vector<std::vector<Bytes>> bands = SentBands(Output(), 40);
  ASSERT_EQ(bands.size(), c.sentOrigins.size());
  for (size_t i = 0; i < bands.size(); ++i) {
    const LONG from = c.sentOrigins[i] * h;
    EXPECT_EQ(bands[i], Expected(page, from, from + h)) << "band " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RasterBandTest,
    ::testing::Values(BandCase{"Plain", 0, {0, 1, 2, -1}, {0, 1, 2}},
                      // The first pass at the last band is drawn but not sent.
                      BandCase{"Reversed", 1, {2, 2, 1, 0, -1}, {2, 1, 0}},
                      // Bit 1 reverses landscape pages only.
                      BandCase{"LandscapeBitOnPortrait", 2, {0, 1, 2, -1}, {0, 1, 2}}),
    [](const ::testing::TestParamInfo<BandCase> &info) { return std::string(info.param.name); });

TEST_F(RasterDocumentTest, BandPastThePageEndIsCutToTheRowsLeft) {
  InstallColorLibrary();
  // 40 rows: bands of 16, 16 and the 8 rows left.
  Enable(16, 16, 3, [](PDEV &p) { p.band.areaHeight = p.band.pageHeight = 40; });
  ASSERT_TRUE(StartDoc());
  const Page page = [](LONG, LONG y) { return y < 40 ? kBlack : kRed; };
  EXPECT_EQ(PlayBandedPage(page), (std::vector<LONG>{0, 16, 32, -1}));
  ASSERT_TRUE(DrvEndDoc(so_, 0));
  const auto bands = SentBands(Output(), 16);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[2], Expected(page, 32, 40));
}

TEST_F(RasterDocumentTest, FailedBandWriteStopsTheNextPage) {
  InstallColorLibrary();
  Enable(16, 16, 1);
  ASSERT_TRUE(StartDoc());
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  EXPECT_TRUE(DrvStartPage(so_));
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(so_, &origin));
  Paint(origin, [](LONG, LONG) { return kBlack; });
  EXPECT_FALSE(DrvNextBand(so_, &origin));
  PlatFailSpoolCall("WritePrinter", 0, 0);
  EXPECT_TRUE(pdev_->flags & kPdevAbort);
  EXPECT_FALSE(DrvStartPage(so_));
}

// A block of rows lost while the band is still being encoded fails the band
// and the document end, though every later write works.
TEST_F(RasterDocumentTest, LostRowBlockFailsTheBandAndTheDocument) {
  InstallColorLibrary();
  Enable(1024, 256, 1);
  ASSERT_TRUE(StartDoc());
  // The first spooler write takes the job header; the second comes from the
  // first full block of rows.
  PlatFailSpoolCall("WritePrinter", 2, ERROR_DISK_FULL);
  EXPECT_TRUE(DrvStartPage(so_));
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(so_, &origin));
  const DWORD colours[] = {kBlack, kRed, kGreen, kBlue, kWhite};
  Paint(origin, [&](LONG x, LONG y) { return colours[(DWORD(x) * 2654435761u ^ DWORD(y) * 40503u) % 5]; });
  EXPECT_FALSE(DrvNextBand(so_, &origin));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DrvEndDoc(so_, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
}

// ---- N-up sheets ----

class RasterNupTest : public RasterDocumentTest {
protected:
  // A 2 x 2 sheet of 16 x ph pixel pages, placement code 0.
  void EnableNup(LONG ph, INT border = 0) {
    Enable(32, 2 * ph, 1, [&](PDEV &p) {
      p.nupState = kNupOn;
      p.devmode.priv.nupGridFirst = p.devmode.priv.nupGridSecond = 2;
      p.devmode.priv.nupPageOrder = 1;
      p.devmode.priv.bandOrderWord = 0;
      p.devmode.priv.pageBorderKind = border;
      p.band.pageWidth = 16;
      p.band.pageHeight = ph;
      p.band.areaHeight = 2 * ph;
      p.placement.cellSize = {16, ph};
    });
  }
  // Draws a page of one colour into the first cell, as the engine does.
  void DrawPage(DWORD colour) {
    for (LONG y = 0; y < pdev_->band.pageHeight; ++y)
      for (LONG x = 0; x < 16; ++x) SetPixel(x, y, colour);
  }
  DWORD Cell(int k) {
    const LONG x = (k % 2) * 16, y = (k / 2) * pdev_->band.pageHeight;
    const DWORD c = PixelAt(x, y);
    for (LONG j = 0; j < pdev_->band.pageHeight; ++j)
      for (LONG i = 0; i < 16; ++i)
        if (PixelAt(x + i, y + j) != c) return 0xFFFFFFFF;  // not one colour
    return c;
  }
  // The sheet's planes with the given page colour in each cell.
  std::vector<Bytes> SheetPlanes(const std::vector<DWORD> &cells) {
    const LONG ph = pdev_->band.pageHeight;
    return Expected([&](LONG x, LONG y) { return cells[size_t((y / ph) * 2 + x / 16)]; }, 0, 2 * ph);
  }
};

TEST_F(RasterNupTest, PagesMoveToTheirCellsAndTheFullSheetGoesOutInPageOrder) {
  InstallColorLibrary();
  EnableNup(8);
  ASSERT_TRUE(StartDoc());
  const DWORD colours[] = {kRed, kGreen, kBlue, kBlack};
  for (int page = 1; page <= 3; ++page) {
    ASSERT_TRUE(DrvStartPage(so_));
    DrawPage(colours[page - 1]);
    ASSERT_TRUE(DrvSendPage(so_));
    // Page n went to cell n; the first cell is white for the next page.
    EXPECT_EQ(Cell(page), colours[page - 1]) << page;
    EXPECT_EQ(Cell(0), kWhite) << page;
    EXPECT_EQ(pdev_->spool.count, 0u);
  }
  EXPECT_EQ(pdev_->pageCounter, 0u);
  ASSERT_TRUE(DrvStartPage(so_));
  DrawPage(kBlack);
  ASSERT_TRUE(DrvSendPage(so_));
  EXPECT_EQ(pdev_->pageCounter, 1u);
  EXPECT_EQ(pdev_->sheetPosition, 0u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Cell(k), kWhite) << k;
  ASSERT_TRUE(DrvEndDoc(so_, 0));
  const auto bands = SentBands(Output(), 32);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], SheetPlanes({kRed, kGreen, kBlue, kBlack}));
}

TEST_F(RasterNupTest, PartlyFilledSheetIsSentAtTheEndOfTheDocument) {
  InstallColorLibrary();
  EnableNup(8);
  ASSERT_TRUE(StartDoc());
  for (DWORD colour : {kRed, kBlue}) {
    ASSERT_TRUE(DrvStartPage(so_));
    DrawPage(colour);
    ASSERT_TRUE(DrvSendPage(so_));
  }
  ASSERT_TRUE(DrvEndDoc(so_, 0));
  EXPECT_EQ(pdev_->pageCounter, 1u);
  const auto bands = SentBands(Output(), 32);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], SheetPlanes({kRed, kBlue, kWhite, kWhite}));
}

TEST_F(RasterNupTest, PageBordersAreLaidInAllThreePlanes) {
  InstallColorLibrary();
  EnableNup(16, 1);
  ASSERT_TRUE(StartDoc());
  for (int page = 0; page < 4; ++page) {
    ASSERT_TRUE(DrvStartPage(so_));
    ASSERT_TRUE(DrvSendPage(so_));
  }
  ASSERT_TRUE(DrvEndDoc(so_, 0));
  const auto bands = SentBands(Output(), 32);
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].size(), 32u * 3);
  // A line where a row group starts at a cell's top; a dot at each cell's
  // left edge and at the sheet's right edge in every row.
  const Bytes line(4, 0xFF), edges = {0x80, 0x00, 0x80, 0x01};
  for (size_t row = 0; row < 32; ++row)
    for (size_t plane = 0; plane < 3; ++plane)
      EXPECT_EQ(bands[0][row * 3 + plane], (row / 8) % 2 == 0 ? line : edges) << row << " " << plane;
}

// ---- border patterns ----

struct BorderCase {
  SHORT dpi;
  INT kind;
  std::vector<int> runs;  // bytes on, off, on, ... of one period
};

class BorderPatternTest : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderPatternTest, RowAndColumnFollowThePattern) {
  const BorderCase &c = GetParam();
  auto pdev = std::make_unique<PDEV>();
  pdev->resolution = c.dpi;
  pdev->devmode.priv.pageBorderKind = c.kind;
  int period = 0;
  for (int r : c.runs) period += r;
  pdev->raster.planeBytes = DWORD(period + 3);
  // The row: whole bytes on, off bytes left as they were.
  Bytes row(pdev->raster.planeBytes, 0x11);
  DrawBorderRow(pdev.get(), row.data());
  Bytes expected;
  for (size_t i = 0; expected.size() < row.size(); ++i)
    expected.insert(expected.end(), size_t(c.runs[i % c.runs.size()]), i % 2 == 0 ? 0xFF : 0x11);
  expected.resize(row.size());
  EXPECT_EQ(row, expected);
  // The column: 8 rows from a position 4 pixels before the end of the first
  // dash (the first off length starts there), bit 0x80 >> 3.
  Bytes column(size_t(pdev->raster.planeBytes) * 8, 0);
  const INT at = c.runs[0] * 8 - 4;
  DrawBorderColumn(pdev.get(), column.data() + 1, 8, at, 3);
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(column[k * pdev->raster.planeBytes + 1], k < 4 ? 0x10 : 0x00) << k;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BorderPatternTest,
                         ::testing::Values(BorderCase{600, 2, {13, 8}}, BorderCase{600, 3, {4, 8}},
                                           BorderCase{600, 4, {13, 8, 4, 8}},
                                           BorderCase{600, 5, {13, 8, 4, 8, 4, 8}},
                                           BorderCase{1200, 2, {25, 15}}, BorderCase{1200, 3, {7, 15}},
                                           BorderCase{1200, 5, {25, 15, 7, 15, 7, 15}}),
                         [](const ::testing::TestParamInfo<BorderCase> &info) {
                           return "Kind" + std::to_string(info.param.kind) + "At" + std::to_string(info.param.dpi) +
                                  "Dpi";
                         });

TEST(BorderPatternSolidTest, AnyOtherKindIsSolid) {
  auto pdev = std::make_unique<PDEV>();
  pdev->resolution = 600;
  pdev->devmode.priv.pageBorderKind = 7;
  pdev->raster.planeBytes = 40;
  Bytes row(40, 0);
  DrawBorderRow(pdev.get(), row.data());
  EXPECT_EQ(row, Bytes(40, 0xFF));
}

} // namespace
