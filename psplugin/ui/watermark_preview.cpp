// The watermark preview of the Watermark dialog and the editor: the page in
// the proportions of the form and orientation, with the working watermark's
// text, colour, angle, frame and position.
#include "sheet_routines.h"
#include "text_routines.h"
#include "watermark.h"
#include <cmath>

namespace psui {
namespace {

// Draws a scaled page with the working watermark on it. PreviewPaperSize finds the page size from
// the form name, and DrawWatermarkPreview derives from it one scale, s, that also sizes the font
// and the offsets. Text and frames are measured as upright boxes, turned by Rotate into bounding
// boxes, and placed by the larger of these. Everything is painted in a memory bitmap and copied to
// the control in one step, so no half-drawn picture is seen.
constexpr WCHAR kJapanese0 = 0x65E5, kJapanese1 = 0x672C;

// sin d x 10000 for whole degrees, rounded.
INT Sine(INT d) {
  static const auto table = [] {
    struct T {
      INT v[91];
    } t{};
    for (int i = 0; i <= 90; ++i) t.v[i] = INT(std::lround(std::sin(i * 3.14159265358979323846 / 180.0) * 10000.0));
    return t;
  }();
  return table.v[d < 0 ? 0 : d > 90 ? 90 : d];
}
INT Cosine(INT d) { return Sine(90 - d); }

// Gives the root rounded down for v of zero or more, so 99 yields 9. The loops correct an estimate
// that floating point left one off.
INT IntSqrt(LONGLONG v) {
  LONGLONG r = LONGLONG(std::sqrt(double(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return INT(r);
}

struct Rotated {
  INT w, h;    // the box
  INT bw, bh;  // its rotated bounding box
};

// Expects d from 0 to 90. A box of 100 by 20 at 30 degrees gets a bounding box of 96 by 67.
Rotated Rotate(INT w, INT h, INT d) {
  return Rotated{w, h, (w * Cosine(d) + h * Sine(d)) / 10000, (w * Sine(d) + h * Cosine(d)) / 10000};
}

// The box's outline inside its bounding box at (x, y), each corner on one
// side. A rising box climbs to the right along its width, a falling one
// descends.
void DrawRotatedBox(HDC dc, INT x, INT y, const Rotated &r, INT d, bool rising) {
  // These are the horizontal and vertical shares of each side. For 100 by 20 at 30 degrees, ws is
  // 50, wc 86, hs 10 and hc 17.
  const INT ws = r.w * Sine(d) / 10000, wc = r.w * Cosine(d) / 10000, hs = r.h * Sine(d) / 10000,
            hc = r.h * Cosine(d) / 10000;
  POINT p[5];
  if (rising) {
    p[0] = {x, y + ws};
    p[1] = {x + wc, y};
    p[2] = {x + r.bw, y + hc};
    p[3] = {x + hs, y + r.bh};
  } else {
    p[0] = {x + r.bw, y + ws};
    p[1] = {x + hs, y};
    p[2] = {x, y + hc};
    p[3] = {x + wc, y + r.bh};
  }
  p[4] = p[0];
  Polyline(dc, p, 5);
}

// A form name is recognised by one to three characters at fixed positions, not by the whole name:
// L at 0 and t at 2 finds Letter. Sizes are portrait, in tenths of a millimetre.
struct PaperRow {
  WCHAR c0;
  INT at1;  // position of the second character tested, 0: none
  WCHAR c1;
  INT at2;
  WCHAR c2;
  INT w, h;
};

constexpr PaperRow kPapers[] = {
    {'A', 1, '4', 0, 0, 2100, 2970},          {'A', 1, '5', 0, 0, 1480, 2100},
    {'A', 1, '6', 0, 0, 1050, 1480},          {'B', 1, '5', 0, 0, 1820, 2570},
    {'C', 1, '5', 0, 0, 1620, 2290},          {'C', 1, 'o', 4, '1', 1050, 2410},
    {'C', 1, 'o', 4, '9', 980, 2250},         {'D', 1, 'L', 0, 0, 970, 2200},
    {'E', 1, 'x', 0, 0, 1840, 2660},          {'M', 1, 'o', 0, 0, 856, 1905},
    {'L', 2, 't', 0, 0, 2150, 2790},          {'L', 2, 'g', 6, '3', 2030, 3300},
    {'L', 2, 'g', 6, '4', 2030, 3550},        {'P', 1, 'o', 0, 0, 2100, 2970},
    {0x306F, 1, 0x304C, 0, 0, 1000, 1480},    {0xFF74, 1, 0xFF78, 0, 0, 1840, 2660},
    {0xFF98, 7, '3', 0, 0, 2030, 3300},       {0xFF98, 7, '4', 0, 0, 2030, 3550},
    {0x30EC, 1, 0x30BF, 0, 0, 2150, 2790},    {0x5F80, 1, 0x5FA9, 0, 0, 2000, 1480},
    {0x5C01, 2, 0xFF11, 0, 0, 2349, 1199},    {0x5C01, 2, 0xFF12, 0, 0, 2049, 899},
    {0x5C01, 2, 0xFF13, 0, 0, 2349, 1051},    {0x5C01, 2, 0xFF14, 0, 0, 2970, 2159},
};

} // namespace

void PreviewPaperSize(const DocumentSheetContext &c, LPCWSTR formName, INT &width, INT &height) {
  // A4 is the size for a missing or unknown form name.
  width = 2100;
  height = 2970;
  const INT len = formName ? lstrlenW(formName) : 0;
  // Positions past the end read as 0, so short names can be tested against every row.
  auto at = [&](INT i) { return i < len ? formName[i] : WCHAR(0); };
  for (const PaperRow &r : kPapers) {
    if (at(0) != r.c0 || (r.at1 && at(r.at1) != r.c1) || (r.at2 && at(r.at2) != r.c2)) continue;
    width = r.w;
    height = r.h;
    break;
  }
  const DEVMODEW *dm = c.cuipParam ? c.cuipParam->pPublicDM : nullptr;
  // Any orientation but portrait swaps the sides, so Letter becomes 2790 by 2150.
  if (dm && dm->dmOrientation != DMORIENT_PORTRAIT) {
    INT t = width;
    width = height;
    height = t;
  }
}

// Null for any other control makes DrawWatermarkPreview fetch a DC of its own.
HDC PreviewItemDC(LPARAM lp) {
  auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lp);
  return item && item->CtlID == UINT(kWmPreview) ? item->hDC : nullptr;
}

void DrawWatermarkPreview(HWND dialog, HDC target) {
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
  HWND control = GetDlgItem(dialog, kWmPreview);
  if (!c || !c->watermarkWorking || !control) return;
  const WatermarkEntry &e = *c->watermarkWorking;
  RECT client{};
  GetClientRect(control, &client);
  const INT w = client.right - 1, h = client.bottom - 1;
  HDC dc = target ? target : GetDC(control);
  if (!dc) return;
  // Only a DC obtained here is released; one passed in belongs to the caller. Each return from
  // here on has to call this.
  auto release = [&] {
    if (!target) ReleaseDC(control, dc);
  };

  // 1. Sunken edge and scale.
  qxpt::DrawSunkenEdge(dc, w, h);

  INT paperW = 0, paperH = 0;
  const DEVMODEW *dm = c->cuipParam ? c->cuipParam->pPublicDM : nullptr;
  PreviewPaperSize(*c, dm ? dm->dmFormName : nullptr, paperW, paperH);
  const INT room = (w < h ? w : h) - 16;
  // The longer paper side is fitted into the room. A client area of 150 by 150 leaves 133 pixels,
  // so A4 gives s = 2970 * 28 / 133 = 625 and a page of 94 by 133. A control too small gives 0,
  // which must stop here because s is a divisor below.
  const INT s = room > 0 ? (paperW > paperH ? paperW : paperH) * 28 / room : 0;
  if (s <= 0) {
    release();
    return;
  }
  const INT pw = SHORT(paperW * 28 / s), ph = SHORT(paperH * 28 / s);
  const INT left = (w - pw) / 2, top = (h - ph) / 2;

  // 2. The memory picture, white, with the page outline and its shadow.
  HDC mem = CreateCompatibleDC(dc);
  // Made compatible with dc and not mem, because a new memory DC holds a monochrome bitmap.
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  if (!bitmap) {
    if (mem) DeleteDC(mem);
    release();
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  PatBlt(mem, 0, 0, client.right, client.bottom, WHITENESS);
  HGDIOBJ oldBrush = SelectObject(mem, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(mem, GetStockObject(BLACK_PEN));
  // Rectangle leaves out its right and bottom edge, so the outline ends at left + pw and the
  // shadow lies one pixel further out.
  Rectangle(mem, left - 1, top - 1, left + pw + 1, top + ph + 1);
  MoveToEx(mem, left + pw + 1, top, nullptr);
  LineTo(mem, left + pw + 1, top + ph + 2);
  MoveToEx(mem, left, top + ph + 1, nullptr);
  LineTo(mem, left + pw + 1, top + ph + 1);

  // 3. Colour: a palette entry on a palette device that lacks the colour.
  COLORREF ink = e.color;
  HPALETTE palette = nullptr, oldPalette = nullptr;
  if ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && GetNearestColor(dc, e.color) != e.color) {
    palette = qxpt::CreateReservedPalette(dc, e.color);
    if (palette) {
      WORD entries = 0;
      GetObjectW(palette, sizeof entries, &entries);
      oldPalette = SelectPalette(mem, palette, FALSE);
      RealizePalette(mem);
      // The colour is taken from the middle entry, so CreateReservedPalette has to put it there.
      ink = PALETTEINDEX(entries / 2);
    }
  }

  // 4. Font.
  WCHAR line[1024] = {}, key[16] = {};
  // The keys count from 1 while printerFont counts from 0.
  qxpt::IntToText(INT(e.printerFont + 1), key);
  GetPrivateProfileStringW(TEXT("PrinterFont"), key, TEXT(""), line, 1024, WatermarkFontFile());
  WCHAR items[5][1024] = {};
  LPCWSTR cursor = line;
  for (auto &item : items) {
    NextListItem(cursor, item, 1024);
    // Steps over the separator but never past the terminator, so items missing from a short line
    // stay empty.
    if (*cursor) ++cursor;
  }
  LOGFONTW lf{};
  // This is size * 100 / s, rounded: 72 at s = 625 gives 12 pixels. Zero would make GDI choose a
  // default height, hence the minimum of 1.
  lf.lfHeight = (s + LONG(e.size) * 200) / (2 * s);
  if (lf.lfHeight < 1) lf.lfHeight = 1;
  lf.lfEscapement = lf.lfOrientation = LONG(e.angle) * 10;
  lf.lfWeight = LONG(e.weight);
  lf.lfItalic = e.italic;
  lf.lfCharSet = e.charSet;
  // The face comes from the font file's line; the entry's own face is not used here.
  const WCHAR *face = items[4];
  if (items[3][0] == kJapanese0 && items[3][1] == kJapanese1) {
    face = items[1];
    lf.lfCharSet = 128;
  }
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(mem, font);
  SetTextAlign(mem, TA_BOTTOM);
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, ink);

  // 5. Text box in its rotation.
  SIZE extent{};
  const INT textLength = lstrlenW(e.text);
  // The extent is that of horizontal text even though the font is turned, so the rotation is
  // worked out below.
  GetTextExtentPoint32W(mem, e.text, textLength, &extent);
  const INT cx = extent.cx, cy = extent.cy, a = e.angle;
  // Folds the angle into 0 to 90 plus a direction: 120 becomes 60 falling, and -120 becomes 60
  // rising.
  INT d = 0;
  bool rising = true;
  if (a < -90) d = a + 180;
  else if (a < 0) d = -a, rising = false;
  else if (a < 90) d = a;
  else d = 180 - a, rising = false;
  const Rotated text = Rotate(cx, cy, d);
  // With TA_BOTTOM, TextOutW starts at the text's own lower left corner; ox and oy locate it
  // inside the bounding box. Text of 100 by 20 at 30 degrees starts at 10, 67.
  INT ox = 0, oy = 0;
  if (a < -90) ox = cx * Cosine(d) / 10000;
  else if (a < 0) oy = cy * Cosine(d) / 10000;
  else if (a < 90) ox = cy * Sine(d) / 10000, oy = text.bh;
  else ox = text.bw, oy = cx * Sine(d) / 10000;

  // 6. and 7. Frames and the bounding box of the trim.
  const bool large = e.size > 221;
  // The frame leaves a margin that grows with the text height. Text of 100 by 20 gives k = 24 and
  // m = 112, so the inner box is 112 by 28 and the outer one 118 by 34, or 120 by 36 for large
  // text.
  const INT k = cy * 120 / 100, m = cx + 2 * k - 2 * cy + 4;
  const Rotated single = Rotate(m, k + 4, d);
  const Rotated outer = large ? Rotate(m + 8, k + 12, d) : Rotate(m + 6, k + 10, d);
  const INT circle = IntSqrt(LONGLONG(cx) * cx + LONGLONG(cy) * cy) * 11 / 10;
  INT bw = text.bw, bh = text.bh;
  switch (e.trim) {
  case 1: bw = bh = circle; break;
  case 2: bw = single.bw, bh = single.bh; break;
  case 3: bw = outer.bw, bh = outer.bh; break;
  default: break;
  }

  // 8. Position.
  const INT centre = (pw - 4) / 2 - bw / 2, right = pw - bw - 4, middle = (ph - 4) / 2 - bh / 2,
            bottom = ph - bh - 4;
  INT x = centre, y = middle;
  switch (e.position) {
  case 0: x = 0, y = 0; break;
  case 1: y = 0; break;
  case 2: x = right, y = 0; break;
  case 4: x = 0, y = bottom; break;
  case 5: y = bottom; break;
  case 6: x = right, y = bottom; break;
  default: break;
  }
  // Offsets use the same scale as the font: 100 at s = 625 moves 16 pixels, to the right for x and
  // down for y.
  x += left + 2 + e.x * 100 / s;
  y += top + 2 + e.y * 100 / s;

  // 9. Frame.
  if (cx != 0 && e.trim >= 1 && e.trim <= 3) {
    const INT width = e.trim == 3 ? (large ? 2 : 1) : (large ? 3 : 2);
    HPEN pen = CreatePen(PS_SOLID, width, ink);
    SelectObject(mem, pen);
    if (e.trim == 1) {
      Ellipse(mem, x - 2, y - 2, x + circle + 2, y + circle + 2);
    } else if (e.trim == 2) {
      DrawRotatedBox(mem, x, y, single, d, rising);
    } else {
      DrawRotatedBox(mem, x, y, outer, d, rising);
      DrawRotatedBox(mem, x + (outer.bw - single.bw) / 2, y + (outer.bh - single.bh) / 2, single, d, rising);
    }
    // The pen must be deselected before it can be deleted.
    SelectObject(mem, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }

  // 10. Text, clipped to the page.
  if (e.size != 0) {
    HRGN clip = CreateRectRgn(left, top, left + pw, top + ph);
    SelectClipRgn(mem, clip);
    // Centres the text box within the frame's bounding box, then moves to the starting corner.
    TextOutW(mem, x + bw / 2 - text.bw / 2 + ox, y + bh / 2 - text.bh / 2 + oy, e.text, textLength);
    SelectClipRgn(mem, nullptr);
    DeleteObject(clip);
  }

  // 11. The page with its outline onto the control; everything released.
  BitBlt(dc, left - 1, top - 1, pw + 3, ph + 3, mem, left - 1, top - 1, SRCCOPY);
  // Each object is swapped out of the memory DC before it is deleted, and the DC goes last.
  SelectObject(mem, oldFont);
  DeleteObject(font);
  SelectObject(mem, oldPen);
  SelectObject(mem, oldBrush);
  if (palette) {
    SelectPalette(mem, oldPalette, FALSE);
    DeleteObject(palette);
  }
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
  release();
}

} // namespace psui
