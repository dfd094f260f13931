/*
 * Prints a fixed test picture through the Win32 print calls an application would use.
 * PrintTestPage turns a Layout into a DEVMODE edit, CreatePrinterDC fetches the printer's DEVMODE,
 * runs the edit on it and opens the DC with it, and DrawTestPage paints on each started page.
 * Apart from the DEVMODE, the layout affects only how many times a page is sent. Failures come
 * back as an error code, with a line appended to the caller's log.
 */
#include "test_page.h"

#include <vector>

#include "driver_devmode.h"

namespace qxtestpage {

const char16_t kDefaultPrinter[] = u"Varnoth QX-C3500 PCL";

namespace {

// The last error is read before the string work, which could change it. The result is nonzero even
// when the system recorded no error, because PrintTestPage takes 0 for success.
unsigned Failed(const char *call, std::string &log) {
  unsigned error = GetLastError();
  log += std::string(call) + " failed (error " + std::to_string(error) + ")\n";
  return error ? error : ERROR_CAN_NOT_COMPLETE;
}

// The printer's DEVMODE as the driver gives it to an application.
std::vector<BYTE> PrinterDevMode(const std::u16string &printer) {
  HANDLE h = nullptr;
  std::u16string name = printer;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return {};
  std::vector<BYTE> dm;
  // Asked without a buffer, the driver returns the size it needs, private part included; the
  // second call fills a buffer of that size. If either fails the vector comes back empty, which
  // CreatePrinterDC treats as failure.
  LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
  if (size > 0) {
    dm.resize(size_t(size));
    if (DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK)
      dm.clear();
  }
  ClosePrinter(h);
  return dm;
}

// A bottom-up DIB of w x h pixels at the given depth (24 or 1) whose pixels
// come from pixel(x, y): 0x00RRGGBB, or 0/1 for one bit.
template <class Pixel> void DrawDib(HDC dc, int x, int y, int w, int h, int dw, int dh, int depth, Pixel pixel) {
  // Colour 0 stays black from the zero initialisation and colour 1 is made white below. One-bit
  // images index these two; 24-bit images carry their colours in the pixels.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = w;
  info.header.biHeight = h;
  info.header.biPlanes = 1;
  info.header.biBitCount = WORD(depth);
  info.header.biCompression = BI_RGB;
  info.colours[1] = RGBQUAD{255, 255, 255, 0};
  // DIB rows are padded to a multiple of four bytes: 160 pixels at 24 bits take 480 bytes, 64
  // pixels at one bit take 8.
  const int stride = ((w * depth + 31) / 32) * 4;
  std::vector<BYTE> bits(size_t(stride) * size_t(h));
  for (int row = 0; row < h; ++row) {
    // A positive biHeight puts the bottom row first in memory, so row 0 of a 120-row image goes to
    // index 119.
    BYTE *line = bits.data() + size_t(h - 1 - row) * size_t(stride);
    for (int col = 0; col < w; ++col) {
      DWORD v = pixel(col, row);
      if (depth == 1) {
        // The leftmost pixel is the high bit: column 10 sets 0x20 in byte 1. Zero pixels need no
        // write, as the buffer starts cleared.
        if (v) line[col / 8] |= BYTE(0x80 >> (col % 8));
      } else {
        line[col * 3] = BYTE(v);
        line[col * 3 + 1] = BYTE(v >> 8);
        line[col * 3 + 2] = BYTE(v >> 16);
      }
    }
  }
  StretchDIBits(dc, x, y, dw, dh, 0, 0, w, h, bits.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS,
                SRCCOPY);
}

void DrawLabel(HDC dc, int x, int y, const char16_t *face, int height, int weight, bool italic, int escapement,
               const char16_t *text) {
  LOGFONTW lf{};
  // A negative lfHeight asks for the character height without internal leading, as point sizes are
  // measured: 6 mm is about 17 points.
  lf.lfHeight = -height;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfEscapement = lf.lfOrientation = escapement;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  TextOutW(dc, x, y, text, lstrlenW(text));
  SelectObject(dc, old);
  DeleteObject(font);
}

} // namespace

void DrawTestPage(HDC dc) {
  // A device that reports no resolution is drawn at 600 dpi. The conversion multiplies before it
  // divides to keep precision: at 600 dpi mm(1) is 23 and mm(190) is 4488, where 190 times 23
  // would give 4370.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX) > 0 ? GetDeviceCaps(dc, LOGPIXELSX) : 600;
  auto mm = [dpi](int v) { return v * dpi * 10 / 254; };
  // Keeps text boxes and the gaps of the hatch brush from being filled with the background colour.
  SetBkMode(dc, TRANSPARENT);

  // Lines and a curve.
  HPEN red = CreatePen(PS_SOLID, mm(1), RGB(200, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, red);
  MoveToEx(dc, mm(15), mm(15), nullptr);
  LineTo(dc, mm(190), mm(15));
  LineTo(dc, mm(190), mm(40));
  const POINT curve[4] = {{mm(15), mm(40)}, {mm(60), mm(20)}, {mm(110), mm(60)}, {mm(170), mm(35)}};
  PolyBezier(dc, curve, 4);

  // Filled shapes: solid colours and a hatch pattern.
  HBRUSH blue = CreateSolidBrush(RGB(0, 110, 220));
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 150, 60));
  HGDIOBJ oldBrush = SelectObject(dc, blue);
  Rectangle(dc, mm(15), mm(50), mm(65), mm(90));
  SelectObject(dc, hatch);
  Ellipse(dc, mm(75), mm(50), mm(125), mm(90));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, mm(135), mm(50), mm(190), mm(90), mm(10), mm(10));

  // A fill clipped to an ellipse.
  SaveDC(dc);
  HRGN clip = CreateEllipticRgn(mm(135), mm(52), mm(190), mm(88));
  // The DC takes a copy of the region, so clip can be deleted later. The band is wider than the
  // ellipse, 130 to 195 mm against 135 to 190, so its ends show the clipping.
  SelectClipRgn(dc, clip);
  HBRUSH yellow = CreateSolidBrush(RGB(240, 200, 0));
  RECT band = {mm(130), mm(60), mm(195), mm(80)};
  FillRect(dc, &band, yellow);
  RestoreDC(dc, -1);
  DeleteObject(clip);
  DeleteObject(yellow);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(hatch);
  DeleteObject(blue);
  DeleteObject(red);

  // A photograph-like colour image (a lit sphere on a graded sky) and a
  // one-bit image (a chequered target).
  DrawDib(dc, mm(15), mm(100), 160, 120, mm(80), mm(60), 24, [](int x, int y) -> DWORD {
    int dx = x - 80, dy = y - 60;
    // Within radius 45 the pixel belongs to the sphere, lit from (65, 45), up and left of its
    // centre. There light is 255 and the colour (255, 153, 63); at the centre it has dropped by
    // 450 >> 5 = 14 to 241.
    int d2 = dx * dx + dy * dy;
    if (d2 < 45 * 45) {
      int light = 255 - (((x - 65) * (x - 65) + (y - 45) * (y - 45)) >> 5);
      light = light < 40 ? 40 : light;
      return DWORD(light) << 16 | DWORD(light * 3 / 5) << 8 | DWORD(light / 4);
    }
    return DWORD(90 + y) << 16 | DWORD(140 + y / 2) << 8 | 230u;
  });
  DrawDib(dc, mm(110), mm(100), 64, 64, mm(60), mm(60), 1, [](int x, int y) -> DWORD {
    int dx = x - 32, dy = y - 32;
    // Rings and 8-pixel squares are added and the parity picks the colour: (30, 32) has ring 0 and
    // squares 3 + 4 = 7, odd, so white; the centre has 4 + 4 = 8 and is black.
    int ring = (dx * dx + dy * dy) / 40;
    return ((ring + (x / 8 + y / 8)) & 1) ? 1u : 0u;
  });

  // Text in the printer's resident faces, sizes and styles, and a rotated line.
  SetTextColor(dc, RGB(0, 0, 0));
  DrawLabel(dc, mm(15), mm(170), u"CG Times", mm(6), FW_NORMAL, false, 0, u"CG Times 17 pt: the quick brown fox");
  DrawLabel(dc, mm(15), mm(180), u"CG Times", mm(4), FW_BOLD, false, 0, u"CG Times bold 11 pt");
  DrawLabel(dc, mm(15), mm(188), u"Courier", mm(4), FW_NORMAL, true, 0, u"Courier italic 11 pt");
  DrawLabel(dc, mm(15), mm(196), u"Letter Gothic", mm(3), FW_NORMAL, false, 0, u"Letter Gothic 8 pt");
  SetTextColor(dc, RGB(0, 90, 180));
  DrawLabel(dc, mm(15), mm(206), u"Helvetica", mm(5), FW_BOLD, false, 0, u"Helvetica bold in colour");
  DrawLabel(dc, mm(185), mm(260), u"CG Times", mm(5), FW_NORMAL, false, 900, u"A rotated line");

  // Text in TrueType faces the printer does not have: downloaded as soft
  // fonts, accented letters made of several glyphs included.
  SetTextColor(dc, RGB(0, 0, 0));
  DrawLabel(dc, mm(15), mm(220), u"DejaVu Sans", mm(5), FW_NORMAL, false, 0, u"DejaVu Sans: caf\u00E9 \u00E0 la cr\u00E8me");
  DrawLabel(dc, mm(15), mm(230), u"Liberation Serif", mm(5), FW_NORMAL, false, 0, u"Liberation Serif: na\u00EFve r\u00E9sum\u00E9");
  SetTextColor(dc, RGB(160, 0, 90));
  DrawLabel(dc, mm(15), mm(240), u"Liberation Sans", mm(4), FW_BOLD, false, 0, u"Liberation Sans bold: \u00C9t\u00E9");
  // A TrueType line turned by 45 degrees: an outline font turned by the
  // printer, or glyph bitmaps turned here, as the printer allows.
  SetTextColor(dc, RGB(0, 0, 0));
  DrawLabel(dc, mm(120), mm(270), u"DejaVu Sans", mm(5), FW_NORMAL, false, 450, u"Turned TrueType");
}

HDC CreatePrinterDC(const std::u16string &printer, std::string &log, const DevModeEdit &edit) {
  std::vector<BYTE> dm = PrinterDevMode(printer);
  if (dm.empty()) {
    Failed("DocumentPropertiesW", log);
    return nullptr;
  }
  // The edit must come before CreateDCW, which takes the settings from this buffer. The caller has
  // to delete the DC it gets.
  if (edit) edit(dm);
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
  if (!dc) Failed("CreateDCW", log);
  return dc;
}

bool ParseLayout(const std::string &name, Layout &layout) {
  static const char *const kNup[] = {"1up", "2up", "4up", "6up", "8up", "9up", "16up"};
  // Works on a copy, so an unknown name leaves the caller's layout as it was. A known one replaces
  // the earlier layout choice but keeps duplex, so the two parsers can run in either order.
  Layout l = layout;
  l.named = true;
  l.nupChoice = 0;
  l.booklet = false;
  l.posterSheets = 0;
  bool known = false;
  for (int i = 0; i < 7 && !known; ++i)
    if (name == kNup[i]) {
      // LayoutEdit uses this index in kGrid, so both tables must keep the same order: "6up" gives
      // 3, the row of 6 pages in 2 by 3.
      l.nupChoice = i;
      known = true;
    }
  if (name == "booklet") l.booklet = known = true;
  for (int sheets : {2, 4, 9})
    if (name == "poster" + std::to_string(sheets)) {
      l.posterSheets = sheets;
      known = true;
    }
  if (known) layout = l;
  return known;
}

bool ParseDuplex(const std::string &name, Layout &layout) {
  if (name == "none") layout.duplex = DMDUP_SIMPLEX;
  else if (name == "long") layout.duplex = DMDUP_VERTICAL;
  else if (name == "short") layout.duplex = DMDUP_HORIZONTAL;
  else return false;
  return true;
}

DevModeEdit LayoutEdit(const Layout &layout) {
  // Capturing by value lets the edit outlive the caller's Layout. A DEVMODE too short for the
  // driver's structure is left untouched, duplex included.
  return [layout](std::vector<BYTE> &dm) {
    if (dm.size() < sizeof(qxpt::DriverDevMode)) return;
    auto *d = reinterpret_cast<qxpt::DriverDevMode *>(dm.data());
    if (layout.duplex) {
      d->pub.dmDuplex = layout.duplex;
      d->pub.dmFields |= DM_DUPLEX;
    }
    // The layout lives in the PCL driver's private part; another driver's
    // DEVMODE keeps its own.
    if (!layout.named || d->pub.dmDriverExtra != qxpt::kDevModePrivateSize) return;
    static const INT kGrid[7][3] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
    d->priv.nupChoice = layout.nupChoice;
    d->priv.pagesPerSheet = kGrid[layout.nupChoice][0];
    d->priv.nupGridFirst = kGrid[layout.nupChoice][1];
    d->priv.nupGridSecond = kGrid[layout.nupChoice][2];
    // Booklet takes precedence, though ParseLayout does not set both. For either one it leaves
    // nupChoice at 0, a grid of one page.
    d->priv.pageLayoutMode = layout.booklet ? 1 : layout.posterSheets ? 2 : 0;
    if (layout.posterSheets) {
      d->priv.posterSheetCount = layout.posterSheets;
      d->priv.posterEnlargement = layout.posterSheets == 4 ? 1 : layout.posterSheets == 9 ? 2 : 0;
    }
  };
}

int SheetsPerPage(const Layout &layout) { return layout.posterSheets ? layout.posterSheets : 1; }

unsigned PrintTestPage(const std::u16string &printer, int pages, std::string &log, const Progress &progress,
                       const Layout &layout) {
  HDC dc = CreatePrinterDC(printer, log, LayoutEdit(layout));
  if (!dc) return GetLastError() ? GetLastError() : ERROR_CAN_NOT_COMPLETE;
  unsigned result = 0;
  DOCINFOW doc{sizeof(DOCINFOW), u"Test page", nullptr, nullptr, 0};
  if (StartDocW(dc, &doc) <= 0) {
    result = Failed("StartDocW", log);
  } else {
    // A nonzero result ends both loops. Two pages on "poster4" make eight StartPage and EndPage
    // pairs but two progress calls, one after the last sheet of each page.
    for (int page = 0; page < pages && !result; ++page) {
      for (int sheet = 0; sheet < SheetsPerPage(layout) && !result; ++sheet) {
        if (StartPage(dc) <= 0) {
          result = Failed("StartPage", log);
          break;
        }
        DrawTestPage(dc);
        if (EndPage(dc) <= 0) result = Failed("EndPage", log);
      }
      if (!result && progress) progress(page + 1, pages);
    }
    // The failing call's error is already in result, so AbortDoc cannot replace it.
    if (result) AbortDoc(dc);
    else if (EndDoc(dc) <= 0) result = Failed("EndDoc", log);
  }
  DeleteDC(dc);
  return result;
}

} // namespace qxtestpage
