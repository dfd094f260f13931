// Page layouts end to end: an application prints lettered, marked pages
// through a printer DC of the vector model with N-up, booklet, poster or a
// binding margin set in its DEVMODE; the job at the file port is decoded and
// each page's marks are followed onto the sheet side that carries them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_devmode.h"
#include "installed_root.h"
#include "stream_decoder.h"
#include "test_page.h"
#include "test_printer.h"

namespace {

using qxdecode::Item;

// A mark as it lands on its sheet side, in the side's PCL coordinates
// (pixels from the top left of the printable area as the orientation lays it).
struct Mark {
  char letter = 0;  // the page's letter; 0 for a square
  double x = 0, y = 0;
  bool clipped = false;  // outside the soft-clip window (IW) in force
};

struct Side {
  int orientation = -1;        // Esc&l#O in force
  std::vector<POINT> anchors;  // picture frame anchors, in order
  std::vector<Mark> letters;
  std::vector<Mark> squares;   // first corner of each filled square
};

// Follows the PCL cursor, the picture frame and the HP-GL/2 pen through the
// job: a point (u, v) in user units lies at (anchor x + u, anchor y + frame
// height - v), one unit a device pixel (IP0,0,1016,1016 and SC0,dpi,0,dpi).
std::vector<Side> Sides(const std::vector<Item> &items) {
  std::vector<Side> sides(1);
  double cursorX = 0, cursorY = 0, anchorX = 0, anchorY = 0, frameHeight = 0, pendingHeight = 0;
  double penX = 0, penY = 0, dpi = 600;
  // The soft-clip window in user units; a new frame puts it back to the frame.
  bool window = false;
  double clip[4] = {0, 0, 0, 0};
  auto mark = [&](char letter) {
    const bool clipped = window && (penX < clip[0] || penY < clip[1] || penX > clip[2] || penY > clip[3]);
    return Mark{letter, anchorX + penX, anchorY + frameHeight - penY, clipped};
  };
  for (const Item &i : items) {
    if (i.kind == Item::Pcl) {
      const qxdecode::PclCommand &c = i.pcl;
      const std::string prefix = c.prefix();
      if (prefix == "*p" && c.letter == 'X') cursorX = c.number();
      else if (prefix == "*p" && c.letter == 'Y') cursorY = c.number();
      else if (prefix == "*c" && c.letter == 'Y') pendingHeight = c.number();
      else if (prefix == "&l" && c.letter == 'O') sides.back().orientation = int(c.integer());
      else if (prefix == "*c" && c.letter == 'T') {
        anchorX = cursorX;
        anchorY = cursorY;
        frameHeight = pendingHeight * dpi / 720;
        sides.back().anchors.push_back(POINT{LONG(anchorX), LONG(anchorY)});
        window = false;
      }
    } else if (i.kind == Item::Hpgl) {
      const qxdecode::HpglCommand &c = i.hpgl;
      if (c.mnemonic == "SC" && c.params.size() >= 2) dpi = c.param(1);
      else if (c.mnemonic == "IW" && c.params.size() == 4) {
        window = true;
        for (size_t k = 0; k < 4; ++k) clip[k] = c.param(k);
      } else if (c.mnemonic == "IW") window = false;
      else if (c.mnemonic == "PU" && c.params.size() >= 2) {
        penX = c.param(c.params.size() - 2);
        penY = c.param(c.params.size() - 1);
      } else if (c.mnemonic == "PM" && (c.params.empty() || c.params[0] == "0")) {
        sides.back().squares.push_back(mark(0));
      } else if (c.mnemonic == "LB" && !c.label.empty()) {
        sides.back().letters.push_back(mark(char(c.label[0])));
      }
    } else if (i.kind == Item::Text) {
      for (uint8_t b : i.text)
        if (b == 0x0C) {
          sides.push_back(Side{});
          sides.back().orientation = sides[sides.size() - 2].orientation;
        }
    }
  }
  sides.pop_back();  // what follows the last form feed is the job's end
  return sides;
}

using Edit = std::function<void(qxpt::DriverDevMode &)>;

// Where a page must land: its side, and its cell in a grid of the side.
struct Placed {
  char letter;
  int side, column, row;
};
struct LayoutCase {
  const char *name;
  Edit edit;
  int pages;
  int columns, rows;               // grid of each side, as its orientation lays it
  std::vector<int> orientations;   // Esc&l#O of each side
  std::vector<Placed> placed;
};

class LayoutJobTest : public qxe2e::InstalledRootTest {
protected:
  void Check(const std::vector<LayoutCase> &cases);

  const std::u16string printer_ = qxtestpage::kDefaultPrinter;
  // Of the last job: the page the application drew on, and the document's
  // orientation.
  SIZE page_{};
  short documentOrientation_ = 0;

  // Printable width and height of a plain portrait page, in pixels.
  SIZE PortraitPage() {
    std::string log;
    HDC dc = qxtestpage::CreatePrinterDC(printer_, log, [](std::vector<BYTE> &dm) {
      auto *d = reinterpret_cast<qxpt::DriverDevMode *>(dm.data());
      d->pub.dmOrientation = DMORIENT_PORTRAIT;
      d->pub.dmFields |= DM_ORIENTATION;
    });
    EXPECT_NE(dc, nullptr) << log;
    SIZE size{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    DeleteDC(dc);
    return size;
  }

  // Prints `pages` pages with the DEVMODE edited; draw(dc, page, w, h) marks
  // each one. Returns the job's sheet sides.
  std::vector<Side> Print(const Edit &edit, int pages, const std::function<void(HDC, int, int, int)> &draw,
                          std::string &dump) {
    std::string log;
    HDC dc = qxtestpage::CreatePrinterDC(printer_, log, [&](std::vector<BYTE> &dm) {
      auto *d = reinterpret_cast<qxpt::DriverDevMode *>(dm.data());
      edit(*d);
      documentOrientation_ = d->pub.dmOrientation;
    });
    EXPECT_NE(dc, nullptr) << log;
    if (!dc) return {};
    DOCINFOW doc{sizeof(DOCINFOW), u"Layout", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &doc), 0);
    const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    page_ = SIZE{w, h};
    for (int page = 1; page <= pages; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      draw(dc, page, w, h);
      EXPECT_GT(EndPage(dc), 0) << "page " << page << ", error " << GetLastError();
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const std::string relative = "PrinterOutput/" + std::string(printer_.begin(), printer_.end()) + ".prn";
    std::vector<Item> items = qxdecode::Decode(root().readFile(relative));
    std::filesystem::remove(root().host(relative));
    dump = qxdecode::Describe(items);
    return Sides(items);
  }
};

void Letter(HDC dc, int x, int y, int height, char letter) {
  LOGFONTW lf{};
  lf.lfHeight = -height;
  lstrcpynW(lf.lfFaceName, u"Courier", LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  char16_t text[2] = {char16_t(letter), 0};
  TextOutW(dc, x, y, text, 1);
  SelectObject(dc, old);
  DeleteObject(font);
}

void Square(HDC dc, int x, int y, int side) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, x, y, x + side, y + side);
  SelectObject(dc, old);
}

// Page n: its letter near the top left corner and a square near the bottom
// right one.
void MarkPage(HDC dc, int page, int w, int h) {
  Letter(dc, w / 10, h / 10, h / 20, char('A' + page - 1));
  Square(dc, w * 17 / 20, h * 17 / 20, w / 20);
}

Edit Orientation(short orientation, Edit more = {}) {
  return [orientation, more](qxpt::DriverDevMode &d) {
    d.pub.dmOrientation = orientation;
    d.pub.dmFields |= DM_ORIENTATION;
    if (more) more(d);
  };
}

Edit Nup(int choice, int columns, int rows, DWORD order) {
  return [=](qxpt::DriverDevMode &d) {
    d.priv.nupChoice = choice;
    d.priv.pagesPerSheet = columns * rows;
    d.priv.nupGridFirst = columns;
    d.priv.nupGridSecond = rows;
    d.priv.nupPageOrder = order;
  };
}

Edit Duplex(short duplex, Edit more) {
  return [=](qxpt::DriverDevMode &d) {
    d.pub.dmDuplex = duplex;
    d.pub.dmFields |= DM_DUPLEX;
    more(d);
  };
}

Edit Booklet(bool rightToLeft) {
  return [=](qxpt::DriverDevMode &d) {
    d.priv.pageLayoutMode = 1;
    d.priv.bookletNupFlags = rightToLeft ? 2u : 0u;
    d.pub.dmDuplex = DMDUP_VERTICAL;
    d.pub.dmFields |= DM_DUPLEX;
  };
}

std::string Describe(const std::vector<Side> &sides) {
  std::ostringstream out;
  for (size_t s = 0; s < sides.size(); ++s) {
    out << "side " << s << " O" << sides[s].orientation << ":";
    for (const Mark &m : sides[s].letters) out << " " << m.letter << "(" << m.x << "," << m.y << ")";
    for (const Mark &m : sides[s].squares) out << " sq(" << m.x << "," << m.y << ")";
    out << "\n";
  }
  return out.str();
}

// Each page stands upright in its own cell: its letter and its square in
// that cell, the square inside the side.
void LayoutJobTest::Check(const std::vector<LayoutCase> &cases) {
  const SIZE portrait = PortraitPage();
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string dump;
    std::vector<Side> sides = Print(c.edit, c.pages, MarkPage, dump);
    const std::string seen = Describe(sides);
    // The application draws on a page of the document's shape.
    EXPECT_EQ(page_.cx < page_.cy, documentOrientation_ == DMORIENT_PORTRAIT) << page_.cx << " x " << page_.cy;
    ASSERT_EQ(sides.size(), c.orientations.size()) << seen;
    for (size_t s = 0; s < sides.size(); ++s) {
      EXPECT_EQ(sides[s].orientation, c.orientations[s]) << "side " << s << "\n" << seen;
      EXPECT_EQ(sides[s].letters.size(), sides[s].squares.size()) << "side " << s << "\n" << seen;
    }
    for (const Placed &p : c.placed) {
      SCOPED_TRACE(std::string("page ") + p.letter);
      const Side &side = sides[size_t(p.side)];
      size_t index = 0;
      while (index < side.letters.size() && side.letters[index].letter != p.letter) ++index;
      ASSERT_LT(index, side.letters.size()) << seen;
      ASSERT_LT(index, side.squares.size()) << seen;
      const bool turned = side.orientation % 2 != 0;
      const double width = turned ? portrait.cy : portrait.cx, height = turned ? portrait.cx : portrait.cy;
      const double cellW = width / c.columns, cellH = height / c.rows;
      for (const Mark &m : {side.letters[index], side.squares[index]}) {
        EXPECT_EQ(int(m.x / cellW), p.column) << m.x << "," << m.y << "\n" << seen;
        EXPECT_EQ(int(m.y / cellH), p.row) << m.x << "," << m.y << "\n" << seen;
        EXPECT_GE(m.x, 0);
        EXPECT_GE(m.y, 0);
        EXPECT_FALSE(m.clipped) << m.x << "," << m.y << "\n" << seen;
      }
      // Upright: the letter above and left of the square.
      EXPECT_LT(side.letters[index].x, side.squares[index].x) << seen;
      EXPECT_LT(side.letters[index].y, side.squares[index].y) << seen;
    }
  }
}

// N-up page orders (portrait and landscape halves alike) and the cells of
// pages A-D on a one-side 2 x 2 sheet.
constexpr DWORD order1 = 0x10001, order2 = 0x20002, order4 = 0x40004, order8 = 0x80008;
std::vector<Placed> FourUp(int ac, int ar, int bc, int br, int cc, int cr, int dc, int dr) {
  return {{'A', 0, ac, ar}, {'B', 0, bc, br}, {'C', 0, cc, cr}, {'D', 0, dc, dr}};
}

// N-up sheets: 2-up turns the sheet against the document; 4-up portrait in
// its four page orders.
TEST_F(LayoutJobTest, TwoUpAndFourUpPortraitSheets) {
  Check({
      // 2-up portrait: a landscape sheet, two portrait pages side by side.
      {"2up portrait", Orientation(1, Nup(1, 1, 2, order1)), 4, 2, 1, {1, 1},
       {{'A', 0, 0, 0}, {'B', 0, 1, 0}, {'C', 1, 0, 0}, {'D', 1, 1, 0}}},
      // 2-up landscape: a portrait sheet, two landscape pages stacked.
      {"2up landscape", Orientation(2, Nup(1, 1, 2, order1)), 2, 1, 2, {0}, {{'A', 0, 0, 0}, {'B', 0, 0, 1}}},
      {"2up landscape, duplex", Orientation(2, Duplex(DMDUP_VERTICAL, Nup(1, 1, 2, order1))), 4, 1, 2, {0, 0},
       {{'A', 0, 0, 0}, {'B', 0, 0, 1}, {'C', 1, 0, 0}, {'D', 1, 0, 1}}},
      {"2up portrait, duplex", Orientation(1, Duplex(DMDUP_VERTICAL, Nup(1, 1, 2, order1))), 2, 2, 1, {1},
       {{'A', 0, 0, 0}, {'B', 0, 1, 0}}},
      {"4up portrait 1", Orientation(1, Nup(2, 2, 2, order1)), 4, 2, 2, {0}, FourUp(0, 0, 1, 0, 0, 1, 1, 1)},
      {"4up portrait 2", Orientation(1, Nup(2, 2, 2, order2)), 4, 2, 2, {0}, FourUp(0, 0, 0, 1, 1, 0, 1, 1)},
      {"4up portrait 4", Orientation(1, Nup(2, 2, 2, order4)), 4, 2, 2, {0}, FourUp(1, 0, 0, 0, 1, 1, 0, 1)},
      {"4up portrait 8", Orientation(1, Nup(2, 2, 2, order8)), 4, 2, 2, {0}, FourUp(1, 0, 1, 1, 0, 0, 0, 1)},
  });
}

// 4-up landscape in its four page orders: the cells divide the sheet as the
// landscape orientation lays it.
TEST_F(LayoutJobTest, FourUpLandscapeSheets) {
  Check({
      {"4up landscape 1", Orientation(2, Nup(2, 2, 2, order1)), 4, 2, 2, {1}, FourUp(0, 0, 1, 0, 0, 1, 1, 1)},
      {"4up landscape 2", Orientation(2, Nup(2, 2, 2, order2)), 4, 2, 2, {1}, FourUp(0, 0, 0, 1, 1, 0, 1, 1)},
      {"4up landscape 4", Orientation(2, Nup(2, 2, 2, order4)), 4, 2, 2, {1}, FourUp(1, 0, 0, 0, 1, 1, 0, 1)},
      {"4up landscape 8", Orientation(2, Nup(2, 2, 2, order8)), 4, 2, 2, {1}, FourUp(1, 0, 1, 1, 0, 0, 0, 1)},
  });
}

// Booklets: two pages a side, one in each half of the sheet; back sides
// turned; right to left starts in the other half.
TEST_F(LayoutJobTest, BookletHalves) {
  Check({
      {"booklet 8", Orientation(1, Booklet(false)), 8, 2, 1, {1, 3, 1, 3},
       {{'A', 0, 0, 0}, {'B', 0, 1, 0}, {'C', 1, 0, 0}, {'D', 1, 1, 0},
        {'E', 2, 0, 0}, {'F', 2, 1, 0}, {'G', 3, 0, 0}, {'H', 3, 1, 0}}},
      {"booklet 5", Orientation(1, Booklet(false)), 5, 2, 1, {1, 3, 1},
       {{'A', 0, 0, 0}, {'B', 0, 1, 0}, {'C', 1, 0, 0}, {'D', 1, 1, 0}, {'E', 2, 0, 0}}},
      {"booklet 8 right to left", Orientation(1, Booklet(true)), 8, 2, 1, {3, 1, 3, 1},
       {{'A', 0, 1, 0}, {'B', 0, 0, 0}, {'C', 1, 1, 0}, {'D', 1, 0, 0},
        {'E', 2, 1, 0}, {'F', 2, 0, 0}, {'G', 3, 1, 0}, {'H', 3, 0, 0}}},
      {"booklet 5 right to left", Orientation(1, Booklet(true)), 5, 2, 1, {3, 1, 3},
       {{'A', 0, 1, 0}, {'B', 0, 0, 0}, {'C', 1, 1, 0}, {'D', 1, 0, 0}, {'E', 2, 1, 0}}},
      // A landscape booklet: a portrait sheet, the halves one above the other.
      {"booklet landscape", Orientation(2, Booklet(false)), 4, 1, 2, {0, 2},
       {{'A', 0, 0, 0}, {'B', 0, 0, 1}, {'C', 1, 0, 0}, {'D', 1, 0, 1}}},
      {"booklet landscape right to left", Orientation(2, Booklet(true)), 4, 1, 2, {2, 0},
       {{'A', 0, 0, 1}, {'B', 0, 0, 0}, {'C', 1, 0, 1}, {'D', 1, 0, 0}}},
  });
}

// A poster of four sheets: the application's page reaches the driver once
// for each sheet (the print processor's replay), drawn in every quarter;
// each sheet carries its own quarter of the enlarged page.
TEST_F(LayoutJobTest, PosterSheetsCarryTheirOwnTiles) {
  const Edit poster = Orientation(1, [](qxpt::DriverDevMode &d) {
    d.priv.pageLayoutMode = 2;
    d.priv.posterEnlargement = 1;
    d.priv.posterSheetCount = 4;
  });
  auto quarters = [](HDC dc, int, int w, int h) {
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2) * w / 2 + w / 4, y = (q / 2) * h / 2 + h / 4;
      Letter(dc, x, y, h / 20, char('A' + q));
      Square(dc, x, y + h / 10, w / 20);
      // A blit: the sheets of the other tiles draw nothing of it.
      const RECT band = {x, y + h / 6, x + w / 10, y + h / 6 + h / 40};
      FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    }
  };
  const SIZE portrait = PortraitPage();
  std::string dump;
  std::vector<Side> sides = Print(poster, 4, quarters, dump);
  const std::string seen = Describe(sides);
  ASSERT_EQ(sides.size(), 4u) << seen;
  for (size_t s = 0; s < sides.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(sides[s].orientation, 0) << seen;
    std::string onSheet;
    for (const Mark &m : sides[s].letters)
      if (m.x >= 0 && m.y >= 0 && m.x < portrait.cx && m.y < portrait.cy) onSheet += m.letter;
    EXPECT_EQ(onSheet, std::string(1, char('A' + s))) << seen;
    size_t squares = 0;
    for (const Mark &m : sides[s].squares) squares += m.x >= 0 && m.y >= 0 && m.x < portrait.cx && m.y < portrait.cy;
    EXPECT_EQ(squares, 1u) << seen;
  }
}

// A binding margin of 10 mm on a duplex job: the front page moves away from
// the binding edge by the margin, the back page keeps to the opposite edge.
TEST_F(LayoutJobTest, BindingMarginMovesTheFrontPage) {
  struct BindingCase {
    const char *name;
    SHORT edge;   // 1 left, 2 top
    SHORT duplex;
  };
  const double margin = 100 * 600 / 254;  // 10 mm at 600 dpi, whole pixels
  for (const BindingCase &c : {BindingCase{"long edge, left", 1, DMDUP_VERTICAL},
                               BindingCase{"short edge, top", 2, DMDUP_HORIZONTAL}}) {
    SCOPED_TRACE(c.name);
    const Edit binding = Orientation(1, [&c](qxpt::DriverDevMode &d) {
      d.pub.dmDuplex = c.duplex;
      d.pub.dmFields |= DM_DUPLEX;
      d.priv.bindingEdgeWordNup = d.priv.bindingEdgeUse = SHORT(0x10 | c.edge);
      d.priv.bindingWidthNupNormal = d.priv.bindingWidthUse = 100;
    });
    std::string dump;
    std::vector<Side> sides = Print(binding, 2, MarkPage, dump);
    const std::string seen = Describe(sides);
    ASSERT_EQ(sides.size(), 2u) << seen;
    ASSERT_EQ(sides[0].letters.size(), 1u) << seen;
    ASSERT_EQ(sides[1].letters.size(), 1u) << seen;
    ASSERT_FALSE(sides[0].anchors.empty()) << dump;
    ASSERT_FALSE(sides[1].anchors.empty()) << dump;
    const bool left = c.edge == 1;
    const Mark &front = sides[0].letters[0], &back = sides[1].letters[0];
    const POINT frontAnchor = sides[0].anchors.back(), backAnchor = sides[1].anchors.back();
    EXPECT_EQ(left ? frontAnchor.x : frontAnchor.y, LONG(margin)) << seen;
    EXPECT_EQ(left ? backAnchor.x : backAnchor.y, 0) << seen;
    EXPECT_EQ(left ? front.x - back.x : front.y - back.y, margin) << seen;
    EXPECT_EQ(left ? front.y - back.y : front.x - back.x, 0) << seen;
  }
}

} // namespace

namespace {

// Raster mode: the model without resident fonts, reached without a DEVMODE
// (its configuration library replaced by one without document events), with
// 2-up in its model data.
class RasterLayoutTest : public qxe2e::InstalledRootTest {
protected:
  const std::u16string printer_ = u"Varnoth QX-R2200 PCL";
  void SetUp() override {
    InstalledRootTest::SetUp();
    if (HasFatalFailure()) return;
    // The model data ask for 2-up; a new version makes the driver read them
    // again into its caches.
    const std::string ini = "Windows/System32/spool/drivers/x64/3/QXR2200.INI";
    std::string text = root().readFile(ini);
    const size_t version = text.find("Ver=1");
    ASSERT_NE(version, std::string::npos);
    text.replace(version, 5, "Ver=2");
    text += "\n[LAYOUTTYPE]\nUDmultipage=1\nUDdwPageBorder=0\n";
    std::ofstream(root().host(ini), std::ios::binary) << text;
    qxtest::BecomeAdministrator();
    std::u16string name = printer_;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    // The user-interface library writes the model's caches anew.
    EXPECT_GT(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0), 0);
    ClosePrinter(printer);
    ASSERT_NO_FATAL_FAILURE(qxe2e::UseConfigurationWithoutDocumentEvents(printer_));
  }
};

// Page p: a black square of a fifth of the page's width, page 1 near the top
// left corner, page 2 in the middle.
RECT RasterSquare(int page, int w, int h) {
  const int x = page == 1 ? w / 10 : w / 2, y = page == 1 ? h / 10 : h / 2;
  return RECT{x, y, x + w / 5, y + w / 5};
}

// The sheet carries both pages side by side, each as the platform's GDI draws
// it into a memory DC of the page's size: compared at a grid of pixels
// (those near a square's edge left out) with its half of the decoded raster.
TEST_F(RasterLayoutTest, TwoUpSheetHoldsBothPagesAsDrawn) {
  HDC dc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
  EXPECT_LT(w, h);  // a portrait page on the turned sheet
  DOCINFOW doc{sizeof(DOCINFOW), u"Raster 2-up", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  for (int page = 1; page <= 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    const RECT square = RasterSquare(page, w, h);
    FillRect(dc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  const std::vector<Item> items = qxdecode::Decode(root().readFile("PrinterOutput/Varnoth QX-R2200 PCL.prn"));
  EXPECT_EQ(qxdecode::CountFormFeeds(items), 1u);
  std::vector<long long> orientations;
  for (const qxdecode::PclCommand &c : qxdecode::PclCommands(items))
    if (c.prefix() == "&l" && c.letter == 'O') orientations.push_back(c.integer());
  EXPECT_EQ(orientations, std::vector<long long>{1});
  const std::vector<qxdecode::RasterImage> rasters = qxdecode::ExtractRaster(items, 1);
  ASSERT_EQ(rasters.size(), 1u);
  const qxdecode::RasterImage &sheet = rasters[0];
  // Three planes a pixel row; a pixel is inked when any plane has its bit.
  const long long sheetRows = static_cast<long long>(sheet.rows.size() / 3);
  ASSERT_GE(sheet.widthPixels, 2 * w);
  ASSERT_GE(sheetRows, h);
  auto sheetInk = [&](long long x, long long y) {
    for (size_t k = 0; k < 3; ++k)
      if (sheet.rows[size_t(y) * 3 + k][size_t(x / 8)] & (0x80 >> (x % 8))) return true;
    return false;
  };
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    // The oracle: the same page drawn by the platform's GDI.
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT all{0, 0, w, h};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const RECT square = RasterSquare(page, w, h);
    FillRect(memory, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    auto drawn = [&](int x, int y) { return static_cast<const BYTE *>(bits)[size_t(y) * stride + size_t(x) * 3] < 128; };
    const long long cellX = (page - 1) * w;  // the cells lie side by side, one page wide
    size_t compared = 0, inked = 0, differing = 0;
    for (int y = 0; y < h; y += 37)
      for (int x = 0; x < w; x += 37) {
        auto near = [](int v, LONG a, LONG b) { return std::abs(v - a) < 4 || std::abs(v - b) < 4; };
        if (near(x, square.left, square.right) || near(y, square.top, square.bottom)) continue;
        ++compared;
        inked += drawn(x, y);
        differing += drawn(x, y) != sheetInk(cellX + x, y);
      }
    EXPECT_GT(inked, 100u);
    EXPECT_EQ(differing, 0u) << "of " << compared;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  // Beside and below the pages the sheet stays blank.
  size_t outside = 0;
  for (long long y = 0; y < sheetRows; y += 11)
    for (long long x = 0; x < sheet.widthPixels; x += 11)
      if ((x >= 2 * w || y >= h) && sheetInk(x, y)) ++outside;
  EXPECT_EQ(outside, 0u);
}

} // namespace
