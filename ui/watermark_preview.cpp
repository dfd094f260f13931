// The watermark preview: its state and messages and the off-screen picture
// of the sheet with the rotated, framed or tiled watermark text.
#include "watermark_preview.h"
#include "print_time.h"  // kSineTable
#include "sheet_routines.h"
#include "window_state.h"

namespace qxpt {
namespace {

using Locked = LockedWindowState<WatermarkPreviewState>;

// Sine of 0 to 90 degrees scaled by 10000, with other arguments clamped to that range. Callers get
// the cosine as T(90 - x) and divide by 10000 after multiplying.
INT T(INT degrees) { return kSineTable[degrees < 0 ? 0 : degrees > 90 ? 90 : degrees]; }

// Rounds down, so 10 gives 3. It counts up one at a time, which suits the pixel lengths used here
// but would be slow for large values.
INT IntSqrt(LONGLONG v) {
  LONGLONG r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return INT(r);
}

// A box of width w and height h whose rotated bounding box is bw x bh, at (x, y).
void DrawBox(HDC dc, INT x, INT y, INT w, INT h, INT bw, INT bh, INT a) {
  // Folds the angle into its quadrant: 91 becomes 1, 180 becomes 90 and 181 becomes 1. In the
  // second and fourth quadrants this swaps the roles of sine and cosine, hence the two corner
  // layouts below.
  const INT l = a <= 90 ? a : ((a - 91) % 90) + 1;
  const INT sl = T(l), cl = T(90 - l);
  POINT p[5];
  // Each corner touches one side of the bounding box. With a = 30, w = 100 and h = 20 they lie 10
  // from the left on the bottom, 17 down on the right, 86 from the left on top and 50 down on the
  // left.
  if (a <= 90 || (a >= 181 && a <= 270)) {
    p[0] = {x + sl * h / 10000, y + bh};
    p[1] = {x + bw, y + cl * h / 10000};
    p[2] = {x + cl * w / 10000, y};
    p[3] = {x, y + sl * w / 10000};
  } else {
    p[0] = {x + cl * h / 10000, y};
    p[1] = {x + bw, y + cl * w / 10000};
    p[2] = {x + sl * w / 10000, y + bh};
    p[3] = {x, y + sl * h / 10000};
  }
  // Polyline does not close a figure, so the first corner is repeated.
  p[4] = p[0];
  Polyline(dc, p, 5);
}

void Paint(HWND window, HDC dc, WatermarkPreviewState &s) {
  // 1. Sunken edge.
  RECT client{};
  GetClientRect(window, &client);
  const INT cw = client.right, ch = client.bottom, r = cw - 1, b = ch - 1;
  DrawSunkenEdge(dc, r, b);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN);

  // 2. Scale, page, frame and shadow.
  const INT room = (cw < ch ? cw : ch) - 16;
  const INT W = s.PageWidth, H = s.PageHeight;
  if (W <= 0 || H <= 0 || room <= 0) {
    DeleteObject(shadow);
    return;
  }
  // Page units per 100 pixels, taken from the longer side. A page of 2100 x 2970 in a room of 100
  // gives 2970, and so a picture of 70 x 100 pixels.
  const INT scale = (W > H ? W : H) * 100 / room;
  // A very small page rounds down to 0, which would then be a divisor.
  if (scale <= 0) {
    DeleteObject(shadow);
    return;
  }
  const INT pw = W * 100 / scale, ph = H * 100 / scale, x0 = (cw - pw) / 2, y0 = (ch - ph) / 2;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  // The frame lies one pixel outside the page, so the final copy of the page area does not cover
  // it.
  Rectangle(dc, x0 - 1, y0 - 1, x0 + pw + 1, y0 + ph + 1);
  SelectObject(dc, shadow);
  MoveToEx(dc, x0 + pw + 1, y0, nullptr);
  LineTo(dc, x0 + pw + 1, y0 + ph + 1);
  LineTo(dc, x0, y0 + ph + 1);
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(shadow);

  // 3. Palette.
  if (!s.Palette && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && GetNearestColor(dc, s.Color) != s.Color)
    s.Palette = CreateReservedPalette(dc, s.Color);
  COLORREF ink = s.Color;
  if (s.Palette) {
    WORD entries = 0;
    // For a palette GetObjectW returns the number of entries; the middle one serves as the ink.
    GetObjectW(s.Palette, sizeof entries, &entries);
    ink = PALETTEINDEX(entries / 2);
  }

  // 4. Off-screen picture.
  HDC mem = CreateCompatibleDC(dc);
  // Made from dc rather than mem, because a new memory context holds a monochrome bitmap and would
  // yield a monochrome picture.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, cw, ch);
  if (!mem || !bitmap) {
    if (mem) DeleteDC(mem);
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  PatBlt(mem, 0, 0, cw, ch, WHITENESS);

  // 5. Font.
  LOGFONTW lf = s.Font;
  // Size * 100 / scale, rounded to nearest: size 200 at scale 2970 gives 42970 / 5940 = 7. A
  // height of 0 would make the font mapper pick its default size, hence the minimum of 1.
  lf.lfHeight = (LONG(s.Size) * 200 + scale) / (2 * scale);
  if (lf.lfHeight < 1) lf.lfHeight = 1;
  lf.lfWidth = 0;
  // Escapement is in tenths of a degree, counter-clockwise, so 45 becomes 450.
  lf.lfEscapement = LONG(s.Angle) * 10;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(mem, font);
  const INT oldMode = SetBkMode(mem, TRANSPARENT);
  // Text is anchored at its bottom left corner; the anchor px, py and the tile corners below rely
  // on this.
  const UINT oldAlign = SetTextAlign(mem, TA_BOTTOM | TA_LEFT);
  const COLORREF oldColor = SetTextColor(mem, ink);

  // 6. Measures.
  s.Text[kWatermarkPreviewChars - 1] = 0;
  const INT len = lstrlenW(s.Text);
  const bool tiled = s.BasePosition == 7;
  INT xo = s.XOffset * 100 / scale, yo = s.YOffset * 100 / scale;
  INT ex = s.EdgeOffsetX * 100 / scale, ey = s.EdgeOffsetY * 100 / scale;
  const INT marginX = s.MarginX * 100 / scale, marginY = s.MarginY * 100 / scale;
  SIZE extent{0, 0};
  if (len) GetTextExtentPoint32W(mem, s.Text, len, &extent);
  INT cx = extent.cx, cy = extent.cy;
  if (tiled) {
    SIZE blank{0, 0};
    GetTextExtentPoint32W(mem, TEXT(" "), 1, &blank);
    // The width of one blank separates neighbouring copies. Offsets do not apply to the tiled
    // layout.
    cx += blank.cx;
    xo = yo = ex = ey = 0;
  }
  // 7. Placement area.
  const INT mx = marginX > ex ? marginX : ex, my = marginY > ey ? marginY : ey;
  const INT avW = pw - 2 * mx, avH = ph - 2 * my;
  const INT startX = x0 + mx + xo, startY = y0 + my + yo;

  // 8. Quadrant, rotated box and text vectors.
  const INT a = s.Angle % 360;
  // Mirrors the angle into 0..90, so that sb and cb are never negative: 150 and 210 both give 30,
  // and 300 gives 60.
  const INT q = a <= 90 ? a : a <= 180 ? 180 - a : a <= 270 ? a - 180 : 360 - a;
  const INT sb = T(q), cb = T(90 - q);
  // Bounding box of the rotated text: 100 x 20 at 30 degrees takes 96 x 67 pixels.
  const INT bw = (sb * cy + cb * cx) / 10000, bh = (sb * cx + cb * cy) / 10000;
  // Where the text's bottom left corner lies inside that box. At 0 degrees it is the lower left
  // corner, at 90 degrees the lower right.
  INT px, py;
  if (a <= 90) px = sb * cy / 10000, py = bh;
  else if (a <= 180) px = bw, py = sb * cx / 10000;
  else if (a <= 270) px = cb * cx / 10000, py = 0;
  else px = 0, py = cb * cy / 10000;
  const INT sinA = a <= 180 ? sb : -sb, cosA = (a <= 90 || a > 270) ? cb : -cb;
  // B runs along the text and D from its top to its bottom, in device coordinates with y pointing
  // down. At 0 degrees they are (cx, 0) and (0, cy).
  const POINT B{cx * cosA / 10000, -cx * sinA / 10000}, D{cy * sinA / 10000, cy * cosA / 10000};

  // 9. Frames.
  const bool large = s.Size >= 222;
  // Inner frame with padding that grows with the text: 100 x 20 gives e = 28 and f = 112, and the
  // outer frame of trim 3 is then 118 x 34 below size 222.
  const INT e = cy * 120 / 100 + 4, f = cx + 2 * (e - cy) - 4;
  const INT w3 = f + (large ? 8 : 6), h3 = e + (large ? 8 : 6);
  const INT bw2 = (sb * e + cb * f) / 10000, bh2 = (sb * f + cb * e) / 10000;
  const INT bw3 = (sb * h3 + cb * w3) / 10000, bh3 = (sb * w3 + cb * h3) / 10000;
  // The text's diagonal is the circle's diameter, so the circle is the same size at every angle.
  const INT d = IntSqrt(LONGLONG(cx) * cx + LONGLONG(cy) * cy);

  // 10. Placement.
  const INT trim = tiled ? 0 : s.Trim;
  // The outer size of the frame, not the bare text, is what gets aligned, so at an edge position
  // it is the frame that meets the edge.
  INT ow = bw, oh = bh;
  if (trim == 1) ow = oh = d;
  else if (trim == 2) ow = bw2, oh = bh2;
  else if (trim == 3) ow = bw3, oh = bh3;
  INT X = 0, Y = 0;
  const INT midX = avW / 2 - ow / 2, midY = avH / 2 - oh / 2;
  switch (s.BasePosition) {
  case 0: break;
  case 1: X = midX; break;
  case 2: X = avW - ow; break;
  case 4: Y = avH - oh; break;
  case 5: X = midX, Y = avH - oh; break;
  case 6: X = avW - ow, Y = avH - oh; break;
  case 7: ow = oh = 0; break;
  default: X = midX, Y = midY; break;
  }
  X += startX;
  Y += startY;
  // Centres the text box within the space reserved for the frame.
  const INT tx = X + ow / 2 - bw / 2, ty = Y + oh / 2 - bh / 2;
  const RECT clip{x0 + marginX, y0 + marginY, x0 + pw - marginX, y0 + ph - marginY};

  // 11. Frame.
  if (len && trim >= 1 && trim <= 3) {
    const INT width = trim == 3 ? (large ? 2 : 1) : (large ? 3 : 2);
    HPEN pen = CreatePen(PS_SOLID, width, ink);
    HGDIOBJ op = SelectObject(mem, pen);
    if (trim == 1) {
      Ellipse(mem, X - 2, Y - 2, X + d + 2, Y + d + 2);
    } else if (trim == 2) {
      DrawBox(mem, X, Y, f, e, bw2, bh2, a);
    } else {
      DrawBox(mem, X, Y, w3, h3, bw3, bh3, a);
      // The inner box is centred by the difference of the two bounding boxes, which keeps the gap
      // even at any angle.
      DrawBox(mem, X + bw3 / 2 - bw2 / 2, Y + bh3 / 2 - bh2 / 2, f, e, bw2, bh2, a);
    }
    SelectObject(mem, op);
    DeleteObject(pen);
  }

  // 12. Text.
  HPALETTE oldMemPal = nullptr;
  if (len && s.Size >= 1) {
    WCHAR glyphs[kWatermarkPreviewChars] = {};
    GCP_RESULTSW gcp{};
    gcp.lStructSize = sizeof gcp;
    gcp.lpGlyphs = glyphs;
    gcp.nGlyphs = kWatermarkPreviewChars;
    // The glyph indices are computed once and reused for each tile. nGlyphs goes in as the
    // capacity and comes back as the count.
    GetCharacterPlacementW(mem, s.Text, len, 0, &gcp, 0);
    const UINT count = gcp.nGlyphs <= UINT(kWatermarkPreviewChars) ? gcp.nGlyphs : 0;
    if (s.Palette) {
      oldMemPal = SelectPalette(mem, s.Palette, FALSE);
      RealizePalette(mem);
    }
    if (!tiled) {
      ExtTextOutW(mem, tx + px, ty + py, ETO_GLYPH_INDEX | ETO_CLIPPED, &clip, glyphs, count, nullptr);
    } else {
      HBRUSH brush = CreateSolidBrush(ink);
      HGDIOBJ ob = SelectObject(mem, brush);
      INT lenB = IntSqrt(LONGLONG(B.x) * B.x + LONGLONG(B.y) * B.y), lenD = IntSqrt(LONGLONG(D.x) * D.x + LONGLONG(D.y) * D.y);
      // A length can round down to 0 for tiny text and is a divisor below.
      if (lenB == 0) lenB = 1;
      if (lenD == 0) lenD = 1;
      POINT rowStep, columnStep;
      INT rows, c0, c1;
      // B and D swap roles by quadrant, with signs chosen so that rows advance right and down and
      // columns right and up. Columns therefore start below 0 to reach the lower left of the page.
      // At 0 degrees, 100 pixels of height and cy = 20 give rows 0 to 6.
      if (a <= 90 || (a >= 181 && a <= 270)) {
        rows = (cb * ph / 10000 + sb * pw / 10000) / lenD + 1;
        c0 = -1 - (sb * ph / 10000) / lenB;
        c1 = (cb * pw / 10000) / lenB + 1;
        rowStep = a <= 90 ? D : POINT{-D.x, -D.y};
        columnStep = a <= 90 ? B : POINT{-B.x, -B.y};
      } else {
        rows = (sb * ph / 10000 + cb * pw / 10000) / lenB + 1;
        c0 = -1 - (cb * ph / 10000) / lenD;
        c1 = (sb * pw / 10000) / lenD + 1;
        rowStep = a <= 180 ? POINT{-B.x, -B.y} : B;
        columnStep = a <= 180 ? D : POINT{-D.x, -D.y};
      }
      for (INT row = 0; row <= rows; ++row)
        for (INT col = c0; col <= c1; ++col) {
          const POINT ref{startX + row * rowStep.x + col * columnStep.x, startY + row * rowStep.y + col * columnStep.y};
          const POINT corners[4] = {ref, {ref.x + B.x, ref.y + B.y}, {ref.x - D.x, ref.y - D.y},
                                    {ref.x - D.x + B.x, ref.y - D.y + B.y}};
          INT left = corners[0].x, right = left, top = corners[0].y, bottom = top;
          for (const POINT &p : corners) {
            left = p.x < left ? p.x : left, right = p.x > right ? p.x : right;
            top = p.y < top ? p.y : top, bottom = p.y > bottom ? p.y : bottom;
          }
          // Copies wholly outside the page are skipped, which saves building and filling their
          // paths.
          if (right < x0 || left >= x0 + pw || bottom < y0 || top >= y0 + ph) continue;
          // The glyph outlines are recorded as a path and filled with the ink brush; FillPath also
          // discards the path, so each copy starts afresh.
          BeginPath(mem);
          ExtTextOutW(mem, ref.x, ref.y, ETO_GLYPH_INDEX, nullptr, glyphs, count, nullptr);
          EndPath(mem);
          FillPath(mem);
        }
      SelectObject(mem, ob);
      DeleteObject(brush);
    }
  }

  // 13. Restore and copy the page.
  if (oldMemPal) SelectPalette(mem, oldMemPal, FALSE);
  SelectObject(mem, oldFont);
  DeleteObject(font);
  SetTextColor(mem, oldColor);
  SetTextAlign(mem, oldAlign);
  SetBkMode(mem, oldMode);
  HPALETTE oldPal = nullptr;
  if (s.Palette) {
    // The target needs the same palette as the picture for the copy to show the same ink.
    oldPal = SelectPalette(dc, s.Palette, FALSE);
    RealizePalette(dc);
  }
  // Only the page rectangle is copied, which also cuts off any frame or tile reaching beyond it.
  BitBlt(dc, x0, y0, pw, ph, mem, x0, y0, SRCCOPY);
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

} // namespace

// The window state stays locked for the whole paint, as Paint reads it and may store a new palette
// in it. Without a state nothing is drawn.
void PaintWatermarkPreview(HWND window, HDC dc) {
  Locked s(window);
  if (s.get()) Paint(window, dc, *s.get());
}

} // namespace qxpt

using namespace qxpt;

// Holds the setters' common path: each one changes the locked state, then a nonzero wParam
// requests a repaint. A sender can pass 0 for several changes and repaint with the last.
LRESULT CALLBACK WatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WORD lo = LOWORD(lParam), hi = HIWORD(lParam);
  switch (message) {
  case WM_CREATE:
    return CreateWindowState(window, sizeof(WatermarkPreviewState));
  case WM_DESTROY: {
    HGLOBAL block = WindowStateBlock(window);
    if (block) {
      {
        // The inner scope ends the lock before the block is freed.
        Locked s(window);
        if (s.get() && s.get()->Palette) DeleteObject(s.get()->Palette);
      }
      // Cleared before the block is freed, so the window no longer refers to it.
      SetWindowLongPtrW(window, 0, 0);
      GlobalFree(block);
    }
    return 0;
  }
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) PaintWatermarkPreview(window, dc);
    EndPaint(window, &ps);
    return 0;
  }
  case WPM_SETPAPERSIZE: case WPM_SETOFFSET: case WPM_SETFONT: case WPM_SETANGLE: case WPM_SETSIZE:
  case WPM_SETSTOCKCOLOR: case WPM_SETCOLOR: case WPM_REALIZEPALETTE: case WPM_SETTEXT: case WPM_SETBASEPOS:
  case WPM_SETMARGINS: case WPM_SETEDGEOFFSET: case WPM_SETTRIM: {
    LRESULT result = 0;
    {
      Locked locked(window);
      WatermarkPreviewState *s = locked.get();
      if (!s) return 0;
      switch (message) {
      // Both halves are read as signed 16-bit values, which negative offsets need in the messages
      // below.
      case WPM_SETPAPERSIZE: s->PageWidth = SHORT(lo), s->PageHeight = SHORT(hi); break;
      case WPM_SETOFFSET: s->XOffset = SHORT(lo), s->YOffset = SHORT(hi); break;
      case WPM_SETFONT:
        if (lParam) s->Font = *reinterpret_cast<const LOGFONTW *>(lParam);
        break;
      case WPM_SETANGLE: s->Angle = WORD(lo % 360); break;
      case WPM_SETSIZE: s->Size = lo; break;
      case WPM_SETSTOCKCOLOR: s->Color = lo == 0 ? RGB(255, 255, 255) : lo == 50 ? RGB(128, 128, 128) : 0; break;
      case WPM_SETCOLOR:
        // The palette was built for the old colour; Paint creates another one if the new colour
        // needs it.
        if (s->Palette && s->Color != COLORREF(lParam)) {
          DeleteObject(s->Palette);
          s->Palette = nullptr;
        }
        s->Color = COLORREF(lParam);
        break;
      case WPM_REALIZEPALETTE:
        if (s->Palette) {
          HDC dc = GetDC(window);
          HPALETTE old = SelectPalette(dc, s->Palette, FALSE);
          // RealizePalette returns the number of entries remapped, so the window is repainted only
          // when the colours on screen may have changed.
          if (RealizePalette(dc)) InvalidateRect(window, nullptr, TRUE);
          SelectPalette(dc, old, FALSE);
          ReleaseDC(window, dc);
        }
        result = LRESULT(s->Color);
        break;
      case WPM_SETTEXT: {
        const auto *text = reinterpret_cast<LPCWSTR>(lParam);
        s->Text[0] = 0;
        // A null pointer or a lone "!" shows as no text; longer texts are cut to the buffer and
        // always terminated.
        if (text && !(text[0] == TEXT('!') && text[1] == 0)) lstrcpynW(s->Text, text, kWatermarkPreviewChars);
        break;
      }
      case WPM_SETBASEPOS: s->BasePosition = SHORT(lo); break;
      case WPM_SETMARGINS: s->MarginX = SHORT(lo), s->MarginY = SHORT(hi); break;
      case WPM_SETEDGEOFFSET: s->EdgeOffsetX = SHORT(lo), s->EdgeOffsetY = SHORT(hi); break;
      case WPM_SETTRIM: s->Trim = SHORT(lo); break;
      }
    }
    if (wParam) InvalidateRect(window, nullptr, TRUE);
    return result;
  }
  default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
