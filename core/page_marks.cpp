// The marks drawn onto every page at its end with ordinary GDI calls: the
// watermark (text, optional frame, one of seven places or tiled over the
// page) between the renderer's watermark escapes, and the protection stamp
// filled with a dither pattern. Sines come from an integer table so that the
// placement is the same on every system.
#include <algorithm>
#include <cmath>
#include <vector>
#include "number_text.h"
#include "print_time.h"
#include "private_escapes.h"

namespace qxpt {

const SHORT kSineTable[91] = {
    0, 175, 349, 523, 698, 872, 1045, 1219, 1392, 1564,  // 0-9
    1736, 1908, 2079, 2250, 2419, 2588, 2756, 2924, 3090, 3256,  // 10-19
    3420, 3584, 3746, 3907, 4067, 4226, 4384, 4540, 4695, 4848,  // 20-29
    5000, 5150, 5299, 5446, 5592, 5736, 5878, 6018, 6157, 6293,  // 30-39
    6428, 6561, 6691, 6820, 6947, 7071, 7193, 7314, 7431, 7547,  // 40-49
    7660, 7771, 7880, 7986, 8090, 8192, 8290, 8387, 8480, 8572,  // 50-59
    8660, 8746, 8829, 8910, 8988, 9063, 9135, 9205, 9272, 9336,  // 60-69
    9397, 9455, 9511, 9563, 9613, 9659, 9703, 9744, 9781, 9816,  // 70-79
    9848, 9877, 9903, 9925, 9945, 9962, 9976, 9986, 9994, 9998,  // 80-89
    10000  // 90
};

void MakeStampPattern(int level, BYTE *pattern) {
  static const BYTE kIndex[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  for (int row = 0; row < 8; ++row) {
    BYTE bits = 0;
    if (level >= 0 && level <= 63)
      for (int x = 0; x < 8; ++x)
        if (kIndex[row][x] >= level) bits |= BYTE(0x80 >> x);
    pattern[row * 2] = bits;
    pattern[row * 2 + 1] = 0;
  }
}

namespace {

constexpr int kTiled = 7;

// A product such as "h s": the value times a table sine, divided by itself.
// Sums of such products are divided as a whole. Wide texts at high
// resolutions pass the 32-bit range before the division.
int Mul(int value, int sine) { return int(LONGLONG(value) * sine / 10000); }
int Sum(int a, int sineA, int b, int sineB) { return int((LONGLONG(a) * sineA + LONGLONG(b) * sineB) / 10000); }

int IntSqrt(long long v) {
  if (v <= 0) return 0;
  auto r = static_cast<long long>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return int(r);
}

// An angle with the sine and cosine of its fold into 0..90.
struct Angle {
  int a, s, c;
  bool FirstFamily() const { return (a >= 0 && a <= 90) || a < -90; }
};

Angle Fold(int a) {
  a = std::clamp(a, -180, 180);
  const int t = a < -90 ? a + 180 : a < 0 ? -a : a <= 90 ? a : 180 - a;
  return Angle{a, kSineTable[t], kSineTable[90 - t]};
}

// The rotated text: its bounding box and the reference point (bottom left
// of the unrotated text) from the box's top-left corner.
struct TextBox {
  int bw, bh, rx, ry;
};

TextBox BoxOf(const Angle &g, int w, int h) {
  TextBox b{Sum(w, g.c, h, g.s), Sum(h, g.c, w, g.s), 0, 0};
  if (g.a >= 0 && g.a <= 90) {
    b.rx = Mul(h, g.s);
    b.ry = b.bh;
  } else if (g.a > 90) {
    b.rx = b.bw;
    b.ry = Mul(w, g.s);
  } else if (g.a >= -90) {
    b.ry = Mul(h, g.c);
  } else {
    b.rx = Mul(w, g.c);
  }
  return b;
}

// The sheet as the printer describes it, with the model's margins.
struct Page {
  int pw, ph;  // physical size
  int LM, TM;  // margins from the sheet's edge
  int ml, mt;  // margins inside the printable area
  int PW, PH;  // printable size
};

Page PageOf(HDC hdc, int r, SHORT marginX, SHORT marginY) {
  POINT offset{}, size{};
  Escape(hdc, GETPRINTINGOFFSET, 0, nullptr, &offset);
  Escape(hdc, GETPHYSPAGESIZE, 0, nullptr, &size);
  Page p{};
  p.pw = size.x;
  p.ph = size.y;
  p.LM = std::max<int>(offset.x, r * marginX / 300);
  p.TM = std::max<int>(offset.y, r * marginY / 300);
  p.ml = p.LM - offset.x;
  p.mt = p.TM - offset.y;
  p.PW = p.pw - 2 * offset.x;
  p.PH = p.ph - 2 * offset.y;
  return p;
}

// Side of a position on one axis: 0 near (left, top), 1 centre, 2 far.
int HorizontalSide(int position) {
  switch (position) {
  case 0: case 4: return 0;
  case 2: case 6: return 2;
  default: return 1;
  }
}
int VerticalSide(int position) {
  switch (position) {
  case 0: case 1: case 2: return 0;
  case 4: case 5: case 6: return 2;
  default: return 1;
  }
}

int BoxStart(int side, int box, int margin, int printable) {
  return side == 0 ? margin : side == 2 ? printable - box - margin : printable / 2 - box / 2;
}

// Whether the offset d pushes a box of size b off a sheet of size p.
bool PushedOff(int side, int d, int b, int margin, int p) {
  if (side == 1) return std::abs(d) > b / 2 + p / 2;
  const int toward = side == 0 ? b + margin : p - margin, away = side == 0 ? p - margin : b + margin;
  return (d < 0 && toward < -d) || (d > 0 && away < d);
}

// Where a box of (bx, by) goes at a position; onPage false when the offsets
// push it off the sheet.
struct Spot {
  int left, top, dx, dy;
  bool onPage;
};

Spot Place(const Page &p, int position, int bx, int by, int xOffset, int yOffset, int r) {
  Spot s{};
  s.dx = SHORT(r * xOffset / 72);
  s.dy = SHORT(r * yOffset / 72);
  const int hs = HorizontalSide(position), vs = VerticalSide(position);
  s.left = BoxStart(hs, bx, p.ml, p.PW);
  s.top = BoxStart(vs, by, p.mt, p.PH);
  s.onPage = !PushedOff(hs, s.dx, bx, p.LM, p.pw) && !PushedOff(vs, s.dy, by, p.TM, p.ph);
  return s;
}

// The text cell of one copy: P, P + up, P + up + adv, P + adv, with y down.
struct Cell {
  POINT up, adv;
};

Cell CellOf(const Angle &g, int w, int h) {
  const int hs = Mul(h, g.s), hc = Mul(h, g.c), ws = Mul(w, g.s), wc = Mul(w, g.c);
  if (g.a >= 0 && g.a <= 90) return Cell{{-hs, -hc}, {wc, -ws}};
  if (g.a > 90) return Cell{{-hs, hc}, {-wc, -ws}};
  if (g.a >= -90) return Cell{{hs, -hc}, {wc, ws}};
  return Cell{{hs, hc}, {-wc, ws}};
}

bool CellMeetsPage(POINT p, const Cell &cell, const Page &page) {
  const POINT corners[4] = {p, {p.x + cell.up.x, p.y + cell.up.y},
                            {p.x + cell.up.x + cell.adv.x, p.y + cell.up.y + cell.adv.y},
                            {p.x + cell.adv.x, p.y + cell.adv.y}};
  LONG l = p.x, t = p.y, r = p.x, b = p.y;
  for (const POINT &c : corners) {
    l = std::min(l, c.x);
    r = std::max(r, c.x);
    t = std::min(t, c.y);
    b = std::max(b, c.y);
  }
  return l < page.pw && r > 0 && t < page.ph && b > 0;
}

// The reference points of the tiled copies whose cells meet the sheet.
std::vector<POINT> Lattice(const Angle &g, const Cell &cell, const Page &page) {
  const POINT minusUp{-cell.up.x, -cell.up.y}, minusAdv{-cell.adv.x, -cell.adv.y};
  POINT row, column;
  int S, R;
  if (g.a >= 0 && g.a <= 90) row = minusUp, column = cell.adv, S = g.s, R = g.c;
  else if (g.a > 90) row = minusAdv, column = minusUp, S = g.c, R = g.s;
  else if (g.a >= -90) row = cell.adv, column = cell.up, S = g.c, R = g.s;
  else row = cell.up, column = minusAdv, S = g.s, R = g.c;
  auto length = [](POINT v) {
    int n = IntSqrt(LONGLONG(v.x) * v.x + LONGLONG(v.y) * v.y);
    return n ? n : 1;
  };
  const int Lr = length(row), Lc = length(column);
  const int lastRow = (Mul(page.PW, S) + Mul(page.PH, R)) / Lr + 1;
  const int firstColumn = -(Mul(page.PH, S) / Lc) - 1, lastColumn = Mul(page.PW, R) / Lc + 1;
  std::vector<POINT> points;
  for (int i = 0; i <= lastRow; ++i)
    for (int j = firstColumn; j <= lastColumn; ++j) {
      POINT p{i * row.x + j * column.x, i * row.y + j * column.y};
      if (CellMeetsPage(p, cell, page)) points.push_back(p);
    }
  return points;
}

// The device context set up for a mark, put back as it came on destruction.
class MarkContext {
public:
  MarkContext(HDC hdc, COLORREF colour) : hdc_(hdc) {
    GetWindowExtEx(hdc, &windowExt_);
    GetViewportExtEx(hdc, &viewportExt_);
    text_ = SetTextColor(hdc, colour);
    back_ = SetBkColor(hdc, RGB(255, 255, 255));
    align_ = SetTextAlign(hdc, TA_BOTTOM);
    bkMode_ = SetBkMode(hdc, TRANSPARENT);
    rop2_ = SetROP2(hdc, R2_MASKPEN);
    mapMode_ = SetMapMode(hdc, MM_TEXT);
    SetWindowOrgEx(hdc, 0, 0, &windowOrg_);
    SetViewportOrgEx(hdc, 0, 0, &viewportOrg_);
  }
  ~MarkContext() {
    if (font_) {
      SelectObject(hdc_, oldFont_);
      DeleteObject(font_);
    }
    SetTextColor(hdc_, text_);
    SetBkColor(hdc_, back_);
    SetBkMode(hdc_, bkMode_);
    if (mapMode_) SetMapMode(hdc_, mapMode_);
    SetTextAlign(hdc_, align_);
    SetWindowExtEx(hdc_, windowExt_.cx, windowExt_.cy, nullptr);
    SetViewportExtEx(hdc_, viewportExt_.cx, viewportExt_.cy, nullptr);
    SetWindowOrgEx(hdc_, windowOrg_.x, windowOrg_.y, nullptr);
    SetViewportOrgEx(hdc_, viewportOrg_.x, viewportOrg_.y, nullptr);
    SetROP2(hdc_, rop2_);
  }
  MarkContext(const MarkContext &) = delete;
  MarkContext &operator=(const MarkContext &) = delete;

  // The mark's font, selected until the context is put back. Angles that are
  // multiples of 90 get one tenth of a degree more.
  void UseFont(int r, int size, int angle, LONG weight, BYTE italic, BYTE charSet, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = SHORT(-(r * size / 72));
    lf.lfEscapement = lf.lfOrientation = angle * 10 + (angle % 90 == 0 ? 1 : 0);
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    CopyText(lf.lfFaceName, LF_FACESIZE, face ? face : TEXT(""));
    font_ = CreateFontIndirectW(&lf);
    if (font_) oldFont_ = SelectObject(hdc_, font_);
  }
  // Width and height of a text; with a trailing blank's width when asked.
  SIZE Measure(LPCWSTR text, bool blank) const {
    SIZE size{}, space{};
    GetTextExtentPointW(hdc_, text, lstrlenW(text), &size);
    if (blank && GetTextExtentPointW(hdc_, TEXT(" "), 1, &space)) size.cx += space.cx;
    return size;
  }

private:
  HDC hdc_;
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  COLORREF text_, back_;
  UINT align_;
  int bkMode_, rop2_, mapMode_;
  SIZE windowExt_{}, viewportExt_{};
  POINT windowOrg_{}, viewportOrg_{};
};

// The clip narrowed to the sheet; the rectangle it had comes back on
// destruction.
class PageClip {
public:
  PageClip(HDC hdc, const Page &page) : hdc_(hdc) {
    GetClipBox(hdc, &saved_);
    Select(RECT{0, 0, page.pw, page.ph});
  }
  ~PageClip() { Select(saved_); }
  PageClip(const PageClip &) = delete;
  PageClip &operator=(const PageClip &) = delete;

private:
  void Select(const RECT &r) {
    HRGN region = CreateRectRgnIndirect(&r);
    if (!region) return;
    SelectClipRgn(hdc_, region);
    DeleteObject(region);
  }
  HDC hdc_;
  RECT saved_{};
};

// Glyph indices of a text, at most room of them.
std::vector<WCHAR> GlyphsOf(HDC hdc, LPCWSTR text, int room) {
  std::vector<WCHAR> glyphs(size_t(room), 0);
  GCP_RESULTSW gcp{};
  gcp.lStructSize = sizeof gcp;
  gcp.lpGlyphs = glyphs.data();
  gcp.nGlyphs = UINT(room);
  if (!GetCharacterPlacementW(hdc, text, std::min(lstrlenW(text), room), 0, &gcp, 0)) gcp.nGlyphs = 0;
  glyphs.resize(std::min<size_t>(gcp.nGlyphs, size_t(room)));
  return glyphs;
}

void GlyphsAt(HDC hdc, POINT p, const std::vector<WCHAR> &glyphs) {
  ExtTextOutW(hdc, p.x, p.y, ETO_GLYPH_INDEX, nullptr, glyphs.data(), UINT(glyphs.size()), nullptr);
}

// One copy of the text filled with the selected brush.
void FilledGlyphsAt(HDC hdc, POINT p, const std::vector<WCHAR> &glyphs) {
  BeginPath(hdc);
  GlyphsAt(hdc, p, glyphs);
  EndPath(hdc);
  FillPath(hdc);
}

// A rectangle of w x h turned by the angle, each corner on one side of its
// bounding box (bw x bh) whose top-left corner is at (x, y).
void TurnedRectangle(HDC hdc, int x, int y, const Angle &g, int w, int h, int bw, int bh) {
  POINT c[4];
  if (g.FirstFamily()) {
    c[0] = {Mul(h, g.s), bh};
    c[1] = {bw, Mul(h, g.c)};
    c[2] = {Mul(w, g.c), 0};
    c[3] = {0, Mul(w, g.s)};
  } else {
    c[0] = {Mul(h, g.s), 0};
    c[1] = {bw, Mul(w, g.s)};
    c[2] = {Mul(w, g.c), bh};
    c[3] = {0, Mul(h, g.c)};
  }
  MoveToEx(hdc, x + c[0].x, y + c[0].y, nullptr);
  for (int i = 1; i <= 4; ++i) LineTo(hdc, x + c[i % 4].x, y + c[i % 4].y);
}

// The sizes of the watermark's frames.
struct Frames {
  int fw, fh, fbw, fbh;      // the frame round the text and its box
  int ofw, ofh, obw, obh;    // the outer frame of the double frame and its box
  int diameter;              // the circle's
};

Frames FramesOf(const Angle &g, int w, int h, int pixelHeight) {
  Frames f{};
  f.fh = h * 120 / 100;
  f.fw = w + 2 * (f.fh - h);
  f.ofh = f.fh + pixelHeight / 8;
  f.ofw = f.fw + pixelHeight / 8;
  f.fbw = Sum(f.fh, g.s, f.fw, g.c);
  f.fbh = Sum(f.fh, g.c, f.fw, g.s);
  f.obw = Sum(f.ofw, g.c, f.ofh, g.s);
  f.obh = Sum(f.ofh, g.c, f.ofw, g.s);
  f.diameter = IntSqrt(LONGLONG(w) * w + LONGLONG(h) * h);
  return f;
}

void DrawFrame(HDC hdc, int frame, int x, int y, const Angle &g, const Frames &f, COLORREF colour, int width) {
  if (frame < 1 || frame > 3) return;
  HPEN pen = CreatePen(PS_SOLID, frame == 3 ? width / 2 : width, colour);
  if (!pen) return;
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  if (frame == 1) {
    // The circle is an outline: the brush the application left must not fill it.
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Ellipse(hdc, x, y, x + f.diameter, y + f.diameter);
    SelectObject(hdc, oldBrush);
  } else if (frame == 2) {
    TurnedRectangle(hdc, x, y, g, f.fw, f.fh, f.fbw, f.fbh);
  } else {
    TurnedRectangle(hdc, x, y, g, f.ofw, f.ofh, f.obw, f.obh);
    TurnedRectangle(hdc, x + (f.obw - f.fbw) / 2, y + (f.obh - f.fbh) / 2, g, f.fw, f.fh, f.fbw, f.fbh);
  }
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
}

void SendMarkEscape(HDC hdc, int code) { ExtEscape(hdc, code, 0, nullptr, 0, nullptr); }

} // namespace

void DrawPageWatermark(HDC hdc, LPCWSTR watermarkName, WORD *flagWord, int target, int drawingResolution,
                       int penResolution, SHORT marginX, SHORT marginY, LPCWSTR stampText,
                       const BYTE *devModePrivate) {
  const WORD flags = flagWord ? *flagWord : 0;
  if (target == 0 && (flags & 2)) return;
  WatermarkDefinition wm{};
  if (!ReadWatermarkDefinition(&wm, watermarkName ? watermarkName : TEXT("")) && devModePrivate)
    WatermarkFromDevMode(&wm, watermarkName ? watermarkName : TEXT(""), devModePrivate);
  if (flags == 0) return;
  const int r = drawingResolution;
  MarkContext context(hdc, wm.colour);
  if ((wm.value16 & 0xF) && stampText) CopyText(wm.text, 64, stampText);
  context.UseFont(r, wm.fontSize, wm.angle, LONG(wm.fontWeight), wm.italic, wm.charSet, wm.fontFace);

  const int position = wm.value14;
  const bool tiled = position == kTiled;
  const int frame = tiled ? 0 : wm.value15;
  const SIZE extent = context.Measure(wm.text, tiled);
  const int w = extent.cx, h = extent.cy;
  const Angle g = Fold(wm.angle);
  const TextBox text = BoxOf(g, w, h);
  const Frames f = FramesOf(g, w, h, r * wm.fontSize / 72);
  int bx = text.bw, by = text.bh;
  if (frame == 1) bx = by = f.diameter;
  else if (frame == 2) bx = f.fbw, by = f.fbh;
  else if (frame == 3) bx = f.obw, by = f.obh;

  const Page page = PageOf(hdc, r, marginX, marginY);
  const Spot spot = tiled ? Spot{0, 0, 0, 0, true} : Place(page, position, bx, by, wm.xOffset, wm.yOffset, r);
  if (!spot.onPage) return;

  PageClip clip(hdc, page);
  SendMarkEscape(hdc, DRVESC_WATERMARKBEGIN);
  SendMarkEscape(hdc, DRVESC_FRAMEBEGIN);
  DrawFrame(hdc, frame, spot.left + spot.dx, spot.top + spot.dy, g, f, wm.colour,
            penResolution * (wm.fontSize / 4) / 300);
  SendMarkEscape(hdc, DRVESC_FRAMEEND);
  if (wm.text[0]) {
    const std::vector<WCHAR> glyphs = GlyphsOf(hdc, wm.text, 64);
    if (!tiled) {
      GlyphsAt(hdc, POINT{spot.left + spot.dx + bx / 2 - text.bw / 2 + text.rx,
                          spot.top + spot.dy + by / 2 - text.bh / 2 + text.ry},
               glyphs);
    } else if (HBRUSH brush = CreateSolidBrush(wm.colour)) {
      HGDIOBJ oldBrush = SelectObject(hdc, brush);
      for (POINT p : Lattice(g, CellOf(g, w, h), page)) FilledGlyphsAt(hdc, p, glyphs);
      SelectObject(hdc, oldBrush);
      DeleteObject(brush);
    }
  }
  SendMarkEscape(hdc, DRVESC_WATERMARKEND);
}

void DrawProtectStamp(HDC hdc, int resolution, SHORT marginX, SHORT marginY) {
  const ProtectInfo *info = g_currentProtectInfo;
  if (!info || !info->stampText || !info->stampText[0]) return;
  const int r = resolution;
  MarkContext context(hdc, info->colour);
  context.UseFont(r, info->fontSize, std::clamp<int>(info->angle, -180, 180), info->weight, info->italic,
                     info->charSet, info->fontFace);
  const bool tiled = info->position == kTiled;
  const SIZE extent = context.Measure(info->stampText, tiled);
  const int w = extent.cx;
  int h = extent.cy;
  if (tiled && info->linePitch < 0) h *= -info->linePitch;
  else if (tiled && info->linePitch > 0) h = SHORT(r * info->linePitch / 72);
  const Angle g = Fold(info->angle);
  const TextBox text = BoxOf(g, w, h);
  const Cell cell = CellOf(g, w, h);
  const Page page = PageOf(hdc, r, marginX, marginY);
  const Spot spot = tiled ? Spot{0, 0, 0, 0, true}
                          : Place(page, info->position, text.bw, text.bh, info->xOffset, info->yOffset, r);
  if (!spot.onPage) return;

  BYTE pattern[16];
  MakeStampPattern(info->density * 64 / 100, pattern);
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, pattern);
  HBRUSH brush = bitmap ? CreatePatternBrush(bitmap) : nullptr;
  if (bitmap) DeleteObject(bitmap);
  if (!brush) return;
  HGDIOBJ oldBrush = SelectObject(hdc, brush);
  {
    PageClip clip(hdc, page);
    const std::vector<WCHAR> glyphs = GlyphsOf(hdc, info->stampText, 1024);
    if (tiled) {
      for (POINT p : Lattice(g, cell, page)) FilledGlyphsAt(hdc, p, glyphs);
    } else {
      const POINT p{spot.left + spot.dx + text.rx, spot.top + spot.dy + text.ry};
      if (CellMeetsPage(p, cell, page)) FilledGlyphsAt(hdc, p, glyphs);
    }
  }
  SelectObject(hdc, oldBrush);
  DeleteObject(brush);
}

} // namespace qxpt
