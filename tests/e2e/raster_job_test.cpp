// A raster job end to end: the fixture raster model printed by an
// application. The renderer works in raster mode only when DrvEnablePDEV gets
// no DEVMODE, which the user-interface library's document events never allow,
// so the model's driver is registered again with a configuration library
// that has no document events: the DC then reaches the renderer without one.
// The job at the port, decoded into its colour planes by the test stream
// decoder, must match the page the engine drew into the driver's band (the
// rows the colour library stand-in was given, kept by its test hook),
// separated again by the library from a fresh work area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color_library.h"
#include "installed_root.h"
#include "stream_decoder.h"
#include "test_printer.h"

namespace {

using qxdecode::Bytes;
using qxdecode::Item;

constexpr char16_t kRasterPrinter[] = u"Varnoth QX-R2200 PCL";

class RasterJobTest : public qxe2e::InstalledRootTest {
protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    qxtest::BecomeAdministrator();
    ASSERT_NO_FATAL_FAILURE(qxe2e::UseConfigurationWithoutDocumentEvents(kRasterPrinter));
  }

  std::string Output() {
    const std::u16string file = qxinstall::PrinterOutputFile(kRasterPrinter);
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    return root().readFile("PrinterOutput/Varnoth QX-R2200 PCL.prn");
  }

  void TearDown() override {
    if (library_) FreeLibrary(library_);
    InstalledRootTest::TearDown();
  }
  // The installed colour library, held for the whole test so that what its
  // hook keeps outlives the job's own load.
  HMODULE Library() {
    if (!library_) library_ = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QELCOLOR.DLL");
    return library_;
  }
  template <class Proc> Proc Export(const char *name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(Library(), name)));
  }
  // Cyan, magenta and yellow plane rows of 24-bit rows, separated by the
  // colour library from a fresh work area (grey: the default record of a
  // model without resident fonts leaves colour printing off).
  std::vector<Bytes> Separate(const BYTE *bits, LONG width, LONG rows, WORD dpi) {
    auto init = Export<InitDitherModeProc>("InitDitherMode");
    auto make = Export<MakeDDBitmapProc>("MakeDDBitmap");
    DitherParameters parameters{};
    parameters.size = sizeof parameters;
    parameters.colourMode = 8;
    parameters.resolution = dpi;
    parameters.planes = 3;
    std::vector<BYTE> work(init(nullptr, &parameters));
    init(work.data(), &parameters);
    const size_t planeBytes = size_t(width + 7) / 8;
    std::vector<Bytes> out;
    Bytes planes(planeBytes * 3);
    for (LONG y = 0; y < rows; ++y) {
      make(planes.data() + 2 * planeBytes, planes.data() + planeBytes, planes.data(), 0, 0, 0,
           bits + size_t(y) * size_t(width) * 3, 0, DWORD(width), 24, 1, 0, work.data());
      for (size_t k = 0; k < 3; ++k)
        out.emplace_back(planes.begin() + ptrdiff_t(k * planeBytes), planes.begin() + ptrdiff_t((k + 1) * planeBytes));
    }
    return out;
  }

  HMODULE library_ = nullptr;
};

// Rectangles in full and mixed colours, overlapping, one reaching past the
// page's right and bottom edges.
struct Fill {
  RECT rect;
  COLORREF colour;
};

std::vector<Fill> PageFills(LONG width, LONG height) {
  return {
      {{100, 100, 1100, 700}, RGB(255, 0, 0)},        {{600, 400, 1600, 1200}, RGB(0, 160, 0)},
      {{1500, 150, 2300, 950}, RGB(0, 0, 255)},       {{200, 1300, 1800, 1500}, RGB(0, 255, 255)},
      {{300, 1600, 900, 2400}, RGB(255, 0, 255)},     {{1000, 1600, 1700, 2400}, RGB(255, 255, 0)},
      {{0, 2600, 4000, 2700}, RGB(0, 0, 0)},          {{1200, 2900, 2600, 3800}, RGB(128, 128, 128)},
      {{width - 300, height - 200, width + 300, height + 300}, RGB(40, 90, 200)},
  };
}

void DrawPage(HDC dc, LONG width, LONG height) {
  for (const Fill &f : PageFills(width, height)) {
    HBRUSH brush = CreateSolidBrush(f.colour);
    FillRect(dc, &f.rect, brush);
    DeleteObject(brush);
  }
}

TEST_F(RasterJobTest, JobDecodedIntoPlanesMatchesThePageTheEngineDrewSeparatedAgain) {
  auto record = Export<void(WINAPI *)(BOOL)>("QxColorRecordRows");
  auto recorded = Export<const BYTE *(WINAPI *)(DWORD *, DWORD *)>("QxColorRecordedRows");
  ASSERT_TRUE(record && recorded);
  record(TRUE);
  HDC dc = CreateDCW(u"WINSPOOL", kRasterPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const LONG width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  const WORD dpi = WORD(GetDeviceCaps(dc, LOGPIXELSY));
  ASSERT_GT(width, 2600);
  ASSERT_GT(height, 3800);
  DOCINFOW doc{sizeof(DOCINFOW), u"Raster", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  DrawPage(dc, width, height);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  // The page as the engine drew it: every row of the page in whole groups
  // of 8, 24 bits a pixel, with the drawing where it was made.
  DWORD rowBytes = 0, rows = 0;
  const BYTE *page = recorded(&rowBytes, &rows);
  record(FALSE);
  ASSERT_EQ(rowBytes, DWORD(width) * 3);
  ASSERT_EQ(rows, DWORD(height / 8 * 8));
  auto inked = [&](LONG x, LONG y) {
    const BYTE *p = page + size_t(y) * rowBytes + size_t(x) * 3;
    return p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF;
  };
  for (const Fill &f : PageFills(width, height)) {
    size_t count = 0, area = 0;
    for (LONG y = f.rect.top; y < std::min<LONG>(f.rect.bottom, LONG(rows)); y += 7)
      for (LONG x = f.rect.left; x < std::min(f.rect.right, width); x += 7, ++area) count += inked(x, y);
    EXPECT_GT(count, area / 4) << f.rect.left << "," << f.rect.top;
  }
  for (LONG y = 0; y < 100; ++y)
    for (LONG x = 0; x < width; x += 5) ASSERT_FALSE(inked(x, y)) << x << "," << y;

  // Every band's rows in the order sent.
  const std::vector<Item> items = qxdecode::Decode(Output());
  ASSERT_FALSE(items.empty());
  std::vector<Bytes> sent;
  for (const qxdecode::RasterImage &image : qxdecode::ExtractRaster(items, 1)) {
    EXPECT_EQ(image.widthPixels, width);
    sent.insert(sent.end(), image.rows.begin(), image.rows.end());
  }
  const std::vector<Bytes> expected = Separate(page, width, LONG(rows), dpi);
  ASSERT_EQ(sent.size(), expected.size());
  size_t differing = 0, first = sent.size();
  for (size_t i = 0; i < sent.size(); ++i)
    if (sent[i] != expected[i]) {
      ++differing;
      if (first == sent.size()) first = i;
    }
  EXPECT_EQ(differing, 0u) << "first differing plane row " << first << " (pixel row " << first / 3 << ", plane "
                           << first % 3 << ")";
  // The job is framed: the PJL job header with its GOOD line before the PCL
  // job, the page's form feed and the job end.
  const std::string stream = Output();
  EXPECT_EQ(stream.rfind("\x1b%-12345X@PJL JOB NAME = \"\"\nGOOD\n", 0), 0u);
  EXPECT_NE(stream.find("@PJL ENTER LANGUAGE=PCL\n\x1b" "E"), std::string::npos);
  for (const Item &item : items) {
    if (item.kind == Item::Text && item.offset > stream.find("@PJL ENTER LANGUAGE=PCL")) {
      EXPECT_EQ(item.text, Bytes{0x0C}) << "at " << item.offset;
    }
  }
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(qxdecode::Describe(items[items.size() - 2]), "PJL @PJL EOJ NAME = \"End \"");
  EXPECT_EQ(items.back().kind, Item::Uel);
}

} // namespace
