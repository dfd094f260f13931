// Shared internals of GDI: object table, bitmaps and pixel formats, regions,
// device contexts and the software rasteriser they draw with.
#pragma once
#include "internal.h"
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat::gdi {

// ---- objects ----------------------------------------------------------------
struct Obj {
  explicit Obj(DWORD t) : type(t) {}
  virtual ~Obj() = default;
  DWORD type;        // OBJ_*
  bool stock = false;
};
using ObjPtr = std::shared_ptr<Obj>;

// Objects in the handle table other than stock objects.
size_t LiveObjectCount();
// Enters an object in the handle table; the handle is the object's address.
HGDIOBJ Register(ObjPtr obj);
// The object behind a handle (any type when type is 0) or null.
ObjPtr Lookup(HGDIOBJ h, DWORD type = 0);
template <class T> std::shared_ptr<T> LookupAs(HGDIOBJ h, DWORD type) {
  return std::static_pointer_cast<T>(Lookup(h, type));
}
void Unregister(HGDIOBJ h);

struct Pen : Obj {
  Pen() : Obj(OBJ_PEN) {}
  UINT style = PS_SOLID;
  INT width = 0;
  COLORREF color = 0;
  bool dcPen = false;  // the DC_PEN stock object: colour from the DC
};

struct Bitmap;
struct Brush : Obj {
  Brush() : Obj(OBJ_BRUSH) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;
  std::shared_ptr<Bitmap> pattern;  // own copy of the pattern
  bool dcBrush = false;             // the DC_BRUSH stock object
};

struct Palette : Obj {
  Palette() : Obj(OBJ_PAL) {}
  std::vector<PALETTEENTRY> entries;
};
std::shared_ptr<Palette> DefaultPalette();
// The index of the colour nearest to c (the first of equally near ones)
// among n colours; colour(i) gives entry i as a COLORREF.
template <class Colour> UINT NearestOf(size_t n, Colour colour, COLORREF c) {
  UINT best = 0;
  long bestD = -1;
  for (size_t i = 0; i < n; ++i) {
    COLORREF e = colour(i);
    long dr = long(GetRValue(e)) - GetRValue(c), dg = long(GetGValue(e)) - GetGValue(c),
         db = long(GetBValue(e)) - GetBValue(c);
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = UINT(i);
      if (d == 0) break;
    }
  }
  return best;
}
UINT NearestIndex(const std::vector<PALETTEENTRY> &entries, COLORREF c);

struct Font : Obj {
  Font() : Obj(OBJ_FONT) {}
  LOGFONTW lf{};
};

// ---- bitmaps -----------------------------------------------------------------
// A pixel of a row in a packed format of bpp bits (values as Bitmap::Get).
uint32_t RowPixel(const uint8_t *row, int bpp, int x);
void SetRowPixel(uint8_t *row, int bpp, int x, uint32_t v);
struct Bitmap : Obj {
  Bitmap() : Obj(OBJ_BITMAP) {}
  int width = 0, height = 0, bpp = 1;
  int stride = 0;
  bool topDown = true;
  bool dib = false;                 // a DIB section (colour table decides 1-bit colours)
  std::vector<uint8_t> storage;
  std::vector<RGBQUAD> colors;      // for bpp <= 8
  DWORD masks[3] = {0, 0, 0};       // BI_BITFIELDS masks of a 16/32-bit DIB section
  DWORD compression = BI_RGB;
  void *selectedIn = nullptr;       // the DC holding it, if any

  uint8_t *Row(int y) { return storage.data() + size_t(topDown ? y : height - 1 - y) * stride; }
  const uint8_t *Row(int y) const { return storage.data() + size_t(topDown ? y : height - 1 - y) * stride; }
  bool Mono() const { return bpp == 1 && !dib; }
  // Raw pixel values in the bitmap's own format: colour index for <= 8 bits,
  // 0x00RRGGBB for 24/32 bits, 5-5-5 for 16 bits.
  uint32_t Get(int x, int y) const;
  void Set(int x, int y, uint32_t v);
  uint32_t ValueMask() const;
  COLORREF ToColor(uint32_t v) const;
  uint32_t FromColor(COLORREF c) const;  // nearest pixel value
};
using BitmapPtr = std::shared_ptr<Bitmap>;
// A new bitmap; DDB rows are word aligned, DIB rows dword aligned. Null on a bad size.
BitmapPtr MakeBitmap(int width, int height, int bpp, bool dib, bool topDown = true);
std::vector<RGBQUAD> DefaultColors(int bpp);
// The 1x1 monochrome bitmap every new memory DC holds.
BitmapPtr StockBitmap();
// Reads a packed DIB (header, colours, bits) into a new DIB-section-like
// bitmap; with bits null the bits follow the colours. The caller's buffers
// are taken as large as the header says: the calls that pass them give no size.
BitmapPtr BitmapFromPackedDib(const BITMAPINFO *bmi, const void *bits, UINT usage, const Palette *pal);
// The same for a packed DIB of size bytes (a bitmap resource), bits included:
// nothing past them is read, and a DIB they do not hold is refused.
BitmapPtr BitmapFromPackedDibWithin(const BITMAPINFO *bmi, size_t size, UINT usage, const Palette *pal);
// StretchDIBits of a packed DIB (header, colours, bits) read within its
// `size` bytes: one whose header claims more is not drawn (0).
INT StretchPackedDibWithin(HDC hdc, INT xDest, INT yDest, INT wDest, INT hDest, INT xSrc, INT ySrc, INT wSrc,
                           INT hSrc, const BITMAPINFO *packed, size_t size, DWORD rop);
int DibStride(int width, int bpp);

// ---- regions -----------------------------------------------------------------
struct Span { int x0, x1; };
struct Band {
  int y0, y1;
  std::vector<Span> spans;
};
struct Rgn {
  std::vector<Band> bands;  // sorted, disjoint, no empty bands
  static Rgn FromRect(int l, int t, int r, int b);
  static Rgn Combine(const Rgn &a, const Rgn &b, int mode);
  // Builds from one span list per row starting at y0.
  static Rgn FromRows(int y0, const std::vector<std::vector<Span>> &rows);
  bool Empty() const { return bands.empty(); }
  RECT Box() const;
  int Complexity() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  bool Contains(int x, int y) const;
  const Band *BandAt(int y) const;
  void Offset(int dx, int dy);
  std::vector<RECT> Rects() const;
  bool operator==(const Rgn &o) const;
};
struct PointF { double x, y; };
// Pixels whose centres lie inside the polygons (ALTERNATE or WINDING).
Rgn PolygonRgn(const std::vector<std::vector<PointF>> &polys, int fillMode);
// Pixels whose centres lie in the box (l, t, r, b) with corners rounded by
// an ellipse of cw x ch (the whole box for an ellipse).
Rgn RoundShapeRgn(int l, int t, int r, int b, double cw, double ch);

struct Region : Obj {
  Region() : Obj(OBJ_REGION) {}
  Rgn rgn;
};

// ---- device contexts ----------------------------------------------------------
struct PathFigure {
  std::vector<PointF> pts;  // device coordinates
  bool closed = false;
};

struct DCState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  BitmapPtr bitmap;
  std::shared_ptr<Palette> palette;
  COLORREF text = 0, bk = 0xFFFFFF, dcBrush = 0xFFFFFF, dcPen = 0;
  INT bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFill = ALTERNATE, stretch = BLACKONWHITE;
  UINT align = 0;
  INT charExtra = 0;
  INT mapMode = MM_TEXT;
  POINT wOrg{0, 0}, vOrg{0, 0};
  SIZE wExt{1, 1}, vExt{1, 1};
  POINT cur{0, 0};
  POINT brushOrg{0, 0};
  std::optional<Rgn> clip;  // device coordinates
};

struct Caps {
  int horzRes = 1280, vertRes = 1024, bitsPixel = 32, logPixelsX = 96, logPixelsY = 96;
  int technology = DT_RASDISPLAY;
  int sizePalette = 0;
  int physWidth = 0, physHeight = 0, physOffX = 0, physOffY = 0;
  bool palette = false;
};

struct DC;
struct BltSource;
// Drawing of a DC that is not rasterised by GDI itself: a printer DC hands
// each call (device coordinates, the DC's state at the time) to its device.
struct DrawSink {
  virtual ~DrawSink() = default;
  // Figures stroked with the pen and/or filled with the brush of the DC.
  virtual bool Figures(DC &dc, const std::vector<PathFigure> &figs, bool fill, bool stroke) = 0;
  virtual bool FillRegion(DC &dc, const Rgn &rgn, const Brush *brush, bool useRop2) = 0;
  virtual bool Blt(DC &dc, int x, int y, int w, int h, const BltSource *src, DWORD rop) = 0;
  struct Text {
    LOGFONTW lf{};
    double height = 0, width = 0;     // device size asked of the font
    std::vector<UINT> glyphs;         // font glyph indices
    std::vector<PointF> origins;      // baseline origin of each glyph
    std::u16string chars;             // the text, when given as characters
    RECT box{};                       // the string's cell box
    std::vector<PointF> cell;         // the cell's corners when turned off the axes
    bool opaque = false;              // ETO_OPAQUE with a rectangle
    RECT opaqueRect{};
  };
  virtual bool DrawText(DC &dc, const Text &t) = 0;
  // Text in a font of the device itself; handled is false when the DC's font
  // is none of the device's, and the text goes the usual way.
  virtual bool DeviceText(DC &dc, PointF ref, UINT options, const RECT *opaque, const WCHAR *text, UINT count,
                          const INT *dx, bool &handled) = 0;
  virtual void Deleting(HDC hdc) = 0;  // DeleteDC, before the handle goes
};

struct DC : Obj {
  DC() : Obj(OBJ_MEMDC) {}
  std::shared_ptr<DrawSink> sink;
  DCState st;
  std::vector<DCState> saved;
  Caps caps;
  // A DC on a window draws into a surface: DC device point (0, 0) lands at
  // origin, and only the visible region (DC device coordinates) is touched.
  BitmapPtr surface;
  POINT origin{0, 0};
  std::optional<Rgn> visible;
  bool inPath = false, pathDone = false;
  std::vector<PathFigure> path;
  bool recording = false;
  std::vector<std::string> record;

  Bitmap *Target() { return surface ? surface.get() : st.bitmap.get(); }
  void Record(const std::string &line) { if (recording) record.push_back(line); }
};
using DCPtr = std::shared_ptr<DC>;
DCPtr DCFrom(HDC hdc);  // null and ERROR_INVALID_HANDLE when not a DC
// A DC drawing into surface (used for window and screen DCs): origin is where
// its device (0, 0) lies on the surface, visible the part it may touch.
HDC MakeSurfaceDC(BitmapPtr surface, POINT origin, const RECT &visible, const Caps &caps);
void SetSurfaceDCView(HDC hdc, POINT origin, const RECT &visible);

// A DC (or information context) on a printer through its driver; null with
// the last error set when the printer, its driver or the driver's PDEV fails.
HDC CreatePrinterDC(LPCWSTR driver, LPCWSTR device, const void *devmode, bool infoOnly);

// Coordinate transforms (logical <-> device).
POINT ToDevice(const DCState &s, int x, int y);
PointF ToDeviceF(const DCState &s, double x, double y);
POINT ToLogical(const DCState &s, int x, int y);
double ScaleX(const DCState &s, double v);
double ScaleY(const DCState &s, double v);
RECT ToDeviceRect(const DCState &s, int l, int t, int r, int b);  // normalised

// ---- rasteriser ---------------------------------------------------------------
uint32_t Rop2(int code, uint32_t p, uint32_t d);
uint32_t Rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d);
bool RopUsesSource(DWORD rop);
bool RopUsesPattern(DWORD rop);
COLORREF ResolveColor(const DC &dc, COLORREF c);  // PALETTEINDEX / PALETTERGB to RGB

// Where a call may draw: the target bitmap and the clip (DC device coordinates).
struct Canvas {
  Bitmap *bm = nullptr;
  POINT org{0, 0};
  Rgn clip;
  bool ok() const { return bm != nullptr; }
};
Canvas MakeCanvas(DC &dc);
// Brush colours per pixel in the target's format; transparent hatch
// background is reported as 'skip'.
struct BrushSource {
  bool none = true;
  uint32_t solid = 0;
  int w = 0, h = 0;
  std::vector<uint32_t> pat;
  std::vector<uint8_t> paint;  // 0 where the pixel is left alone
  POINT org{0, 0};
  bool At(int x, int y, uint32_t &v) const;
};
// Rows of the six 8 x 8 hatch patterns (HS_*), leftmost pixel in the high bit.
extern const uint8_t kHatch[6][8];
BrushSource MakeBrushSource(DC &dc, const Brush *brush, const Bitmap &target);
uint32_t PenValue(DC &dc, const Bitmap &target);
// Calls fn(x, y) for each pixel of rgn inside the canvas clip.
void ForEachPixel(const Canvas &c, const Rgn &rgn, const std::function<void(int, int)> &fn);
// Fills rgn (device coordinates) with the brush under the DC's ROP2 (or
// plain copy when useRop2 is false).
void FillRgnWith(DC &dc, Canvas &c, const Rgn &rgn, const Brush *brush, bool useRop2 = true);
void PaintRgnValue(DC &dc, Canvas &c, const Rgn &rgn, uint32_t value);  // pen colour, ROP2
// Pixels of a one-pixel line from a to b (b itself left out), in order.
void ThinLinePixels(POINT a, POINT b, const std::function<void(int, int)> &fn);
// Pixels within half of width w of the polylines, with round ends and joins.
Rgn WideLineRgn(const std::vector<std::vector<PointF>> &lines, int w, bool closed);
// Appends a cubic Bezier from p0 as line points (p0 itself left out).
void AppendBezier(std::vector<PointF> &out, PointF p0, PointF p1, PointF p2, PointF p3);
// Strokes device-space polylines with the current pen.
void StrokePolylines(DC &dc, Canvas &c, const std::vector<std::vector<PointF>> &lines, bool closed);
// Ternary raster operation over a device rectangle; src may be null.
struct BltSource {
  const Bitmap *bm = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // device rectangle in the source (w, h may be negative)
  COLORREF bk = 0xFFFFFF;          // background colour of the source DC
};
bool RasterOp(DC &dc, int x, int y, int w, int h, const BltSource *src, const Bitmap *mask, int mx, int my, DWORD rop);

// ---- fonts (gdi_font.cpp) --------------------------------------------------
struct GlyphRun;
std::shared_ptr<Font> StockFont(int index);

// Lock around the object table.
std::recursive_mutex &Mutex();
std::string Fmt(const char *fmt, ...);

} // namespace plat::gdi
